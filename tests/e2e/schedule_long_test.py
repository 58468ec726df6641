#!/usr/bin/env python3
"""The first 225 seconds of the two-track schedule, heard: the first track from tick 1, the
second from tick 216, both during ticks 216 to 220, the first silent from tick 220 on. And, run
beside it, the same with "Soundtrack.MP3" missing: one error box the whole time, and the second
track still at its tick.

Each tone's level is taken per second (the median of its 50 ms windows) and the pattern is
compared with the schedule, leaving out only the seconds next to a hand-over; the hand-overs
themselves are placed to 50 ms and must fall within half a tick of their ticks, which tells a
tick early or late apart from jitter."""

import os

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import BOX_TITLE, TITLE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

RUN = 226.0          # seconds after start that are recorded
SECOND_ON = 215.0    # tick 216, counted from tick 1
FIRST_OFF = 219.0    # tick 220, counted from tick 1
HALF_TICK = 0.5
TICK1_RANGE = (0.7, 2.0)   # tick 1, seconds after start (as in the start-up test)


class Run:
    def __init__(self, exe, desktop, tracks, name, first):
        self.name = name
        self.capture = MonitorCapture(desktop)
        self.watcher = XWatcher(desktop.display)
        folder = tracks.folder(os.path.join(desktop.workdir, name), first=first)
        self.program, self.window = start_with_window(exe, folder, desktop, self.watcher)

    def close(self):
        self.program.stop()
        self.capture.stop()
        self.watcher.close()


def body(checks, exe):
    with Desktop(checks) as desktop_a, Desktop(checks) as desktop_b:
        tracks = Tracks(desktop_a.workdir, first_seconds=RUN + 20, second_seconds=30)
        runs = []
        try:
            both = Run(exe, desktop_a, tracks, "both", first=True)
            runs.append(both)
            missing = Run(exe, desktop_b, tracks, "missing", first=False)
            runs.append(missing)
            for run in runs:
                checks.check(run.window is not None, f"{run.name}: the window {TITLE!r} is mapped",
                             f"stderr: {run.program.stderr()!r}")
            for run in runs:
                if not run.capture.wait_until(run.program.started + RUN, timeout=RUN + 30):
                    raise RuntimeError(f"{run.name}: the capture stopped early")
                run.watcher.pump(0)
                checks.check(run.program.running(), f"{run.name}: the program runs {RUN:.0f} s",
                             f"exit status {run.program.proc.returncode}; "
                             f"stderr: {run.program.stderr()!r}")
            check_both(checks, both)
            check_missing(checks, missing)
        finally:
            for run in runs:
                run.close()


def mismatches(table, expected):
    """The seconds whose heard state differs from expected(k) = {frequency: bool}; expected
    gives None for a second left out."""
    wrong, checked = [], 0
    for k, row in table.items():
        want = expected(k)
        if want is None:
            continue
        checked += 1
        for f, on in want.items():
            lv = row[f]
            if (on and lv <= tones.HEARD) or (not on and lv >= tones.SILENT):
                wrong.append(f"second {k}: {f:.0f} Hz at {lv:.3f}, expected "
                             f"{'heard' if on else 'silent'}")
    return wrong, checked


def near(k, moments):
    """Whether second [k, k + 1) comes within half a tick of one of `moments`."""
    return any(k - HALF_TICK < m < k + 1 + HALF_TICK for m in moments)


def check_both(checks, run):
    cap, start = run.capture, run.program.started
    first_on = tones.onset(tones.levels(cap, tones.FIRST_TONE, start, start + 3))
    low, high = TICK1_RANGE
    if not checks.check(first_on is not None and low <= first_on - start <= high,
                        f"both: the first tone begins {low} to {high} s after start",
                        "not heard" if first_on is None else f"at {first_on - start:.2f} s"):
        return
    checks.measured("both: first tone on (tick 1)", f"{first_on - start:.2f} s after start")

    second_on = tones.onset(tones.levels(cap, tones.SECOND_TONE, first_on + SECOND_ON - 5,
                                         first_on + SECOND_ON + 5))
    checks.check(second_on is not None and abs(second_on - first_on - SECOND_ON) < HALF_TICK,
                 f"both: the second tone begins {SECOND_ON:.0f} s after the first (tick 216)",
                 "not heard" if second_on is None else f"{second_on - first_on:.2f} s after")
    if second_on is not None:
        checks.measured("both: second tone on (tick 216)", f"{second_on - first_on:.2f} s "
                        "after the first tone's onset")

    series = tones.levels(cap, tones.FIRST_TONE, first_on + FIRST_OFF - 5,
                          first_on + FIRST_OFF + 5)
    first_off = tones.last_above(series, tones.HEARD)
    checks.check(first_off is not None and abs(first_off - first_on - FIRST_OFF) < HALF_TICK,
                 f"both: the first tone ends {FIRST_OFF:.0f} s after its onset (tick 220)",
                 "never heard there" if first_off is None
                 else f"{first_off - first_on:.2f} s after")
    if first_off is not None:
        checks.measured("both: first tone off (tick 220)", f"{first_off - first_on:.2f} s "
                        "after its onset")

    seconds = int(start + RUN - first_on)
    table = tones.seconds_table(cap, first_on, seconds, (tones.FIRST_TONE, tones.SECOND_TONE))

    def expected(k):
        if near(k, (0.0, SECOND_ON, FIRST_OFF)):
            return None
        return {tones.FIRST_TONE: k < FIRST_OFF, tones.SECOND_TONE: k >= SECOND_ON}

    wrong, checked = mismatches(table, expected)
    checks.check(not wrong, f"both: second by second, {checked} seconds heard as scheduled "
                 "(first alone, then both, then second alone)",
                 "; ".join(wrong[:10]) + (f" ... ({len(wrong)} in all)" if len(wrong) > 10 else ""))
    if second_on is not None and first_off is not None and second_on < first_off:
        both_from, both_to = second_on + tones.WINDOW, first_off - tones.WINDOW
        quietest = min(min(lv for _, lv in tones.levels(cap, f, both_from, both_to))
                       for f in (tones.FIRST_TONE, tones.SECOND_TONE))
        checks.check(quietest > tones.HEARD,
                     "both: both tones sound together from tick 216 to tick 220",
                     f"one of them down to {quietest:.3f}")
    boxes = run.watcher.maps_of(BOX_TITLE)
    checks.check(not boxes, "both: no error box all along",
                 f"{len(boxes)} boxes; shown: {describe_windows(run.watcher)}")


def check_missing(checks, run):
    cap, start = run.capture, run.program.started
    low, high = TICK1_RANGE
    nominal = (low + SECOND_ON, high + SECOND_ON)
    second_on = tones.onset(tones.levels(cap, tones.SECOND_TONE, start + SECOND_ON - 5,
                                         start + RUN))
    checks.check(second_on is not None and nominal[0] <= second_on - start <= nominal[1],
                 f"missing: the second tone begins {nominal[0]:.1f} to {nominal[1]:.1f} s "
                 "after start (tick 216)",
                 "not heard" if second_on is None else f"at {second_on - start:.2f} s")
    if second_on is None:
        return
    checks.measured("missing: second tone on", f"{second_on - start:.2f} s after start")
    table = tones.seconds_table(cap, start, int(RUN), (tones.SECOND_TONE,))

    def expected(k):
        if near(k, (second_on - start,)):
            return None
        return {tones.SECOND_TONE: k >= second_on - start}

    wrong, checked = mismatches(table, expected)
    checks.check(not wrong, f"missing: second by second, {checked} seconds of the second tone "
                 "as scheduled", "; ".join(wrong[:10]))
    maps = run.watcher.maps_of(BOX_TITLE)
    shown = [w for w in run.watcher.viewable() if run.watcher.title(w) == BOX_TITLE]
    checks.check(len(maps) == 1 and len(shown) == 1,
                 "missing: one error box, up all along",
                 f"{len(maps)} mapped, {len(shown)} shown: {describe_windows(run.watcher)}")


if __name__ == "__main__":
    checks_mod.run(body)
