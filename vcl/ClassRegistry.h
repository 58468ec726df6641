#pragma once

#include <string_view>

namespace vcl {

class TComponent;

// Creates a component of the named class, owned by `owner`; nullptr for a class that is not
// registered. The registry holds the layer's component classes: TTimer and TMediaPlayer.
TComponent* CreateComponent(std::string_view className, TComponent* owner);

} // namespace vcl
