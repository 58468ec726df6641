/*
 * Creates components by name through a fixed table that pairs each class name with the function
 * constructing it.
 */
#include "vcl/ClassRegistry.h"

#include "vcl/MediaPlayer.h"
#include "vcl/Timer.h"

#include <array>
#include <utility>

namespace vcl {
namespace {

template <class T>
TComponent* Make(TComponent* owner)
{
    return new T(owner); // owned by `owner` from here on
}

using Factory = TComponent* (*)(TComponent*);

// Names match exactly, case included; an entry's class needs a constructor that takes the owner
// alone.
constexpr std::array<std::pair<std::string_view, Factory>, 2> kClasses = {{
    {"TTimer", &Make<TTimer>},
    {"TMediaPlayer", &Make<TMediaPlayer>},
}};

} // namespace

TComponent* CreateComponent(std::string_view className, TComponent* owner)
{
    for (const auto& [name, factory] : kClasses) {
        if (name == className)
            return factory(owner);
    }
    return nullptr;
}

} // namespace vcl
