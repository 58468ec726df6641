"""What the Wine end-to-end scripts share: the Wine session they run in, the program started in a
folder of its own, the top-level windows as the probe reports them, and the command line.

Each script runs in a Wine session of its own (ambrixtest.wine_session): its own X server, sound
server, wineserver and prefix, a copy of the warmed template that the CTest fixture
win32_wine_template makes (warm_prefix.py), or that the first script to need it makes. So the
scripts run side by side: what one records is its own program's sound, and what it closes or
ends is its own program. The sink's monitor is recorded with ambrixtest.capture and the tones
are told apart with ambrixtest.tones; the soundtracks are those of ambrixtest.program.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from ambrixtest import tones, wine_session
from ambrixtest.capture import MonitorCapture
from ambrixtest.checks import Checks
from ambrixtest.program import FIRST_FILE, Tracks  # noqa: F401 (FIRST_FILE: for the scripts)
from ambrixtest.processes import end_process, wait_for_exit

IMAGE = "AmbrixPrj.exe"
MAIN_TITLE = "Form1"     # the main window's caption
APP_TITLE = "Ambrixprj"  # the application window's and the error boxes' title
DIALOG = "#32770"        # the class of a dialog, message boxes among them
WINE_TIMEOUT = 60        # seconds for a short Wine command (taskkill, the probe's list)
WINDOW_FIELDS = 12       # the fields of a window's description, its title last


class Session:
    """A running Wine session, and a folder for this script's files (kept when a check failed,
    or with AMBRIX_E2E_KEEP=1). Session.own() starts one of the script's own."""

    def __init__(self, directory, own=False):
        self._own = directory if own else None
        state = wine_session.load_state(directory)
        if state is None or not state.get("ready"):
            raise RuntimeError(f"no Wine session runs in {directory}")
        self._env = wine_session.wine_env(state)
        self.pulse_pid = state["pulse_pid"]  # the session's PulseAudio server
        self.workdir = tempfile.mkdtemp(prefix="ambrix-w32e2e-")
        self.pulse = self  # what MonitorCapture asks for: pulse.SINK
        self.SINK = wine_session.SINK

    @classmethod
    def own(cls, template, exe, report):
        """A session of this script's own on a copy of the template in `template`, which is
        made first (warmed with `exe`, the warm-up told to `report`) when there is none."""
        if wine_session.load_template(template) is None:
            wine_session.make_template(template, lambda d: warm_template(d, exe, report))
        directory = tempfile.mkdtemp(prefix="ambrix-wine-session-")
        try:
            wine_session.start(directory, template=template)
            return cls(directory, own=True)
        except BaseException:
            wine_session.stop(directory)
            shutil.rmtree(directory, ignore_errors=True)
            raise

    def env(self):
        return dict(self._env)

    def wine(self, args, cwd=None, timeout=WINE_TIMEOUT):
        """Runs a Windows program to its end: (exit status, its standard output)."""
        result = subprocess.run([shutil.which("wine") or "wine"] + args, cwd=cwd, env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace")

    def popen(self, args, cwd=None, **kwargs):
        return subprocess.Popen([shutil.which("wine") or "wine"] + args, cwd=cwd, env=self.env(),
                                start_new_session=True, **kwargs)

    def close(self, keep):
        if self._own:
            wine_session.stop(self._own)
            shutil.rmtree(self._own, ignore_errors=True)
        if keep or os.environ.get("AMBRIX_E2E_KEEP"):
            print(f"the test's files (capture monitor.raw, program output) kept in {self.workdir}",
                  flush=True)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)


class Program:
    """AmbrixPrj.exe, copied into `folder` as a user has it there, started in that folder."""

    def __init__(self, session, exe, folder, name="program"):
        self.path = os.path.join(folder, IMAGE)
        shutil.copyfile(exe, self.path)
        self.out_path = os.path.join(session.workdir, name + ".out")
        with open(self.out_path, "wb") as out:
            self.started = time.monotonic()
            self.proc = session.popen([self.path], cwd=folder, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=out)
        self.ended = None

    def wait(self, timeout):
        """The exit status once the process has ended, None if it still runs after `timeout`
        seconds."""
        status = wait_for_exit(self.proc, timeout)
        if status is not None and self.ended is None:
            self.ended = time.monotonic()
        return status

    def running(self):
        return self.proc.poll() is None

    def output(self, lines=10):
        with open(self.out_path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def stop(self):
        """Ends it, if it still runs, by the pid it was started with."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


class Window:
    """A top-level window as the probe describes it (see TopLevelWindows.h)."""

    def __init__(self, description):
        fields = description.split("\t", WINDOW_FIELDS - 1)  # a title may hold a tab
        self.hwnd = fields[0]
        self.gone = len(fields) < WINDOW_FIELDS
        if self.gone:
            return
        (_, pid, self.image, self.cls, visible, enabled, left, top, width, height, self.owner,
         self.title) = fields
        self.pid = int(pid)
        self.visible = visible == "1"
        self.enabled = enabled == "1"
        self.rect = (int(left), int(top), int(width), int(height))

    def __repr__(self):
        if self.gone:
            return f"<{self.hwnd} gone>"
        return (f"<{self.hwnd} {self.image} {self.cls} {self.title!r} {self.rect} "
                f"{'visible' if self.visible else 'hidden'} "
                f"{'enabled' if self.enabled else 'disabled'} owner {self.owner}>")


def parse_listing(text):
    """The windows and the dialogs' controls of a probe listing: ({hwnd: Window},
    {hwnd: [(class, text)]})."""
    windows, controls = {}, {}
    for line in text.splitlines():
        kind, _, rest = line.partition("\t")
        if kind == "window":
            window = Window(rest)
            windows[window.hwnd] = window
        elif kind == "control":
            fields = rest.split("\t", 2)
            if len(fields) == 3:
                controls.setdefault(fields[0], []).append((fields[1], fields[2]))
    return windows, controls


def list_windows(session, probe):
    """The top-level windows now, and the dialogs' controls (see parse_listing)."""
    status, out = session.wine([probe, "list"])
    if status != 0 or not out.rstrip().endswith("end"):
        raise RuntimeError(f"WindowProbe list failed with status {status}: {out[-500:]!r}")
    return parse_listing(out)


class Instance:
    """One top-level window as the watch saw it: when it was created (or the watch began, for
    one there already), what it was last seen as, and every title it was seen with."""

    def __init__(self, window, created):
        self.hwnd = window.hwnd
        self.created = created
        self.window = window
        self.titles = set()

    def update(self, window):
        self.window = window
        self.titles.add(window.title)

    def __repr__(self):
        return f"{self.window!r} titles {sorted(self.titles)}"


class WindowWatch:
    """The top-level windows of the session as they come, from `WindowProbe watch` (an
    out-of-context WinEvent hook). Each event is stamped with time.monotonic() when it arrives.
    A window's title is known once its "settled" line has come; whether it is still there, only
    a listing tells (see WindowProbe.cpp)."""

    GUARD = 900  # seconds: the probe ends on its own after this, should nobody stop it

    def __init__(self, session, probe):
        self.instances = []
        self._latest = {}
        self._cond = threading.Condition()
        self._watching = False
        self._ended = False
        self.log = []
        self.proc = session.popen([probe, "watch", str(self.GUARD)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        with self._cond:
            if not self._cond.wait_for(lambda: self._watching or self._ended, WINE_TIMEOUT) \
                    or not self._watching:
                self.close()
                raise RuntimeError("WindowProbe watch did not start: " + "".join(self.log[-5:]))

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            line = raw.decode(errors="replace").rstrip("\r\n")
            with self._cond:
                self.log.append(line + "\n")
                self._take(now, line)
                self._cond.notify_all()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def _take(self, now, line):
        kind, _, rest = line.partition("\t")
        if kind == "watching":
            self._watching = True
        if self._watching and kind == "window":
            return  # the listing at the end: nothing new
        if kind not in ("window", "create", "settled"):
            return
        window = Window(rest)
        if window.gone:
            return
        latest = self._latest.get(window.hwnd)
        if latest is None or kind == "create":  # a handle may be reused once its window is gone
            latest = Instance(window, now)
            self._latest[window.hwnd] = latest
            self.instances.append(latest)
        latest.update(window)

    def wait_for(self, predicate, timeout):
        """Waits until predicate(self) gives a true value, which is returned (None after
        `timeout` seconds or when the probe ended)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                result = predicate(self)
                left = deadline - time.monotonic()
                if result or self._ended or left <= 0:
                    return result or None
                self._cond.wait(left)

    def find(self, image, title=None, cls=None, since=0.0):
        """The instances of `image`'s windows created at `since` or later that were ever
        titled `title` (any title when None) and are of class `cls` (any when None)."""
        with self._cond:
            return [i for i in self.instances
                    if i.window.image == image and i.created >= since
                    and (title is None or title in i.titles)
                    and (cls is None or i.window.cls == cls)]

    def close(self):
        """Ends the watch: closing its input ends the probe."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        if wait_for_exit(self.proc, 10.0) is None:
            end_process(self.proc)
        self._reader.join(5.0)


def second_medians(capture, frequency, start, end):
    """The median level of `frequency` over each whole second from `start` to `end`: a second
    counts as the state it was in for most of it, whatever short dropout it had."""
    out = []
    t = start
    while t + 1.0 <= end + 1e-9:
        series = sorted(lv for _, lv in tones.levels(capture, frequency, t, t + 1.0))
        out.append(series[len(series) // 2] if series else 0.0)
        t += 1.0
    return out


EXIT_BOUND = 5.0     # seconds from taskkill's start to the end of the process (Wine starts
                     # taskkill.exe first, which takes about half a second)
QUIET_AFTER = 0.25   # seconds after the exit from which nothing may be heard: the capture
                     # places a moment to about 20 ms, and the sound it has had is flushed
QUIET_FOR = 1.5      # seconds of capture examined from then on
FINE = 0.01          # seconds: the windows that place the end of the sound


def close_by_taskkill(checks, session, program, capture, frequency, what):
    """Closes the program as `taskkill /im` without /f does (WM_CLOSE to its top-level
    windows) while `frequency` sounds: the process ends with status 0 within EXIT_BOUND and
    the tone stops with it."""
    asked = time.monotonic()
    killed, out = session.wine(["taskkill", "/im", IMAGE])
    checks.check(killed == 0, f"{what}: taskkill /im {IMAGE} (no /f) reports success",
                 f"status {killed}: {out.strip()!r}")
    status = program.wait(max(0.0, EXIT_BOUND - (time.monotonic() - asked)) + 5.0)
    took = program.ended - asked if status is not None else None
    checks.check(status == 0 and took <= EXIT_BOUND,
                 f"{what}: the process ends with status 0 within {EXIT_BOUND:.0f} s of taskkill",
                 f"status {status} after {took if took is None else round(took, 2)} s; "
                 f"output: {program.output()!r}")
    if status is None:
        return
    checks.measured(f"{what}: taskkill started to process ended", f"{took:.2f} s")
    quiet_from = program.ended + QUIET_AFTER
    capture.wait_until(quiet_from + QUIET_FOR, timeout=QUIET_FOR + 10)
    series = tones.levels(capture, frequency, asked - 0.5, quiet_from + QUIET_FOR, window=FINE)
    stop = tones.last_above(series, window=FINE)
    late = [t for t, lv in series if t >= quiet_from and lv > tones.SILENT]
    rest = tones.rms(capture.samples(quiet_from, quiet_from + QUIET_FOR))
    checks.check(not late and rest < tones.SILENT,
                 f"{what}: nothing is heard from {QUIET_AFTER} s after the exit on",
                 f"tone until {(stop or 0) - program.ended:+.3f} s after the exit; "
                 f"rms {rest:.4f} from {QUIET_AFTER} s after it")
    if stop is not None:
        checks.measured(f"{what}: taskkill started to silence",
                        f"{stop - asked:.2f} s (exit to silence {stop - program.ended:+.3f} s)")


def tone_heard(frequency):
    """A predicate for MonitorCapture.wait_for: whether `frequency` is heard."""
    return lambda capture, t: tones.heard(capture, t, frequency)


def warm_template(directory, exe, report):
    """Warms the template being made in `directory`, whose session runs (see warm); raises when
    the program's first tone was not heard."""
    session = Session(directory)
    heard = False
    try:
        heard = warm(session, exe, Tracks(session.workdir), report)
    finally:
        session.close(keep=not heard)
    if not heard:
        raise wine_session.ServerError("the template's warm-up run of the program was not heard")


def warm(session, exe, tracks, report):
    """Runs the program once, until its first tone sounds, so that the prefix has made its
    GStreamer registry (the first MPEG open in a new prefix takes seconds). `report(what,
    value)` is told how long the tone took to come."""
    folder = tracks.folder(os.path.join(session.workdir, "warm"))
    capture = MonitorCapture(session)
    program = Program(session, exe, folder, name="warm")
    try:
        heard = capture.wait_for(tone_heard(tones.FIRST_TONE), timeout=90.0)
        report("warm-up: start to first tone", "not heard within 90 s" if heard is None
               else f"{heard - program.started:.2f} s")
        return heard is not None
    finally:
        program.stop()
        capture.stop()


def mci_text(session, probe, code):
    """MCI's text for error `code`, with "." appended when its last character sorts after ".",
    as the program's error report shows it."""
    status, out = session.wine([probe, "mci-text", str(code)])
    fields = out.strip().split("\t")
    if status != 0 or len(fields) < 2 or fields[0] != "mci":
        raise RuntimeError(f"WindowProbe mci-text failed with status {status}: {out!r}")
    text = fields[2] if len(fields) > 2 else ""
    if not text:
        text = "Unknown error code"
    return text + "." if text[-1] > "." else text


def box_texts(session, probe, box):
    """The texts of the box's Static controls now, [] when it is gone."""
    _, controls = list_windows(session, probe)
    return [t for cls, t in controls.get(box.hwnd, []) if cls == "Static" and t]


def main(body, needs_probe=True, arguments=None):
    """Runs body(checks, session, args) for the script's command line, in a session of its own,
    and prints "N passed, M failed" last; exits 0 only when every check passed and at least one
    was made. `arguments(parser)` adds the script's own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True,
                        help="the folder of the Wine template to copy (made there if missing)")
    parser.add_argument("--probe", required=needs_probe, help="WindowProbe.exe")
    parser.add_argument("--standin", help="BoxPerTick.exe")
    parser.add_argument("exe", help="AmbrixPrj.exe")
    if arguments is not None:
        arguments(parser)
    args = parser.parse_args()
    for name in ("template", "probe", "standin", "exe"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    for signum in (signal.SIGTERM, signal.SIGHUP):
        # Unwinds through the `finally`s that end what the script started.
        signal.signal(signum, lambda number, _frame: sys.exit(128 + number))
    checks = Checks()
    session = None
    try:
        session = Session.own(args.template, args.exe, checks.measured)
        body(checks, session, args)
    except Exception:  # a broken harness or session is a failure of the run, told in full
        traceback.print_exc(file=sys.stdout)
        checks.failed += 1
    finally:
        if session is not None:
            session.close(keep=checks.failed > 0)
    sys.stderr.flush()
    print(f"{checks.passed} passed, {checks.failed} failed", flush=True)
    sys.exit(0 if checks.failed == 0 and checks.passed > 0 else 1)
