"""Private servers for one test process: an X server (Xvfb) and a sound server (PulseAudio with
a null sink), each started by this process and ended by the pid it was started with.

Nothing of the caller's desktop, sound server or home directory leaks into them or into the
programs they serve: every process gets the environment of `Desktop.env()`.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

START_TIMEOUT = 30.0   # seconds for a server to come up
STOP_TIMEOUT = 10.0    # seconds for a server to end after SIGTERM


class ServerError(Exception):
    pass


def wait_for_exit(proc, timeout):
    """Waits, without polling, until the child `proc` has ended; its exit status, or None when
    it is still running after `timeout` seconds."""
    if proc.poll() is not None:
        return proc.returncode
    try:
        fd = os.pidfd_open(proc.pid)
    except ProcessLookupError:
        return proc.wait()
    try:
        ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
    finally:
        os.close(fd)
    return proc.wait() if ready else None


def end_process(proc, timeout=STOP_TIMEOUT):
    """Ends a child of ours: SIGTERM, then SIGKILL if it does not go in time."""
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    if wait_for_exit(proc, timeout) is None:
        proc.kill()
        proc.wait()


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class Xvfb:
    def __init__(self, workdir, env):
        self.log = os.path.join(workdir, "xvfb.log")
        read_fd, write_fd = os.pipe()
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", "1024x768x24"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                env=env, start_new_session=True)
        os.close(write_fd)
        # Xvfb writes its display number to the fd once it accepts clients.
        number = b""
        try:
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_fd], [], [], deadline - time.monotonic())
                chunk = os.read(read_fd, 64) if ready else b""
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_fd)
        if not number.strip().isdigit():
            end_process(self.proc)
            raise ServerError("Xvfb did not start:\n" + tail(self.log))
        self.display = ":" + number.decode().strip()

    def stop(self):
        end_process(self.proc)


class PulseServer:
    """PulseAudio with one null sink, `e2e`, whose monitor the tests record. It runs in the
    foreground as our child; as root it warns that it is meant for a user session and runs all
    the same, given a writable HOME and XDG_RUNTIME_DIR of its own (both private here)."""

    SINK = "e2e"
    READY_LINE = "Daemon startup complete."

    def __init__(self, workdir, env):
        self.log = os.path.join(workdir, "pulse.log")
        socket = os.path.join(env["XDG_RUNTIME_DIR"], "native")
        self.server = "unix:" + socket
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--log-target=stderr", "--log-level=info",
             f"--load=module-null-sink sink_name={self.SINK}",
             f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=env, start_new_session=True)
        # It logs READY_LINE once every module is loaded and the socket listens; the rest of
        # its log goes on to the file.
        ready = threading.Event()
        self._logger = threading.Thread(target=self._copy_log, args=(ready,), daemon=True)
        self._logger.start()
        if not ready.wait(START_TIMEOUT) or self.proc.poll() is not None:
            end_process(self.proc)
            raise ServerError("PulseAudio did not start:\n" + tail(self.log))

    def _copy_log(self, ready):
        with open(self.log, "w") as out:
            for raw in self.proc.stderr:
                line = raw.decode(errors="replace")
                out.write(line)
                out.flush()
                if self.READY_LINE in line:
                    ready.set()
        ready.set()  # it ended: let the starter see that at once

    def stop(self):
        end_process(self.proc)
        self._logger.join(STOP_TIMEOUT)


class Desktop:
    """The servers of one test process and the environment for the programs it runs.

    with Desktop(checks, x=True, sound=True) as desktop:
        subprocess.Popen(..., env=desktop.env())

    Its folder, `workdir`, holds the servers' logs and whatever the test puts there; it is
    removed at the end unless a check failed (or AMBRIX_E2E_KEEP is set).
    """

    def __init__(self, checks, x=True, sound=True):
        self.workdir = tempfile.mkdtemp(prefix="ambrix-e2e-")
        self.checks = checks
        self.home = os.path.join(self.workdir, "home")
        self.runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(self.home, mode=0o700)
        os.makedirs(self.runtime, mode=0o700)
        self.xvfb = None
        self.pulse = None
        try:
            if x:
                self.xvfb = Xvfb(self.workdir, self._base_env())
            if sound:
                self.pulse = PulseServer(self.workdir, self._base_env())
        except BaseException:
            self.close()
            raise

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "PULSE_", "DBUS_"))
               and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME")}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        return env

    @property
    def display(self):
        return self.xvfb.display if self.xvfb else None

    def env(self, **overrides):
        """The environment of a program on this desktop; an override of None removes a name."""
        env = self._base_env()
        if self.xvfb:
            env["DISPLAY"] = self.xvfb.display
        if self.pulse:
            env["PULSE_SERVER"] = self.pulse.server
        for name, value in overrides.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def close(self, keep=False):
        for server in (self.pulse, self.xvfb):
            if server:
                server.stop()
        self.pulse = self.xvfb = None
        # The logs and captures stay for a look when something failed.
        if keep or self.checks.failed or os.environ.get("AMBRIX_E2E_KEEP"):
            print(f"servers' logs and the test's files kept in {self.workdir}", flush=True)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close(keep=exc_type is not None)
        return False
