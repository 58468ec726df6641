#!/usr/bin/env python3
"""Signals and the loss of the display while the first track plays.

SIGPIPE (as a closed pipe or socket sends) changes nothing: the program and its tone go on.
Then the X server goes away under it: the program says so on stderr, ends with status 1 in
bounded time (no hang on the sound server's thread), and its tone stops with it."""

import os
import signal
import time

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import Tracks, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.sound_checks import check_silent_after
from ambrixtest.xwindows import XWatcher

EXIT_BOUND = 2.0       # seconds from the display's loss to the end of the process
ALLOWANCE = 0.5        # seconds after the exit within which the tone must have stopped
AFTER = 1.5            # seconds of capture examined after that
CARRY_ON = 1.0         # seconds the tone is followed after SIGPIPE


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, "run"))
        program, window = start_with_window(exe, folder, desktop, watcher)
        try:
            watcher.close()  # its own connection goes with the server too
            if not checks.check(window is not None, "the window is mapped",
                                f"none; stderr: {program.stderr()!r}"):
                return
            heard = capture.wait_for(tones.heard, timeout=5.0)
            if not checks.check(heard is not None, "the first tone plays", "not heard within 5 s"):
                return

            piped = time.monotonic()
            os.kill(program.pid, signal.SIGPIPE)
            capture.wait_until(piped + CARRY_ON, timeout=CARRY_ON + 5.0)
            level = tones.window_level(capture, tones.FIRST_TONE, piped + CARRY_ON - 0.3,
                                       piped + CARRY_ON)
            checks.check(program.running() and level > tones.HEARD,
                         "after SIGPIPE the program runs on and its tone still sounds",
                         f"running: {program.running()}, level {level:.3f}; "
                         f"stderr: {program.stderr()!r}")

            lost = time.monotonic()
            desktop.xvfb.proc.kill()
            desktop.xvfb.proc.wait()
            status = program.wait(EXIT_BOUND + 4.0)
            took = (program.ended - lost) if status is not None else None
            checks.check(status == 1 and took <= EXIT_BOUND,
                         f"on the display's loss the process ends with status 1 within "
                         f"{EXIT_BOUND:.0f} s",
                         f"status {status} after {took if took is None else round(took, 3)} s; "
                         f"stderr: {program.stderr()!r}")
            checks.check(f"AmbrixPrj: lost the connection to the X display {desktop.display}"
                         in program.stderr(),
                         "it says on stderr, after its name, that the display was lost",
                         f"stderr: {program.stderr()!r}")
            if status is None:
                return
            checks.measured("display lost to exit", f"{took:.3f} s")
            check_silent_after(checks, capture, program.ended, ALLOWANCE, AFTER)
        finally:
            program.stop()
            capture.stop()


if __name__ == "__main__":
    checks_mod.run(body)
