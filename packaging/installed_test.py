#!/usr/bin/env python3
"""The installed program, started the way its desktop entry starts it: `ambrix-launch` from
PREFIX/bin under a private X server and sound server, with a private home.

- With no folder named, it makes ~/Music/Ambrix with a note in it, the window comes up there
  and, the tracks being missing, so does an error box titled "Ambrixprj".
- With AMBRIX_DIR naming a folder of two tracks, the first track's tone is heard from about a
  second after start; SIGTERM ends the program with status 0 and the tone stops.

Usage: installed_test.py PREFIX   (run with Debian's python3, which has python3-xlib)
"""

import os

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import BOX_TITLE, TITLE, Program, Tracks, describe_windows
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

WINDOW_BY = 10.0       # seconds for the window to be mapped
BOX_BY = 5.0           # seconds after the window for the first error box
ONSET_BY = (0.7, 3.0)  # where the first tone may begin, seconds after start
ENDS_WITHIN = 5.0      # seconds from SIGTERM to the end of the process


def default_folder(checks, desktop, launcher):
    watcher = XWatcher(desktop.display)
    program = Program(launcher, desktop.workdir, desktop.env(AMBRIX_DIR=None), "default")
    try:
        window = watcher.wait_for_map(TITLE, WINDOW_BY)
        checks.check(window is not None, f"ambrix-launch brings up the window {TITLE!r}",
                     f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}")
        folder = os.path.join(desktop.home, "Music", "Ambrix")
        checks.check(os.path.isfile(os.path.join(folder, "README.txt")),
                     "it made ~/Music/Ambrix, with README.txt in it",
                     f"{folder}: {os.listdir(folder) if os.path.isdir(folder) else 'missing'}")
        checks.check(folder in program.stderr(), "it says on standard error which folder it plays",
                     repr(program.stderr()))
        box = watcher.wait_for_map(BOX_TITLE, BOX_BY)
        checks.check(box is not None,
                     f"the tracks being missing there, an error box titled {BOX_TITLE!r} appears",
                     f"windows: {describe_windows(watcher)}")
    finally:
        program.stop()
        watcher.close()


def chosen_folder(checks, desktop, launcher):
    tracks = Tracks(desktop.workdir, first_seconds=20, second_seconds=20)
    folder = tracks.folder(os.path.join(desktop.workdir, "chosen"))
    capture = MonitorCapture(desktop)
    watcher = XWatcher(desktop.display)
    program = Program(launcher, desktop.workdir, desktop.env(AMBRIX_DIR=folder), "chosen")
    try:
        window = watcher.wait_for_map(TITLE, WINDOW_BY)
        checks.check(window is not None, f"with AMBRIX_DIR set the window {TITLE!r} comes up",
                     f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}")
        low, high = ONSET_BY
        capture.wait_until(program.started + high + 1.0, timeout=high + 10.0)
        first = tones.levels(capture, tones.FIRST_TONE, program.started, program.started + high + 1.0)
        onset = tones.onset(first)
        if checks.check(onset is not None and low <= onset - program.started <= high,
                        f"Soundtrack.MP3 from AMBRIX_DIR is heard {low} to {high} s after start",
                        "never heard" if onset is None else f"at {onset - program.started:.2f} s"):
            checks.measured("first tone onset after start", f"{onset - program.started:.2f} s")
        checks.check(not watcher.maps_of(BOX_TITLE), "no error box comes up",
                     f"windows: {describe_windows(watcher)}")

        program.proc.terminate()
        status = program.wait(ENDS_WITHIN)
        checks.check(status == 0, f"SIGTERM ends it with status 0 within {ENDS_WITHIN:.0f} s",
                     f"status {status}; stderr: {program.stderr()!r}")
        if status is not None:
            capture.wait_until(program.ended + 1.0, timeout=10.0)
            after = tones.levels(capture, tones.FIRST_TONE, program.ended + 0.5,
                                 program.ended + 1.0)
            loudest = max((lv for _, lv in after), default=1.0)
            checks.check(loudest < tones.SILENT, "the tone stops with it",
                         f"level {loudest:.3f} half a second after the end")
    finally:
        program.stop()
        capture.stop()
        watcher.close()


def body(checks, prefix):
    launcher = os.path.join(prefix, "bin", "ambrix-launch")
    for name in ("AmbrixPrj", "ambrix-launch"):
        path = os.path.join(prefix, "bin", name)
        checks.check(os.access(path, os.X_OK), f"bin/{name} is installed and executable", path)
    with Desktop(checks) as desktop:
        default_folder(checks, desktop, launcher)
        chosen_folder(checks, desktop, launcher)


if __name__ == "__main__":
    checks_mod.run(body)
