#!/usr/bin/env python3
"""Started with standard streams closed, as a session or a service manager may leave them: the
program plays and closes as it does otherwise.

With stderr closed, the next descriptor the program opens takes number 2, and whatever a
library then writes as a warning goes into it. libpulse is asked to log (PULSE_LOG) so that
such writes happen for certain: they must land on /dev/null, not in the X connection or a
sound-server socket. (libpulse writes such lines as it connects, at the first tick.)"""

import os
import signal

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import end_and_measure
from ambrixtest.program import CLOSE, Tracks, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

CASES = [
    # (what, descriptors closed at start, how it is ended)
    ("stderr closed", (2,), CLOSE),
    ("stdin, stdout and stderr closed", (0, 1, 2), signal.SIGTERM),
]
PLAY_ON = 3.0      # seconds the tone is followed once heard
EXIT_BOUND = 1.0   # seconds from the request to the end, as with open streams


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        try:
            for n, (what, closed, way) in enumerate(CASES):
                folder = tracks.folder(os.path.join(desktop.workdir, f"run-{n}"))
                run(checks, exe, desktop, capture, watcher, folder, what, closed, way)
        finally:
            capture.stop()
            watcher.close()


def run(checks, exe, desktop, capture, watcher, folder, what, closed, way):
    program, window = start_with_window(exe, folder, desktop, watcher, name=f"closed-{len(closed)}",
                                        env=desktop.env(PULSE_LOG="4"), closed=closed)
    try:
        if not checks.check(window is not None, f"{what}: the window is mapped",
                            f"none; exit status {program.proc.poll()}"):
            return
        # Whatever the program opened first would otherwise hold the number: the X connection.
        held = {fd: descriptor(program.pid, fd) for fd in closed}
        checks.check(all(target == "/dev/null" for target in held.values()),
                     f"{what}: those descriptors are /dev/null while it runs", f"{held}")
        heard = tones.wait_heard(capture, 5.0)
        if not checks.check(heard is not None, f"{what}: the first tone plays",
                            f"not heard within 5 s; exit status {program.proc.poll()}"):
            return
        capture.wait_until(heard + PLAY_ON, timeout=PLAY_ON + 5.0)
        series = tones.levels(capture, tones.FIRST_TONE, heard, heard + PLAY_ON)
        lowest = min(lv for _, lv in series)
        checks.check(program.running() and watcher.exists(window) and lowest > tones.HEARD,
                     f"{what}: it plays on for {PLAY_ON:.0f} s, its window still there",
                     f"running {program.running()}, lowest level {lowest:.3f}")
        end_and_measure(checks, what, program, watcher, window, way, EXIT_BOUND, capture)
    finally:
        program.stop()


def descriptor(pid, fd):
    try:
        return os.readlink(f"/proc/{pid}/fd/{fd}")
    except OSError:
        return None


if __name__ == "__main__":
    checks_mod.run(body)
