"""The program under test, started in a folder of its own that holds the soundtracks."""

import os
import resource
import shutil
import signal
import subprocess
import time

from ambrixtest.processes import end_process, wait_for_exit
from ambrixtest.tones import FIRST_TONE, SECOND_TONE, make_tone_mp3

FIRST_FILE = "Soundtrack.MP3"
SECOND_FILE = "Soundtrack1.MP3"
TITLE = "Form1"          # the main window's caption
BOX_TITLE = "Ambrixprj"  # the application's title, which its error boxes carry


class Tracks:
    """The two soundtracks, made once per test process: `first` and `second` are the paths of
    the first and second tracks' MP3 files."""

    def __init__(self, workdir, first_seconds=30, second_seconds=30, kbps=64):
        folder = os.path.join(workdir, "tracks")
        os.makedirs(folder, exist_ok=True)
        self.first = os.path.join(folder, "first.mp3")
        self.second = os.path.join(folder, "second.mp3")
        make_tone_mp3(self.first, FIRST_TONE, first_seconds, kbps)
        make_tone_mp3(self.second, SECOND_TONE, second_seconds, kbps)

    def folder(self, path, first=True, second=True):
        """Makes `path` the folder a user starts the program in, holding the tracks asked for."""
        os.makedirs(path, exist_ok=True)
        if first:
            shutil.copyfile(self.first, os.path.join(path, FIRST_FILE))
        if second:
            shutil.copyfile(self.second, os.path.join(path, SECOND_FILE))
        return path


class Program:
    """The program as a child of ours. `logs` is the folder of its standard output and error
    (its own folder unless that may stall); `closed` lists which of fds 0, 1, 2 it starts with
    closed, as a session that closed them leaves it; `limit_vm` is its address-space limit in
    bytes (ulimit -v), `limit_files` the number of descriptors it may open (ulimit -n)."""

    def __init__(self, exe, cwd, env, name="program", logs=None, closed=(), limit_vm=None,
                 limit_files=None):
        logs = logs or cwd
        self.out_path = os.path.join(logs, name + ".out")
        self.err_path = os.path.join(logs, name + ".err")

        def prepare():
            for fd in closed:
                os.close(fd)
            if limit_vm is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit_vm, limit_vm))
            if limit_files is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))

        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.started = time.monotonic()
            self.proc = subprocess.Popen([os.path.abspath(exe)], cwd=cwd, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True,
                                         preexec_fn=prepare if closed or limit_vm or limit_files else None)
        self.ended = None

    @property
    def pid(self):
        return self.proc.pid

    def wait(self, timeout):
        """The exit status once the program has ended, None if it still runs after `timeout`
        seconds. A death by signal n is -n."""
        status = wait_for_exit(self.proc, timeout)
        if status is not None and self.ended is None:
            self.ended = time.monotonic()
        return status

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def stop(self):
        end_process(self.proc, timeout=5.0)
        # Anything it left running in the session it was started in goes with it.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def start_with_window(exe, folder, desktop, watcher, name="program", timeout=10.0, env=None,
                      **options):
    """Starts the program in `folder` and waits for its main window to be mapped; the program
    and the window's id (None when no window came within `timeout` seconds). `options` are
    Program's."""
    after = len(watcher.mapped)
    program = Program(exe, folder, env or desktop.env(), name, **options)
    window = watcher.wait_for_map(TITLE, timeout, after)
    return program, window


def describe_windows(watcher):
    """The mapped top-level windows, for a failure message."""
    return ", ".join(f"{hex(w)} {watcher.title(w)!r} {watcher.outer_rect(w)}"
                     for w in watcher.viewable()) or "none"


CLOSE = "close"   # a way to end it: WM_DELETE_WINDOW, as a window manager or taskbar sends


def ask_to_end(program, watcher, window, way):
    """Asks the program to end, by closing its window (CLOSE) or by signal `way`; the moment
    it was asked."""
    asked = time.monotonic()
    if way == CLOSE:
        watcher.send_delete(window)
    else:
        os.kill(program.pid, way)
    return asked


def way_name(way):
    return "closing the window" if way == CLOSE else signal.Signals(way).name
