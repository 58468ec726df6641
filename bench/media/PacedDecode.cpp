// The floor for a player that decodes as the sound server asks: libmpg123 alone decodes a file
// a burst at a time, BURST seconds of audio once every BURST seconds of the clock, into a buffer
// that nothing plays, until the file ends. Its CPU beside `mpg123 -t` (the same file decoded in
// one stretch) is what decoding in bursts costs by itself, whatever the player around it.
//
//   ambrix_paced_decode FILE [BURST]     BURST in seconds, 1 by default
#include <mpg123.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct HandleDelete {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

timespec after(timespec at, double seconds)
{
    const long long nanos = at.tv_nsec + static_cast<long long>(seconds * 1e9);
    at.tv_sec += static_cast<time_t>(nanos / 1000000000);
    at.tv_nsec = static_cast<long>(nanos % 1000000000);
    return at;
}

// Fills `buffer` with the next samples; false once the file has ended.
bool decodeBurst(mpg123_handle* handle, std::vector<unsigned char>& buffer)
{
    for (std::size_t got = 0; got < buffer.size();) {
        std::size_t done = 0;
        const int result = mpg123_read(handle, buffer.data() + got, buffer.size() - got, &done);
        got += done;
        if (result != MPG123_OK)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ambrix_paced_decode FILE [BURST]\n");
        return 2;
    }
    const double burst = argc > 2 ? std::atof(argv[2]) : 1.0;
    if (burst <= 0) {
        std::fprintf(stderr, "BURST must be above 0\n");
        return 2;
    }
    int error = MPG123_OK;
    const std::unique_ptr<mpg123_handle, HandleDelete> handle(mpg123_new(nullptr, &error));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (!handle || mpg123_open(handle.get(), argv[1]) != MPG123_OK ||
        mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[1],
                     handle ? mpg123_strerror(handle.get()) : mpg123_plain_strerror(error));
        return 1;
    }
    std::vector<unsigned char> buffer(static_cast<std::size_t>(burst * static_cast<double>(rate)) *
                                      static_cast<std::size_t>(channels) * 2);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (decodeBurst(handle.get(), buffer)) {
        // The next burst is due a burst's length after this one was, as a server's clock asks.
        next = after(next, burst);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
    }
    return 0;
}
