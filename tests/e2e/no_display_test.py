#!/usr/bin/env python3
"""Without a display to show its window on, the program says which display it could not use,
on standard error, and ends with status 1."""

import os

from ambrixtest import checks as checks_mod
from ambrixtest.program import Program, Tracks
from ambrixtest.servers import Desktop

EXIT_BOUND = 10.0   # seconds: a generous bound against a hang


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
                checks.check(named in err, f"{name}: standard error names {named!r}",
                             f"stderr: {err!r}")
            finally:
                program.stop()


if __name__ == "__main__":
    checks_mod.run(body)
