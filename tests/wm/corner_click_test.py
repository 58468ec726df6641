"""The program's window under each window manager: only its corner shows, it takes no focus
at start, a click at every pixel of what shows does nothing lasting, and closing it from a
window list ends the program.

For every manager: the user's own window has the focus before the program starts, and keeps
both the keyboard focus and the manager's (_NET_ACTIVE_WINDOW) after the program's window is
mapped. What shows of the window on the screen is the part the README's table gives for that
manager (the top-left corner patch wherever the manager allows it), and a screenshot of the
screen's corner is saved for each as SHOTS/<manager>.png. Then the window's frame is found,
the pointer clicks each pixel of the frame's
visible part in turn (as fast as the manager takes them, so that neighbours also make double
clicks), and after each click the window must still be mapped, in the normal state, neither
iconified, shaded, sticky, above nor maximised, its frame where it was, and the program running.
Then a window-list close (_NET_CLOSE_WINDOW to the root, as a taskbar sends it) must end the
program. The matrix printed at the end says what a click did under each manager. Before the clicks, the
window must carry the names a dock matches it by: WM_CLASS "AmbrixPrj" / "Ambrix" (the class
is the desktop entry's StartupWMClass) and _NET_WM_PID the program's process id.

with every button in turn; after the clicks the keyboard focus and the manager's are still
the user's window's.

fvwm3, awesome and herbstluftwm honour the program's wishes only with the lines the README
gives; under their default configurations (the "-default" rows) what happens is measured and
printed, not checked. So is the focus under xmonad, whose default configuration focuses every
new window and reads no hint that could say otherwise (the README gives its users a line).

Usage: /usr/bin/python3 corner_click_test.py PATH-TO-AmbrixPrj SHOTS [MANAGER...]
"""

import os
import sys
import time

from ambrixtest import checks as checks_mod
from ambrixtest.program import Program, Tracks
from ambrixtest.servers import Desktop
from ambrixtest.window_managers import WindowManager, frame_of, installed, wait_for_client
from ambrixtest.xwindows import X, Xatom, Xutil, XWatcher, error, xevent, xtest

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 10.0           # seconds for the window to come, or for the program to end
ROW_SETTLE = 0.1      # seconds a manager gets to act after each row of clicks
BAD_STATES = ("_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_STICKY",
              "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_FULLSCREEN",
              "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
MEASURED_ONLY = ("fvwm3-default", "awesome-default", "herbstluftwm-default")
FOCUS_MEASURED_ONLY = MEASURED_ONLY + ("xmonad",)
# Managers without a window list or _NET_CLOSE_WINDOW: the close is measured only.
CLOSE_MEASURED_ONLY = ("xmonad", "twm")
# Managers whose focus follows the pointer: the user's pointer goes back to the user's window.
POINTER_FOCUS = ("twm",)
NORMAL_STATE = 1      # WM_STATE's NormalState (IconicState is 3)
BUTTONS = (1, 2, 3)

# What shows of the 112 x 27 window at (-80, -4) under each manager: (width, height, left,
# top) of its frame's part on the screen. The corner patch is 32 x 23 at (0, 0); the others
# are the least each manager allows (see the README's table).
CORNER = (32, 23, 0, 0)
SHOWN = {
    "openbox": CORNER, "fluxbox": CORNER, "icewm": CORNER, "fvwm3": CORNER,
    "kwin_x11": CORNER, "jwm": CORNER, "matchbox": CORNER, "wmaker": CORNER, "i3": CORNER,
    "awesome": CORNER, "herbstluftwm": CORNER,
    "xfwm4": (32, 27, 0, 2),       # it keeps a frame's top 2 px below the screen's
    "twm": (34, 25, 0, 0),         # its 2 px border, which the hints cannot take off
    "xmonad": (34, 25, 0, 0),      # its 1 px focus border
    # They keep a window that fits on the screen fully on it, whatever it asks later.
    "mutter": (112, 27, 0, 0), "metacity": (112, 27, 0, 0), "marco": (112, 27, 0, 0),
}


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
    # What tells any manager, whatever else it reads, not to focus the window: no input
    # wanted, and no user action behind the map.
    user_time = watcher._property(client, "_NET_WM_USER_TIME", Xatom.CARDINAL)
    user_time = list(user_time.value) if user_time is not None else None
    checks.check(watcher.input_hint(client) is False and user_time == [0],
                 f"{name}: the window asks for no focus (WM_HINTS input False, "
                 "_NET_WM_USER_TIME 0)",
                 f"input hint {watcher.input_hint(client)}, _NET_WM_USER_TIME {user_time}")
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


def click(watcher, x, y, button):
    xtest.fake_input(watcher.d, X.MotionNotify, x=x, y=y)
    xtest.fake_input(watcher.d, X.ButtonPress, button)
    xtest.fake_input(watcher.d, X.ButtonRelease, button)
    watcher.d.sync()


def focus_now(watcher):
    """(the keyboard focus, the manager's active window); either None when it is nobody."""
    focus = watcher.d.get_input_focus().focus
    focus = getattr(focus, "id", focus)
    active = watcher._property(watcher.root.id, "_NET_ACTIVE_WINDOW", Xatom.WINDOW)
    active = active.value[0] if active is not None and len(active.value) else None
    return (focus if focus not in (X.NONE, X.PointerRoot) else None), (active or None)


def new_user_window(watcher):
    user = watcher.root.create_window(300, 300, 200, 150, 0, X.CopyFromParent,
                                      event_mask=X.FocusChangeMask)
    user.set_wm_name("the user's window")
    user.set_wm_hints(flags=Xutil.InputHint, input=1)
    user.set_wm_normal_hints(flags=Xutil.USPosition, x=300, y=300)
    user.map()
    watcher.d.sync()
    return user


def user_window(watcher):
    """A window of the user's, which the manager maps and focuses (it asks for the focus), and
    the focus once it has it."""
    user = new_user_window(watcher)
    supported = watcher._property(watcher.root.id, "_NET_SUPPORTED", Xatom.ATOM)
    names_active = supported is not None and watcher.atom("_NET_ACTIVE_WINDOW") in supported.value
    # The manager's own pace, not the program's: on a busy machine fluxbox, just after it
    # started, has left a window unmapped for over ten seconds.
    deadline = time.monotonic() + 3 * WAIT
    made = time.monotonic()
    while time.monotonic() < deadline:
        focus, active = focus_now(watcher)
        if focus == user.id and (active == user.id or not names_active):
            break
        # fluxbox, in its first seconds, now and then never maps a window asked for then,
        # however often it is asked: the user opens another one.
        if (user.get_attributes().map_state == X.IsUnmapped
                and time.monotonic() - made > 3.0):
            user.destroy()
            user = new_user_window(watcher)
            made = time.monotonic()
        # Managers that leave the focus to the client (twm, xmonad's pointer focus) or give
        # it late: the user clicks into the window, or picks it in a taskbar, and the
        # window takes the focus that its hints say it takes (as a manager that passes the
        # click on expects of it).
        click(watcher, 400, 375, 1)
        if user.get_attributes().map_state == X.IsViewable:
            user.set_input_focus(X.RevertToParent, X.CurrentTime)
        if names_active:
            msg = xevent.ClientMessage(window=user, client_type=watcher.atom("_NET_ACTIVE_WINDOW"),
                                       data=(32, [2, X.CurrentTime, 0, 0, 0]))
            watcher.root.send_event(msg, event_mask=X.SubstructureRedirectMask
                                    | X.SubstructureNotifyMask)
        watcher.pump(0.2)
    return user, focus_now(watcher)


def describe_focus(watcher, focus, user, client):
    names = {user: "the user's window", client: "the program's window", None: "nobody"}
    return tuple(names.get(f, f"window {f:#x} {watcher.title(f)!r}" if isinstance(f, int)
                           else str(f))
                 for f in focus)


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


def one_manager(checks, desktop, exe, folder, name, shots, matrix):
    watcher = XWatcher(desktop.display)
    manager = WindowManager(name, desktop, watcher)
    user, before = user_window(watcher)
    checks.check(before[0] == user.id, f"{name}: the user's window has the focus before the "
                 "program starts", f"the focus is {before}")
    program = Program(exe, folder, desktop.env(), name)
    try:
        client = wait_for_client(watcher, WAIT)
        if not checks.check(client is not None, f"{name}: the window is mapped",
                            f"stderr: {program.stderr()!r}"):
            matrix[name] = ("no window", "", "", "")
            return
        watcher.pump(0.5)  # the manager has framed and placed it
        check_identity(checks, watcher, client, program, name)
        frame = frame_of(watcher, client)
        rect = watcher.outer_rect(frame)
        x0, y0, w, h = visible_part(watcher, frame)
        checks.measured(f"{name}: frame {rect}, visible part", f"{w} x {h} at ({x0}, {y0})")
        shown = SHOWN.get(name.replace("-default", ""))
        if name in MEASURED_ONLY:
            checks.check(w > 0 and h > 0, f"{name}: part of the frame shows on the screen",
                         f"frame at {rect}")
        else:
            checks.check((w, h, x0, y0) == shown, f"{name}: what shows is {shown[0]} x "
                         f"{shown[1]} at ({shown[2]}, {shown[3]})",
                         f"{w} x {h} at ({x0}, {y0}); frame {rect}")
        os.makedirs(shots, exist_ok=True)
        watcher.screenshot(watcher.root.id, os.path.join(shots, f"{name}.png"), (0, 0, 160, 60))
        after_start = focus_now(watcher)
        told = (f"before {describe_focus(watcher, before, user.id, client)}, after "
                f"{describe_focus(watcher, after_start, user.id, client)}")
        if name in FOCUS_MEASURED_ONLY:
            checks.measured(f"{name}: the focus (keyboard, manager's) at start", told)
        else:
            checks.check(after_start == before,
                         f"{name}: the user's window keeps the focus when the program starts",
                         told)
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
                for button in BUTTONS:
                    click(watcher, x, y, button)
                    clicks += 1
                    watcher.pump(0)
                    state = lasting_change()
                    if state:
                        outcome = (f"{state} (by button {button} at {x}, {y} or just "
                                   "before)")
                        break
                if outcome:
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
        if name in POINTER_FOCUS:
            watcher.root.warp_pointer(400, 375)
        watcher.pump(0.5)  # the program hands a focus that a click brought back
        after_clicks = focus_now(watcher)
        told = (f"before {describe_focus(watcher, before, user.id, client)}, after "
                f"{describe_focus(watcher, after_clicks, user.id, client)}")
        if name in FOCUS_MEASURED_ONLY:
            checks.measured(f"{name}: the focus after the clicks", told)
        else:
            checks.check(after_clicks == before, f"{name}: the user's window has the focus "
                         "after the clicks", told)
        closed = ""
        if program.running() and watcher.exists(client):
            net_close(watcher, client)
            status = program.wait(WAIT)
            closed = ("ends the program" if status == 0
                      else "does not end it" if status is None else f"status {status}")
            if name in CLOSE_MEASURED_ONLY + MEASURED_ONLY:
                checks.measured(f"{name}: a window-list close", closed)
            else:
                checks.check(status == 0, f"{name}: a window-list close ends the program",
                             closed)
        matrix[name] = (f"{w} x {h} at ({x0}, {y0})", outcome or "nothing",
                        describe_focus(watcher, after_start, user.id, client)[1],
                        closed or "not tried")
    finally:
        program.stop()
        manager.stop()
        watcher.close()


def main():
    shots = sys.argv[2]
    wanted = sys.argv[3:]
    del sys.argv[2:]

    def body(checks, exe):
        names = installed(checks, wanted)
        matrix = {}
        with Desktop(checks) as desktop:
            tracks = Tracks(desktop.workdir, first_seconds=60, second_seconds=60)
            folder = tracks.folder(os.path.join(desktop.workdir, "music"))
            for name in names:
                one_manager(checks, desktop, exe, folder, name, shots, matrix)
        print("| window manager | what shows | clicks | the manager's focus after start "
              "| window-list close |")
        for name, row in matrix.items():
            print("| " + " | ".join((name,) + row) + " |")

    checks_mod.run(body)


if __name__ == "__main__":
    main()
