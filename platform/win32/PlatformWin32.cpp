#include "platform/win32/PlatformWin32.h"

#include "platform/ApplicationTitle.h"
#include "platform/win32/AppWindowWin32.h"
#include "platform/win32/DllSearchWin32.h"
#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/MciServiceWin32.h"
#include "platform/win32/MessageBoxServiceWin32.h"
#include "platform/win32/ModuleWin32.h"
#include "platform/win32/ResourcesWin32.h"
#include "platform/win32/WindowWin32.h"

namespace platform::win32 {

namespace {

// How long the program may take to end once its loop has ended: closing its sound devices,
// which takes a few milliseconds when the sound system answers.
constexpr std::chrono::milliseconds kEndingBound{2000};

// The first thing the backend does, before any window, timer or MCI call can make the system load
// a DLL by name: the DLL search narrowed to the system folder. Then the title, which needs only
// the executable's name.
std::string narrowDllSearchThenTitle()
{
    restrictDllSearchToSystem();
    return applicationTitleFor(moduleFileNameWin32());
}

} // namespace

PlatformWin32::PlatformWin32()
    : title_(narrowDllSearchThenTitle()),
      resources_(std::make_unique<ResourcesWin32>()),
      loop_(std::make_unique<EventLoopWin32>(
          [this](std::string_view message) { reportFatal(message); })),
      app_(std::make_unique<AppWindowWin32>(title_, *loop_)),
      boxes_(std::make_unique<MessageBoxServiceWin32>(*loop_, app_->handle())),
      media_(std::make_unique<MciServiceWin32>(*loop_))
{
    loop_->boundEnding(kEndingBound, title_ + ": the sound did not close within 2 s of the end; "
                                              "ending without it.");
}

PlatformWin32::~PlatformWin32() = default;

EventLoop& PlatformWin32::loop()
{
    return *loop_;
}

MessageBoxService& PlatformWin32::messageBoxes()
{
    return *boxes_;
}

MediaService& PlatformWin32::media()
{
    return *media_;
}

const Resources& PlatformWin32::resources() const
{
    return *resources_;
}

std::unique_ptr<Window> PlatformWin32::createWindow(const WindowSpec& params, WindowEvents& events)
{
    return std::make_unique<WindowWin32>(params, events, *app_, *loop_);
}

std::string PlatformWin32::moduleFileName() const
{
    return moduleFileNameWin32();
}

void PlatformWin32::reportFatal(std::string_view message)
{
    const std::string text(message);
    loop_->endingWaitsForUser();
    MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace platform::win32
