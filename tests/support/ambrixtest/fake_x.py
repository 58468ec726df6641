"""A display whose socket is ours, where no X server answers: a program started on it can be
looked at the moment it makes its first X request, before anything an answer (or a failed
connection's fallbacks, or an exit) would bring."""

import select
import socket


class FakeXDisplay:
    """with FakeXDisplay() as display: start the program with DISPLAY=display.name, then
    display.first_request(timeout). The abstract socket libxcb tries first for a local display
    is bound for a free display number; a connection, once taken, is held open (the program
    waits for an answer that never comes) until the display is closed."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._connection = None
        for number in range(5900, 7900):
            try:
                self._listener.bind(f"\0/tmp/.X11-unix/X{number}")
                break
            except OSError:
                continue
        else:
            self._listener.close()
            raise RuntimeError("no free display number in 5900..7899")
        self._listener.listen(1)
        self.name = f":{number}"

    def first_request(self, timeout):
        """True once a program has connected and sent its first bytes, within `timeout` seconds
        for each; it then waits on the open connection."""
        ready, _, _ = select.select([self._listener], [], [], timeout)
        if not ready:
            return False
        self._connection, _ = self._listener.accept()
        ready, _, _ = select.select([self._connection], [], [], timeout)
        return bool(ready) and bool(self._connection.recv(64))

    def close(self):
        if self._connection is not None:
            self._connection.close()
        self._listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
