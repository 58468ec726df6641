"""The error box, as a window manager sees it ("Soundtrack.MP3" missing brings one up).

With no window manager it stands in the middle of the screen, at its own fixed size. Under
each manager it is a dialog transient for the program's window, it stands in the middle of
the screen (where the manager leaves a dialog where it asks to be, as all here do but under
herbstluftwm's default rules; a frame may shift it by its title bar), it shows its text, icon and button, the manager offers no maximise or resize
on it (where it says what it offers), and a double click on its title bar leaves it at its
size (some managers shade it then, as they shade any dialog: that is measured, not checked).
A screenshot of it is saved as SHOTS/box-<manager>.png.

Usage: /usr/bin/python3 error_box_test.py PATH-TO-AmbrixPrj SHOTS MANAGER|none
"""

import os
import sys

from ambrixtest import checks as checks_mod
from ambrixtest.program import BOX_TITLE, Program, Tracks
from ambrixtest.servers import Desktop
from ambrixtest.window_managers import (WindowManager, installed, frame_of, wait_for_client,
                                        wait_for_titled)
from ambrixtest.xwindows import X, Xatom, XWatcher, error, xtest

WAIT = 10.0   # seconds for the window and the box to come
SETTLE = 1.0  # seconds a manager gets to act on a request
CENTRE_SLACK = 24  # pixels the box's middle may be off the screen's: a frame's title bar
DRAWN = 8     # colours at least that a drawn box shows (text, icon, button)
# Managers that place a dialog by a policy of their own (herbstluftwm's "floatplacement=smart"
# rule): where the box stands is measured, not checked.
PLACED_BY_MANAGER = ("herbstluftwm-default",)


def find_box(watcher, timeout):
    """The box's own window (titled BOX_TITLE), wherever a manager put it."""
    return wait_for_titled(watcher, BOX_TITLE, timeout)


def client_size(watcher, wid):
    g = watcher._window(wid).get_geometry()
    return g.width, g.height


def fixed_size(watcher, wid):
    """(min, max) sizes of WM_NORMAL_HINTS, None where they are not given."""
    hints = watcher._window(wid).get_wm_normal_hints()
    if hints is None:
        return None, None
    low = (hints.min_width, hints.min_height) if hints.flags & 16 else None   # PMinSize
    high = (hints.max_width, hints.max_height) if hints.flags & 32 else None  # PMaxSize
    return low, high


def window_types(watcher, wid):
    prop = watcher._property(wid, "_NET_WM_WINDOW_TYPE", Xatom.ATOM)
    return [watcher.d.get_atom_name(a) for a in (prop.value if prop is not None else [])]


def double_click_title(watcher, box):
    """Double-clicks the middle of the title bar: the part of the frame above the box."""
    frame_top = watcher.outer_rect(frame_of(watcher, box))[1]
    left, top, width, _ = watcher.outer_rect(box)
    x, y = left + width // 2, (frame_top + top) // 2
    for _ in range(2):
        xtest.fake_input(watcher.d, X.MotionNotify, x=x, y=y)
        xtest.fake_input(watcher.d, X.ButtonPress, 1)
        xtest.fake_input(watcher.d, X.ButtonRelease, 1)
    watcher.d.sync()
    return x, y


def box_unmapped_or_shaded(watcher, box):
    try:
        if watcher._window(box).get_attributes().map_state != X.IsViewable:
            return "unmapped"
    except error.BadWindow:
        return "gone"
    prop = watcher._property(box, "_NET_WM_STATE", Xatom.ATOM)
    names = [watcher.d.get_atom_name(a) for a in (prop.value if prop is not None else [])]
    return "shaded" if "_NET_WM_STATE_SHADED" in names else ""


def allowed_actions(watcher, wid):
    """What the manager offers on the window, None where it does not say."""
    prop = watcher._property(wid, "_NET_WM_ALLOWED_ACTIONS", Xatom.ATOM)
    if prop is None:
        return None
    return [watcher.d.get_atom_name(a)[len("_NET_WM_ACTION_"):] for a in prop.value]


def run_program(desktop, exe, folder, name):
    watcher = XWatcher(desktop.display)
    manager = WindowManager(name, desktop, watcher) if name else None
    program = Program(exe, folder, desktop.env(), name or "bare")
    return watcher, manager, program


def without_manager(checks, desktop, exe, folder):
    watcher, _, program = run_program(desktop, exe, folder, None)
    try:
        box = find_box(watcher, WAIT)
        if not checks.check(box is not None, "no manager: the box comes",
                            f"stderr: {program.stderr()!r}"):
            return
        left, top, width, height = watcher.outer_rect(box)
        screen = watcher.d.screen()
        checks.measured("no manager: box", f"{width} x {height} at ({left}, {top})")
        checks.check(abs(2 * left + width - screen.width_in_pixels) <= 1
                     and abs(2 * top + height - screen.height_in_pixels) <= 1,
                     "no manager: the box stands in the middle of the screen",
                     f"at {(left, top, width, height)} on {screen.width_in_pixels} x "
                     f"{screen.height_in_pixels}")
        low, high = fixed_size(watcher, box)
        checks.check(low == high == (width, height),
                     "no manager: its size hints fix it at its size",
                     f"min {low}, max {high}, size {(width, height)}")
    finally:
        program.stop()
        watcher.close()


def under_manager(checks, desktop, exe, folder, name, shots):
    watcher, manager, program = run_program(desktop, exe, folder, name)
    try:
        window = wait_for_client(watcher, WAIT)
        box = find_box(watcher, WAIT)
        if not checks.check(window is not None and box is not None,
                            f"{name}: the window and the box come",
                            f"stderr: {program.stderr()!r}"):
            return
        watcher.pump(SETTLE)
        checks.check(watcher.transient_for(box) == window,
                     f"{name}: the box is transient for the program's window",
                     f"transient for {watcher.transient_for(box)}, window {window}")
        checks.check("_NET_WM_WINDOW_TYPE_DIALOG" in window_types(watcher, box),
                     f"{name}: the box is a dialog", f"types {window_types(watcher, box)}")
        actions = allowed_actions(watcher, box)
        if actions is not None:
            offered = [a for a in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE") if a in actions]
            checks.check(not offered, f"{name}: no maximise or resize offered",
                         f"offered: {actions}")
        size = client_size(watcher, box)
        frame = watcher.outer_rect(frame_of(watcher, box))
        left, top, width, height = watcher.outer_rect(box)
        screen = watcher.d.screen()
        off = (left + width // 2 - screen.width_in_pixels // 2,
               top + height // 2 - screen.height_in_pixels // 2)
        where = f"at {(left, top, width, height)}, {off} px off the middle"
        if name in PLACED_BY_MANAGER:
            checks.measured(f"{name}: the box", where)
        else:
            checks.check(max(abs(off[0]), abs(off[1])) <= CENTRE_SLACK,
                         f"{name}: the box stands in the middle of the screen", where)
        colours = watcher.wait_drawn(box, DRAWN, WAIT)
        checks.check(colours >= DRAWN, f"{name}: the box is drawn (text, icon, button)",
                     f"{colours} colours after {WAIT:.0f} s")
        os.makedirs(shots, exist_ok=True)
        watcher.screenshot(frame_of(watcher, box), os.path.join(shots, f"box-{name}.png"))
        where = double_click_title(watcher, box)
        watcher.pump(SETTLE)
        after = client_size(watcher, box)
        shaded = box_unmapped_or_shaded(watcher, box)
        checks.measured(f"{name}: box", f"{size[0]} x {size[1]}, frame {frame}; after a double "
                        f"click on its title: {shaded or 'as it was'}")
        checks.check(after == size and shaded != "gone" and program.running(),
                     f"{name}: a double click on its title at {where} leaves it at its size",
                     f"{size} became {after}, {shaded or 'not shaded'}")
        checks.check(program.running(), f"{name}: the program runs on")
    finally:
        program.stop()
        manager.stop()
        watcher.close()


def main():
    shots, wanted = sys.argv[2], sys.argv[3]
    del sys.argv[2:]

    def body(checks, exe):
        # Each manager on an X server of its own: one that has just ended may still hold the
        # root window for a moment, and the next would not start.
        with Desktop(checks) as desktop:
            tracks = Tracks(desktop.workdir, first_seconds=10, second_seconds=10)
            folder = tracks.folder(os.path.join(desktop.workdir, "missing"), first=False)
            if wanted == "none":
                without_manager(checks, desktop, exe, folder)
            for name in installed(checks, [wanted]) if wanted != "none" else []:
                under_manager(checks, desktop, exe, folder, name, shots)

    checks_mod.run(body)


if __name__ == "__main__":
    main()
