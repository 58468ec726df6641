"""Starts one private test server with ambrixtest.servers, for a test that is not written in
Python (the C++ classes XvfbServer, PulseServer and PipeWireServer run it), and keeps it until
told to end it or until the test has gone.

    launch_server.py KIND --dir DIR --fd N [options]

KIND is xvfb, pulseaudio or pipewire. DIR, an empty folder of the caller's, gets the server's
home, runtime folder and logs. Descriptor N is a connected Unix stream socket, the other end the
test's (a socket, not a pipe, so that the test can write to a launcher that has gone without a
SIGPIPE). Commands come on it one a line; the end of that input (the test closed it, or died)
ends the servers and this launcher. Every command, and the start, is answered on it by lines of
"NAME VALUE" and then one line "ready" or "failed":

    pid P            one line for each process of the server, while it runs
    display :D       for DISPLAY (xvfb)
    server unix:S    for PULSE_SERVER (pulseaudio, pipewire)
    side unix:S      the socket a side start listens on (pulseaudio)
    log PATH         the log of the server's present run (pulseaudio)
    error TEXT       why it failed, one line of the text each

The commands: "start" (again, after a stop or kill), "start side" (PulseAudio on its side socket
alone), "open-socket" (then its usual socket too), "stop" (SIGTERM, SIGKILL when it does not go
in time), "kill" (SIGKILL, as a crash) and "quit". Each server is tied to this launcher: should
the launcher itself be killed, its servers get SIGTERM.
"""

import argparse
import os
import signal
import socket
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from ambrixtest.servers import (  # noqa: E402
    PipeWireServer, PulseServer, ServerError, Xvfb, private_env)


class Launched:
    """The server of one KIND, with what its client needs to be told after each command."""

    def __init__(self, args):
        self.kind = args.kind
        home = os.path.join(args.dir, "home")
        runtime = os.path.join(args.dir, "runtime")
        os.makedirs(home, mode=0o700, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = private_env(home, runtime)
        if self.kind == "xvfb":
            self.server = Xvfb(args.dir, env, size=args.size, tie=True)
        elif self.kind == "pulseaudio":
            self.server = PulseServer(args.dir, env, sink=args.sink or None,
                                      socket_path=os.path.join(args.dir, "native"), tie=True)
        else:
            self.server = PipeWireServer(args.dir, env, session_manager=not args.bare,
                                         sink=args.sink, tie=True)

    def pids(self):
        if self.kind == "pipewire":
            return self.server.pids
        proc = self.server.proc
        return [proc.pid] if proc.poll() is None else []

    def state(self):
        lines = [f"pid {pid}" for pid in self.pids()]
        if self.kind == "xvfb":
            lines.append(f"display {self.server.display}")
        else:
            lines.append(f"server {self.server.server}")
        if self.kind == "pulseaudio":
            lines += [f"side {self.server.side_server}", f"log {self.server.log}"]
        return lines

    def command(self, line):
        words = line.split()
        if words == ["kill"]:
            if self.kind == "xvfb":
                self.server.proc.kill()
                self.server.proc.wait()
            else:
                self.server.kill()
        elif words == ["stop"]:
            self.server.stop()
        elif words == ["start"] and self.kind == "xvfb":
            raise ServerError("Xvfb is not started again: start a new one")
        elif words == ["start"]:
            self.server.stop()
            self.server.start()
        elif words == ["start", "side"] and self.kind == "pulseaudio":
            self.server.stop()
            self.server.start(side=True)
        elif words == ["open-socket"] and self.kind == "pulseaudio":
            self.server.open_socket()
        else:
            raise ServerError(f"no such command for {self.kind}: {line.strip()!r}")

    def close(self):
        if self.kind == "pipewire":
            self.server.close()
        else:
            self.server.stop()


def answer(out, lines, ok):
    out.write("".join(line + "\n" for line in lines) + ("ready\n" if ok else "failed\n"))
    out.flush()


def failure(error):
    text = str(error) if isinstance(error, ServerError) else traceback.format_exc()
    return [f"error {line}" for line in text.rstrip("\n").split("\n")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("xvfb", "pulseaudio", "pipewire"))
    parser.add_argument("--dir", required=True)
    parser.add_argument("--fd", type=int, required=True)
    parser.add_argument("--sink", default="ambrix_test", help="the null sink's name; '' for none")
    parser.add_argument("--bare", action="store_true", help="PipeWire without WirePlumber")
    parser.add_argument("--size", default="1024x768")
    args = parser.parse_args()
    # A SIGTERM ends the servers as the end of the commands does.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    channel = socket.socket(fileno=args.fd)
    commands = channel.makefile("r")
    out = channel.makefile("w")
    launched = None
    try:
        try:
            launched = Launched(args)
        except Exception as error:
            answer(out, failure(error), False)
            return 1
        answer(out, launched.state(), True)
        for line in commands:
            if line.strip() == "quit":
                break
            try:
                launched.command(line)
                answer(out, launched.state(), True)
            except Exception as error:
                answer(out, failure(error) + launched.state(), False)
    finally:
        if launched is not None:
            launched.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
