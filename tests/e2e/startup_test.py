#!/usr/bin/env python3
"""Start-up, as a user sees and hears it: the one tiny, disabled window, the first track's tone
from the first tick on (about a second after start) and nothing before it, and the second
track silent in the first seconds."""

import os

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import TITLE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

OUTER = (-80, -4, 112, 27)   # left, top, width, height
LISTEN = 4.0                 # seconds after start that are analysed
ONSET_RANGE = (0.7, 2.0)     # where the first tone may begin, seconds after start


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, "run"))
        program, window = start_with_window(exe, folder, desktop, watcher)
        try:
            checks.check(window is not None, f"a window titled {TITLE!r} is mapped",
                         f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}")
            capture.wait_until(program.started + LISTEN, timeout=LISTEN + 10)
            if window is not None:
                check_window(checks, watcher, window)
            check_sound(checks, capture, program.started)
            checks.check(program.running(), f"the program still runs {LISTEN:.0f} s after start",
                         f"exit status {program.proc.returncode}; stderr: {program.stderr()!r}")
        finally:
            program.stop()
            capture.stop()
            watcher.close()


def check_window(checks, watcher, window):
    rect = watcher.outer_rect(window)
    checks.check(rect == OUTER, f"the window's outer rectangle is {OUTER}", f"{rect}")
    title = watcher.title(window)
    checks.check(title == TITLE, f"its caption (WM_NAME) is {TITLE!r}", f"{title!r}")
    hint = watcher.input_hint(window)
    checks.check(hint is False, "it is disabled: WM_HINTS input is False", f"input hint {hint}")
    others = [w for w in watcher.viewable() if w != window]
    checks.check(not others, "it is the only window shown",
                 f"also shown: {describe_windows(watcher)}")


def check_sound(checks, capture, started):
    first = tones.levels(capture, tones.FIRST_TONE, started, started + LISTEN)
    onset = tones.onset(first)
    low, high = ONSET_RANGE
    if not checks.check(onset is not None and low <= onset - started <= high,
                        f"the first track's tone begins {low} to {high} s after start",
                        "never heard" if onset is None else f"at {onset - started:.2f} s"):
        return
    checks.measured("first tone onset after start", f"{onset - started:.2f} s")
    before = max((lv for t, lv in first if t + tones.WINDOW <= onset - tones.WINDOW),
                 default=0.0)
    checks.check(before < tones.ABSENT, "nothing of it is heard before that",
                 f"level {before:.3f} before the onset")
    after = [lv for t, lv in first if t >= onset]
    checks.check(min(after) > tones.HEARD, f"it sounds on without a break to {LISTEN:.0f} s",
                 f"lowest level {min(after):.3f}")
    checks.measured("first tone level", f"{sorted(after)[len(after) // 2]:.3f} of full scale "
                    f"(the file's is {tones.AMPLITUDE})")
    second = max(lv for _, lv in tones.levels(capture, tones.SECOND_TONE, started,
                                              started + LISTEN))
    checks.check(second < tones.ABSENT,
                 f"the second track's tone is not heard in the first {LISTEN:.0f} s",
                 f"level up to {second:.3f}")


if __name__ == "__main__":
    checks_mod.run(body)
