#pragma once

#include "vcl/Component.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

class TForm;

// The published members of a form class: the fields that a stored definition binds to its
// objects by name, and the handlers that its events name.
class PublishedMembers {
public:
    template <class Form, class C>
    PublishedMembers& Field(std::string name, C* Form::*member)
    {
        fields_.push_back({std::move(name), [member](TForm& form, TComponent* c) {
                               auto* typed = dynamic_cast<C*>(c);
                               if (typed == nullptr)
                                   return false;
                               static_cast<Form&>(form).*member = typed;
                               return true;
                           }});
        return *this;
    }

    template <class Form>
    PublishedMembers& Method(std::string name, void (Form::*method)(TObject*))
    {
        methods_.push_back({std::move(name), [method](TForm& form) -> TNotifyEvent {
                                Form* self = &static_cast<Form&>(form);
                                return [self, method](TObject* sender) { (self->*method)(sender); };
                            }});
        return *this;
    }

    // The handler named `name`, bound to `form`; empty when the class has none of that name.
    TNotifyEvent BindMethod(TForm& form, std::string_view name) const
    {
        for (const auto& m : methods_) {
            if (m.name == name)
                return m.bind(form);
        }
        return {};
    }

    struct FieldEntry {
        std::string name;
        // Sets the field to `c`; false when `c` is not of the field's class.
        std::function<bool(TForm&, TComponent*)> bind;
    };
    const std::vector<FieldEntry>& Fields() const { return fields_; }

private:
    struct MethodEntry {
        std::string name;
        std::function<TNotifyEvent(TForm&)> bind;
    };
    std::vector<FieldEntry> fields_;
    std::vector<MethodEntry> methods_;
};

} // namespace vcl
