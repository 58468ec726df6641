"""The window managers a user may run the program under, each started on a test's private X
server with a private HOME that holds the configuration it needs to start without a first-run
dialog. A manager is ready once it has framed a probe window of ours (most set their check
property before they manage new windows, so that alone is not enough); one that keeps no
frames (xmonad) is ready once it has laid the probe out. Under a manager, the
program's window is found wherever it was reparented, and its frame is the top-level window
that holds it."""

import os
import select
import shutil
import subprocess
import time

from ambrixtest.processes import end_process
from ambrixtest.servers import ServerError
from ambrixtest.program import TITLE
from ambrixtest.xwindows import X, Xutil, error

START_TIMEOUT = 30.0  # seconds for a manager to frame a window: its own pace on a busy machine


def _openbox(home):
    return ["openbox", "--sm-disable"]


def _fluxbox(home):
    # fluxbox copies its defaults into ~/.fluxbox at first start and asks nothing. Its style
    # would set a wallpaper through fbsetbg, which with wmaker's wmsetbg installed holds the
    # manager up for seconds on a busy machine, before it maps the user's first window: the
    # overlay keeps the root plain.
    folder = os.path.join(home, ".fluxbox")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "overlay"), "w") as overlay:
        overlay.write("background: none\n")
    return ["fluxbox"]


def _icewm(home):
    # The bare manager (its taskbar is built in); icewm-session would add a background and a
    # tray that the test does not need.
    return ["icewm"]


def _xfwm4(home):
    # Its settings, defaults included, come from xfconfd, which the session bus starts on
    # demand: it gets a bus of its own (see WindowManager).
    return ["xfwm4", "--compositor=off", "--sm-client-disable"]


# fvwm ignores Motif hints unless its configuration asks for them; the README gives fvwm
# users this line.
FVWM_STYLE = "Style Ambrix MwmDecor, MwmFunctions"


def _fvwm3_config(home, extra):
    # fvwm3 without ~/.fvwm/config offers to make one in a dialog; this config is its own
    # default one, read as it is, and `extra`.
    userdir = os.path.join(home, ".fvwm")
    os.makedirs(userdir, exist_ok=True)
    with open(os.path.join(userdir, "config"), "w") as f:
        f.write("Read /usr/share/fvwm3/default-config/config\n" + extra)
    return ["fvwm3"]


def _fvwm3(home):
    return _fvwm3_config(home, FVWM_STYLE + "\n")


def _fvwm3_default(home):
    return _fvwm3_config(home, "")


def _config(home, relative, text):
    path = os.path.join(home, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def _mutter(home):
    # GNOME's manager on the X server it is given, without a session around it.
    return ["mutter", "--x11", "--replace", "--sm-disable"]


def _kwin(home):
    return ["kwin_x11", "--replace"]


def _metacity(home):
    return ["metacity", "--replace", "--sm-disable"]


def _marco(home):
    return ["marco", "--replace", "--sm-disable"]


def _twm(home):
    return ["twm"]


# awesome ignores the Motif hints and gives every normal window a title bar with buttons
# (its stock rules); the README gives awesome users this line for the end of their rc.lua.
AWESOME_RULE = ('table.insert(awful.rules.rules, { rule = { class = "Ambrix" },\n'
                '  properties = { titlebars_enabled = false, focusable = false } })')


def _awesome_config(home, extra):
    # Its stock configuration (/etc/xdg/awesome/rc.lua), as a new user has it, and `extra`.
    with open("/etc/xdg/awesome/rc.lua") as f:
        stock = f.read()
    _config(home, ".config/awesome/rc.lua", stock + "\n" + extra)
    return ["awesome"]


def _awesome(home):
    return _awesome_config(home, AWESOME_RULE + "\n")


def _awesome_default(home):
    return _awesome_config(home, "")


def _i3(home):
    # The stock configuration less what starts other programs: its first-run wizard (which
    # would ask for a modifier key in a window of its own), the autostart and the tray
    # helpers. Its bar stays.
    with open("/etc/i3/config") as f:
        lines = [line for line in f if not line.lstrip().startswith("exec")]
    _config(home, ".config/i3/config", "".join(lines))
    return ["i3"]


def _xmonad(home):
    # Without ~/.xmonad/xmonad.hs it runs its built-in default configuration.
    return ["xmonad"]


# A root property that a manager's start-up script sets when it has run to its end.
READY_PROPERTY = "AMBRIX_TEST_WM_READY"

# herbstluftwm gives its focus to every new window (its stock rule "focus=on"); the README
# gives its users this line for their autostart, which leaves the window to itself (and the
# error box, which its own rules would put at the top left, in the middle of the screen).
HERBSTLUFTWM_RULE = "herbstclient rule class=Ambrix manage=off"


def _herbstluftwm_config(home, extra):
    # Its stock autostart (/etc/xdg/herbstluftwm/autostart) and `extra`. The autostart runs
    # beside the manager, which manages windows meanwhile: its last line says it is done
    # (READY_PROPERTY), and the manager is ready only then.
    with open("/etc/xdg/herbstluftwm/autostart") as f:
        stock = f.read()
    done = f"xprop -root -f {READY_PROPERTY} 32c -set {READY_PROPERTY} 1\n"
    _config(home, ".config/herbstluftwm/autostart", stock + "\n" + extra + done)
    os.chmod(os.path.join(home, ".config/herbstluftwm/autostart"), 0o755)
    return ["herbstluftwm"]


def _herbstluftwm(home):
    return _herbstluftwm_config(home, HERBSTLUFTWM_RULE + "\n")


def _herbstluftwm_default(home):
    return _herbstluftwm_config(home, "")


def _jwm(home):
    return ["jwm"]


def _matchbox(home):
    return ["matchbox-window-manager", "-use_titlebar", "yes"]


def _wmaker(home):
    # It makes ~/GNUstep from its defaults at the first start and asks nothing.
    return ["wmaker", "--no-dock", "--no-clip", "--dont-restore"]


# name: (how to start it, the program it runs, whether it frames a window in a window of its
# own)
MANAGERS = {
    "openbox": (_openbox, "openbox", True),
    "fluxbox": (_fluxbox, "fluxbox", True),
    "icewm": (_icewm, "icewm", True),
    "xfwm4": (_xfwm4, "xfwm4", True),
    "fvwm3": (_fvwm3, "fvwm3", True),
    "fvwm3-default": (_fvwm3_default, "fvwm3", True),
    "mutter": (_mutter, "mutter", True),
    "kwin_x11": (_kwin, "kwin_x11", True),
    "metacity": (_metacity, "metacity", True),
    "marco": (_marco, "marco", True),
    "twm": (_twm, "twm", True),
    "awesome": (_awesome, "awesome", True),
    "awesome-default": (_awesome_default, "awesome", True),
    "i3": (_i3, "i3", True),
    "xmonad": (_xmonad, "xmonad", False),
    "herbstluftwm": (_herbstluftwm, "herbstluftwm", True),
    "herbstluftwm-default": (_herbstluftwm_default, "herbstluftwm", True),
    "jwm": (_jwm, "jwm", True),
    "matchbox": (_matchbox, "matchbox-window-manager", True),
    "wmaker": (_wmaker, "wmaker", True),
}

# The managers that need a session bus of their own (settings daemons they start on demand).
NEEDS_BUS = ("xfwm4", "mutter", "kwin_x11", "metacity", "marco")


def installed(checks, wanted=()):
    """The managers of MANAGERS to test under (those in `wanted`, if any are named), in its
    order. Every one is installed by scripts/install-deps.sh: one that is missing fails a
    check, unless skips are allowed by hand (AMBRIX_ALLOW_SKIPS=1), when it is left out and
    said so."""
    names = [name for name in MANAGERS if not wanted or name in wanted]
    checks.check(names, "the window managers asked for are known", f"{list(wanted)}")
    found = []
    for name in names:
        program = MANAGERS[name][1]
        if shutil.which(program):
            found.append(name)
        elif os.environ.get("AMBRIX_ALLOW_SKIPS") == "1":
            print(f"SKIP  {name}: {program} is not installed (allowed by AMBRIX_ALLOW_SKIPS=1)",
                  flush=True)
        else:
            checks.check(False, f"{program} is installed, for the tests under {name}",
                         "not found on PATH (scripts/install-deps.sh test installs it)")
    return found


def _session_bus(env):
    """A private session bus (dbus-daemon, our child) and its address."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    ready, _, _ = select.select([bus.stdout], [], [], START_TIMEOUT)
    address = bus.stdout.readline().decode().strip() if ready else ""
    if not address:
        end_process(bus)
        raise ServerError("dbus-daemon did not start")
    return bus, address


class WindowManager:
    def __init__(self, name, desktop, watcher):
        self.name = name
        env = desktop.env(FVWM_USERDIR=os.path.join(desktop.home, ".fvwm"))
        argv = MANAGERS[name][0](desktop.home)
        reparents = MANAGERS[name][2]
        self.log_path = os.path.join(desktop.workdir, name + ".log")
        self.bus = None
        if name in NEEDS_BUS:
            self.bus, env["DBUS_SESSION_BUS_ADDRESS"] = _session_bus(env)
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(argv, env=env, cwd=desktop.home,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         start_new_session=True)
        d = watcher.d
        probe = watcher.root.create_window(200, 200, 10, 10, 0, X.CopyFromParent,
                                           event_mask=X.StructureNotifyMask)
        # At a place of its own (USPosition): twm would otherwise wait for a click that
        # places it.
        probe.set_wm_normal_hints(flags=Xutil.USPosition, x=200, y=200)
        probe.map()
        d.sync()
        deadline = time.monotonic() + START_TIMEOUT
        framed = False
        while not framed:
            while d.pending_events() and not framed:
                ev = d.next_event()
                if ev.type == X.ReparentNotify and ev.window.id == probe.id:
                    framed = True
                elif (not reparents and ev.type == X.ConfigureNotify
                      and ev.window.id == probe.id and (ev.width, ev.height) != (10, 10)):
                    framed = True  # laid out by a manager that keeps no frames (xmonad)
            left = deadline - time.monotonic()
            if framed:
                break
            if left <= 0 or self.proc.poll() is not None:
                status = self.proc.poll()
                probe.destroy()
                self.stop()
                why = (f"it ended with status {status}" if status is not None
                       else f"it framed no window in {START_TIMEOUT:.0f} s")
                raise ServerError(f"{name} did not start: {why} (see {self.log_path})")
            select.select([d.fileno()], [], [], left)
        probe.destroy()
        d.sync()
        if name.startswith("herbstluftwm"):
            self._wait_for_ready_property(watcher, deadline)
        watcher.pump(0.2)  # the probe's frame and the manager's own windows are not ours
        watcher.mapped.clear()
        watcher.unmapped.clear()

    def _wait_for_ready_property(self, watcher, deadline):
        d = watcher.d
        root = watcher.root
        root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        d.sync()
        atom = watcher.atom(READY_PROPERTY)
        while root.get_full_property(atom, X.AnyPropertyType) is None:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                self.stop()
                raise ServerError(f"{self.name}'s autostart did not finish (see {self.log_path})")
            select.select([d.fileno()], [], [], left)
            watcher.pump(0)
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.bus is not None:
            end_process(self.bus)
            self.bus = None
        # Its session (helpers such as fvwm's modules) goes with it.
        end_process(self.proc)
        try:
            os.killpg(self.proc.pid, 9)
        except (ProcessLookupError, PermissionError):
            pass


def frame_of(watcher, client):
    """The top-level window that holds `client` (the manager's frame, or the client itself)."""
    wid = client
    while True:
        tree = watcher._window(wid).query_tree()
        if tree.parent.id == watcher.root.id:
            return wid
        wid = tree.parent.id


def wait_for_client(watcher, timeout):
    """The program's own window (titled TITLE) once it is mapped, wherever it was reparented."""
    return wait_for_titled(watcher, TITLE, timeout)


def wait_for_titled(watcher, title, timeout):
    """The window titled `title` once it is mapped, wherever a manager put it; None if none is
    within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        found = []

        def walk(wid):
            try:
                if watcher.title(wid) == title:
                    attrs = watcher._window(wid).get_attributes()
                    if attrs.map_state == X.IsViewable:
                        found.append(wid)
                        return
                for child in watcher._window(wid).query_tree().children:
                    walk(child.id)
            except error.BadWindow:
                pass

        walk(watcher.root.id)
        if found:
            return found[0]
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        watcher.pump(min(left, 0.1), until_map=True)
