#pragma once

#include <memory>
#include <utility>

namespace platform {

// A value its owner shares with callbacks that may run after the owner is gone (box
// dismissals, media notices posted to the loop): the owner holds the value, each callback a
// weak reference, which finds nothing once the owner has been destroyed. Neither copied nor
// moved, so that the owner alone keeps the value alive.
template <typename T>
class WeaklyShared {
public:
    template <typename... Args>
    explicit WeaklyShared(Args&&... args) : value_(std::make_shared<T>(std::forward<Args>(args)...))
    {
    }
    WeaklyShared(const WeaklyShared&) = delete;
    WeaklyShared& operator=(const WeaklyShared&) = delete;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_.get(); }

    // What a callback holds: lock() gives the value while its owner lives, else null.
    std::weak_ptr<T> watch() const { return value_; }

private:
    std::shared_ptr<T> value_;
};

} // namespace platform
