#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// A colour as the stored window definition gives it: either a plain RGB value or one of the
// desktop's own colours, which each backend resolves to its theme.
struct Color {
    enum class System : std::uint8_t { None, ButtonFace, WindowText, Window };
    System system = System::None;
    std::uint32_t rgb = 0; // 0xRRGGBB, used when system is None
    bool operator==(const Color&) const = default;
};

struct WindowSpec {
    Rect outer; // the outer (frame) rectangle, in screen pixels
    std::string caption;
    Color background;
    bool enabled = true; // a disabled window takes no mouse or keyboard input
    std::span<const std::byte> icon; // the bytes of an .ico file; empty for the default icon
};

// What a window reports to whoever owns it. Called on the loop's thread.
class WindowEvents {
public:
    // Keyboard focus has entered the window (or a control on it). Reported on every entry;
    // deciding what an entry means is the owner's business.
    virtual void focusEntered() = 0;
    // The user or the desktop asks the window to close (its close box, the taskbar, the window
    // manager). The window stays until its owner destroys it.
    virtual void closeRequested() = 0;

protected:
    ~WindowEvents() = default;
};

// A top-level window. It is created hidden; destroying the object destroys the window.
class Window {
public:
    virtual ~Window() = default;
    // Shows the window at its stored rectangle, honouring the show state the process was
    // started in where the desktop has one (maximised, minimised).
    virtual void show() = 0;
};

} // namespace platform
