/*
 * Stops the timer on destruction, provided its grid still exists.
 */
#include "platform/fltk/TimerFltk.h"

namespace platform::fltk {

TimerFltk::~TimerFltk()
{
    if (const auto grid = grid_.lock())
        grid->stop(id_);
}

} // namespace platform::fltk
