#pragma once

#include "platform/MediaService.h"
#include "platform/sound/pulse/PulseMainloop.h"
#include "platform/sound/pulse/PulseTimer.h"

#include <optional>
#include <set>

struct pa_context;
struct pa_stream;

namespace platform::sound {

// The service's connection to the sound server, shared by every device, and kept: once asked
// for, it is made again by itself whenever it is lost, with a retry delay that grows to a
// second, so that a server that comes back on the same address is found within about a second.
// A connection that has not been made within a few seconds is dropped and tried anew (a server
// that accepts and never answers). Each attempt uses one socket, closed when it fails.
// Every member is called with the mainloop locked.
class PulseContext {
public:
    // A device that plays on the connection: told each time a new connection is ready.
    class Client {
    public:
        virtual void serverReady(pa_context* context) = 0;

    protected:
        ~Client() = default;
    };

    enum class State { Down, Connecting, Ready };

    explicit PulseContext(PulseMainloop& loop);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Starts an attempt now unless the connection is ready or being made, then waits until it
    // is ready (kMediaOk), has failed (kNoSoundServer; kOutOfResources when not even a private
    // memory pool could be had) or `deadline` passes
    // (kServerNotResponding, and the service is marked unresponsive).
    MediaError connect(PulseClock::time_point deadline);
    State state() const { return state_; }
    pa_context* get() const { return context_; }

    // The server has failed to answer in time: until it is heard from again, opens fail at
    // once. That holds for a few seconds, and past them for as long as the server owes an
    // answer to what was given up on (a stream it has not made, connections it took and never
    // answered); then it is given another chance.
    void markUnresponsive();
    bool unresponsive() const;
    // Anything heard from the server: it answers.
    void answered() { unresponsiveSince_.reset(); }

    // A stream given up on while the server did not answer (its callbacks cleared, its
    // reference handed over): disconnected should its creation complete, released once it has
    // gone from the server.
    void abandon(pa_stream* stream);

    void attach(Client* client) { clients_.insert(client); }
    void detach(Client* client) { clients_.erase(client); }

private:
    void start();
    void drop();
    void retryLater();
    void onTimer();
    static void onState(pa_context* context, void* self);
    static void onAbandonedState(pa_stream* stream, void* self);

    PulseMainloop& loop_;
    PulseTimer timer_; // the next attempt when down, the patience of one when connecting
    pa_context* context_ = nullptr;
    State state_ = State::Down;
    int stuckAttempts_ = 0; // attempts in a row dropped for want of an answer
    MediaError failure_ = kMediaOk; // why the last attempt failed
    PulseClock::duration retryDelay_;
    std::optional<PulseClock::time_point> unresponsiveSince_;
    std::set<Client*> clients_;
    std::set<pa_stream*> abandoned_;
};

} // namespace platform::sound
