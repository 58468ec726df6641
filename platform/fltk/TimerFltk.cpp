#include "TimerFltk.h"

#include "TimerQueueFltk.h"

namespace platform::fltk {

TimerFltk::~TimerFltk()
{
    if (const auto queue = queue_.lock())
        queue->stop(id_);
}

} // namespace platform::fltk
