"""Ending the program in a world that misbehaves, and measuring it: how long from the request
(its window closed, or a signal) to the end of the process, and whether the sound has stopped
by then."""

import signal
import time

from ambrixtest import procstat, tones
from ambrixtest.program import CLOSE, ask_to_end, way_name

ALLOWANCE = 0.5   # seconds after the end within which the sound must have stopped
QUIET = 1.0       # seconds of capture examined after that


def wait_main_thread_ended(program, timeout):
    """Waits until the program's main thread has ended (see procstat.main_thread_ended); the
    kernel tells a parent nothing of that, so /proc is read every 50 ms."""
    deadline = time.monotonic() + timeout
    while not procstat.main_thread_ended(program.pid):
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)
    return time.monotonic()


def end_and_measure(checks, label, program, watcher, window, way, bound, capture=None,
                    main_thread_only=False):
    """Asks the program to end by `way` and checks that it has within `bound` seconds: for a
    close, with status 0; for a signal, by itself (any status but SIGKILL's). With
    `main_thread_only`, the end is that of its main thread (threads held by a stalled file
    system end only when it answers). With `capture`, the sound must have stopped ALLOWANCE
    after the end. The time taken, or None when it did not end."""
    name = f"{label}: {way_name(way)}"
    asked = ask_to_end(program, watcher, window, way)
    if main_thread_only:
        ended = wait_main_thread_ended(program, bound + 4.0)
        status = program.proc.poll()
    else:
        status = program.wait(bound + 4.0)
        ended = program.ended if status is not None else None
    took = ended - asked if ended is not None else None
    if way == CLOSE:
        good = status == 0 or (main_thread_only and status is None)
    else:
        good = status != -signal.SIGKILL
    what = "its main thread ends" if main_thread_only else "the process ends"
    checks.check(took is not None and took <= bound and good,
                 f"{name}: {what} within {bound:.0f} s"
                 + (" with status 0" if way == CLOSE else ""),
                 f"status {status} after {'no end' if took is None else f'{took:.2f} s'}; "
                 f"stderr: {program.stderr()[-600:]!r}")
    if took is None:
        return None
    checks.measured(f"{name}: request to end", f"{took:.3f} s (status {status})")
    if capture is not None:
        quiet_from = ended + ALLOWANCE
        capture.wait_until(quiet_from + QUIET, timeout=QUIET + 5.0)
        rest = tones.rms(capture.samples(quiet_from, quiet_from + QUIET))
        checks.check(rest < tones.SILENT,
                     f"{name}: the sound has stopped {ALLOWANCE:.1f} s after the end",
                     f"rms {rest:.4f} from then on")
    return took
