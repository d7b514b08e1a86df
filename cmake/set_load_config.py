#!/usr/bin/env python3
"""Points a linked executable's load configuration entry at its
_load_config_used record, which this linker finds no entry for by itself.

usage: set_load_config.py EXE MAP SYMBOL

MAP is the linker's map of EXE, which names SYMBOL's address (as the map
spells it: without the extra leading underscore of 32-bit symbols). The
entry's size is the record's own first field, as the system reads it. The
header's checksum is made again.
"""
import re
import struct
import sys
from pathlib import Path

LOAD_CONFIG = 10


def main():
    exe, map_file, symbol = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    found = re.search(r"^\s+0x([0-9a-f]+)\s+" + re.escape(symbol) + r"$", map_file.read_text(), re.M)
    if not found:
        sys.exit(f"{map_file}: no address for {symbol}")
    data = bytearray(exe.read_bytes())
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    section_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic == 0x10B:
        (image_base,) = struct.unpack_from("<I", data, optional + 28)
        directories = optional + 96
    else:
        (image_base,) = struct.unpack_from("<Q", data, optional + 24)
        directories = optional + 112
    rva = int(found.group(1), 16) - image_base
    for i in range(section_count):
        vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
        if vaddr <= rva < vaddr + min(vsize, rsize):
            (size,) = struct.unpack_from("<I", data, raddr + rva - vaddr)
            break
    else:
        sys.exit(f"{exe}: {symbol} lies in no section's file data")
    struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG, rva, size)
    struct.pack_into("<I", data, optional + 64, checksum(data, optional + 64))
    exe.write_bytes(data)


def checksum(data, field):
    """The PE checksum: 16-bit words added with their carries, the field itself
    counted as zero, then the file's length."""
    padded = bytes(data[:field]) + b"\0\0\0\0" + bytes(data[field + 4:]) + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


if __name__ == "__main__":
    main()
