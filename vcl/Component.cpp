/*
 * Keeps the ownership tree: a component enters its owner's list when constructed, copying the
 * owner's application pointer at that moment, and leaves the list when destroyed.
 */
#include "vcl/Component.h"

#include "vcl/Exceptions.h"
#include "vcl/PropertyTable.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_ != nullptr) {
        owner_->components_.push_back(this);
        application_ = owner_->application_;
    }
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_ != nullptr)
        std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // Unlinked on both sides before the delete, so that the child's destructor leaves this
        // list alone; the loop looks at the list afresh each time and copes with a child that
        // removes others.
        components_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const TComponent* c) { return c->Name() == name; });
    return it == components_.end() ? nullptr : *it;
}

TApplication& TComponent::App() const
{
    if (application_ == nullptr)
        throw EComponentError("Component " + name_ + " has no application");
    return *application_;
}

const PropertyTable& TComponent::Properties() const
{
    return ClassProperties();
}

const PropertyTable& TComponent::ClassProperties()
{
    static const PropertyTable table;
    return table;
}

} // namespace vcl
