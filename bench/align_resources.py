#!/usr/bin/env python3
"""Copies a package with its resource section moved to a 4 KiB boundary of the file.

Wine maps an image section straight from the file only when the section's file
offset is page-aligned; otherwise it reads the section into private memory when
the program loads, so a package's whole payload becomes private memory before
the package runs a line. Windows maps image sections from the file either way.
The benchmark measures this copy beside the package as OstrelPack makes it.
Only file offsets move (zero padding before the section); addresses stay.

usage: align_resources.py PACKAGE COPY
"""
import struct
import sys


def main():
    source, target = sys.argv[1], sys.argv[2]
    image = bytearray(open(source, "rb").read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    headers = [table + 40 * i for i in range(sections)]
    resources = next(h for h in headers if image[h:h + 8].rstrip(b"\0") == b".rsrc")
    offset = struct.unpack_from("<I", image, resources + 20)[0]
    padding = -offset % 4096
    for header in headers:
        raw = struct.unpack_from("<I", image, header + 20)[0]
        if raw >= offset:
            struct.pack_into("<I", image, header + 20, raw + padding)
    image[offset:offset] = bytes(padding)
    open(target, "wb").write(image)


if __name__ == "__main__":
    main()
