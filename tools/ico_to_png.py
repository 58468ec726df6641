#!/usr/bin/env python3
"""Writes one image of a Windows .ico as an RGBA PNG: the build makes the desktop icon
(hicolor, 32 px) from the icon compiled into the program, so that the two cannot differ.

Usage: ico_to_png.py IN.ico OUT.png [SIZE]   (SIZE: the width wanted, default 32)

Reads the BMP images of an icon (1, 4 or 8 bits with a palette, 24 or 32 bits direct) with
their transparency mask; PNG images inside an .ico are copied as they are.
"""
import struct
import sys
import zlib


class IcoError(Exception):
    pass


def entries(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise IcoError("not an icon file")
    for i in range(count):
        w, h, _colours, _, _planes, _bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        if offset + size > len(data):
            raise IcoError(f"image {i} runs past the end of the file")
        yield (w or 256), (h or 256), data[offset:offset + size]


def bmp_pixels(image):
    """The image's rows, top to bottom, of (r, g, b, a)."""
    (hsize, width, height2, _planes, bits, compression, _, _, _, used, _) = struct.unpack_from(
        "<IiiHHIIiiII", image, 0)
    if compression != 0:
        raise IcoError("compressed BMP images are not read")
    height = height2 // 2
    stride = ((width * bits + 31) // 32) * 4
    palette = []
    at = hsize
    if bits <= 8:
        for i in range(used or (1 << bits)):
            b, g, r, _ = struct.unpack_from("<4B", image, at + 4 * i)
            palette.append((r, g, b))
        at += 4 * len(palette)
    elif bits not in (24, 32):
        raise IcoError(f"{bits}-bit images are not read")
    xor_at = at
    mask_at = xor_at + stride * height
    mask_stride = ((width + 31) // 32) * 4
    if mask_at + mask_stride * height > len(image):
        raise IcoError("the image is shorter than its header says")
    rows = []
    for y in range(height - 1, -1, -1):  # stored bottom-up
        row_at = xor_at + y * stride
        mask_row = image[mask_at + y * mask_stride:mask_at + (y + 1) * mask_stride]
        row = []
        for x in range(width):
            if bits <= 8:
                bit = x * bits
                byte = image[row_at + bit // 8]
                index = (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                r, g, b = palette[index]
                a = 255
            else:
                p = row_at + x * (bits // 8)
                b, g, r = image[p], image[p + 1], image[p + 2]
                a = image[p + 3] if bits == 32 else 255
            if bits != 32 and mask_row[x // 8] >> (7 - x % 8) & 1:
                a = 0
            row.append((r, g, b, a))
        rows.append(row)
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def convert(data, size):
    for w, h, image in entries(data):
        if w != size:
            continue
        if image.startswith(b"\x89PNG"):
            return image
        return png(*bmp_pixels(image))
    raise IcoError(f"the icon holds no {size} px image")


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    size = int(argv[3]) if len(argv) == 4 else 32
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        out = convert(data, size)
    except (IcoError, struct.error, IndexError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
