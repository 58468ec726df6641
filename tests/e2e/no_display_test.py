#!/usr/bin/env python3
"""Without a display to show its window on, the program says which display it could not use,
on standard error after its name, and ends with status 1: also when the display takes the
connection and never answers (the program's bound on that wait is 5 s)."""

import os
import time

from ambrixtest import checks as checks_mod
from ambrixtest.fake_x import FakeXDisplay
from ambrixtest.program import Program, Tracks
from ambrixtest.servers import Desktop

EXIT_BOUND = 10.0   # seconds: a generous bound against a hang
SILENT_BOUND = 5.0  # seconds the program waits for a display that does not answer


def unused_display():
    """A display name that no X server on this machine answers to."""
    with open("/proc/net/unix") as f:
        sockets = f.read()
    for number in range(4000 + os.getpid() % 1000, 6000):
        path = f"/tmp/.X11-unix/X{number}"
        if not os.path.exists(path) and not os.path.exists(f"/tmp/.X{number}-lock") \
                and path not in sockets:
            return f":{number}"
    raise RuntimeError("no free display number")


def body(checks, exe):
    with Desktop(checks, x=False) as desktop:
        tracks = Tracks(desktop.workdir, 5, 5)
        missing = unused_display()
        cases = [
            ("DISPLAY unset", None, "DISPLAY"),
            (f"DISPLAY={missing}, where no server is", missing, missing),
        ]
        for index, (name, value, named) in enumerate(cases):
            folder = tracks.folder(os.path.join(desktop.workdir, f"run-{index}"))
            program = Program(exe, folder, desktop.env(DISPLAY=value))
            try:
                status = program.wait(EXIT_BOUND)
                err = program.stderr()
                checks.check(status == 1, f"{name}: exit status 1",
                             f"status {status}; stderr: {err!r}")
                checks.check(err.startswith("AmbrixPrj: ") and named in err,
                             f"{name}: standard error names {named!r}, after the program's name",
                             f"stderr: {err!r}")
            finally:
                program.stop()
        silent_display(checks, exe, desktop, tracks)


def silent_display(checks, exe, desktop, tracks):
    folder = tracks.folder(os.path.join(desktop.workdir, "run-silent"))
    with FakeXDisplay() as display:
        name = f"DISPLAY={display.name}, which takes the connection and never answers"
        program = Program(exe, folder, desktop.env(DISPLAY=display.name))
        try:
            connected = display.first_request(EXIT_BOUND)
            checks.check(connected, f"{name}: the program connects and asks",
                         f"stderr: {program.stderr()!r}")
            asked = time.monotonic()
            status = program.wait(SILENT_BOUND + EXIT_BOUND)
            took = time.monotonic() - asked
            err = program.stderr()
            checks.measured(f"{name}: first request to exit", f"{took:.2f} s")
            checks.check(status == 1 and took < SILENT_BOUND + 2.0,
                         f"{name}: exit status 1 within {SILENT_BOUND + 2.0:.0f} s",
                         f"status {status} after {took:.2f} s; stderr: {err!r}")
            checks.check(err == f"AmbrixPrj: cannot open display {display.name}: it did not "
                                f"answer within 5 seconds\n",
                         f"{name}: standard error names the display and what is wrong",
                         f"stderr: {err!r}")
        finally:
            program.stop()


if __name__ == "__main__":
    checks_mod.run(body)
