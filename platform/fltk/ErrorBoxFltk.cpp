#include "platform/fltk/ErrorBoxFltk.h"

#include "platform/fltk/DisplayFltk.h"
#include "platform/fltk/ErrorIconFltk.h"
#include "platform/fltk/MessageTextFltk.h"
#include "platform/fltk/WindowManagerHints.h"

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/x.H>

#include <algorithm>
#include <utility>

namespace platform::fltk {

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 400;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

// The program's window that a new box belongs to: the most recently shown top-level window
// that is not itself a box.
::Window ownerWindow(const Fl_Window* box)
{
    for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
        if (window != box && !dynamic_cast<ErrorBoxFltk*>(window) && window->shown() &&
            !window->parent())
            return fl_xid(window);
    }
    return 0;
}

} // namespace

ErrorBoxFltk::ErrorBoxFltk(const std::string& title, const std::string& text,
                           std::function<void()> onDismiss)
    : Fl_Window(0, 0, 1, 1), onDismiss_(std::move(onDismiss))
{
    begin();
    new ErrorIconFltk(kMargin, kMargin, kIconSize);
    auto* message = new MessageTextFltk(2 * kMargin + kIconSize, kMargin, text, kMaxTextWidth);
    const int bodyHeight = std::max(kIconSize, message->h());
    if (message->h() < kIconSize) // a short text stands level with the icon's middle
        message->position(message->x(), kMargin + (kIconSize - message->h()) / 2);
    const int width = std::max(3 * kMargin + kIconSize + message->w(), kButtonWidth + 2 * kMargin);
    const int height = 3 * kMargin + bodyHeight + kButtonHeight;
    auto* ok = new Fl_Return_Button((width - kButtonWidth) / 2, 2 * kMargin + bodyHeight,
                                    kButtonWidth, kButtonHeight, "OK");
    ok->callback(dismiss, this);
    end();
    resizable(nullptr); // the size set below must not scale the children

    copy_label(title.c_str());
    callback(dismiss, this);
    set_modal();
    int screenX = 0;
    int screenY = 0;
    int screenW = 0;
    int screenH = 0;
    Fl::screen_xywh(screenX, screenY, screenW, screenH, 0);
    resize(screenX + (screenW - width) / 2, screenY + (screenH - height) / 2, width, height);
    size_range(width, height, width, height);
}

void ErrorBoxFltk::show()
{
    if (shown()) {
        Fl_Window::show();
        return;
    }
    // FLTK makes and maps the X window in one call; the window manager must see the box's
    // type, owner and frame hints at the map, so it waits while they are set.
    const XServerGrab grab;
    Fl_Window::show();
    const ::Window window = fl_xid(this);
    setIdentity(window);
    setDialogOf(window, ownerWindow(this));
    setFrameHints(window, FrameKind::Titled);
}

void ErrorBoxFltk::dismiss(Fl_Widget*, void* self)
{
    auto* box = static_cast<ErrorBoxFltk*>(self);
    if (fl_xevent && fl_xevent->type == DestroyNotify &&
        fl_xevent->xdestroywindow.window == fl_xid(box))
        box->xWindowGone_ = true;
    box->onDismiss_();
}

} // namespace platform::fltk
