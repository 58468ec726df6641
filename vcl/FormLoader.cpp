#include "vcl/FormLoader.h"

#include "vcl/ClassRegistry.h"
#include "vcl/Exceptions.h"
#include "vcl/Form.h"
#include "vcl/FormText.h"
#include "vcl/PropertyTable.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {
namespace {

std::string Where(int line, const std::string& object, const std::string& property = {})
{
    std::string where = "Line " + std::to_string(line) + ", object " + object;
    if (!property.empty())
        where += ", property " + property;
    return where + ": ";
}

class Loader {
public:
    explicit Loader(TForm& form) : form_(form) {}

    void Load(const StoredObject& root)
    {
        if (root.className != form_.ClassName())
            throw EReadError(Where(root.line, root.name) + "class " + root.className +
                             " expected to be " + form_.ClassName());
        // Checked over the whole tree before anything is created, so that a name looked up later,
        // among components or stored objects, has one match at most.
        CheckNames(root);
        form_.SetName(root.name);
        SetProperties(form_, root);
        for (const StoredObject& child : root.children)
            CreateTree(child, &form_);
        BindFields(root);
        for (TComponent* c : created_)
            c->Loaded();
        form_.Loaded();
    }

    // Undoes a load that failed: the components it created go, the last-created first.
    void Rollback()
    {
        // Each destructor takes the component off the form's list, so the form does not delete it
        // again.
        while (!created_.empty()) {
            delete created_.back();
            created_.pop_back();
        }
    }

private:
    void CheckNames(const StoredObject& object)
    {
        if (!names_.insert(object.name).second)
            throw EReadError(Where(object.line, object.name) + "duplicate object name " +
                             object.name);
        for (const StoredObject& child : object.children)
            CheckNames(child);
    }

    void CreateTree(const StoredObject& object, TControl* parent)
    {
        TComponent* component = CreateComponent(object.className, &form_);
        if (component == nullptr)
            throw EReadError(Where(object.line, object.name) + "unknown class " + object.className);
        created_.push_back(component);
        component->SetName(object.name);
        auto* control = dynamic_cast<TControl*>(component);
        if (control != nullptr)
            control->SetParent(parent);
        SetProperties(*component, object);
        for (const StoredObject& child : object.children) {
            if (control == nullptr)
                throw EReadError(Where(child.line, child.name) + object.name + " (" +
                                 object.className + ") cannot hold other objects");
            CreateTree(child, control);
        }
    }

    void SetProperties(TComponent& component, const StoredObject& object)
    {
        const PropertyTable& table = component.Properties();
        for (const StoredProperty& p : object.properties) {
            const PropertyTable::Setter* set = table.Find(p.name);
            if (set == nullptr)
                throw EReadError(Where(p.line, object.name, p.name) + "unknown property");
            try {
                (*set)(component, p.value, form_);
            } catch (const EReadError& e) {
                // The setter is given neither the line nor the property's name, so its message
                // gets both here.
                throw EReadError(Where(p.line, object.name, p.name) + e.what());
            }
        }
    }

    void BindFields(const StoredObject& root)
    {
        for (const PublishedMembers::FieldEntry& field : form_.Published().Fields()) {
            TComponent* component = form_.FindComponent(field.name);
            const StoredObject* object = Find(root, field.name);
            if (component == nullptr || object == nullptr)
                throw EReadError(Where(root.line, root.name) + "published field " + field.name +
                                 " of " + form_.ClassName() + " has no object in the definition");
            if (!field.bind(form_, component))
                throw EReadError(Where(object->line, object->name) + "class " + object->className +
                                 " does not fit the field " + field.name);
        }
    }

    static const StoredObject* Find(const StoredObject& object, std::string_view name)
    {
        if (object.name == name)
            return &object;
        for (const StoredObject& child : object.children) {
            if (const StoredObject* found = Find(child, name))
                return found;
        }
        return nullptr;
    }

    TForm& form_;
    std::set<std::string> names_;
    std::vector<TComponent*> created_;
};

} // namespace

void LoadForm(TForm& form, std::span<const std::byte> definition)
{
    const std::string_view text(reinterpret_cast<const char*>(definition.data()),
                                definition.size());
    const StoredObject root = ParseFormText(text);
    Loader loader(form);
    try {
        loader.Load(root);
    } catch (...) {
        loader.Rollback();
        throw;
    }
}

} // namespace vcl
