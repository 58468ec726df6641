"""The launcher that starts the C++ tests' servers: they end when the test's end of its socket
closes (the test ended, or died) and when the launcher itself is killed; each answers as soon
as it is reported ready; and a PulseAudio the launcher starts runs the same command as one a
Python test's Desktop starts.

    python3 launch_server_test.py
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from ambrixtest.checks import Checks  # noqa: E402
from ambrixtest.processes import pid_ended  # noqa: E402
from ambrixtest.servers import Desktop  # noqa: E402

LAUNCHER = os.path.join(HERE, "launch_server.py")
END_BOUND = 20.0   # seconds: SIGTERM, then SIGKILL 10 s on
KINDS = (("xvfb", []), ("pulseaudio", []), ("pipewire", []), ("pipewire", ["--bare"]))


class Launch:
    """One launcher of ours, and its answer to the start."""

    def __init__(self, kind, options=()):
        self.dir = tempfile.mkdtemp(prefix=f"ambrix-launch-{kind}-")
        ours, theirs = socket.socketpair()
        self.proc = subprocess.Popen(
            [sys.executable, LAUNCHER, kind, "--dir", self.dir, "--fd", str(theirs.fileno())]
            + list(options), pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL)
        theirs.close()
        self.socket = ours
        self.replies = ours.makefile("r")
        self.answer = self.read_answer()

    def read_answer(self):
        lines = []
        for line in self.replies:
            line = line.rstrip("\n")
            lines.append(line)
            if line in ("ready", "failed"):
                break
        return lines

    def values(self, name):
        return [line.split(" ", 1)[1] for line in self.answer if line.startswith(name + " ")]

    def pids(self):
        return [int(p) for p in self.values("pid")]

    def hang_up(self):
        """What the test's death does to the launcher: the end of its socket closes."""
        self.replies.close()
        self.socket.close()

    def close(self):
        self.hang_up()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def bus_pids(directory):
    """The session buses started for a PipeWire in `directory` (found by their address)."""
    address = os.path.join(directory, "pipewire", "bus").encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if address in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def answers(launch, kind):
    """Whether the server answers its clients now."""
    if kind == "xvfb":
        path = "/tmp/.X11-unix/X" + launch.values("display")[0][1:]
    else:
        path = launch.values("server")[0][len("unix:"):]
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(path)
            return True
        except OSError:
            return False


class LauncherTest(unittest.TestCase):
    def test_servers_answer_when_ready_and_end_when_the_test_or_the_launcher_goes(self):
        for kind, options in KINDS:
            for ending in ("hang-up", "launcher killed"):
                with self.subTest(kind=kind, options=options, ending=ending):
                    launch = Launch(kind, options)
                    try:
                        self.assertEqual(launch.answer[-1], "ready", "\n".join(launch.answer))
                        self.assertTrue(answers(launch, kind), launch.answer)
                        pids = launch.pids() + bus_pids(launch.dir)
                        self.assertEqual(len(pids), {"xvfb": 1, "pulseaudio": 1}.get(
                            kind, 2 if options else 4), launch.answer)
                        if ending == "hang-up":
                            launch.hang_up()
                        else:
                            launch.proc.send_signal(signal.SIGKILL)
                        left = [p for p in pids if not pid_ended(p, END_BOUND)]
                        self.assertEqual(left, [], f"still running after {ending}")
                    finally:
                        launch.close()

    def test_a_command_it_does_not_know_fails_and_leaves_the_server_running(self):
        launch = Launch("pulseaudio")
        try:
            launch.socket.sendall(b"restart-everything\n")
            answer = launch.read_answer()
            self.assertEqual(answer[-1], "failed", answer)
            self.assertIn("error no such command for pulseaudio: 'restart-everything'", answer)
            self.assertEqual([int(line.split()[1]) for line in answer if line.startswith("pid ")],
                             launch.pids())
            self.assertTrue(answers(launch, "pulseaudio"))
        finally:
            launch.close()

    def test_pulseaudio_runs_one_command_whoever_starts_it(self):
        def command(pid, socket_path):
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().decode().split("\0")[:-1]
            return [a.replace(socket_path, "SOCKET") for a in argv]

        launch = Launch("pulseaudio", ["--sink", "e2e"])
        checks = Checks()
        try:
            with Desktop(checks, x=False) as desktop:
                from_python = command(desktop.pulse.pids[0], desktop.pulse.socket)
            from_launcher = command(launch.pids()[0], launch.values("server")[0][len("unix:"):])
            self.assertEqual(from_launcher, from_python)
        finally:
            launch.close()


if __name__ == "__main__":
    unittest.main()
