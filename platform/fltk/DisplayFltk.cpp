#include "platform/fltk/DisplayFltk.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace platform::fltk {

namespace {

extern "C" int reportXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %u.%u, resource 0x%lx)\n", text,
                 unsigned{error->request_code}, unsigned{error->minor_code}, error->resourceid);
    return 0;
}

extern "C" int reportLostConnection(Display* display)
{
    std::fprintf(stderr, "lost the connection to the X display %s\n", DisplayString(display));
    std::fflush(stderr);
    return 0; // Xlib then ends the process with exit(1)
}

extern "C" int dropXError(Display*, XErrorEvent*)
{
    return 0;
}

void ignoreWarning(const char*, ...) {}

} // namespace

// FLTK opens an X input method as it opens the display. The program's windows take no text
// (the box has a button, which keys press without one), so none is opened: that spares the
// start-up the parse of the locale's Compose table and the memory it takes. (The display is
// opened without XSetLocaleModifiers, so XMODIFIERS and any input-method server it names were
// never asked.) With FLTK's own archive linked, its calls to XOpenIM come here
// (-Wl,--wrap=XOpenIM); FLTK goes on without one, as it does where the locale has none.
extern "C" XIM __wrap_XOpenIM(Display*, struct _XrmHashBucketRec*, char*, char*)
{
    return nullptr;
}

XErrorsIgnored::XErrorsIgnored()
{
    XSync(fl_display, False);
    previous_ = XSetErrorHandler(dropXError);
}

XErrorsIgnored::~XErrorsIgnored()
{
    XSync(fl_display, False);
    XSetErrorHandler(previous_);
}

XServerGrab::XServerGrab()
{
    XGrabServer(fl_display);
}

XServerGrab::~XServerGrab()
{
    XUngrabServer(fl_display);
    XFlush(fl_display);
}

void openDisplayFltk()
{
    if (fl_display)
        return;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        throw std::runtime_error("no display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (!display)
        throw std::runtime_error(std::string("cannot open display ") + name);
    XSetErrorHandler(reportXError);
    XSetIOErrorHandler(reportLostConnection);
    // FLTK warns when it finds no input method; that is intended here.
    const auto warning = Fl::warning;
    Fl::warning = ignoreWarning;
    fl_open_display(display);
    Fl::warning = warning;
}

} // namespace platform::fltk
