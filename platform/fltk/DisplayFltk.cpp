#include "platform/fltk/DisplayFltk.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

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
    std::fprintf(stderr, "%s: lost the connection to the X display %s\n",
                 program_invocation_short_name, DisplayString(display));
    std::fflush(stderr);
    return 0; // Xlib then ends the process with exit(1)
}

extern "C" int dropXError(Display*, XErrorEvent*)
{
    return 0;
}

void ignoreWarning(const char*, ...) {}

// Xlib waits for the server's answer to its connection without a bound, and goes on waiting
// through signals: an X server that accepts and never answers would hold the program, without a
// word, for good. So the open has an alarm of its own; should it ring, the handler says which
// display does not answer and ends the process with status 1, as for a display that cannot be
// opened. The line is made beforehand, so that the handler only calls write() and _exit().
constexpr unsigned kConnectSeconds = 5;
char notAnsweringLine[300];
std::size_t notAnsweringLength = 0;

extern "C" void displayNotAnswering(int)
{
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, notAnsweringLine, notAnsweringLength);
    ::_exit(1);
}

// The display opened within kConnectSeconds; null when it cannot be opened.
Display* openWithinBound(const char* name)
{
    const int n = std::snprintf(notAnsweringLine, sizeof notAnsweringLine,
                                "%s: cannot open display %s: it did not answer within %u "
                                "seconds\n",
                                program_invocation_short_name, name, kConnectSeconds);
    notAnsweringLength =
        n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof notAnsweringLine - 1);
    struct sigaction action {};
    action.sa_handler = displayNotAnswering;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    if (::sigaction(SIGALRM, &action, &previous) != 0)
        return XOpenDisplay(name); // unbounded, as Xlib's own
    const unsigned pending = ::alarm(kConnectSeconds);
    Display* display = XOpenDisplay(name);
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (pending != 0)
        ::alarm(pending); // someone else's, given back (late by the time the open took, at most)
    return display;
}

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
    Display* display = openWithinBound(name);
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
