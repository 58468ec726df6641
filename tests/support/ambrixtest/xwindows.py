"""The top-level windows of an X display as a window manager sees them, read with python3-xlib.

There is no window manager on the test's display, so a top-level window is a child of the root
window, its geometry is the one its client asked for, and nothing but the client draws it. The
watcher listens for the root's substructure events, so that it learns of each window mapped
without asking again and again.
"""

import select
import struct
import sys
import time
import zlib

try:
    from Xlib import XK, X, Xatom, Xutil, display, error
    from Xlib.protocol import event as xevent
    from Xlib.ext import xtest
except ImportError:
    print(f"{sys.executable} cannot import Xlib: install Debian's python3-xlib and run the "
          "tests with Debian's python3\n0 passed, 1 failed", flush=True)
    sys.exit(1)


class XWatcher:
    def __init__(self, display_name):
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.mapped = []    # (time.monotonic(), window id) for every top-level map
        self.unmapped = []  # the same for every top-level unmap or destruction
        self._atoms = {}

    def close(self):
        self.d.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.d.intern_atom(name)
        return self._atoms[name]

    def _take_events(self):
        while self.d.pending_events():
            ev = self.d.next_event()
            if ev.type == X.MapNotify and ev.event == self.root:
                self.mapped.append((time.monotonic(), ev.window.id))
            elif ev.type in (X.UnmapNotify, X.DestroyNotify) and ev.event == self.root:
                self.unmapped.append((time.monotonic(), ev.window.id))

    def pump(self, timeout, until_map=False):
        """Takes in the events that come within `timeout` seconds (with until_map, only until
        the next top-level map)."""
        deadline = time.monotonic() + timeout
        before = len(self.mapped)
        while True:
            self._take_events()
            left = deadline - time.monotonic()
            if left <= 0 or (until_map and len(self.mapped) > before):
                return
            select.select([self.d.fileno()], [], [], left)

    def wait_for_map(self, title, timeout, after=0):
        """The first window titled `title` mapped at entry `after` of self.mapped or later,
        waiting up to `timeout` seconds for it; None when none came."""
        deadline = time.monotonic() + timeout
        seen = after
        while True:
            self._take_events()
            for _, wid in self.mapped[seen:]:
                if self.title(wid) == title:
                    return wid
            seen = len(self.mapped)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.pump(left, until_map=True)

    def maps_of(self, title, after=0):
        """[(time, window)] of the maps of windows titled `title` from entry `after` on."""
        return [(t, w) for t, w in self.mapped[after:] if self.title(w) == title]

    def viewable(self):
        """The ids of the top-level windows that are mapped now."""
        out = []
        for child in self.root.query_tree().children:
            try:
                if child.get_attributes().map_state == X.IsViewable:
                    out.append(child.id)
            except error.BadWindow:
                pass
        return out

    def _window(self, wid):
        return self.d.create_resource_object("window", wid)

    def _property(self, wid, name, kind=X.AnyPropertyType):
        try:
            prop = self._window(wid).get_full_property(self.atom(name), kind)
        except error.BadWindow:
            return None
        return prop

    def title(self, wid):
        """WM_NAME as text (None when the window has none or is gone)."""
        prop = self._property(wid, "WM_NAME")
        if prop is None:
            return None
        value = prop.value
        return value.decode("latin-1") if isinstance(value, bytes) else str(value)

    def net_title(self, wid):
        prop = self._property(wid, "_NET_WM_NAME")
        return None if prop is None else bytes(prop.value).decode("utf-8", "replace")

    def outer_rect(self, wid):
        """(left, top, width, height) of the window's outer edge in root coordinates."""
        w = self._window(wid)
        g = w.get_geometry()
        pos = self.root.translate_coords(w, 0, 0)
        # translate_coords gives where the root sees the window's inside corner; the border
        # lies outside it.
        return (pos.x - g.border_width, pos.y - g.border_width,
                g.width + 2 * g.border_width, g.height + 2 * g.border_width)

    def input_hint(self, wid):
        """WM_HINTS' input field, or None when the window sets no input hint."""
        try:
            hints = self._window(wid).get_wm_hints()
        except error.BadWindow:
            return None
        if hints is None or not hints.flags & Xutil.InputHint:
            return None
        return bool(hints.input)

    def protocols(self, wid):
        try:
            atoms = self._window(wid).get_wm_protocols() or []
        except error.BadWindow:
            return []
        return [self.d.get_atom_name(a) for a in atoms]

    def transient_for(self, wid):
        prop = self._property(wid, "WM_TRANSIENT_FOR", Xatom.WINDOW)
        return prop.value[0] if prop is not None and len(prop.value) else None

    def send_delete(self, wid):
        """Asks the window to close as a window manager or a taskbar does: a WM_PROTOCOLS
        client message carrying WM_DELETE_WINDOW."""
        msg = xevent.ClientMessage(
            window=self._window(wid), client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self._window(wid).send_event(msg, event_mask=0)
        self.d.flush()

    def wait_for_unmap(self, wid, timeout, after=0):
        """Waits until window `wid` is unmapped or destroyed, at entry `after` of self.unmapped
        or later (a new window may take the id of one gone before); the moment it was, or
        None."""
        deadline = time.monotonic() + timeout
        while True:
            self._take_events()
            for t, w in self.unmapped[after:]:
                if w == wid:
                    return t
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], left)

    def press_key(self, wid, keysym_name):
        """Types a key into window `wid` as a user does: the pointer goes over the window (with
        no window manager, the keyboard follows the pointer) and the key comes from the
        keyboard device (XTEST), not as a sent event."""
        left, top, width, height = self.outer_rect(wid)
        self.root.warp_pointer(max(0, left) + width // 2, max(0, top) + height // 2)
        self.d.sync()
        code = self.d.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def exists(self, wid):
        try:
            self._window(wid).get_attributes()
            return True
        except error.BadWindow:
            return False

    def _image(self, wid, rect=None):
        """(width, height, BGRX bytes) of the part of the window (or of `rect`, (left, top,
        width, height) on the screen) that is on the screen, or None."""
        left, top, width, height = rect or self.outer_rect(wid)
        x0, y0 = max(0, left), max(0, top)
        x1 = min(self.d.screen().width_in_pixels, left + width)
        y1 = min(self.d.screen().height_in_pixels, top + height)
        if x1 <= x0 or y1 <= y0:
            return None
        img = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xffffffff)
        data = img.data if isinstance(img.data, bytes) else img.data.encode("latin-1")
        return x1 - x0, y1 - y0, data

    def colours(self, wid):
        """How many colours the window shows on the screen (0 when none of it is there). A
        window that nobody has drawn shows one (its background) or the root's two (with no
        background of its own); a drawn box, with its text, icon and button, shows many."""
        try:
            image = self._image(wid)
        except error.BadWindow:
            return 0
        if image is None:
            return 0
        data = image[2]
        return len({data[i:i + 3] for i in range(0, len(data), 4)})

    def wait_drawn(self, wid, at_least, timeout):
        """How many colours the window shows once it shows `at_least`, or when `timeout`
        seconds have passed: a client on a busy machine may paint a while after its map."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.colours(wid)
            if seen >= at_least or time.monotonic() >= deadline:
                return seen
            self.pump(min(0.1, max(0.0, deadline - time.monotonic())))

    def screenshot(self, wid, path, rect=None):
        """Saves what the window (or `rect` of the screen) shows as a PNG (for a person to look
        at)."""
        image = self._image(wid, rect)
        if image is None:
            return False
        w, h, data = image
        rows = b"".join(
            b"\0" + bytes(v for px in range(w)
                          for v in data[(y * w + px) * 4:(y * w + px) * 4 + 3][::-1])
            for y in range(h))
        _write_png(path, w, h, rows)
        return True


def _write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
