#!/usr/bin/env python3
"""A private desktop for running the Windows build's tests under Wine.

A session is a directory holding a Wine prefix, the logs and session.json. It has its own
X server (Xvfb), its own PulseAudio server with a null sink, and a persistent wineserver on the
prefix, so that one run of the suite boots Wine once and every test program starts quickly.

  WineSession.py start DIR          start a session (creating DIR/prefix on first use)
  WineSession.py stop DIR           end everything that start started
  WineSession.py run DIR -- PROGRAM [ARGS...]
                                    run PROGRAM under Wine in the session in DIR; when none is
                                    running there, start one for this program alone and end it
                                    afterwards

Nothing is written outside DIR and one private runtime directory under the system's temporary
directory; processes are ended by the pid they were started with, never by name.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

START_TIMEOUT = 60      # seconds for Xvfb or PulseAudio to come up
BOOT_TIMEOUT = 300      # seconds for wineboot on a fresh prefix
STOP_TIMEOUT = 30
DESKTOP_SIZE = "1024x768"
SINK = "ambrix_null"    # the null sink everything of the session plays to; record SINK.monitor


class SessionError(Exception):
    pass


def log(message):
    print(f"WineSession: {message}", file=sys.stderr, flush=True)


def tail(path, lines=20):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def base_env(runtime_dir, home):
    """The environment every process of the session gets: nothing of the caller's desktop,
    sound server or home directory leaks in."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "PULSE_", "WINE", "DBUS_", "GST_"))
           and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME")}
    env["HOME"] = home
    env["XDG_RUNTIME_DIR"] = runtime_dir
    env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    return env


def wait_for_exit(pid, timeout):
    """Waits until a process that need not be our child has ended; True when it has."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        ready, _, _ = select.select([fd], [], [], timeout)
        return bool(ready)
    finally:
        os.close(fd)


def is_ours(pid, program):
    """True when pid still runs `program` (guards against a recorded pid reused by another)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return False
    return os.path.basename(argv0).startswith(program)


def end_process(pid, program):
    if not pid or not is_ours(pid, program):
        return
    os.kill(pid, signal.SIGTERM)
    if not wait_for_exit(pid, STOP_TIMEOUT):
        log(f"{program} (pid {pid}) ignored SIGTERM; killing it")
        os.kill(pid, signal.SIGKILL)
        wait_for_exit(pid, STOP_TIMEOUT)


def start_xvfb(directory, env):
    read_fd, write_fd = os.pipe()
    with open(os.path.join(directory, "xvfb.log"), "wb") as out:
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", DESKTOP_SIZE + "x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=out, stderr=out,
            env=env, start_new_session=True)
    os.close(write_fd)
    try:
        # Xvfb writes the display number once it accepts clients.
        ready, _, _ = select.select([read_fd], [], [], START_TIMEOUT)
        number = os.read(read_fd, 64).decode().strip() if ready else ""
    finally:
        os.close(read_fd)
    if not number.isdigit():
        proc.kill()
        raise SessionError("Xvfb did not start:\n" + tail(os.path.join(directory, "xvfb.log")))
    return proc.pid, f":{number}"


def start_pulse(directory, runtime_dir, env):
    pulse_dir = os.path.join(runtime_dir, "pulse")
    os.makedirs(os.path.join(pulse_dir, "state"), mode=0o700, exist_ok=True)
    socket = os.path.join(pulse_dir, "native")
    pulse_log = os.path.join(directory, "pulse.log")
    penv = dict(env, PULSE_RUNTIME_PATH=pulse_dir, PULSE_STATE_PATH=os.path.join(pulse_dir, "state"))
    # --daemonize=yes: the starting process returns only once the daemon has loaded its modules
    # and listens, so its exit is the readiness signal; the daemon's pid lands in the pid file.
    # As root PulseAudio warns that it is meant for a user session; it runs all the same.
    result = subprocess.run(
        ["pulseaudio", "-n", "--daemonize=yes", "--use-pid-file=yes", "--exit-idle-time=-1",
         "--disallow-exit=yes", "--log-target=file:" + pulse_log,
         f"--load=module-null-sink sink_name={SINK}",
         f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=penv, timeout=START_TIMEOUT)
    if result.returncode != 0:
        raise SessionError("PulseAudio did not start:\n" + tail(pulse_log))
    with open(os.path.join(pulse_dir, "pid")) as f:
        pid = int(f.read().strip())
    return pid, "unix:" + socket


def wine_env(state):
    env = base_env(state["runtime_dir"], state["home"])
    env.update(DISPLAY=state["display"], PULSE_SERVER=state["pulse_server"],
               WINEPREFIX=state["prefix"], WINEARCH="win32", WINEDEBUG="-all",
               # No Mono or Gecko install prompts, no menu entries written to the home directory.
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    return env


def state_path(directory):
    return os.path.join(directory, "session.json")


def load_state(directory):
    try:
        with open(state_path(directory)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def stop(directory):
    state = load_state(directory)
    if state is None:
        return
    env = wine_env(state)
    pid = state.get("wineserver_pid")
    if pid and is_ours(pid, "wineserver"):
        # Ends every Wine process of this prefix (and only of this prefix), then the server.
        subprocess.run(["wineserver", "-k"], env=env, timeout=STOP_TIMEOUT,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end_process(pid, "wineserver")
    end_process(state.get("pulse_pid"), "pulseaudio")
    end_process(state.get("xvfb_pid"), "Xvfb")
    shutil.rmtree(state["runtime_dir"], ignore_errors=True)
    os.remove(state_path(directory))


def start(directory):
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    stop(directory)  # a session left behind by an interrupted run
    home = os.path.join(directory, "home")
    os.makedirs(home, exist_ok=True)
    # Short and private: a unix socket path must stay under 108 bytes.
    runtime_dir = tempfile.mkdtemp(prefix="ambrix-wine-")
    state = {"runtime_dir": runtime_dir, "home": home, "prefix": os.path.join(directory, "prefix")}
    env = base_env(runtime_dir, home)
    try:
        state["xvfb_pid"], state["display"] = start_xvfb(directory, env)
        write_state(directory, state)
        state["pulse_pid"], state["pulse_server"] = start_pulse(directory, runtime_dir, env)
        write_state(directory, state)
        wenv = wine_env(state)
        # The server starts in the prefix directory, so it must exist before wineboot fills it.
        fresh = not os.path.exists(os.path.join(state["prefix"], "system.reg"))
        os.makedirs(state["prefix"], exist_ok=True)
        with open(os.path.join(directory, "wine.log"), "ab") as out:
            server = subprocess.Popen(["wineserver", "--foreground", "--persistent"], env=wenv,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                      start_new_session=True)
            state["wineserver_pid"] = server.pid
            write_state(directory, state)
            began = time.monotonic()
            boot = subprocess.run(["wineboot", "--init" if fresh else "--update"], env=wenv,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                  timeout=BOOT_TIMEOUT)
            log(f"wineboot ({'new prefix' if fresh else 'existing prefix'}) took "
                f"{time.monotonic() - began:.1f} s")
            if boot.returncode != 0:
                raise SessionError("wineboot failed:\n" + tail(os.path.join(directory, "wine.log")))
            # Wine's virtual desktop: Wine manages the windows itself, as Windows does, rather
            # than leaving them to an X window manager there is none of (without one, Wine waits
            # two seconds for it at each window it takes off the screen). Sound through PulseAudio
            # only: no falling back to ALSA (nor its MIDI ports) when the server is not there.
            for key, name, value in ((r"HKCU\Software\Wine\Explorer", "Desktop", "Ambrix"),
                                     (r"HKCU\Software\Wine\Explorer\Desktops", "Ambrix", DESKTOP_SIZE),
                                     (r"HKCU\Software\Wine\Drivers", "Audio", "pulse")):
                reg = subprocess.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], env=wenv,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=BOOT_TIMEOUT)
                if reg.returncode != 0:
                    raise SessionError("cannot set up the virtual desktop:\n" + tail(os.path.join(directory, "wine.log")))
    except BaseException:
        stop(directory)
        raise
    state["ready"] = True
    write_state(directory, state)
    log(f"display {state['display']}, sound {state['pulse_server']}, prefix {state['prefix']}")


def write_state(directory, state):
    tmp = state_path(directory) + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=2)
    os.replace(tmp, state_path(directory))


def run(directory, command):
    state = load_state(directory)
    own = state is None or not state.get("ready")
    if own:
        directory = tempfile.mkdtemp(prefix="ambrix-wine-session-")
        start(directory)
    try:
        env = wine_env(load_state(directory))
        return subprocess.run([shutil.which("wine") or "wine"] + command, env=env).returncode
    finally:
        if own:
            stop(directory)
            shutil.rmtree(directory, ignore_errors=True)


def main(argv):
    if len(argv) >= 2 and argv[0] == "start":
        start(argv[1])
        return 0
    if len(argv) >= 2 and argv[0] == "stop":
        stop(argv[1])
        return 0
    if len(argv) >= 4 and argv[0] == "run" and argv[2] == "--":
        return run(argv[1], argv[3:])
    print(__doc__, file=sys.stderr)
    return 2


def terminated(signum, _frame):
    # Unwinds through the `finally` that ends a session of this run's own.
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGHUP, terminated)
    try:
        sys.exit(main(sys.argv[1:]))
    except (SessionError, subprocess.TimeoutExpired, OSError) as error:
        log(str(error))
        sys.exit(1)
