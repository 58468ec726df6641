// Measures the FLTK desktop on a private Xvfb, for the report of the backend's cost:
//   memory: resident set of a process with the program's window and one error box up;
//   wake-ups: voluntary context switches a second of an idle loop with two 1000 ms timers.
// Usage: ambrix_fltk_footprint [seconds of idle loop, default 20]
#include "platform/fltk/DesktopFltk.h"

#include "tests/support/XvfbServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

long statusField(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

struct Quiet final : platform::WindowEvents {
    void focusEntered() override {}
    void closeRequested() override {}
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    ambrix::test::XvfbServer server;
    server.exportDisplay();
    platform::fltk::DesktopFltk desktop;
    auto& loop = desktop.loop();
    Quiet events;

    platform::WindowSpec form;
    form.outer = {-80, -4, 112, 27};
    form.caption = "Form1";
    form.background = platform::Color{platform::Color::System::ButtonFace, 0};
    form.enabled = false;
    const auto window = desktop.createWindow(form, events);
    window->show();
    desktop.messageBoxes().showError("Ambrix", "Cannot open the file Soundtrack.MP3.", [] {});

    // Let both windows map and draw, then read the memory.
    std::unique_ptr<platform::Timer> settle;
    settle = loop.startTimer(std::chrono::milliseconds(500), [&] {
        settle.reset();
        loop.quit();
    });
    loop.run();
    std::printf("resident with the window and a box up: %ld kB (VmHWM %ld kB)\n",
                statusField("VmRSS"), statusField("VmHWM"));

    int ticks = 0;
    const auto t1 = loop.startTimer(std::chrono::seconds(1), [&] { ++ticks; });
    const auto t2 = loop.startTimer(std::chrono::seconds(1), [&] { ++ticks; });
    std::unique_ptr<platform::Timer> end;
    end = loop.startTimer(std::chrono::seconds(seconds), [&] {
        end.reset();
        loop.quit();
    });
    const long before = statusField("voluntary_ctxt_switches");
    const auto start = std::chrono::steady_clock::now();
    loop.run();
    const long after = statusField("voluntary_ctxt_switches");
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("idle loop, two 1000 ms timers, %.1f s: %ld voluntary context switches "
                "(%.2f a second), %d ticks\n",
                elapsed, after - before, static_cast<double>(after - before) / elapsed, ticks);
    return 0;
}
