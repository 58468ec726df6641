#include "vcl/Timer.h"

#include "vcl/Application.h"
#include "vcl/PropertyTable.h"

namespace vcl {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

// Defined here because the header only forward-declares platform::Timer, and unique_ptr needs the
// complete type to delete it.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned interval)
{
    interval_ = interval;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    timer_.reset();
    if (enabled_ && interval_ > 0 && onTimer_) {
        timer_ = App().Platform().loop().startTimer(std::chrono::milliseconds(interval_),
                                                    [this] { Tick(); });
    }
}

void TTimer::Tick()
{
    try {
        // A copy: the handler may rebind OnTimer while it runs.
        TNotifyEvent handler = onTimer_;
        if (handler)
            handler(this);
    } catch (...) {
        App().HandleException(this);
    }
}

const PropertyTable& TTimer::Properties() const
{
    return ClassProperties();
}

const PropertyTable& TTimer::ClassProperties()
{
    static const PropertyTable table =
        PropertyTable::DerivedFrom(TComponent::ClassProperties())
            .Boolean<TTimer>("Enabled", [](TTimer& t, bool v) { t.SetEnabled(v); })
            .Integer<TTimer>("Interval",
                             [](TTimer& t, int v) {
                                 // Checked before the cast, which would turn -1 into a huge
                                 // unsigned interval; 0 is accepted and keeps the timer stopped.
                                 if (v < 0)
                                     throw EReadError("interval must not be negative");
                                 t.SetInterval(static_cast<unsigned>(v));
                             })
            .Event<TTimer>("OnTimer", [](TTimer& t, TNotifyEvent v) { t.SetOnTimer(std::move(v)); })
            .Integer<TTimer>("Left", [](TTimer& t, int v) { t.DesignLeft = v; })
            .Integer<TTimer>("Top", [](TTimer& t, int v) { t.DesignTop = v; });
    return table;
}

} // namespace vcl
