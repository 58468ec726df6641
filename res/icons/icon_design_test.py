"""The drawn desktop icon keeps the program's own icon's design: drawn at 32 px, each pixel is
the colour the original res/Ambrix.ico has there (ring, disc or note, told apart by the
nearest of the three), and transparent where it is, but for the smoothed edges; and at every
larger size the notes stay white on blue, not the blocks of a scaled-up image (an edge pixel
mixes its neighbours' colours).

Usage: python3 icon_design_test.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import draw_hicolor as draw_icon  # noqa: E402
import ico_to_png  # noqa: E402

AGREE = 0.9   # share of the pixels that must agree: the rest are edges, smoothed


def nearest(colour):
    return min((draw_icon.RING, draw_icon.DISC, draw_icon.NOTE),
               key=lambda c: sum((a - b) ** 2 for a, b in zip(c, colour)))


def main():
    failed = 0
    with open(os.path.join(HERE, "..", "Ambrix.ico"), "rb") as f:
        data = f.read()
    _, _, image = next(e for e in ico_to_png.entries(data) if e[0] == 32)
    _, _, original = ico_to_png.bmp_pixels(image)
    drawn = draw_icon.render(32)
    same = total = 0
    for y in range(32):
        for x in range(32):
            r, g, b, a = original[y][x]
            dr, dg, db, da = drawn[y][4 * x:4 * x + 4]
            total += 1
            if a == 0:
                same += da < 128
            else:
                same += da >= 128 and nearest((dr, dg, db)) == nearest((r, g, b))
    ok = same >= AGREE * total
    print(f"{'PASS' if ok else 'FAIL'}  the 32 px drawing has the original's colours at "
          f"{same} of {total} pixels")
    failed += not ok
    for size in (16, 22, 24, 48, 64, 128, 256):
        rows = draw_icon.render(size)
        mixed = sum(1 for row in rows for i in range(0, len(row), 4)
                    if row[i + 3] == 255 and nearest(tuple(row[i:i + 3])) != tuple(row[i:i + 3]))
        # A smoothed drawing has edge pixels between its colours all round every shape; a
        # scaled-up image of 16 colours has none.
        ok = mixed >= size
        print(f"{'PASS' if ok else 'FAIL'}  at {size} px the edges are smoothed "
              f"({mixed} pixels between colours)")
        failed += not ok
    print(f"{8 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
