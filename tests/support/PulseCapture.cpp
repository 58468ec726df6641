/*
 * Records from a sound server on a thread of its own, which appends mono samples to a shared
 * vector and signals each growth. The mutex guards the samples and the two flags; readers get
 * copies or counts, or wait on the condition variable. The constructor returns only once sound is
 * arriving, and stop() ends the thread before it frees the connection.
 */
#include "tests/support/PulseCapture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <array>
#include <stdexcept>

namespace ambrix::test {

namespace {

constexpr std::size_t kChannels = 2;
constexpr std::size_t kChunkFrames = PulseCapture::kRate / 100; // 10 ms

} // namespace

PulseCapture::PulseCapture(const std::string& server, const std::string& source)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_FLOAT32NE;
    format.rate = kRate;
    format.channels = kChannels;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // One fragment is one chunk: 441 frames * 2 channels * 4 bytes = 3528 bytes, so the server is
    // asked to deliver every 10 ms.
    attr.fragsize = static_cast<std::uint32_t>(kChunkFrames * kChannels * sizeof(float));
    int error = 0;
    simple_ = pa_simple_new(server.c_str(), "ambrix-test-capture", PA_STREAM_RECORD, source.c_str(),
                            "monitor", &format, nullptr, &attr, &error);
    if (simple_ == nullptr)
        throw std::runtime_error(std::string("cannot record the sink's monitor: ") +
                                 pa_strerror(error));
    thread_ = std::thread([this] { record(); });
    // Returns once the recording runs. A playback stream that comes within moments of the
    // recording has been seen to stall the null sink (PulseAudio 16).
    if (!waitForFrames(kRate / 10, std::chrono::seconds(5))) {
        // The destructor does not run when a constructor throws, and destroying a thread that is
        // still joinable would terminate the program.
        stop();
        throw std::runtime_error("the sink's monitor gives no sound");
    }
}

PulseCapture::~PulseCapture()
{
    stop();
}

// The recording thread sees the flag after its current read, so this may wait for that read. The
// join must come before the free, as the thread uses simple_. A second call finds nothing left to
// do.
void PulseCapture::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable())
        thread_.join();
    if (simple_ != nullptr) {
        pa_simple_free(simple_);
        simple_ = nullptr;
    }
}

void PulseCapture::record()
{
    std::array<float, kChunkFrames * kChannels> chunk{};
    for (;;) {
        int error = 0;
        // Reads without the lock, so that callers are not held up while the server gathers sound.
        const bool ok = pa_simple_read(simple_, chunk.data(), sizeof(chunk), &error) == 0;
        std::lock_guard lock(mutex_);
        if (!ok || stopping_) {
            ended_ = true;
            grew_.notify_all();
            return;
        }
        for (std::size_t i = 0; i < chunk.size(); i += kChannels)
            samples_.push_back((chunk[i] + chunk[i + 1]) / 2.0f);
        grew_.notify_all();
    }
}

std::vector<float> PulseCapture::samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

std::size_t PulseCapture::frames() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

bool PulseCapture::waitForFrames(std::size_t frames, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The end of the recording also wakes the waiters, so they need not sit out the timeout; the
    // size is then checked again to tell the two cases apart.
    return grew_.wait_for(lock, timeout, [&] { return samples_.size() >= frames || ended_; }) &&
           samples_.size() >= frames;
}

bool PulseCapture::waitFor(double seconds, std::chrono::milliseconds timeout) const
{
    // Counts from what is recorded now: 0.5 s means 22050 frames more.
    return waitForFrames(frames() + static_cast<std::size_t>(seconds * kRate), timeout);
}

} // namespace ambrix::test
