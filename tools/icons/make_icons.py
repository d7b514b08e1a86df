#!/usr/bin/env python3
"""Draws the application icons and writes them as .ico files.

Each icon holds one 32-bit RGBA image stored as PNG, which keeps a 64 by 64
image at a few hundred bytes instead of 16 KB of bitmap in every package.
The output depends on nothing but this script: run it again after a change
and commit the .ico files it writes.

usage: make_icons.py REPOSITORY_ROOT
"""
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixel):
    """A PNG of RGBA pixels from pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ico(size, image):
    """An .ico file with one image of size x size pixels, 32 bits per pixel."""
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def badge(size, colour, mark):
    """A rounded square in `colour` with a light mark drawn by mark(u, v) over 0..1.

    The colour is flat: a gradient makes every row differ and more than
    doubles the compressed image, which every package carries.
    """
    radius = size * 0.22

    def pixel(x, y):
        cx = min(max(x + 0.5, radius), size - radius)
        cy = min(max(y + 0.5, radius), size - radius)
        if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
            return (0, 0, 0, 0)
        u, v = (x + 0.5) / size, (y + 0.5) / size
        if mark(u, v):
            return (250, 250, 245, 255)
        return colour + (255,)

    return ico(size, png(size, size, pixel))


def box(u, v):
    """A package: a box outline with a band across it."""
    inside = 0.22 < u < 0.78 and 0.26 < v < 0.8
    border = inside and not (0.3 < u < 0.7 and 0.34 < v < 0.72)
    band = 0.46 < u < 0.54 and 0.26 < v < 0.8
    return border or band


def arrow(u, v):
    """A launcher: an arrow pointing right."""
    shaft = 0.2 < u < 0.55 and 0.43 < v < 0.57
    head = 0.5 <= u < 0.82 and abs(v - 0.5) < (0.82 - u) * 0.9
    return shaft or head


def main():
    root = Path(sys.argv[1])
    outputs = {
        root / "unpacker" / "Ostrel64.ico": badge(64, (34, 94, 162), box),
        root / "unpacker" / "Ostrel32.ico": badge(32, (34, 94, 162), box),
        root / "launcher" / "Lumbra.ico": badge(32, (26, 128, 94), arrow),
    }
    for path, data in outputs.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
