"""The program's window under each installed window manager: a click at every pixel of the
corner that shows on the screen does nothing lasting, and closing it from a window list ends
the program.

For every manager: the window's frame is found, the pointer clicks each pixel of the frame's
visible part in turn (as fast as the manager takes them, so that neighbours also make double
clicks), and after each click the window must still be mapped, in the normal state, neither
iconified, shaded, sticky, above nor maximised, its frame where it was, and the program running.
Then a window-list close (_NET_CLOSE_WINDOW to the root, as a taskbar sends it) must end the
program. The matrix printed at the end says what a click did under each manager. Before the clicks, the
window must carry the names a dock matches it by: WM_CLASS "AmbrixPrj" / "Ambrix" (the class
is the desktop entry's StartupWMClass) and _NET_WM_PID the program's process id.

fvwm3 honours the hints only with the style line the README gives; under its default
configuration (the "fvwm3-default" row) the clicks are measured and printed, not checked.

Usage: /usr/bin/python3 corner_click_test.py PATH-TO-AmbrixPrj [MANAGER...]
"""

import os
import sys

from ambrixtest import checks as checks_mod
from ambrixtest.program import Program, Tracks
from ambrixtest.servers import Desktop
from ambrixtest.window_managers import WindowManager, frame_of, installed, wait_for_client
from ambrixtest.xwindows import X, Xatom, XWatcher, error, xevent, xtest

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 10.0           # seconds for the window to come, or for the program to end
ROW_SETTLE = 0.1      # seconds a manager gets to act after each row of clicks
BAD_STATES = ("_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_STICKY",
              "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_FULLSCREEN",
              "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
MEASURED_ONLY = ("fvwm3-default",)
NORMAL_STATE = 1      # WM_STATE's NormalState (IconicState is 3)


DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "packaging", "ambrix.desktop")


def startup_wm_class():
    with open(DESKTOP_ENTRY) as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def check_identity(checks, watcher, client, program, name):
    prop = watcher._property(client, "WM_CLASS", Xatom.STRING)
    parts = bytes(prop.value).split(b"\0")[:2] if prop is not None else []
    names = [p.decode("latin-1") for p in parts]
    checks.check(names == ["AmbrixPrj", "Ambrix"] and names[1] == startup_wm_class(),
                 f"{name}: WM_CLASS is AmbrixPrj / Ambrix, the desktop entry's StartupWMClass",
                 f"WM_CLASS {names}, StartupWMClass {startup_wm_class()!r}")
    pid = watcher._property(client, "_NET_WM_PID", Xatom.CARDINAL)
    pid = pid.value[0] if pid is not None and len(pid.value) else None
    checks.check(pid == program.pid, f"{name}: _NET_WM_PID is the program's",
                 f"{pid}, the program is {program.pid}")


def window_state(watcher, client):
    """What a person would call the window's state, as a short text; "" when all is as it
    should be."""
    try:
        attrs = watcher._window(client).get_attributes()
    except error.BadWindow:
        return "window destroyed"
    if attrs.map_state != X.IsViewable:
        return "window unmapped (iconified or hidden)"
    wm_state = watcher._property(client, "WM_STATE")
    if wm_state is not None and len(wm_state.value) and wm_state.value[0] != NORMAL_STATE:
        return f"WM_STATE {wm_state.value[0]} (not normal)"
    net = watcher._property(client, "_NET_WM_STATE", Xatom.ATOM)
    names = [watcher.d.get_atom_name(a) for a in (net.value if net is not None else [])]
    bad = [n[len("_NET_WM_STATE_"):].lower() for n in names if n in BAD_STATES]
    return ", ".join(bad)


def click(watcher, x, y):
    xtest.fake_input(watcher.d, X.MotionNotify, x=x, y=y)
    xtest.fake_input(watcher.d, X.ButtonPress, 1)
    xtest.fake_input(watcher.d, X.ButtonRelease, 1)
    watcher.d.sync()


def net_close(watcher, client):
    """Asks the manager to close the window as a taskbar or pager does."""
    msg = xevent.ClientMessage(
        window=watcher._window(client), client_type=watcher.atom("_NET_CLOSE_WINDOW"),
        data=(32, [X.CurrentTime, 2, 0, 0, 0]))
    watcher.root.send_event(msg, event_mask=X.SubstructureRedirectMask
                            | X.SubstructureNotifyMask)
    watcher.d.flush()


def visible_part(watcher, frame):
    left, top, width, height = watcher.outer_rect(frame)
    screen = watcher.d.screen()
    x0, y0 = max(0, left), max(0, top)
    x1 = min(screen.width_in_pixels, left + width)
    y1 = min(screen.height_in_pixels, top + height)
    return x0, y0, max(0, x1 - x0), max(0, y1 - y0)


def one_manager(checks, desktop, exe, folder, name, matrix):
    watcher = XWatcher(desktop.display)
    manager = WindowManager(name, desktop, watcher)
    program = Program(exe, folder, desktop.env(), name)
    try:
        client = wait_for_client(watcher, WAIT)
        if not checks.check(client is not None, f"{name}: the window is mapped",
                            f"stderr: {program.stderr()!r}"):
            matrix[name] = ("no window", "")
            return
        watcher.pump(0.5)  # the manager has framed and placed it
        check_identity(checks, watcher, client, program, name)
        frame = frame_of(watcher, client)
        rect = watcher.outer_rect(frame)
        x0, y0, w, h = visible_part(watcher, frame)
        checks.measured(f"{name}: frame {rect}, visible part", f"{w} x {h} at ({x0}, {y0})")
        checks.check(w > 0 and h > 0, f"{name}: part of the frame shows on the screen",
                     f"frame at {rect}")
        outcome = ""
        clicks = 0

        def lasting_change():
            if not program.running():
                return "the program ended"
            state = window_state(watcher, client)
            if not state:
                try:
                    moved = watcher.outer_rect(frame_of(watcher, client))
                except error.BadWindow:  # the program is closing it just now
                    return "window destroyed"
                if moved != rect:
                    state = f"frame moved or resized to {moved}"
            return state

        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                click(watcher, x, y)
                clicks += 1
                watcher.pump(0)
                state = lasting_change()
                if state:
                    outcome = f"{state} (by the click at {x}, {y} or just before)"
                    break
            if not outcome:
                watcher.pump(ROW_SETTLE)
                state = lasting_change()
                if state:
                    outcome = f"{state} (by a click on row {y})"
            if outcome:
                break
        # Something a manager does a moment later shows here.
        if not outcome:
            watcher.pump(0.5)
            outcome = ("the program ended" if not program.running()
                       else window_state(watcher, client))
        if name in MEASURED_ONLY:
            checks.measured(f"{name}: {clicks} clicks on the visible corner", outcome or "nothing")
        else:
            checks.check(not outcome, f"{name}: {clicks} clicks on the visible corner do "
                         "nothing lasting", outcome)
        closed = ""
        if program.running() and watcher.exists(client):
            net_close(watcher, client)
            status = program.wait(WAIT)
            closed = ("ends the program" if status == 0
                      else "does not end it" if status is None else f"status {status}")
            checks.check(status == 0, f"{name}: a window-list close ends the program",
                         closed)
        matrix[name] = (outcome or "nothing", closed or "not tried")
    finally:
        program.stop()
        manager.stop()
        watcher.close()


def main():
    wanted = sys.argv[2:]
    del sys.argv[2:]

    def body(checks, exe):
        names = installed(checks, wanted)
        matrix = {}
        with Desktop(checks) as desktop:
            tracks = Tracks(desktop.workdir, first_seconds=60, second_seconds=60)
            folder = tracks.folder(os.path.join(desktop.workdir, "music"))
            for name in names:
                one_manager(checks, desktop, exe, folder, name, matrix)
        print("window manager | a click on the corner | window-list close")
        for name, (outcome, closed) in matrix.items():
            print(f"{name} | {outcome} | {closed}")

    checks_mod.run(body)


if __name__ == "__main__":
    main()
