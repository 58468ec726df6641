#!/usr/bin/env python3
"""The program's folder on a network share that stops answering (a FUSE file system of the
test's own, ambrixtest.stallfs): when the first track opens, and while it plays. Closing the window and
SIGTERM are answered all the same: the window goes, the sound stops and the program's main
thread ends within a few seconds. Once the share answers again, the process is gone.

A thread whose read the share has taken in cannot be ended by anyone until the share answers
(the kernel waits for the answer), so "ends" here is the end of the main thread; the process as
a whole must follow as soon as the share is back."""

import os
import signal
import time

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import end_and_measure
from ambrixtest.program import CLOSE, Tracks, start_with_window, way_name
from ambrixtest.servers import Desktop
from ambrixtest.stallfs import StallFS
from ambrixtest.xwindows import XWatcher

PLAYING = 1.0      # seconds of tone before the share stalls during play
HELD_BY = 15.0     # seconds within which the program reaches the stalled share: its open at
                   # tick 1, or a read once what it has read ahead is used up
STALLED = 1.0      # seconds the program has waited on the share before it is asked to end
KBPS = 192         # the tracks' bit rate: a read-ahead of tens of kilobytes lasts seconds
EXIT_BOUND = 4.0   # seconds from the request to the end of the main thread
REAPED_BY = 5.0    # seconds from the share's return to the end of the process

CASES = [
    # (when the share stops answering, how the program is asked to end)
    ("at open", CLOSE),
    ("at open", signal.SIGTERM),
    ("during play", CLOSE),
    ("during play", signal.SIGTERM),
]


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir, kbps=KBPS)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        source = os.path.join(desktop.workdir, "share-source")
        os.makedirs(source)
        share = StallFS(source, os.path.join(desktop.workdir, "share"),
                        os.path.join(desktop.workdir, "stallfs.log"))
        try:
            for n, (when, way) in enumerate(CASES):
                tracks.folder(os.path.join(source, f"run-{n}"))
                run(checks, exe, desktop, capture, watcher, share, n, when, way)
        finally:
            share.stop()
            capture.stop()
            watcher.close()


def run(checks, exe, desktop, capture, watcher, share, n, when, way):
    what = f"share stalled {when}"
    folder = os.path.join(share.mountpoint, f"run-{n}")
    env = desktop.env()
    if "ASAN_OPTIONS" in env:
        # LeakSanitizer stops every thread at exit to look for leaks, and one held by the
        # stalled share cannot be stopped: the exit would wait for the share.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    program, window = start_with_window(exe, folder, desktop, watcher, name=f"run-{n}",
                                        logs=desktop.workdir, env=env)
    try:
        if not checks.check(window is not None, f"{what}, {way_name(way)}: the window is mapped",
                            f"none; stderr: {program.stderr()!r}"):
            return
        if when == "during play":
            heard = tones.wait_heard(capture, 5.0)
            if not checks.check(heard is not None, f"{what}, {way_name(way)}: the tone plays",
                                "not heard within 5 s"):
                return
            capture.wait_until(heard + PLAYING, timeout=PLAYING + 5.0)
        stalled = time.monotonic()
        share.stall()
        if not checks.check(share.wait_held(HELD_BY),
                            f"{what}, {way_name(way)}: the program reaches the stalled share",
                            f"no request within {HELD_BY:.0f} s"):
            return
        checks.measured(f"{what}, {way_name(way)}: stalled to a request held",
                        f"{time.monotonic() - stalled:.2f} s")
        time.sleep(STALLED)
        watcher.pump(0)
        before = len(watcher.unmapped)
        took = end_and_measure(checks, what, program, watcher, window, way, EXIT_BOUND,
                               capture, main_thread_only=True)
        if took is not None:
            gone = watcher.wait_for_unmap(window, 0.5, after=before)
            checks.check(gone is not None, f"{what}, {way_name(way)}: the window is gone by then",
                         "still there")
        returned = time.monotonic()
        share.resume()
        status = program.wait(REAPED_BY)
        checks.check(status is not None and (status == 0 or way != CLOSE),
                     f"{what}, {way_name(way)}: once the share answers, the process is gone "
                     f"within {REAPED_BY:.0f} s" + (" with status 0" if way == CLOSE else ""),
                     f"status {status}")
        if status is not None:
            checks.measured(f"{what}, {way_name(way)}: share back to process end",
                            f"{program.ended - returned:.3f} s (status {status})")
    finally:
        share.resume()
        program.stop()


if __name__ == "__main__":
    checks_mod.run(body)
