#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

namespace ambrix::test {

// Records a source of a sound server (a null sink's monitor) into memory, from construction
// until stop(), as mono float samples in [-1, 1] (the mean of the channels). The recording
// has the capture's own latency: compare events within it, not against the wall clock.
class PulseCapture {
public:
    static constexpr std::uint32_t kRate = 44100;

    // Throws std::runtime_error when the source cannot be recorded.
    PulseCapture(const std::string& server, const std::string& source);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    void stop();

    std::vector<float> samples() const;
    std::size_t frames() const;
    // Waits until the recording holds `frames` frames; false if it does not within `timeout`
    // (or the server went away).
    bool waitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const;
    // Waits until `seconds` more of sound have been recorded.
    bool waitFor(double seconds, std::chrono::milliseconds timeout) const;

private:
    void record();

    pa_simple* simple_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable grew_;
    std::vector<float> samples_;
    bool stopping_ = false;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace ambrix::test
