#!/usr/bin/env python3
"""Ending the program while its first track plays: closing its window as a window manager or a
taskbar does (WM_DELETE_WINDOW), and the signals a session sends (SIGTERM, SIGINT, SIGHUP).
Each ends the process with status 0 within a second, and the tone stops with it.

What "stops with it" allows for is measured first: a stand-in player (paplay) is killed while
its tone sounds, and the time until the capture falls silent is the capture's own latency."""

import os
import signal
import subprocess
import time

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.program import Tracks, start_with_window
from ambrixtest.processes import end_process
from ambrixtest.servers import Desktop
from ambrixtest.xwindows import XWatcher

EXIT_BOUND = 1.0       # seconds from the request to the end of the process
AFTER = 1.5            # seconds of capture examined after the allowance
MARGIN = 2 * tones.WINDOW
FINE = 0.01            # seconds: the windows that place the end of the sound

WAYS = [
    ("closing the window (WM_DELETE_WINDOW)", "close"),
    ("SIGTERM", signal.SIGTERM),
    ("SIGINT", signal.SIGINT),
    ("SIGHUP", signal.SIGHUP),
]


def body(checks, exe):
    with Desktop(checks) as desktop:
        tracks = Tracks(desktop.workdir)
        capture = MonitorCapture(desktop)
        watcher = XWatcher(desktop.display)
        try:
            allowance = capture_latency(checks, desktop, capture) + MARGIN
            checks.measured("allowed after the exit for the capture", f"{allowance:.2f} s")
            for name, way in WAYS:
                folder = tracks.folder(os.path.join(desktop.workdir, f"run-{way}"))
                end_while_playing(checks, exe, desktop, capture, watcher, folder, name, way,
                                  allowance)
        finally:
            capture.stop()
            watcher.close()


def capture_latency(checks, desktop, capture):
    wav = os.path.join(desktop.workdir, "reference.wav")
    tones.make_tone_wav(wav, tones.FIRST_TONE, 10)
    player = subprocess.Popen(["paplay", wav], env=desktop.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        heard = capture.wait_for(tones.heard, timeout=10.0)
        if heard is None:
            raise RuntimeError("the stand-in player's tone never reached the capture")
        capture.wait_until(heard + 0.5, timeout=5.0)
        killed = time.monotonic()
        player.kill()
        player.wait()
    finally:
        end_process(player)
    capture.wait_until(killed + 1.0, timeout=5.0)
    series = tones.levels(capture, tones.FIRST_TONE, killed - 0.5, killed + 1.0, window=FINE)
    stop = tones.last_above(series, window=FINE)
    if stop is None:
        raise RuntimeError("the stand-in player's tone is missing from the capture")
    latency = max(0.0, stop - killed)
    checks.measured("capture latency (stand-in killed to silence)", f"{stop - killed:+.3f} s")
    return latency


def end_while_playing(checks, exe, desktop, capture, watcher, folder, name, way, allowance):
    program, window = start_with_window(exe, folder, desktop, watcher, name=f"{way}")
    try:
        if not checks.check(window is not None, f"{name}: the window is mapped",
                            f"none; stderr: {program.stderr()!r}"):
            return
        if way == "close":
            protocols = watcher.protocols(window)
            checks.check("WM_DELETE_WINDOW" in protocols,
                         f"{name}: the window takes WM_DELETE_WINDOW (WM_PROTOCOLS)",
                         f"{protocols}")
        heard = capture.wait_for(tones.heard, timeout=5.0)
        if not checks.check(heard is not None, f"{name}: the first tone plays before the end",
                            "not heard within 5 s"):
            return
        capture.wait_until(heard + 0.5, timeout=5.0)
        asked = time.monotonic()
        if way == "close":
            watcher.send_delete(window)
        else:
            os.kill(program.pid, way)
        status = program.wait(EXIT_BOUND + 4.0)
        took = (program.ended - asked) if status is not None else None
        checks.check(status == 0 and took <= EXIT_BOUND,
                     f"{name}: the process ends with status 0 within {EXIT_BOUND:.0f} s",
                     f"status {status} after {took if took is None else round(took, 3)} s; "
                     f"stderr: {program.stderr()!r}")
        if status is None:
            return
        checks.measured(f"{name}: request to exit", f"{took:.3f} s")
        quiet_from = program.ended + allowance
        capture.wait_until(quiet_from + AFTER, timeout=AFTER + 5.0)
        series = tones.levels(capture, tones.FIRST_TONE, asked - 0.5, quiet_from + AFTER,
                              window=FINE)
        stop = tones.last_above(series, window=FINE)
        late = [t for t, lv in series if t >= quiet_from and lv > tones.SILENT]
        rest = tones.rms(capture.samples(quiet_from, quiet_from + AFTER))
        end = series[-1][0] + FINE
        checks.check(not late and rest < tones.SILENT,
                     f"{name}: the sound has stopped {allowance:.2f} s after the exit",
                     (f"tone still heard {end - program.ended:.2f} s after the exit, where the "
                      "capture examined ends" if stop is not None and stop >= end - 1e-6
                      else f"tone until {(stop or 0) - program.ended:+.3f} s after the exit")
                     + f"; rms {rest:.4f} from {allowance:.2f} s after it")
        if stop is not None:
            checks.measured(f"{name}: request to silence", f"{stop - asked:.3f} s "
                            f"(exit to silence {stop - program.ended:+.3f} s)")
    finally:
        program.stop()


if __name__ == "__main__":
    checks_mod.run(body)
