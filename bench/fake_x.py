"""A display whose socket is the bench's own, so that a program's start can be timed up to its
first X request without an X server's answer, or a failed connection's fallbacks, in it."""

import contextlib
import select
import socket

from proc import runtime


@contextlib.contextmanager
def fake_x_display():
    """Yields (DISPLAY, listening socket) for a free display number: the abstract socket that
    libxcb tries first for a local display, bound by us."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        for number in range(5900, 6900):
            try:
                listener.bind(f"\0/tmp/.X11-unix/X{number}")
                break
            except OSError:
                continue
        else:
            raise RuntimeError("no free display number in 5900..6899")
        listener.listen(1)
        yield f":{number}", listener
    finally:
        listener.close()


def cpu_at_first_request(run, listener, timeout):
    """The CPU seconds `run` had used when its first bytes came on `listener` (it is then
    waiting for the answer, so its threads' run times are up to date), or None if none came
    within `timeout`."""
    ready, _, _ = select.select([listener], [], [], timeout)
    if not ready:
        return None
    connection, _ = listener.accept()
    with connection:
        ready, _, _ = select.select([connection], [], [], timeout)
        if not ready or not connection.recv(64):
            return None
        return runtime(run.pid)
