#!/usr/bin/env python3
"""The folder the program plays from is deleted while it runs, before the first track's
start, and made again with the files in it: the program finds it again by its path and plays
what is now there, from the next tick, without an error box. Deleted and not made again, the
file is reported missing as usual."""

import os
import shutil
import time

from ambrixtest import checks as checks_mod
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import BOX_TITLE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.sound_checks import check_tone_begins
from ambrixtest.xwindows import XWatcher

HEARD_BY = 4.0   # seconds after start: tick 1 at about 1 s, with room on a loaded machine
BOX_BY = 4.0     # seconds after start for the box of a folder that is gone


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir, 10, 10)
        for remade in (True, False):
            run(checks, exe, desktop, tracks, remade)


def run(checks, exe, desktop, tracks, remade):
    name = "deleted and made again" if remade else "deleted"
    watcher = XWatcher(desktop.display)
    capture = MonitorCapture(desktop)
    folder = tracks.folder(os.path.join(desktop.workdir, f"music-{int(remade)}"))
    program, window = start_with_window(exe, folder, desktop, watcher, name=f"program-{int(remade)}",
                                        logs=desktop.workdir)
    try:
        if not checks.check(window is not None, f"{name}: the window is mapped",
                            f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}"):
            return
        # Tick 1, which opens the first track, comes about a second after start.
        shutil.rmtree(folder)
        if remade:
            tracks.folder(folder)
        checks.check(time.monotonic() - program.started < 0.9,
                     f"{name}: (done before the first tick)",
                     f"{time.monotonic() - program.started:.2f} s after start")
        if remade:
            check_tone_begins(checks, capture, program.started, HEARD_BY,
                              f"{name}: the first track plays from the folder at its path",
                              seen=lambda: f"stderr: {program.stderr()!r}; "
                                           f"windows: {describe_windows(watcher)}")
            checks.check(not watcher.maps_of(BOX_TITLE), f"{name}: no error box",
                         f"windows: {describe_windows(watcher)}")
        else:
            box = watcher.wait_for_map(BOX_TITLE, program.started + BOX_BY - time.monotonic())
            checks.check(box is not None, f"{name}: the missing file is reported in a box",
                         f"windows: {describe_windows(watcher)}")
        checks.check(program.running(), f"{name}: the program carries on",
                     f"stderr: {program.stderr()!r}")
    finally:
        program.stop()
        capture.stop()
        watcher.close()


if __name__ == "__main__":
    checks_mod.run(body)
