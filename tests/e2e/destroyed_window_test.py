#!/usr/bin/env python3
"""Another client destroys the program's window while its first track plays (`xdotool
windowclose`, as a misbehaving taskbar or a user's script does): that is a close. The process
ends with status 0 within a second or two and the tone stops with it."""

import os
import subprocess
import time

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import ALLOWANCE, QUIET
from ambrixtest.program import Tracks, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.sound_checks import check_silent_after
from ambrixtest.xwindows import XWatcher

EXIT_BOUND = 2.0   # seconds from the destruction to the end of the process


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, "run"))
        program, window = start_with_window(exe, folder, desktop, watcher)
        try:
            if not checks.check(window is not None, "the window is mapped",
                                f"none; stderr: {program.stderr()!r}"):
                return
            if not checks.check(tones.wait_heard(capture, 5.0) is not None,
                                "the first tone plays", "not heard within 5 s"):
                return
            destroyed = time.monotonic()
            subprocess.run(["xdotool", "windowclose", str(window)], env=desktop.env(),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            status = program.wait(EXIT_BOUND + 4.0)
            took = program.ended - destroyed if status is not None else None
            checks.check(status == 0 and took <= EXIT_BOUND,
                         f"the window destroyed, the process ends with status 0 within "
                         f"{EXIT_BOUND:.0f} s",
                         f"status {status} after {'no end' if took is None else f'{took:.2f} s'}"
                         f"; stderr: {program.stderr()[-600:]!r}")
            if status is None:
                return
            checks.measured("window destroyed to exit", f"{took:.3f} s (status {status})")
            check_silent_after(checks, capture, program.ended, ALLOWANCE, QUIET)
        finally:
            program.stop()
            capture.stop()
            watcher.close()


if __name__ == "__main__":
    checks_mod.run(body)
