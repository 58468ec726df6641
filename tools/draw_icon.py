#!/usr/bin/env python3
"""Draws the application icon, a quaver on a speaker-blue disc, as a 32 x 32, 16-colour .ico.

Usage: draw_icon.py OUT.ico   (res/Ambrix.ico is made with it; the build embeds that file)
"""
import struct
import sys

SIZE = 32
# The 16 colours of the classic 4-bit palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, BLUE, WHITE = 0, 4, 8, 12, 15


def draw():
    """Returns rows top to bottom of palette indices, None where transparent."""
    px = [[None] * SIZE for _ in range(SIZE)]
    cx = cy = 15.5
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 <= 15.5 ** 2:
                px[y][x] = NAVY if d2 > 13.5 ** 2 else BLUE
    # The note: two heads joined by a beam, white on the disc.
    for hx, hy in ((11, 22), (21, 19)):
        for y in range(SIZE):
            for x in range(SIZE):
                if ((x - hx) / 3.6) ** 2 + ((y - hy) / 2.6) ** 2 <= 1.0:
                    px[y][x] = WHITE
    for y in range(7, 22):
        for x in (14, 15):
            px[y][x] = WHITE
    for y in range(5, 19):
        for x in (24, 25):
            px[y][x] = WHITE
    for x in range(14, 26):
        beam_top = 7 - (x - 14) * 2 // 11
        for y in range(beam_top, beam_top + 3):
            px[y][x] = WHITE
    return px


def ico(px):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):  # bitmaps are stored bottom-up
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else BLACK
            lo = row[x + 1] if row[x + 1] is not None else BLACK
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += bits.to_bytes(4, "big")
    palette = b"".join(struct.pack("<4B", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(ico(draw()))
