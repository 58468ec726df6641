#!/usr/bin/env python3
"""Started with few descriptors allowed (ulimit -n), the program never aborts: the error box
for the missing first track is shown, or, where not even the font libraries that draw its text
can be opened, its text goes to standard error once, after the program's name and with the
reason; the program carries on through the next ticks and a close ends it with status 0.

With the first track there and the sound server fine, what fails is the open for want of
descriptors, and its text says so: never that no sound server is available."""

import os
import time

from ambrixtest import checks as checks_mod
from ambrixtest.ending import end_and_measure
from ambrixtest.program import BOX_TITLE, CLOSE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

BOX_BY = 5.0        # seconds after start: tick 1 comes at about 1 s
TICKS_AFTER = 3.0   # seconds it is watched on after the box or the line
EXIT_BOUND = 2.0    # seconds from the close to the end
NO_FONTS = "(no error box: cannot load the font libraries: "
TOO_MANY = "Too many open files"
OUR_TOO_MANY = "Too many files are open"
NO_SERVER = "No sound server is available."

# (descriptors allowed, whether the box can be drawn, whether the first track is there)
CASES = [(8, False, False), (10, True, False), (16, True, False), (8, False, True)]


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir, 5, 5)
        for limit, drawn, first in CASES:
            run(checks, exe, desktop, tracks, limit, drawn, first)


def run(checks, exe, desktop, tracks, limit, drawn, first):
    name = f"ulimit -n {limit}" + (", the first track there" if first else "")
    watcher = XWatcher(desktop.display)
    folder = tracks.folder(os.path.join(desktop.workdir, f"files-{limit}-{int(first)}"),
                           first=first)
    program, window = start_with_window(exe, folder, desktop, watcher, limit_files=limit)
    try:
        if not checks.check(window is not None, f"{name}: the window is mapped",
                            f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}"):
            return
        box = watcher.wait_for_map(BOX_TITLE, BOX_BY - (time.monotonic() - program.started))
        watcher.pump(TICKS_AFTER)
        err = program.stderr()
        if drawn:
            checks.check(box is not None, f"{name}: an error box titled {BOX_TITLE!r} comes",
                         f"windows: {describe_windows(watcher)}; stderr: {err!r}")
        else:
            lines = [line for line in err.splitlines() if NO_FONTS in line]
            checks.check(box is None and len(lines) == 1 and lines[0].startswith("AmbrixPrj: ")
                         and TOO_MANY in lines[0],
                         f"{name}: no box; its text on standard error once, after the program's "
                         "name, with the descriptors named as the reason",
                         f"box {box}; stderr: {err!r}")
            if first and lines:
                checks.check(OUR_TOO_MANY in lines[0] and NO_SERVER not in err,
                             f"{name}: the line says the files ran out, not that no server is "
                             "there", f"stderr: {err!r}")
        checks.check(program.running() and "Abort" not in err,
                     f"{name}: the program carries on {TICKS_AFTER:.0f} s later",
                     f"status {program.proc.poll()}; stderr: {err!r}")
        if program.running():
            end_and_measure(checks, name, program, watcher, window, CLOSE, EXIT_BOUND)
    finally:
        program.stop()
        watcher.close()


if __name__ == "__main__":
    checks_mod.run(body)
