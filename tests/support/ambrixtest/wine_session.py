"""A private desktop for running the Windows build's tests under Wine.

A session is a directory holding a Wine prefix, the logs and session.json. It has its own
X server (Xvfb), its own PulseAudio server with a null sink, and a persistent wineserver on the
prefix, so that the programs run in it start quickly and share nothing with another session's:
two sessions run side by side, each with its own sink to record and its own processes to end.

A template is a directory holding a prefix (and the home directory it was booted with) that no
session runs on any more: booted once, and warmed by whoever makes it (the first MPEG open in a
new prefix takes seconds), then copied for each session that starts from it.

  WineSession.py template DIR       make the template in DIR, unless one of this Wine is there
  WineSession.py start DIR [--template T]
                                    start a session (on a copy of template T; without one, on
                                    DIR/prefix, creating it on first use)
  WineSession.py stop DIR           end everything that start started
  WineSession.py run DIR -- PROGRAM [ARGS...]
                                    run PROGRAM under Wine in the session in DIR; when none is
                                    running there, start one for this program alone and end it
                                    afterwards
  WineSession.py run-own T -- PROGRAM [ARGS...]
                                    run PROGRAM in a session of its own on a copy of template T
                                    (made first when there is none), ended afterwards

Nothing is written outside DIR (or a session's own directory under the system's temporary
directory) and one private runtime directory there; processes are ended by the pid they were
started with, or with the session's own wineserver, never by name.
"""

import contextlib
import fcntl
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
TEMPLATE_STAMP = "template.json"  # written last, once a template is complete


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


def boot(directory, state, wenv, out):
    """Boots the session's prefix (a new one, or one of another Wine version) and sets it up."""
    fresh = not os.path.exists(os.path.join(state["prefix"], "system.reg"))
    began = time.monotonic()
    result = subprocess.run(["wineboot", "--init" if fresh else "--update"], env=wenv,
                            stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                            timeout=BOOT_TIMEOUT)
    log(f"wineboot ({'new prefix' if fresh else 'existing prefix'}) took "
        f"{time.monotonic() - began:.1f} s")
    if result.returncode != 0:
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


def copy_template(template, directory):
    """Copies the prefix and home directory of `template` into the session's `directory`."""
    template = os.path.abspath(template)
    with locked(template, shared=True):
        if load_template(template) is None:
            raise ServerError(f"no Wine template in {template} (WineSession.py template makes one)")
        for part in ("prefix", "home"):
            target = os.path.join(directory, part)
            shutil.rmtree(target, ignore_errors=True)
            subprocess.run(["cp", "-a", "--reflink=auto", os.path.join(template, part), target],
                           check=True, stdin=subprocess.DEVNULL, timeout=BOOT_TIMEOUT)
    # Wine links the user's Desktop, Documents, Music... to the home directory by its full
    # path: the copy's links lead to the copy's home, so that nothing a program writes there
    # reaches the template or another session.
    users = os.path.join(directory, "prefix", "drive_c", "users")
    for root, dirs, files in os.walk(users):
        for name in dirs + files:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                continue
            target = os.readlink(path)
            if target == template or target.startswith(template + os.sep):
                os.remove(path)
                os.symlink(directory + target[len(template):], path)


def start(directory, template=None):
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    stop(directory)  # a session left behind by an interrupted run
    home = os.path.join(directory, "home")
    if template:
        copy_template(template, directory)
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
        os.makedirs(state["prefix"], exist_ok=True)
        with open(os.path.join(directory, "wine.log"), "ab") as out:
            server = subprocess.Popen(["wineserver", "--foreground", "--persistent"], env=wenv,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                      start_new_session=True)
            state["wineserver_pid"] = server.pid
            write_state(directory, state)
            if not template:
                boot(directory, state, wenv, out)
            else:
                # A copy of a template is booted and set up already; this only starts its
                # services, as a machine's start does. Otherwise the session's first program
                # would start them, and they would hold its output open after it has ended.
                started = subprocess.run(["wineboot"], env=wenv, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=out, timeout=BOOT_TIMEOUT)
                if started.returncode != 0:
                    raise ServerError("wineboot failed:\n" + tail(os.path.join(directory, "wine.log"), 20))
    except BaseException:
        stop(directory)
        raise
    state["ready"] = True
    write_state(directory, state)
    log(f"display {state['display']}, sound {state['pulse_server']}, prefix {state['prefix']}")


def wine_version():
    return subprocess.run(["wine", "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=START_TIMEOUT).stdout.strip()


def load_template(directory):
    """What the stamp of the complete template in `directory` says, None when there is none."""
    try:
        with open(os.path.join(directory, TEMPLATE_STAMP)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


@contextlib.contextmanager
def locked(directory, shared=False):
    """Holds the lock of the template in `directory` while in the block: alone to make it,
    shared to copy it."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_SH if shared else fcntl.LOCK_EX)
        yield


def make_template(directory, warm=None):
    """Makes the template in `directory`: a prefix booted in a session of its own, then
    `warm(directory)` run while that session is up (it raises when the warm-up failed), then the
    session ended, so that the prefix and its registry are on disk and nothing runs on them. A
    template of this Wine already there is kept. True when it was made now."""
    directory = os.path.abspath(directory)
    with locked(directory):
        version = wine_version()
        stamp = load_template(directory)
        if stamp is not None and stamp.get("wine") == version:
            return False
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(directory, TEMPLATE_STAMP))
        stop(directory)
        for part in ("prefix", "home"):
            shutil.rmtree(os.path.join(directory, part), ignore_errors=True)
        began = time.monotonic()
        start(directory)
        try:
            if warm:
                warm(directory)
        finally:
            stop(directory)
        with open(os.path.join(directory, TEMPLATE_STAMP), "w") as f:
            json.dump({"wine": version, "warmed": warm is not None}, f)
        log(f"template made in {time.monotonic() - began:.1f} s: {directory}")
        return True


@contextlib.contextmanager
def own_session(template, warm=None):
    """A session of its own in a new directory, on a copy of `template` (made first, with
    `warm`, when there is none), for the block; ended and removed afterwards."""
    if load_template(template) is None:
        make_template(template, warm)
    directory = tempfile.mkdtemp(prefix="ambrix-wine-session-")
    try:
        start(directory, template=template)
        yield directory
    finally:
        stop(directory)
        shutil.rmtree(directory, ignore_errors=True)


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
        return run_in(directory, command)
    finally:
        if own:
            stop(directory)
            shutil.rmtree(directory, ignore_errors=True)


def run_in(directory, command):
    env = wine_env(load_state(directory))
    return subprocess.run([shutil.which("wine") or "wine"] + command, env=env).returncode


def main(argv):
    if len(argv) == 2 and argv[0] == "template":
        make_template(argv[1])
        return 0
    if len(argv) == 2 and argv[0] == "start":
        start(argv[1])
        return 0
    if len(argv) == 4 and argv[0] == "start" and argv[2] == "--template":
        start(argv[1], template=argv[3])
        return 0
    if len(argv) >= 2 and argv[0] == "stop":
        stop(argv[1])
        return 0
    if len(argv) >= 4 and argv[0] == "run" and argv[2] == "--":
        return run(argv[1], argv[3:])
    if len(argv) >= 4 and argv[0] == "run-own" and argv[2] == "--":
        with own_session(argv[1]) as directory:
            return run_in(directory, argv[3:])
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
