#!/usr/bin/env python3
""""Soundtrack.MP3" missing: one error box, titled with the application's title, and no second
one while it is up; dismissed with its OK key, it comes back at the next tick, because the open
is tried on every tick; and once the file is there, the next tick plays it, box or no box."""

import os
import time

from ambrixtest import checks as checks_mod
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import BOX_TITLE, FIRST_FILE, TITLE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.sound_checks import check_tone_begins, place_whole
from ambrixtest.xwindows import XWatcher

FIRST_BOX_BY = 5.0    # seconds after start
TICK1_RANGE = (0.7, 2.0)   # tick 1, seconds after start (as in the start-up test)
NO_REPEAT_FOR = 5.0   # seconds the first box stays alone
NEXT_TICK = 2.5       # seconds within which the next tick has shown its effect


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, "run"), first=False)
        program, window = start_with_window(exe, folder, desktop, watcher)
        try:
            if checks.check(window is not None, f"the window {TITLE!r} is mapped",
                            f"windows: {describe_windows(watcher)}; "
                            f"stderr: {program.stderr()!r}"):
                scenario(checks, desktop, capture, watcher, program, window, tracks, folder)
        finally:
            program.stop()
            capture.stop()
            watcher.close()


def boxes_shown(watcher):
    return [w for w in watcher.viewable() if watcher.title(w) == BOX_TITLE]


def scenario(checks, desktop, capture, watcher, program, window, tracks, folder):
    box = watcher.wait_for_map(BOX_TITLE, FIRST_BOX_BY - (time.monotonic() - program.started))
    if not checks.check(box is not None,
                        f"an error box titled {BOX_TITLE!r} appears within {FIRST_BOX_BY:.0f} s",
                        f"windows: {describe_windows(watcher)}; stderr: {program.stderr()!r}"):
        return
    first_at = watcher.maps_of(BOX_TITLE)[0][0] - program.started
    low, high = TICK1_RANGE
    checks.check(low <= first_at <= high, f"it comes at tick 1, {low} to {high} s after start",
                 f"at {first_at:.2f} s")
    checks.measured("first box after start", f"{first_at:.2f} s")

    watcher.pump(NO_REPEAT_FOR)
    describe_box(checks, watcher, box, window, desktop.workdir)
    maps = watcher.maps_of(BOX_TITLE)
    shown = boxes_shown(watcher)
    checks.check(len(maps) == 1 and shown == [box],
                 f"no second box within {NO_REPEAT_FOR:.0f} s while the first is up",
                 f"{len(maps)} boxes mapped, shown now: {describe_windows(watcher)}")
    checks.check(program.running() and watcher.exists(window),
                 "the program and its window carry on behind the box",
                 f"exit status {program.proc.returncode}; stderr: {program.stderr()!r}")

    # OK is the box's default button: Return presses it.
    after = len(watcher.mapped)
    pressed = time.monotonic()
    watcher.press_key(box, "Return")
    gone = watcher.wait_for_unmap(box, NEXT_TICK)
    if not checks.check(gone is not None, "Return on the box takes it down",
                        f"still shown: {describe_windows(watcher)}"):
        return
    checks.measured("Return to box gone", f"{gone - pressed:.3f} s")
    again = watcher.wait_for_map(BOX_TITLE, NEXT_TICK, after=after)
    checks.check(again is not None,
                 f"the file still missing, a new box comes within {NEXT_TICK} s (the next tick)",
                 f"shown: {describe_windows(watcher)}")

    # The file arrives whole, as a user's copy that finishes would leave it.
    placed = place_whole(tracks.first, folder, FIRST_FILE)
    check_tone_begins(checks, capture, placed, NEXT_TICK,
                      f"once the file is there, its tone begins within {NEXT_TICK} s, "
                      "the box still up", measured="file in place to tone")
    watcher.pump(NEXT_TICK)
    checks.check(len(watcher.maps_of(BOX_TITLE, after=after)) <= 1,
                 "no further box once the file opens",
                 f"{len(watcher.maps_of(BOX_TITLE, after=after))} boxes since the Return")


def describe_box(checks, watcher, box, window, workdir):
    """What can be read of the box besides its drawing: reported, and saved as a picture."""
    owner = watcher.transient_for(box)
    owner = "the main window" if owner == window else hex(owner or 0)
    checks.measured("box", f"outer {watcher.outer_rect(box)}, _NET_WM_NAME "
                    f"{watcher.net_title(box)!r}, transient for {owner}, "
                    f"input hint {watcher.input_hint(box)}")
    picture = os.path.join(workdir, "box.png")
    if watcher.screenshot(box, picture):
        checks.measured("box picture", f"{picture} (its folder is kept on a failure, or "
                        "with AMBRIX_E2E_KEEP=1)")


if __name__ == "__main__":
    checks_mod.run(body)
