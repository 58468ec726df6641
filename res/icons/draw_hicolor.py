#!/usr/bin/env python3
"""Draws the program's icon at any size: the design of res/Ambrix.ico (a blue disc in a dark
blue ring, with two white beamed eighth notes, which tools/draw_icon.py sets pixel by pixel
in 16 colours at 32 px), as shapes on its 32-unit grid, so that every size is drawn sharp
rather than scaled up from the original.

Usage: draw_hicolor.py OUT-FOLDER SIZE...   writes OUT-FOLDER/<S>x<S>/apps/ambrix.png for each
       size and OUT-FOLDER/scalable/apps/ambrix.svg, the same shapes as SVG (the hicolor
       layout, to install as it is).

Each pixel is the mean of 4 x 4 samples, so edges are smoothed; only Python's standard
library is used.
"""
import math
import os
import struct
import sys
import zlib

GRID = 32.0
RING = (0x00, 0x00, 0x80)   # the original's palette: dark blue, blue, white
DISC = (0x00, 0x00, 0xFF)
NOTE = (0xFF, 0xFF, 0xFF)
SLANT = math.radians(-20)   # the note heads lean as in the original

# (kind, colour, geometry) on the 32-unit grid, painted in order.
SHAPES = [
    ("circle", RING, (16.0, 16.0, 15.0)),
    ("circle", DISC, (16.0, 16.0, 13.0)),
    ("ellipse", NOTE, (11.4, 22.2, 3.7, 2.6)),
    ("ellipse", NOTE, (21.5, 19.0, 3.7, 2.6)),
    ("rect", NOTE, (14.0, 8.0, 2.0, 14.0)),
    ("rect", NOTE, (24.0, 5.6, 2.0, 13.4)),
    ("polygon", NOTE, ((14.0, 7.2), (26.0, 4.8), (26.0, 7.8), (14.0, 10.2))),
]


def inside(kind, geometry, x, y):
    if kind == "circle":
        cx, cy, r = geometry
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "ellipse":
        cx, cy, rx, ry = geometry
        c, s = math.cos(SLANT), math.sin(SLANT)
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0
    if kind == "rect":
        left, top, w, h = geometry
        return left <= x < left + w and top <= y < top + h
    if kind == "polygon":  # convex, corners clockwise on screen
        pts = geometry
        for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
            if (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) < 0:
                return False
        return True
    raise ValueError(kind)


def render(size, samples=4):
    """RGBA rows of the icon at `size` x `size` pixels."""
    scale = GRID / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for kind, fill, geometry in SHAPES:
                        if inside(kind, geometry, x, y):
                            colour = fill
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = samples * samples
            if a:
                # Colour weighted by coverage, so that a half-covered edge keeps its colour.
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    def hexcolour(c):
        return "#%02x%02x%02x" % c
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID:g}" height="{GRID:g}" '
             f'viewBox="0 0 {GRID:g} {GRID:g}">']
    for kind, fill, geometry in SHAPES:
        colour = hexcolour(fill)
        if kind == "circle":
            cx, cy, r = geometry
            parts.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{colour}"/>')
        elif kind == "ellipse":
            cx, cy, rx, ry = geometry
            parts.append(f'<ellipse cx="{cx:g}" cy="{cy:g}" rx="{rx:g}" ry="{ry:g}" '
                         f'transform="rotate({math.degrees(SLANT):g} {cx:g} {cy:g})" '
                         f'fill="{colour}"/>')
        elif kind == "rect":
            left, top, w, h = geometry
            parts.append(f'<rect x="{left:g}" y="{top:g}" width="{w:g}" height="{h:g}" '
                         f'fill="{colour}"/>')
        else:
            points = " ".join(f"{x:g},{y:g}" for x, y in geometry)
            parts.append(f'<polygon points="{points}" fill="{colour}"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    out = sys.argv[1]
    for size in (int(s) for s in sys.argv[2:]):
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "ambrix.png"), size, render(size))
    folder = os.path.join(out, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ambrix.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
