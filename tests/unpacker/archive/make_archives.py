#!/usr/bin/env python3
"""Writes the zip archives that UnzipToDirectoryTest unpacks, and the trees
they were made from, into the folder given as the only argument; with
--large first, only the archive with an entry of more than 4 GiB.

Ordinary archives come from independent writers: Python's zipfile and Info-ZIP's
zip. What no writer makes (wrong CRC-32, cut data, false sizes, a name ending in
"/" without the directory bit) is built byte by byte by write_raw_zip().
"""
import bz2
import random
import shutil
import struct
import subprocess
import sys
import zlib
import zipfile
from pathlib import Path

DIRECTORY = 0x10          # the MS-DOS directory attribute in the external attributes
UTF8_NAMES = 0x800        # general purpose bit 11
HUGE = 24 * 1024 * 1024   # above the size up to which an entry is copied in one piece
HALF_MIB = 512 * 1024


def big_data(size, seed):
    """Bytes that deflate only partly: random runs between repeated text."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(rng.randrange(1, 4096))
        out += b"The quick brown fox jumps over the lazy dog. " * rng.randrange(1, 64)
    return bytes(out[:size])


def huge_data():
    """Many megabytes that deflate to little, so the archive stays small."""
    line = bytes(range(256)) * 4
    return (line * (HUGE // len(line) + 1))[:HUGE]


def deflate(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def write_zipfile(path, entries):
    """entries: (name, data) for files, (name, None) for directory entries."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            if data is None:
                info.external_attr = (0o40755 << 16) | DIRECTORY
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)


def raw_entry(name, data, method=8, crc=None, compressed=None, declared_size=None, attributes=0, flags=0,
              host=0):
    """One entry of write_raw_zip(); by default everything matches `data`, and
    the archive says it was made on MS-DOS (host 0), as Windows' zip writers say."""
    return {
        "host": host,
        "name": name.encode() if isinstance(name, str) else name,
        "crc": zlib.crc32(data) if crc is None else crc,
        "method": method,
        "payload": (deflate(data) if method == 8 else data) if compressed is None else compressed,
        "size": len(data) if declared_size is None else declared_size,
        "attributes": attributes,
        "flags": flags,
    }


ZIP64_SIZE = 0xFFFFFFFF   # a 32-bit size field that says "see the zip64 extra field"


def write_raw_zip(path, entries):
    """A zip archive whose headers say exactly what the entries say, true or not.
    An entry of 4 GiB or more, declared or real, gets its size in a zip64 extra
    field (tag 1), as zip writers store it."""
    with open(path, "wb") as out:
        offset, directory = 0, bytearray()
        for e in entries:
            payload = e["payload"]
            length = e.get("payload_length", len(payload) if isinstance(payload, (bytes, bytearray)) else None)
            wide = e["size"] >= ZIP64_SIZE
            extra = struct.pack("<HHQ", 1, 8, e["size"]) if wide else b""
            fields = (45 if wide else 20, e["flags"], e["method"], 0, 0x5021, e["crc"], length,
                      ZIP64_SIZE if wide else e["size"], len(e["name"]), len(extra))
            header = struct.pack("<I5HIIIHH", 0x04034B50, *fields) + e["name"] + extra
            out.write(header)
            if isinstance(payload, (bytes, bytearray)):
                out.write(payload)
            else:
                for piece in payload:
                    out.write(piece)
            directory += struct.pack("<IH5HIIIHHHHHII", 0x02014B50, (e["host"] << 8) | fields[0], *fields, 0, 0, 0,
                                     e["attributes"], offset) + e["name"] + extra
            offset += len(header) + length
        out.write(directory)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), offset, 0))


def write_tree(root, files):
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


LARGE = (1 << 32) + 3 * 1024 * 1024 + 7   # past 4 GiB, ending inside a chunk
LARGE_CHUNK = 1024 * 1024


def large_pattern_byte(offset):
    """The byte at `offset` of the large entry: its offset modulo 256."""
    return offset % 256


def write_large_zip(path):
    """One deflated entry of more than 4 GiB, built cheaply: every full chunk
    holds the same bytes and is deflated on its own (a full flush between
    them), so one chunk's deflated form is written again and again."""
    chunk = bytes(range(256)) * (LARGE_CHUNK // 256)
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = compressor.compress(chunk) + compressor.flush(zlib.Z_FULL_FLUSH)
    again = compressor.compress(chunk) + compressor.flush(zlib.Z_FULL_FLUSH)
    assert again == deflated, "a full flush does not make chunks deflate alike"
    full, rest = divmod(LARGE, LARGE_CHUNK)
    tail = compressor.compress(chunk[:rest]) + compressor.flush(zlib.Z_FINISH)
    crc = 0
    for _ in range(full):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(chunk[:rest], crc)

    def pieces():
        for _ in range(full):
            yield deflated
        yield tail

    entry = raw_entry("large.bin", b"", crc=crc, compressed=pieces(), declared_size=LARGE)
    entry["payload_length"] = full * len(deflated) + len(tail)
    write_raw_zip(path, [entry, raw_entry("after.txt", b"after")])


def write_writers_zip(path):
    """Many small entries in nested folders, for comparing the unpacking with
    writer threads against the sequential one: names that come again (next to
    each other, far apart, in other capitals, with a trailing dot), damaged
    entries among them, files and folders that stand in each other's way,
    directory entries before, after and without their parents, and entries
    above the bytes that may be in flight."""
    rng = random.Random(14)
    entries, written = [], []

    def add(name, data, damaged=False):
        entry = raw_entry(name, data, crc=zlib.crc32(data) ^ 1 if damaged else None)
        entries.append(entry)
        written.append(name)

    def folder(name):
        entries.append(raw_entry(name, b"", method=0, attributes=DIRECTORY))

    folder("m/n/")                            # parent missing: never made
    for top in range(6):
        if top % 2 == 0:
            folder(f"t{top}/")                 # before its files
        for sub in range(4):
            for deep in range(3):
                base = f"t{top}/s{sub}/d{deep}"
                if deep == 1:
                    folder(base + "/")         # parent made by the files before it, or not
                for i in range(12):
                    size = rng.choice((0, rng.randrange(1, 400), rng.randrange(400, 6000)))
                    add(f"{base}/f{i:02}.txt", big_data(size, rng.randrange(1 << 30)),
                        damaged=rng.random() < 0.04)
                    if rng.random() < 0.08:    # the same name at once, in other capitals
                        add(f"{base}/F{i:02}.TXT", f"again {base} {i}".encode())
                    if written and rng.random() < 0.1:   # a name from far back
                        add(rng.choice(written), f"late {len(entries)}".encode(), damaged=rng.random() < 0.3)
        if top % 2 == 1:
            folder(f"t{top}/")                 # after its files
    add("t0/s0/d0/f00.txt.", b"trailing dot")
    add("c/x", b"a file where a folder is wanted")
    add("c/x/y.txt", b"cannot be made")
    folder("c/x/")
    folder("e/")
    folder("e/y/")
    add("e/y", b"cannot be made over the folder")
    folder("m/")
    folder("m/n/")                            # parent there now
    add("big/three.bin", huge_data()[: 3 * 1024 * 1024])
    add("t1/s1/d1/f01.txt", b"last word")
    assert len(entries) > 1000, "the test relies on over a thousand entries"
    write_raw_zip(path, entries)


def main():
    if sys.argv[1] == "--large":
        out = Path(sys.argv[2])
        out.mkdir(parents=True, exist_ok=True)
        write_large_zip(out / "large.zip")
        return
    out = Path(sys.argv[1])
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)

    write_zipfile(out / "nested_file.zip", [("a/b/c.txt", b"nested file")])
    write_zipfile(out / "dir_missing_parent.zip", [("a/b/", None)])
    write_zipfile(out / "empty_entry.zip", [("empty.txt", b"")])
    write_zipfile(out / "utf8_name.zip", [("\u00e9.txt", b"utf-8 name")])
    with zipfile.ZipFile(out / "utf8_name.zip") as archive:
        assert archive.infolist()[0].flag_bits & UTF8_NAMES
    write_zipfile(out / "order.zip", [("d/", None), ("f/x.txt", b"x"), ("g/", None)])
    write_zipfile(out / "traversal.zip", [
        ("../x.txt", b"1"), ("/x.txt", b"2"), ("\\x.txt", b"3"), ("C:x.txt", b"4"),
        ("a/../../x.txt", b"5"), ("a\\..\\x.txt", b"6"), ("ok.txt", b"ok")])
    write_zipfile(out / "long_name.zip", [("x/" * 149 + "xx", b"long"), ("after.txt", b"after")])
    with zipfile.ZipFile(out / "empty.zip", "w"):
        pass
    (out / "not_a_zip.zip").write_bytes(b"This is a text file, not a zip archive.\r\n" * 20)

    big = {"big/data.bin": big_data(6 * 1024 * 1024, 1)}
    write_tree(out / "big.src", big)
    write_zipfile(out / "big.zip", list(big.items()))
    whole = (out / "big.zip").read_bytes()
    (out / "truncated.zip").write_bytes(whole[: len(whole) // 2])

    huge = {"huge.bin": huge_data()}
    write_tree(out / "huge.src", huge)
    write_zipfile(out / "huge.zip", list(huge.items()))

    # What no writer makes.
    write_raw_zip(out / "slash_no_dirbit.zip", [raw_entry("a/b/", b"x"), raw_entry("z.txt", b"z")])
    # Names that a path lookup would tidy: empty and "." parts, dots and spaces
    # at the end of a part, a part of dots only, a name that ends in a folder.
    write_raw_zip(out / "odd_names.zip", [
        raw_entry("./x.txt", b"x"), raw_entry("a/./b.txt", b"b"), raw_entry("c./d.txt", b"d"),
        raw_entry("e /f.txt", b"f"), raw_entry("g.txt. ", b"g"), raw_entry("h//i.txt", b"i"),
        raw_entry("j/.../k.txt", b"k"), raw_entry("m/.", b"m")])
    stored = b"stored bytes with a wrong checksum"
    middle = big_data(300 * 1024, 2)
    write_raw_zip(out / "crc.zip", [
        raw_entry("bad-stored.txt", stored, method=0, crc=zlib.crc32(stored) ^ 1),
        raw_entry("bad-deflated.bin", middle, crc=zlib.crc32(middle) ^ 0x80000000),
        raw_entry("bad-huge.bin", huge_data(), crc=zlib.crc32(huge_data()) ^ 1),
        raw_entry("good.txt", b"good")])
    cut_middle, cut_huge = deflate(middle), deflate(huge_data())
    write_raw_zip(out / "short_data.zip", [
        raw_entry("cut.bin", middle, compressed=cut_middle[: len(cut_middle) // 2]),
        raw_entry("cut-huge.bin", huge_data(), compressed=cut_huge[: len(cut_huge) // 2]),
        raw_entry("good.txt", b"good")])
    # Methods the package does not read. The bzip2 stream of 3,000 random bytes
    # is longer than they are, so that a reader handing out the stored bytes
    # unchecked delivers all 3,000 bytes the entry declares.
    random3000 = random.Random(4).randbytes(3000)
    bzip2_stream = bz2.compress(random3000)
    assert len(bzip2_stream) > len(random3000)
    write_raw_zip(out / "methods.zip", [
        raw_entry("bzip2.bin", random3000, method=12, compressed=bzip2_stream),
        raw_entry("lzma.bin", random3000, method=14, compressed=random3000),
        raw_entry("zstd.bin", random3000, method=93, compressed=random3000),
        raw_entry("good.txt", b"good")])
    ten = b"ten bytes!"
    write_raw_zip(out / "hostile_size.zip", [
        raw_entry("claims-4g.txt", ten, method=0, declared_size=0xFFFFFFF0),
        raw_entry("claims-4g-deflated.txt", ten, declared_size=0xFFFFFFF0),
        raw_entry("claims-double.bin", middle, declared_size=2 * len(middle)),
        raw_entry("claims-half.bin", middle, declared_size=len(middle) // 2),
        raw_entry("good.txt", b"good")])

    # Names beyond ASCII. Python's zipfile sets the UTF-8 flag for them, as
    # Info-ZIP's zip, 7-Zip and jar do; what no writer makes is built by hand.
    write_zipfile(out / "utf8_names.zip", [
        ("Gr\u00fc\u00dfe \u00f1.txt", b"accents"), ("\u4e2d\u6587/\u6587\u4ef6.txt", b"cjk"),
        ("\U0001f600/\U0001f600.txt", b"emoji")])
    with zipfile.ZipFile(out / "utf8_names.zip") as archive:
        assert all(info.flag_bits & UTF8_NAMES for info in archive.infolist())
    write_raw_zip(out / "utf8_invalid.zip", [
        raw_entry(b"bad\xff.txt", b"1", flags=UTF8_NAMES),
        raw_entry(b"\xc0\xaf.txt", b"2", flags=UTF8_NAMES),       # an overlong "/"
        raw_entry(b"\xed\xa0\x80.txt", b"3", flags=UTF8_NAMES),   # an encoded surrogate
        raw_entry("ok.txt", b"ok", flags=UTF8_NAMES)])
    # Without the flag, as a Windows tool in a Western locale stores them: the
    # OEM code page (437 in US English), the archive made on MS-DOS; and as
    # an archiver on Unix in a Windows code page would: 1252, host Unix.
    write_raw_zip(out / "cp437_names.zip", [
        raw_entry(b"\x84.txt", b"a umlaut"), raw_entry(b"caf\x82/men\x81.txt", b"menu")])
    write_raw_zip(out / "cp1252_names.zip", [
        raw_entry(b"\xe4.txt", b"a umlaut", host=3), raw_entry(b"caf\xe9/men\xfc.txt", b"menu", host=3)])
    # Look-alikes of dots and separators, which a best-fit conversion to a code
    # page would turn into "..", "/" and "\\".
    write_zipfile(out / "lookalikes.zip", [
        ("\uff0e\uff0e\uff0fx.txt", b"fullwidth"), ("..\u2215y.txt", b"division slash"),
        ("a/\uff0e\uff0e/z.txt", b"fullwidth dots"), ("\uff3c..\uff3cw.txt", b"fullwidth backslash")])
    # DOS device names, in any case, with extensions, in folders.
    write_zipfile(out / "devices.zip", [
        ("CON", b"1"), ("nul.txt", b"2"), ("a/com1.txt", b"3"), ("aux.tar.gz", b"4"), ("LPT9.log", b"5"),
        ("conout$", b"6"), ("COM\u00b9.txt", b"7"), ("prn/x.txt", b"8"), ("con/", None), ("ok.txt", b"ok")])
    # Sizes past 4 GiB declared in a zip64 field for ten bytes of data, with a
    # CRC-32 that matches nothing: 32-bit sizes would read "ten bytes!" whole.
    write_raw_zip(out / "zip64_claims.zip", [
        raw_entry("claims-4g-stored.txt", ten, method=0, crc=zlib.crc32(ten) ^ 1, declared_size=(1 << 32) + 10),
        raw_entry("claims-4g-deflated.txt", ten, crc=zlib.crc32(ten) ^ 1, declared_size=(1 << 32) + 10),
        raw_entry("good.txt", b"good")])
    # More than a 3 MiB disk holds: one entry written in one piece, one in chunks.
    write_zipfile(out / "disk_full.zip", [
        ("big.bin", big_data(4 * 1024 * 1024, 3)), ("huge.bin", huge_data()), ("small.txt", b"fits")])

    write_writers_zip(out / "writers.zip")
    # Enough entries for the writer threads, each of half a MiB, far more
    # together than the bytes that may be in flight.
    write_zipfile(out / "many_halves.zip",
                  [(f"h{i:03}.bin", huge_data()[i : i + HALF_MIB]) for i in range(300)])

    # A real archive of some thousands of entries, directory entries included,
    # from Info-ZIP's zip.
    many = {f"dir{d:02}/sub{d % 3}/file{f:03}.txt": f"entry {d} {f}\n".encode() * (f % 7 + 1)
            for d in range(40) for f in range(100)}
    write_tree(out / "many.src", many)
    (out / "many.src" / "empty-dir").mkdir()
    zip_tool = shutil.which("zip")
    if zip_tool is None:
        sys.exit("Info-ZIP's zip is missing: run scripts/install-deps.sh")
    subprocess.run([zip_tool, "-r", "-q", "-X", str(out / "many.zip"), "."], cwd=out / "many.src", check=True)


if __name__ == "__main__":
    main()
