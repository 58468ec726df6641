#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {
class Platform;
}

namespace vcl {

class TApplication;
class PropertyTable;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event handler: a bound method that takes the sending object.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component in an ownership tree. The owner destroys what it owns when it is destroyed, the
// last-created first; a component destroyed on its own leaves its owner's list.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

    // The application at the root of the ownership tree when the component was created; throws
    // EComponentError if there is none.
    TApplication& App() const;

    // Called once every property of a component read from a stored definition has been set.
    virtual void Loaded() {}

    // The properties that a stored definition may set on this class.
    virtual const PropertyTable& Properties() const;
    static const PropertyTable& ClassProperties();

protected:
    // Destroys every owned component, the last-created first.
    void DestroyComponents();
    // For the application itself, which is the root of its tree.
    void SetApplication(TApplication* application) { application_ = application; }

private:
    TComponent* owner_ = nullptr;
    TApplication* application_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
};

} // namespace vcl
