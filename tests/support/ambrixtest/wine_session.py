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
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from ambrixtest.processes import end_pid, is_ours, tail
from ambrixtest.servers import ServerError, Xvfb, private_env, start_pulse_daemon

START_TIMEOUT = 60      # seconds for Xvfb or PulseAudio to come up
BOOT_TIMEOUT = 300      # seconds for wineboot on a fresh prefix
STOP_TIMEOUT = 30
DESKTOP_SIZE = "1024x768"
SINK = "ambrix_null"    # the null sink everything of the session plays to; record SINK.monitor


def log(message):
    print(f"WineSession: {message}", file=sys.stderr, flush=True)


def base_env(runtime_dir, home):
    """The environment every process of the session gets: nothing of the caller's desktop,
    sound server, Wine or GStreamer set-up or home directory leaks in."""
    return private_env(home, runtime_dir, strip=("WINE", "GST_"))


def end_process(pid, program):
    end_pid(pid, program, timeout=STOP_TIMEOUT, log=log)


def start_xvfb(directory, env):
    xvfb = Xvfb(directory, env, size=DESKTOP_SIZE, timeout=START_TIMEOUT)
    return xvfb.proc.pid, xvfb.display


def start_pulse(directory, runtime_dir, env):
    pulse_dir = os.path.join(runtime_dir, "pulse")
    os.makedirs(os.path.join(pulse_dir, "state"), mode=0o700, exist_ok=True)
    socket = os.path.join(pulse_dir, "native")
    penv = dict(env, PULSE_RUNTIME_PATH=pulse_dir, PULSE_STATE_PATH=os.path.join(pulse_dir, "state"))
    pid = start_pulse_daemon(os.path.join(directory, "pulse.log"), penv, SINK, socket,
                             timeout=START_TIMEOUT)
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
                raise ServerError("wineboot failed:\n" + tail(os.path.join(directory, "wine.log"), 20))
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
                    raise ServerError("cannot set up the virtual desktop:\n" + tail(os.path.join(directory, "wine.log"), 20))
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


def command_line():
    """Runs the command line of WineSession.py (see above) and exits with its status."""
    signal.signal(signal.SIGTERM, terminated)
    signal.signal(signal.SIGHUP, terminated)
    try:
        sys.exit(main(sys.argv[1:]))
    except (ServerError, subprocess.TimeoutExpired, OSError) as error:
        log(str(error))
        sys.exit(1)
