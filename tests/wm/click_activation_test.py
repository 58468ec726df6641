"""A click on the program's window is not an activation; the desktop's activation is.

The first activation restarts the first track's cycle: the track plays again from its start a
tick later. i3 gives the keyboard focus to whatever is clicked, even to a window that asks
never to have it; the program must take such a focus as no activation (as on Windows, where a
disabled window is never activated by a click) and hand it back. Track 1 is a stepped tone, so
that where it is heard tells where in its file it plays: after clicks on the corner it goes on
from step to step; after a focus given by the desktop (xdotool windowfocus, as a taskbar or a
window switcher gives it) it starts again from step 0, which shows that the test would hear a
restart.

Usage: /usr/bin/python3 click_activation_test.py PATH-TO-AmbrixPrj
"""

import os
import subprocess
import sys

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import Program, Tracks
from ambrixtest.servers import Desktop
from ambrixtest.window_managers import WindowManager, installed, wait_for_client
from ambrixtest.xwindows import X, XWatcher, xtest

WAIT = 10.0      # seconds for the window and the first tone
PLAYING = 2.5    # seconds of track 1 heard before the action
AFTER = 3.0      # seconds listened to after it
MANAGER = "i3"


def click_corner(watcher, desktop, window):
    for x, y in ((2, 2), (20, 10), (31, 22)):
        for button in (1, 3):
            xtest.fake_input(watcher.d, X.MotionNotify, x=x, y=y)
            xtest.fake_input(watcher.d, X.ButtonPress, button)
            xtest.fake_input(watcher.d, X.ButtonRelease, button)
    watcher.d.sync()


def desktop_focus(watcher, desktop, window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=desktop.env(),
                   check=True, timeout=WAIT)


# (what is done, how, whether track 1 starts again after it)
CASES = [
    ("clicks on the corner", click_corner, False),
    ("the desktop's focus", desktop_focus, True),
]


def restarted(runs):
    """Whether the steps heard go back to an earlier one (a restart from step 0) rather than on
    to the next; None when too little was heard to tell."""
    if len(runs) < 2:
        return None
    return any(b[0] != (a[0] + 1) % len(tones.STEP_TONES) for a, b in zip(runs, runs[1:]))


def one_case(checks, exe, desktop, folder, what, action, restarts):
    watcher = XWatcher(desktop.display)
    manager = WindowManager(MANAGER, desktop, watcher)
    capture = MonitorCapture(desktop)
    program = Program(exe, folder, desktop.env(), what)
    try:
        window = wait_for_client(watcher, WAIT)
        heard = tones.wait_heard(capture, WAIT, tones.STEP_TONES[0])
        if not checks.check(window is not None and heard is not None,
                            f"{what}: the window comes and track 1 plays",
                            f"window {window}, first step heard at {heard}; stderr: "
                            f"{program.stderr()!r}"):
            return
        capture.wait_until(heard + PLAYING, timeout=PLAYING + WAIT)
        acted = capture.end_time()
        action(watcher, desktop, window)
        capture.wait_until(acted + AFTER, timeout=AFTER + WAIT)
        runs = tones.step_runs(capture, heard, capture.end_time())
        seen = restarted(runs)
        steps = [step for step, _, _ in runs]
        checks.check(seen is restarts, f"{MANAGER}, {what}: track 1 "
                     + ("starts again" if restarts else "plays on"),
                     f"steps heard {steps} (action at {acted - heard:.1f} s)")
        checks.check(program.running(), f"{MANAGER}, {what}: the program runs on")
    finally:
        program.stop()
        capture.stop()
        manager.stop()
        watcher.close()


def main():
    def body(checks, exe):
        if not installed(checks, [MANAGER]):
            return
        for what, action, restarts in CASES:
            with Desktop(checks) as desktop:
                tracks = Tracks(desktop.workdir, first_seconds=1, second_seconds=60)
                tones.make_stepped_mp3(tracks.first, 60)
                folder = tracks.folder(os.path.join(desktop.workdir, "music"))
                one_case(checks, exe, desktop, folder, what, action, restarts)

    checks_mod.run(body)


if __name__ == "__main__":
    main()
