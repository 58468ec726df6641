#include "platform/sound/pulse/PulseContext.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/pulse/DescriptorHeadroom.h"

#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

namespace platform::sound {

namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(100);
constexpr auto kLongestRetry = std::chrono::seconds(1);
// An attempt that has not reached a ready connection by then is dropped and made anew.
constexpr auto kConnectPatience = std::chrono::seconds(5);
// For this long after the server failed to answer, opens fail at once.
constexpr auto kUnresponsiveFor = std::chrono::seconds(5);

bool addressSpaceLimited()
{
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// Why an attempt failed: a server that turned us away for want of its cookie, descriptors that
// ran out on our side, or else nobody there.
MediaError failureOf(pa_context* context)
{
    if (pa_context_errno(context) == PA_ERR_ACCESS)
        return kServerRefusedAccess;
    return descriptorsRunOut() ? kTooManyFiles : kNoSoundServer;
}

} // namespace

PulseContext::PulseContext(PulseMainloop& loop)
    : loop_(loop), timer_(loop.api(), [this] { onTimer(); }), retryDelay_(kFirstRetry)
{
}

PulseContext::~PulseContext()
{
    timer_.stop();
    for (pa_stream* stream : abandoned_) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
    }
    abandoned_.clear();
    drop();
}

void PulseContext::drop()
{
    if (context_ == nullptr)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    // Streams still open on it keep their own reference until they are released.
    pa_context_unref(context_);
    context_ = nullptr;
    state_ = State::Down;
}

void PulseContext::start()
{
    drop();
    timer_.stop();
    // What mixers and the desktop's policy show and match the client by: the name, the icon the
    // package installs, and the id of its desktop entry. The binary and process id are filled
    // in by libpulse from the running process.
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Ambrix");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ambrix");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "ambrix");
    // Audio goes to the server in shared memory where it can: the server's mixing thread then
    // takes each second of it in place and answers our requests itself, where through the
    // socket every request and write also wakes its main thread (a third less server CPU).
    // Under an address-space limit it goes through the socket: there may be room for our pool
    // but not for the server's, which libpulse then fails to map on every write while the
    // connection looks well.
    if (addressSpaceLimited())
        pa_proplist_sets(properties, PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "yes");
    context_ = pa_context_new_with_proplist(loop_.api(), "Ambrix", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) {
        failure_ = descriptorsRunOut() ? kTooManyFiles : kOutOfResources;
        retryLater();
        return;
    }
    pa_context_set_state_callback(context_, onState, this);
    failure_ = kNoSoundServer;
    state_ = State::Connecting;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failure_ = failureOf(context_);
        drop();
        retryLater();
        return;
    }
    timer_.start(kConnectPatience);
}

void PulseContext::retryLater()
{
    state_ = State::Down;
    timer_.start(std::chrono::duration_cast<std::chrono::microseconds>(retryDelay_));
    retryDelay_ = std::min<PulseClock::duration>(retryDelay_ * 2, kLongestRetry);
    loop_.signal();
}

void PulseContext::onTimer()
{
    // Down: the next attempt is due. Connecting: this one has taken too long.
    if (state_ == State::Connecting && context_ != nullptr)
        ++stuckAttempts_;
    if (state_ != State::Ready)
        start();
}

void PulseContext::onState(pa_context* context, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // Connecting and authorizing are our own steps; from the name on, the server has answered
    // (a failure is an answer too: nobody there, or a refusal).
    if (state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY ||
        !PA_CONTEXT_IS_GOOD(state)) {
        me->answered();
        me->stuckAttempts_ = 0;
    }
    if (state == PA_CONTEXT_READY) {
        me->timer_.stop();
        me->state_ = State::Ready;
        me->retryDelay_ = kFirstRetry;
        // A client may attach or detach others meanwhile: tell those attached now.
        const std::vector<Client*> clients(me->clients_.begin(), me->clients_.end());
        for (Client* client : clients)
            if (me->clients_.contains(client))
                client->serverReady(context);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        me->failure_ = failureOf(context);
        me->drop();
        me->retryLater();
    }
    me->loop_.signal();
}

MediaError PulseContext::connect(PulseClock::time_point deadline)
{
    if (state_ == State::Down) {
        retryDelay_ = kFirstRetry;
        start();
    }
    if (state_ == State::Down)
        return failure_;
    // An attempt that fails ends the wait (the retry is left to itself), unless it is made
    // again at once.
    const bool settled = loop_.waitUntil(deadline, [this] { return state_ != State::Connecting; });
    if (state_ == State::Ready)
        return kMediaOk;
    if (!settled) {
        markUnresponsive();
        return kServerNotResponding;
    }
    return failure_;
}

void PulseContext::markUnresponsive()
{
    unresponsiveSince_ = PulseClock::now();
}

bool PulseContext::unresponsive() const
{
    if (!unresponsiveSince_)
        return false;
    if (PulseClock::now() - *unresponsiveSince_ < kUnresponsiveFor)
        return true;
    // Past that, for as long as the server still owes an answer to what was given up on: a
    // stream it has not made yet, or connections it has taken and never answered.
    if (state_ == State::Connecting && stuckAttempts_ > 0)
        return true;
    return std::any_of(abandoned_.begin(), abandoned_.end(), [](pa_stream* stream) {
        return pa_stream_get_state(stream) == PA_STREAM_CREATING;
    });
}

void PulseContext::abandon(pa_stream* stream)
{
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_unref(stream);
        return;
    }
    abandoned_.insert(stream);
    pa_stream_set_state_callback(stream, onAbandonedState, this);
}

void PulseContext::onAbandonedState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    me->answered();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        me->abandoned_.erase(stream);
        pa_stream_unref(stream);
    }
}

} // namespace platform::sound
