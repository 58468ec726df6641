#!/usr/bin/env python3
"""An address-space limit (ulimit -v) too low for libpulse's shared memory, whose pools take
64 MiB of address space each, while the sound server is there and well: the program plays
without shared memory. The first track is heard from the first tick, no error box comes, and
over 60 ticks its descriptors stay flat (a failed connection attempt must leave nothing
behind). Closing the window and SIGTERM end it as usual.

On this system the program without a limit takes some 350 to 500 MiB of address space; it
cannot start its window below about 110 MiB. The limits below lie between, where every
attempt to map a pool fails."""

import os
import signal
import time

from ambrixtest import checks as checks_mod
from ambrixtest import procstat
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import end_and_measure
from ambrixtest.program import BOX_TITLE, CLOSE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

MIB = 1 << 20
HEARD_BY = 5.0      # seconds after start: tick 1 and its open
TICKS = 60          # seconds over which the descriptors are followed
SETTLE = 10.0       # seconds at each end of those whose lowest counts are compared
FLAT_FDS = 2        # growth allowed
EXIT_BOUND = 2.0    # seconds from the request to the end

CASES = [
    # (address-space limit, whether the descriptors are followed, how it is ended)
    (144 * MIB, True, CLOSE),
    (200 * MIB, False, signal.SIGTERM),
]


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir, first_seconds=TICKS + 15)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        try:
            for limit, follow, way in CASES:
                folder = tracks.folder(os.path.join(desktop.workdir, f"run-{limit // MIB}"))
                run(checks, exe, desktop, capture, watcher, folder, limit, follow, way)
        finally:
            capture.stop()
            watcher.close()


def run(checks, exe, desktop, capture, watcher, folder, limit, follow, way):
    what = f"ulimit -v {limit // 1024}"
    after = len(watcher.mapped)
    program, window = start_with_window(exe, folder, desktop, watcher,
                                        name=f"limit-{limit // MIB}", limit_vm=limit)
    try:
        if not checks.check(window is not None, f"{what}: the window is mapped",
                            f"none; stderr: {program.stderr()[-600:]!r}"):
            return
        heard = tones.wait_heard(capture, HEARD_BY - (time.monotonic() - program.started))
        if checks.check(heard is not None,
                        f"{what}: the first tone is heard within {HEARD_BY:.0f} s of start",
                        f"not heard; stderr: {program.stderr()[-600:]!r}"):
            checks.measured(f"{what}: first tone after start", f"{heard - program.started:.2f} s")
        if follow:
            follow_descriptors(checks, capture, program, what)
        boxes = watcher.maps_of(BOX_TITLE, after)
        if not checks.check(not boxes, f"{what}: no error box",
                            f"windows: {describe_windows(watcher)}"):
            picture = os.path.join(folder, "box.png")
            if watcher.screenshot(boxes[0][1], picture):
                checks.measured(f"{what}: the box", picture)
        end_and_measure(checks, what, program, watcher, window, way, EXIT_BOUND, capture)
    finally:
        program.stop()


def follow_descriptors(checks, capture, program, what):
    """Counts the descriptors once a second over TICKS seconds, and listens at the end."""
    start = time.monotonic()
    samples = []
    while time.monotonic() < start + TICKS:
        usage = procstat.usage(program.pid)
        if usage is None:
            break
        samples.append((time.monotonic() - start, usage["fds"]))
        time.sleep(1.0)
    if not checks.check(program.running(), f"{what}: it runs for {TICKS} ticks",
                        f"exit status {program.proc.poll()}"):
        return
    first = min(n for t, n in samples if t <= SETTLE)
    last = min(n for t, n in samples if t >= samples[-1][0] - SETTLE)
    checks.measured(f"{what}: descriptors over {TICKS} ticks",
                    f"{first} at the start, {last} at the end, up to {max(n for _, n in samples)}")
    checks.check(last - first <= FLAT_FDS,
                 f"{what}: descriptors flat over {TICKS} ticks (grow by {FLAT_FDS} at most)",
                 f"from {first} to {last}")
    now = time.monotonic()
    capture.wait_until(now, timeout=5.0)
    level = tones.window_level(capture, tones.FIRST_TONE, now - 0.5, now)
    checks.check(level > tones.HEARD, f"{what}: the tone still sounds after {TICKS} ticks",
                 f"level {level:.3f}")


if __name__ == "__main__":
    checks_mod.run(body)
