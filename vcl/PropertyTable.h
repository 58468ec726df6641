#pragma once

#include "vcl/Component.h"
#include "vcl/Exceptions.h"
#include "vcl/PropertyValue.h"

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vcl {

class TForm;

// The handler of `root` that an event property names; throws EReadError for a value that is
// not an identifier or names no handler.
TNotifyEvent ResolveHandler(TForm& root, const PropertyValue& value);

// The properties of one component class that a stored definition may set, by name (dotted
// names such as Font.Height included). A setter throws EReadError, without position, when the
// value is of the wrong kind; the reader adds the line, the object and the property.
class PropertyTable {
public:
    using Setter = std::function<void(TComponent&, const PropertyValue&, TForm& root)>;

    PropertyTable() = default;
    // Starts a derived class's table from its base's.
    static PropertyTable DerivedFrom(const PropertyTable& base) { return base; }

    const Setter* Find(std::string_view name) const
    {
        auto it = setters_.find(name);
        return it == setters_.end() ? nullptr : &it->second;
    }

    template <class T>
    PropertyTable& Integer(std::string name, std::function<void(T&, int)> set)
    {
        return Add<T>(std::move(name), [set](T& c, const PropertyValue& v, TForm&) {
            Expect(v, PropertyValue::Kind::Integer);
            if (v.integer < INT_MIN || v.integer > INT_MAX)
                throw EReadError("integer value out of range");
            set(c, static_cast<int>(v.integer));
        });
    }

    template <class T>
    PropertyTable& String(std::string name, std::function<void(T&, std::string)> set)
    {
        return Add<T>(std::move(name), [set](T& c, const PropertyValue& v, TForm&) {
            Expect(v, PropertyValue::Kind::String);
            set(c, v.text);
        });
    }

    template <class T>
    PropertyTable& Boolean(std::string name, std::function<void(T&, bool)> set)
    {
        return Add<T>(std::move(name),
                      [set](T& c, const PropertyValue& v, TForm&) { set(c, ToBoolean(v)); });
    }

    // An enumeration written as one of `names`, or as a number where `fromInteger` is given.
    template <class T, class V>
    PropertyTable& Enumeration(std::string name, std::map<std::string, V, std::less<>> names,
                               std::function<void(T&, V)> set,
                               std::function<V(int)> fromInteger = nullptr)
    {
        return Add<T>(std::move(name), [names = std::move(names), set,
                                        fromInteger](T& c, const PropertyValue& v, TForm&) {
            if (v.kind == PropertyValue::Kind::Integer && fromInteger) {
                if (v.integer < INT_MIN || v.integer > INT_MAX)
                    throw EReadError("integer value out of range");
                set(c, fromInteger(static_cast<int>(v.integer)));
                return;
            }
            Expect(v, PropertyValue::Kind::Identifier);
            auto it = names.find(v.text);
            if (it == names.end())
                throw EReadError("invalid property value " + v.text);
            set(c, it->second);
        });
    }

    // A set, [] or [a, b], of members drawn from `allowed`.
    template <class T>
    PropertyTable& SetOf(std::string name, std::set<std::string, std::less<>> allowed,
                         std::function<void(T&, std::set<std::string>)> set)
    {
        return Add<T>(std::move(name),
                      [allowed = std::move(allowed), set](T& c, const PropertyValue& v, TForm&) {
                          Expect(v, PropertyValue::Kind::Set);
                          std::set<std::string> members;
                          for (const std::string& item : v.items) {
                              if (!allowed.contains(item))
                                  throw EReadError("invalid set member " + item);
                              members.insert(item);
                          }
                          set(c, std::move(members));
                      });
    }

    // An event, bound to the handler of the form being read that the value names.
    template <class T>
    PropertyTable& Event(std::string name, std::function<void(T&, TNotifyEvent)> set)
    {
        return Add<T>(std::move(name), [set](T& c, const PropertyValue& v, TForm& root) {
            set(c, ResolveHandler(root, v));
        });
    }

    static void Expect(const PropertyValue& value, PropertyValue::Kind kind);
    static bool ToBoolean(const PropertyValue& value);

private:
    template <class T, class F>
    PropertyTable& Add(std::string name, F setter)
    {
        setters_[std::move(name)] = [setter](TComponent& c, const PropertyValue& v, TForm& root) {
            setter(static_cast<T&>(c), v, root);
        };
        return *this;
    }

    std::map<std::string, Setter, std::less<>> setters_;
};

} // namespace vcl
