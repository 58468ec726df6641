#pragma once

#include "platform/Platform.h"
#include "platform/embedded/ResourcesEmbedded.h"
#include "platform/fltk/DesktopFltk.h"
#include "platform/linux/MediaServiceModule.h"

// The namespace is not `linux`: the compilers' GNU modes define that name as a macro.
namespace platform::linuxos {

// Linux: the FLTK desktop, the libmpg123 and PulseAudio media service (loaded once the desktop
// is up), and the resources the build compiled in.
class PlatformLinux final : public Platform {
public:
    // The program ends when its loop does, whatever then hangs: a close of its window arms the
    // same two-second watchdog as a signal.
    PlatformLinux() { desktop_.endProcessSoonAfterRun(); }

    EventLoop& loop() override { return desktop_.loop(); }
    MessageBoxService& messageBoxes() override { return desktop_.messageBoxes(); }
    MediaService& media() override { return media_; }
    const Resources& resources() const override { return resources_; }

    std::unique_ptr<Window> createWindow(const WindowSpec& params, WindowEvents& events) override
    {
        return desktop_.createWindow(params, events);
    }

    // The name /proc/self/exe gives, without its directory; "AmbrixPrj" when it cannot be read.
    std::string moduleFileName() const override;
    // A line on standard error, after the program's name.
    void reportFatal(std::string_view message) override;

private:
    fltk::DesktopFltk desktop_; // first: the media service posts its notices onto its loop
    MediaServiceModule media_{desktop_.loop()};
    embedded::ResourcesEmbedded resources_;
};

} // namespace platform::linuxos
