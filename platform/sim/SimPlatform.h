/*
 * Gathers the simulated services behind the Platform interface and gives tests the concrete
 * objects to drive them. Program and test reach the same instances: what the program posts to
 * loop() runs when the test moves clock(), and message boxes and media read their times from that
 * clock.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/embedded/ResourcesEmbedded.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimMediaService.h"
#include "platform/sim/SimMessageBoxes.h"
#include "platform/sim/SimWindow.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::sim {

// The resources built into the executable, with those a test puts in their place.
class SimResources final : public Resources {
public:
    void replace(const std::string& name, std::string bytes) { replaced_[name] = std::move(bytes); }
    std::span<const std::byte> find(std::string_view name) const override;

private:
    embedded::ResourcesEmbedded embedded_;
    // The transparent comparison lets find() search with a string_view without building a string.
    std::map<std::string, std::string, std::less<>> replaced_;
};

// The simulated platform: everything in memory, moved by the virtual clock.
class SimPlatform final : public Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

    SimClock& clock() { return clock_; }
    SimMessageBoxes& boxes() { return boxes_; }
    // The same object as media(), with the scripting and inspection calls visible.
    SimMediaService& sim() { return media_; }
    const SimMediaService& sim() const { return media_; }
    SimResources& simResources() { return resources_; }
    // Every window created, in order, destroyed ones included.
    const std::vector<std::shared_ptr<SimWindowRecord>>& windows() const { return windows_; }
    void setModuleFileName(std::string name) { moduleFileName_ = std::move(name); }
    const std::vector<std::string>& fatalReports() const { return fatal_; }

    EventLoop& loop() override { return clock_; }
    MessageBoxService& messageBoxes() override { return boxes_; }
    MediaService& media() override { return media_; }
    const Resources& resources() const override { return resources_; }
    std::unique_ptr<Window> createWindow(const WindowSpec& params, WindowEvents& events) override;
    std::string moduleFileName() const override { return moduleFileName_; }
    // Only records the message and returns, so the caller carries on; the text is copied because
    // the view may not outlast the call.
    void reportFatal(std::string_view message) override { fatal_.emplace_back(message); }

private:
    // Declared before the boxes and the media service, which keep references to it: members are
    // built in this order and destroyed in reverse, so the clock outlives both.
    SimClock clock_;
    SimMessageBoxes boxes_{clock_};
    SimMediaService media_{clock_};
    SimResources resources_;
    // Shared with each SimWindow, so a record survives its window.
    std::vector<std::shared_ptr<SimWindowRecord>> windows_;
    std::string moduleFileName_ = "AmbrixPrj.exe";
    std::vector<std::string> fatal_;
};

} // namespace platform::sim
