"""Private servers for one test process: an X server (Xvfb) and a sound server (PulseAudio with
a null sink, or PipeWire), each started by this process and ended by the pid it was started with.
These classes are the one place the tests start them: the C++ tests run them through
tests/support/launch_server.py. A Wine session's servers outlive the process that starts them
(see wine_session.py): they are ended by the pid it recorded.

Nothing of the caller's desktop, sound server or home directory leaks into them or into the
programs they serve: every process gets the environment of `Desktop.env()` (`private_env`).
"""

import os
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from ambrixtest.processes import STOP_TIMEOUT, end_process, tail

START_TIMEOUT = 30.0   # seconds for a server to come up


class ServerError(Exception):
    pass


def tied(argv, tie):
    """`argv`, run so that the program gets SIGTERM once the process that started it has gone
    (with `tie`): a test that is killed leaves no server behind. setpriv execs the program, so
    the pid is the server's own."""
    return ["setpriv", "--pdeathsig", "TERM", "--"] + argv if tie else argv


def private_env(home, runtime, strip=()):
    """The environment of a process on a private desktop: the caller's, less everything of its
    desktop, sound server, buses and home (and the names starting with any of `strip`), with
    `home` and the runtime folder `runtime` of the desktop's own."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "PULSE_", "DBUS_") + tuple(strip))
           and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME")}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS="disabled:")
    return env


class Xvfb:
    """An X server of `size` (width x height, 24-bit) on the display it picks, `display`; with
    `tie`, it ends when the process that started it does. It does not reset when its last client
    leaves, so that what one client left on the root window is there for the next."""

    def __init__(self, workdir, env, size="1024x768", timeout=START_TIMEOUT, tie=False):
        self.log = os.path.join(workdir, "xvfb.log")
        read_fd, write_fd = os.pipe()
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(
                tied(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-noreset",
                      "-screen", "0", size + "x24"], tie),
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                env=env, start_new_session=True)
        os.close(write_fd)
        # Xvfb writes its display number to the fd once it accepts clients.
        number = b""
        try:
            deadline = time.monotonic() + timeout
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
            raise ServerError(f"Xvfb did not report its display number (exit status "
                              f"{self.proc.returncode}; is the xvfb package installed?):\n"
                              + tail(self.log))
        self.display = ":" + number.decode().strip()

    def stop(self):
        end_process(self.proc)


class PulseServer:
    """PulseAudio with one null sink, `sink` (`SINK`, "e2e", unless told; None for no sink),
    whose monitor the tests record. It runs in the foreground as our child (with `tie`, it ends
    when the process that started it does); as root it warns that it is meant for a user
    session and runs all the same, given a writable HOME and XDG_RUNTIME_DIR of its own (both
    private here).

    It listens on `server`, a socket in the runtime folder (or `socket_path`) that stays the
    same when the server is stopped (or killed) and started again, as a user's restarted server
    does. `start(side=True)` starts it with only a socket of its own, `side_server`, for a
    recorder that must be up before any client of the usual socket comes back; `open_socket()`
    then opens the usual one."""

    SINK = "e2e"
    READY_LINE = "Daemon startup complete."

    def __init__(self, workdir, env, sink=SINK, socket_path=None, tie=False):
        self.workdir = workdir
        self.env = env
        self.SINK = sink
        self.tie = tie
        self.socket = socket_path or os.path.join(env["XDG_RUNTIME_DIR"], "native")
        self.server = "unix:" + self.socket
        self.side_socket = self.socket + "-side"
        self.side_server = "unix:" + self.side_socket
        self.runs = 0
        self.proc = None
        self.start()

    def start(self, side=False):
        self.runs += 1
        self.log = os.path.join(self.workdir, f"pulse-{self.runs}.log")
        listen = self.side_socket if side else self.socket
        for stale in (self.socket, self.side_socket):
            if os.path.lexists(stale):
                os.remove(stale)
        self.proc = subprocess.Popen(
            tied(pulse_command(self.SINK, listen), self.tie),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=self.env, start_new_session=True)
        # It logs READY_LINE once every module is loaded and the socket listens; the rest of
        # its log goes on to the file.
        # A module given on the command line that fails to load does not stop it: it starts
        # without, say, its sink, which is no start of ours.
        ready = threading.Event()
        self._unloaded = []
        self._logger = threading.Thread(target=self._copy_log, args=(ready,), daemon=True)
        self._logger.start()
        if not ready.wait(START_TIMEOUT) or self.proc.poll() is not None or self._unloaded:
            status = self.proc.poll()
            end_process(self.proc)
            self._end_log()
            if status is not None:
                why = f"exited at start (status {status})"
            elif self._unloaded:
                why = "started without a module it was given (" + "; ".join(self._unloaded) + ")"
            else:
                why = f"did not start in {START_TIMEOUT:.0f} s"
            raise ServerError(f"PulseAudio {why}; its log, {self.log}:\n" + tail(self.log, 40))

    def _copy_log(self, ready):
        with open(self.log, "w") as out:
            for raw in self.proc.stderr:
                line = raw.decode(errors="replace")
                out.write(line)
                out.flush()
                if "Failed to load module" in line and not ready.is_set():
                    self._unloaded.append(line.strip())
                if self.READY_LINE in line:
                    ready.set()
        ready.set()  # it ended: let the starter see that at once

    def open_socket(self):
        """Opens the usual socket on a server started with `start(side=True)`, as a client of
        its side socket; returns once the usual socket accepts connections."""
        done = subprocess.run(
            ["pactl", "--server=" + self.side_server, "load-module",
             "module-native-protocol-unix", "auth-anonymous=1", "socket=" + self.socket],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=self.env, timeout=START_TIMEOUT)
        if done.returncode != 0:
            raise ServerError(f"pactl could not open the server's socket (status "
                              f"{done.returncode}: {done.stdout.decode(errors='replace')!r});"
                              f" the server's log, {self.log}:\n" + tail(self.log, 40))
        wait_for_socket(self.socket, self.proc, START_TIMEOUT, "PulseAudio's reopened socket",
                        self.log)

    @property
    def pids(self):
        """The server processes whose stop (SIGSTOP) leaves the socket unanswered."""
        return [self.proc.pid]

    def kill(self):
        """Ends it as a crash does: SIGKILL, nothing cleaned up."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._end_log()

    def stop(self):
        end_process(self.proc)
        self._end_log()

    def _end_log(self):
        self._logger.join(STOP_TIMEOUT)
        if not self._logger.is_alive():
            self.proc.stderr.close()

    close = stop


def pulse_modules(sink, socket_path):
    """PulseAudio's options for one null sink, `sink` (none when None), and clients on the Unix
    socket `socket_path`, whoever they are."""
    return ([f"--load=module-null-sink sink_name={sink}"] if sink else []) + \
        [f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket_path}"]


def pulse_command(sink, socket_path):
    """The command line of a PulseAudio of ours in the foreground: no pid file (each has its
    runtime folder), never idle, no exit on a client's request, no real-time scheduling or
    raised priority (nothing asks a system bus for them), and its log, at the level that tells
    when its start is complete, on stderr."""
    return ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disallow-exit", "--realtime=no", "--high-priority=no", "--log-target=stderr",
            "--log-level=info"] + pulse_modules(sink, socket_path)


def start_pulse_daemon(log, env, sink, socket_path, timeout=START_TIMEOUT):
    """Starts PulseAudio with the null sink `sink` on `socket_path` as a daemon, which outlives
    the process that starts it; its pid, which it writes to env["PULSE_RUNTIME_PATH"]/pid.

    The starting process returns only once the daemon has loaded its modules and listens, so its
    exit is the readiness signal. As root PulseAudio warns that it is meant for a user session;
    it runs all the same."""
    result = subprocess.run(
        ["pulseaudio", "-n", "--daemonize=yes", "--use-pid-file=yes", "--exit-idle-time=-1",
         "--disallow-exit=yes", "--log-target=file:" + log] + pulse_modules(sink, socket_path),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=env, timeout=timeout)
    if result.returncode != 0:
        raise ServerError("PulseAudio did not start:\n" + tail(log, 20))
    with open(os.path.join(env["PULSE_RUNTIME_PATH"], "pid")) as f:
        return int(f.read().strip())


def wait_for_socket(path, proc, timeout, what, log=None):
    """Waits until a server of ours, `proc`, accepts connections on the Unix socket `path`.
    These servers say nothing when they listen, so the socket is tried every 50 ms. A failure
    tells the end of its `log`, when given."""
    began = time.monotonic()
    deadline = time.monotonic() + timeout
    while True:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(path)
                return
            except OSError:
                pass
        if proc.poll() is not None or time.monotonic() >= deadline:
            why = (f"exited (status {proc.poll()})" if proc.poll() is not None
                   else f"did not listen in {time.monotonic() - began:.1f} s")
            raise ServerError(f"{what} {why} on {path}"
                              + (f"; its log, {log}:\n" + tail(log, 40) if log else ""))
        time.sleep(0.05)


# No "default" metadata object here: WirePlumber makes its own, and with two of that name the
# pulse service may read the one WirePlumber never writes (now and then no default sink at all).
PIPEWIRE_CONF = """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager flags = [ ifexists nofail ] }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver
               node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Freewheel-Driver
               priority.driver = 19000 node.group = pipewire.freewheel
               node.freewheel = true } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = @SINK@
               node.description = @SINK@ media.class = Audio/Sink
               audio.position = [ FL FR ] monitor.channel-volumes = true
               object.linger = true } }
]
"""

PIPEWIRE_PULSE_CONF = """
context.properties = {
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:@SOCKET@" ]
}
"""


class PipeWireServer:
    """PipeWire with a null sink, `sink` (`SINK`, "e2e", unless told), and its pulse service
    listening on `server`; with
    `session_manager`, WirePlumber too, on a D-Bus session bus of its own, which is what links
    a stream to the sink. Without it, the pulse service accepts streams that are never linked,
    so they never play.

    Nothing here reaches a system or user bus or a sound card: the configuration is this
    process's own, and the only bus is the private one. `start` after `kill` or `stop` brings
    the same servers back on the same socket. With `tie`, each ends when the process that
    started it does."""

    SINK = "e2e"

    def __init__(self, workdir, env, session_manager=True, sink=SINK, tie=False):
        self.workdir = workdir
        self.session_manager = session_manager
        self.SINK = sink
        self.tie = tie
        self.socket = os.path.join(env["XDG_RUNTIME_DIR"], "native")
        self.server = "unix:" + self.socket
        folder = os.path.join(workdir, "pipewire")
        os.makedirs(folder, exist_ok=True)
        self.conf = os.path.join(folder, "pipewire.conf")
        self.pulse_conf = os.path.join(folder, "pipewire-pulse.conf")
        with open(self.conf, "w") as f:
            f.write(PIPEWIRE_CONF.replace("@SINK@", self.SINK))
        with open(self.pulse_conf, "w") as f:
            f.write(PIPEWIRE_PULSE_CONF.replace("@SOCKET@", self.socket))
        self.env = dict(env, PIPEWIRE_RUNTIME_DIR=env["XDG_RUNTIME_DIR"],
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
        self.bus = None
        if session_manager:
            self.bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--address=unix:path=" + os.path.join(folder, "bus")],
                                   "dbus")
            wait_for_socket(os.path.join(folder, "bus"), self.bus, START_TIMEOUT, "dbus-daemon",
                            os.path.join(workdir, "dbus.log"))
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(folder, "bus")
        self.runs = 0
        self.procs = []
        self.start()

    def _spawn(self, argv, name):
        with open(os.path.join(self.workdir, f"{name}.log"), "ab") as log:
            proc = subprocess.Popen(tied(argv, self.tie), stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=log, env=self.env, start_new_session=True)
        proc.name = argv[0]
        return proc

    def start(self):
        self.runs += 1
        try:
            core = self._spawn(["pipewire", "-c", self.conf], "pipewire")
            self.procs = [core]
            wait_for_socket(os.path.join(self.env["PIPEWIRE_RUNTIME_DIR"], "pipewire-0"), core,
                            START_TIMEOUT, "pipewire", os.path.join(self.workdir, "pipewire.log"))
            pulse = self._spawn(["pipewire-pulse", "-c", self.pulse_conf], "pipewire-pulse")
            self.procs.append(pulse)
            wait_for_socket(self.socket, pulse, START_TIMEOUT, "pipewire-pulse",
                            os.path.join(self.workdir, "pipewire-pulse.log"))
            if self.session_manager:
                self.procs.append(self._spawn(["wireplumber"], "wireplumber"))
                self._wait_for_default_sink()
        except BaseException:
            self.stop()
            raise

    def _wait_for_default_sink(self):
        """WirePlumber makes the null sink the default once it has looked at the graph; until
        then a stream has nowhere to go."""
        began = time.monotonic()
        deadline = began + START_TIMEOUT
        seen = "nothing"
        while time.monotonic() < deadline:
            try:
                out = subprocess.run(["pactl", "get-default-sink"], env=self.client_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=max(0.1, deadline - time.monotonic()))
                seen = f"status {out.returncode}, {out.stdout.decode().strip()!r}"
                if out.returncode == 0 and out.stdout.decode().strip() == self.SINK:
                    return
            except subprocess.TimeoutExpired:
                seen = "pactl did not answer"
            ended = [p.name for p in self.procs if p.poll() is not None]
            if ended:
                seen += f"; ended: {', '.join(ended)}"
                break
            time.sleep(0.1)
        logs = "".join(f"--- {name}.log\n" + tail(os.path.join(self.workdir, f"{name}.log"))
                       for name in ("pipewire", "pipewire-pulse", "wireplumber"))
        raise ServerError(f"WirePlumber did not make the null sink the default in "
                          f"{time.monotonic() - began:.1f} s (pactl get-default-sink: {seen}):\n"
                          + logs)

    def client_env(self):
        return dict(self.env, PULSE_SERVER=self.server)

    @property
    def pids(self):
        return [p.pid for p in self.procs if p.poll() is None]

    def kill(self):
        """Ends the servers as a crash does (SIGKILL), the core first."""
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()

    def stop(self):
        for proc in reversed(self.procs):
            end_process(proc)

    def close(self):
        self.stop()
        end_process(self.bus)


class SilentSocket:
    """A listening Unix socket that accepts every connection and never reads or writes a byte:
    a sound server that has hung after its accept, as PULSE_SERVER may name."""

    def __init__(self, path):
        self.path = path
        self.server = "unix:" + path
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(path)
        self._listener.listen(16)
        self._held = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return  # shut down
            self._held.append(conn)

    def close(self):
        # shutdown() wakes the accepting thread; close() alone would leave it blocked.
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._thread.join(STOP_TIMEOUT)
        self._listener.close()
        for conn in self._held:
            conn.close()


class Desktop:
    """The servers of one test process and the environment for the programs it runs.

    with Desktop(checks, x=True, sound=True) as desktop:
        subprocess.Popen(..., env=desktop.env())

    `sound` is True (or "pulseaudio") for PulseAudio, "pipewire" for PipeWire with its session
    manager, "pipewire-bare" for PipeWire's pulse service without one, False for none; the
    server is `desktop.pulse` whichever it is.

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
                self.xvfb = Xvfb(self.workdir, self._base_env(), tie=True)
            if sound in (True, "pulseaudio"):
                self.pulse = PulseServer(self.workdir, self._base_env(), tie=True)
            elif sound in ("pipewire", "pipewire-bare"):
                self.pulse = PipeWireServer(self.workdir, self._base_env(),
                                            session_manager=sound == "pipewire", tie=True)
            elif sound:
                raise ValueError(f"no such sound server: {sound!r}")
        except BaseException:
            self.close()
            raise

    def _base_env(self):
        return private_env(self.home, self.runtime)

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
        if self.pulse:
            self.pulse.close()
        if self.xvfb:
            self.xvfb.stop()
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
