#pragma once

#include "vcl/Component.h"

#include <memory>

namespace platform {
class Timer;
}

namespace vcl {

// Calls OnTimer every Interval milliseconds while Enabled. The platform timer runs exactly
// while Enabled is true, Interval is above 0 and OnTimer is bound; any change restarts it, so
// binding OnTimer starts it and destroying the component stops it. An exception that leaves
// the handler goes to the application's error report, and the timer keeps running.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned interval);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

    // Where the designer showed the component; kept, not used.
    int DesignLeft = 0;
    int DesignTop = 0;

    const PropertyTable& Properties() const override;
    static const PropertyTable& ClassProperties();

private:
    void UpdateTimer();
    void Tick();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    std::unique_ptr<platform::Timer> timer_;
};

} // namespace vcl
