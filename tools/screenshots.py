#!/usr/bin/env python3
"""Takes the README's screenshots of the real program under a private X server (Xvfb, with a
window manager, so that the windows have their frames) and a private PulseAudio null sink:

  doc/window-corner.png        the top-left corner of the screen with the program running
                               under openbox (both tracks present), enlarged three times so
                               that the sliver shows
  doc/error-box.png            the error box that comes when Soundtrack.MP3 is missing, under
                               openbox
  doc/error-box-xfwm4.png      the same box under xfwm4

Usage: /usr/bin/python3 tools/screenshots.py PATH-TO-AmbrixPrj [OUT-DIR]   (default: doc/)
Needs Debian's xvfb, pulseaudio, sox, lame, python3-xlib, openbox and xfwm4.
"""

import os
import struct
import sys
import time
import zlib

from ambrixtest import checks as checks_mod
from ambrixtest.program import BOX_TITLE, TITLE, Program, Tracks
from ambrixtest.servers import Desktop
from ambrixtest.window_managers import WindowManager
from ambrixtest.xwindows import X, XWatcher

HERE = os.path.dirname(os.path.abspath(__file__))
CORNER = (96, 64)       # the part of the screen shown, from its top-left corner
ZOOM = 3
BACKGROUND = 0x3a6ea5   # the screen behind the window: a plain desktop blue
WAIT = 8.0              # seconds for a window or a box to come


def grab(watcher, x, y, w, h):
    """The screen's pixels in the rectangle, rows of (r, g, b)."""
    img = watcher.root.get_image(x, y, w, h, X.ZPixmap, 0xffffffff)
    data = img.data if isinstance(img.data, bytes) else img.data.encode("latin-1")
    return [[tuple(data[(row * w + col) * 4:(row * w + col) * 4 + 3][::-1]) for col in range(w)]
            for row in range(h)]


def zoom(rows, factor):
    out = []
    for row in rows:
        wide = [px for px in row for _ in range(factor)]
        out.extend([wide] * factor)
    return out


def write_png(path, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def paint_background(watcher):
    watcher.root.change_attributes(background_pixel=BACKGROUND)
    watcher.root.clear_area(0, 0, 0, 0)
    watcher.d.sync()


def titled(watcher, wid, title):
    """The window `wid`, or the one inside it (a frame holds its client), titled `title`."""
    if watcher.title(wid) == title:
        return wid
    try:
        children = watcher._window(wid).query_tree().children
    except Exception:
        return None
    for child in children:
        found = titled(watcher, child.id, title)
        if found is not None:
            return found
    return None


def wait_for_frame(watcher, title, timeout):
    """The top-level window (the frame the manager made) that holds a window titled `title`,
    once it is mapped; None when none came within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    seen = 0
    while True:
        watcher.pump(0)
        for _, wid in watcher.mapped[seen:]:
            if titled(watcher, wid, title) is not None:
                return wid
        seen = len(watcher.mapped)
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        watcher.pump(left, until_map=True)


def run_until(checks, desktop, exe, folder, title, name, manager_name="openbox"):
    """Starts the window manager and then the program in `folder`; the program, the watcher,
    the manager and the frame of the window titled `title` once it is mapped and drawn."""
    watcher = XWatcher(desktop.display)
    paint_background(watcher)
    manager = WindowManager(manager_name, desktop, watcher)
    program = Program(exe, folder, desktop.env(), name)
    frame = wait_for_frame(watcher, title, WAIT)
    if frame is not None:
        watcher.pump(1.0)  # let it draw
    checks.check(frame is not None, f"a window titled {title!r} is mapped",
                 f"stderr: {program.stderr()!r}")
    return program, watcher, manager, frame


def corner(checks, desktop, exe, tracks, out):
    folder = tracks.folder(os.path.join(desktop.workdir, "both"))
    program, watcher, manager, frame = run_until(checks, desktop, exe, folder, TITLE, "corner")
    try:
        if frame is not None:
            path = os.path.join(out, "window-corner.png")
            write_png(path, zoom(grab(watcher, 0, 0, *CORNER), ZOOM))
            checks.check(True, f"saved {path}")
    finally:
        program.stop()
        manager.stop()
        watcher.close()


def error_box(checks, desktop, exe, tracks, out, manager_name, file_name):
    folder = tracks.folder(os.path.join(desktop.workdir, "missing"), first=False)
    program, watcher, manager, frame = run_until(checks, desktop, exe, folder, BOX_TITLE,
                                                 "box-" + manager_name, manager_name)
    try:
        if frame is not None:
            left, top, width, height = watcher.outer_rect(frame)
            path = os.path.join(out, file_name)
            write_png(path, grab(watcher, left, top, width, height))
            checks.check(True, f"saved {path} ({width}x{height})")
    finally:
        program.stop()
        manager.stop()
        watcher.close()


def main():
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(HERE, "..", "doc")
    os.makedirs(out, exist_ok=True)
    del sys.argv[2:]  # checks.run reads the program's path alone

    def body(checks, exe):
        with Desktop(checks) as desktop:
            tracks = Tracks(desktop.workdir, first_seconds=10, second_seconds=10)
            corner(checks, desktop, exe, tracks, out)
            error_box(checks, desktop, exe, tracks, out, "openbox", "error-box.png")
            error_box(checks, desktop, exe, tracks, out, "xfwm4", "error-box-xfwm4.png")

    checks_mod.run(body)


if __name__ == "__main__":
    main()
