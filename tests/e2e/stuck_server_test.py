#!/usr/bin/env python3
"""A sound server that does not answer when the first track opens. The program stays
responsive all the same: an error box comes and is drawn, closing the window and SIGTERM each
end the process within a few seconds, and no sound is left behind.

The servers that do not answer:
- PulseAudio stopped (SIGSTOP) after the window is mapped, before the first tick opens the
  track; it is let go (SIGCONT) once the program has ended, to hear that nothing of it plays;
- PULSE_SERVER naming a socket that accepts and then never says a word;
- PipeWire's pulse service without a session manager, so that no stream is ever linked.
"""

import os
import signal
import time

from ambrixtest import checks as checks_mod
from ambrixtest import tones
from ambrixtest.capture import MonitorCapture
from ambrixtest.ending import end_and_measure
from ambrixtest.program import BOX_TITLE, CLOSE, Tracks, describe_windows, start_with_window
from ambrixtest.servers import Desktop, SilentSocket
from ambrixtest.xwindows import XWatcher

BOX_BY = 8.0       # seconds after start: tick 1, an open's wait and the box's drawing
PAINT = 1.0        # seconds the box is given to be drawn once mapped
DRAWN = 4          # colours a drawn box shows at least (see XWatcher.colours)
EXIT_BOUND = 4.0   # seconds from the request to the end: an open under way may finish first
RESUMED = 1.5      # seconds heard after the stopped server is let go

CASES = [
    # (what, sound server)
    ("PulseAudio stopped before the first tick", "stopped"),
    ("a socket that accepts and never answers", "silent"),
    ("PipeWire without a session manager", "pipewire-bare"),
]


def body(checks, exe):
    for what, kind in CASES:
        for way in (CLOSE, signal.SIGTERM):
            run(checks, exe, what, kind, way)


def run(checks, exe, what, kind, way):
    sound = {"stopped": True, "silent": False, "pipewire-bare": "pipewire-bare"}[kind]
    with Desktop(checks, sound=sound) as desktop:
        tracks = Tracks(desktop.workdir)
        watcher = XWatcher(desktop.display)
        silent = None
        env = desktop.env()
        if kind == "silent":
            silent = SilentSocket(os.path.join(desktop.runtime, "silent"))
            env = desktop.env(PULSE_SERVER=silent.server)
        folder = tracks.folder(os.path.join(desktop.workdir, "run"))
        program, window = start_with_window(exe, folder, desktop, watcher, env=env)
        stopped = []
        try:
            if kind == "stopped":
                for pid in desktop.pulse.pids:
                    os.kill(pid, signal.SIGSTOP)
                    stopped.append(pid)
                checks.measured(f"{what}: stopped after start",
                                f"{time.monotonic() - program.started:.2f} s")
            if not checks.check(window is not None, f"{what}: the window is mapped",
                                f"windows: {describe_windows(watcher)}; "
                                f"stderr: {program.stderr()!r}"):
                return
            box = watcher.wait_for_map(BOX_TITLE, BOX_BY - (time.monotonic() - program.started))
            if box is not None:
                checks.measured(f"{what}: error box after start",
                                f"{watcher.maps_of(BOX_TITLE)[0][0] - program.started:.2f} s")
                colours = watcher.wait_drawn(box, DRAWN, PAINT)
                checks.measured(f"{what}: colours the box shows", colours)
                checks.check(colours >= DRAWN, f"{what}: the error box is drawn",
                             f"it shows {colours} colours {PAINT:.0f} s after it was mapped")
                watcher.screenshot(box, os.path.join(desktop.workdir, "box.png"))
            else:
                checks.check(False, f"{what}: an error box comes within {BOX_BY:.0f} s of start",
                             f"windows: {describe_windows(watcher)}")
            took = end_and_measure(checks, what, program, watcher, window, way, EXIT_BOUND)
            if stopped and took is not None:
                heard_after_resume(checks, desktop, what, stopped)
                stopped = []
        finally:
            program.stop()
            for pid in stopped:
                os.kill(pid, signal.SIGCONT)
            if silent:
                silent.close()
            watcher.close()


def heard_after_resume(checks, desktop, what, stopped):
    """Lets the stopped server go on, and listens: nothing of the ended program may play."""
    for pid in stopped:
        os.kill(pid, signal.SIGCONT)
    capture = MonitorCapture(desktop)
    try:
        start = time.monotonic()
        capture.wait_until(start + RESUMED, timeout=RESUMED + 5.0)
        rest = tones.rms(capture.samples(start, start + RESUMED))
        checks.check(rest < tones.SILENT,
                     f"{what}: once the server goes on, nothing of the program plays",
                     f"rms {rest:.4f} over {RESUMED} s")
    finally:
        capture.stop()


if __name__ == "__main__":
    checks_mod.run(body)
