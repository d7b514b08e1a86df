#!/usr/bin/env python3
"""Stages the benchmark's payloads, from a fixed seed, so every run packs the same bytes.

    OUT/shipped/Setup.zip   the size and shape of the shipped setup archive: 59 entries
                            below Setup/, 5 of them directories, the largest file
                            4,094,464 bytes, about 5 MB packed
    OUT/shipped/Tevona.zip  26 files below Tevona/, about 10 MB packed
    OUT/tiny/Setup.zip      Setup/ and Setup/Quick.exe only: the package's fixed costs
    OUT/many/Setup.zip      10,000 entries: 98 folders of about 100 small files each
    OUT/many1000/Setup.zip  the same shape with 1,000 entries (10 folders)
    OUT/many100/Setup.zip   and with 100 entries (one folder)
    OUT/big/Setup.zip       one entry of 1 GiB, a repeated text block deflated at
                            level 1 (it packs to about 7 MB and takes seconds to make)
    OUT/real/Setup.zip      a product of realistic shape: about 2,400 files in 36
                            folders, sizes spread log-normally from a few bytes to
                            8 MiB, about 200 MB in all: text and XML (about 3:1),
                            libraries (about 2:1), images and media (no gain)
    OUT/shuffled/Setup.zip  the same entries in another order: the folder entries
                            first, then the files shuffled, so that almost every
                            file sits in another folder than the one before it (as
                            build systems and some archivers order them); real's
                            order groups them by folder (made after real)

Every Setup.zip holds Setup/Quick.exe, the run file of the benchmark packages, a
program that exits at once. Archives are made as the shipped ones are: directory
entries stored, file entries deflated, the UTF-8 name flag set. Content is a mix
of text-like bytes (about 3:1 under deflate) and random bytes standing in for
already-compressed images and media (which do not shrink).

usage: make_payloads.py OUT --quick EXE [--only shipped,tiny,many,big,many100,many1000,real,shuffled]
"""
import argparse
import random
import sys
import zipfile
from pathlib import Path

# Entries are written exactly as the sample payload writes them.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "samples" / "package"))
import make_payload as shipped_shape  # noqa: E402
from make_payload import add_directory, file_info  # noqa: E402

SEED = 20260101
LARGEST_ENTRY = 4_094_464
BIG_ENTRY = 1 << 30
BLOCK = 4096

WORDS = (b"setup install product version file folder skin image button dialog license "
         b"window progress cancel next back finish user language resource string value "
         b"registry component feature update service driver library module config path "
         b"0x0040 0x1f2e 1024 4096 65536 true false null <item> </item> = ; { } ( ) ,").split()


class Content:
    """Deterministic bytes: text-like blocks cut from one pool, random blocks fresh."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        words = [self.random.choice(WORDS) for _ in range(60_000)]
        lines = []
        for i in range(0, len(words), 9):
            lines.append(b" ".join(words[i:i + 9]))
        self.pool = b"\r\n".join(lines)

    def text(self, size):
        out = bytearray()
        while len(out) < size:
            start = self.random.randrange(0, len(self.pool) - BLOCK)
            out += self.pool[start:start + BLOCK]
        return bytes(out[:size])

    def mixed(self, size, random_share):
        """`size` bytes in 4 KiB blocks, each random with probability `random_share`."""
        out = bytearray()
        while len(out) < size:
            if self.random.random() < random_share:
                out += self.random.randbytes(BLOCK)
            else:
                out += self.text(BLOCK)
        return bytes(out[:size])


def add_file(archive, name, data, level=6):
    shipped_shape.add_file(archive, name, data, level)


def make_shipped(out, quick, content):
    out.mkdir(parents=True, exist_ok=True)
    rng = content.random
    with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick)
        # The UI runtime: the largest entry, code and data, about half of it dense.
        add_file(archive, "Setup/Pelmora.dll", content.mixed(LARGEST_ENTRY, 0.6))
        add_file(archive, "Setup/Lumbra.exe", content.mixed(6_144, 0.3))
        add_directory(archive, "Setup/Skin")
        folders = {"Images": 30, "Lang": 12, "Fonts": 4}
        files = 2
        for folder, count in folders.items():
            add_directory(archive, f"Setup/Skin/{folder}")
            for i in range(count):
                if folder == "Images":
                    size, share = rng.randint(4_000, 60_000), 0.95
                elif folder == "Fonts":
                    size, share = rng.randint(60_000, 150_000), 0.6
                else:
                    size, share = rng.randint(2_000, 30_000), 0.0
                suffix = {"Images": "png", "Lang": "xml", "Fonts": "ttf"}[folder]
                add_file(archive, f"Setup/Skin/{folder}/{folder.lower()}{i:02}.{suffix}", content.mixed(size, share))
                files += 1
        # The rest of the 54 files: the skin's own descriptions.
        for i in range(54 - files - 2):
            add_file(archive, f"Setup/Skin/skin{i:02}.xml", content.mixed(rng.randint(1_000, 20_000), 0.0))
        add_file(archive, "Setup/Skin/Background.jpg", content.mixed(640_000, 1.0))
    with zipfile.ZipFile(out / "Tevona.zip", "w") as archive:
        for i in range(26):
            size = 1_250_000 if i < 6 else rng.randint(30_000, 300_000)
            add_file(archive, f"Tevona/part{i:02}.bin", content.mixed(size, 0.9))


def make_tiny(out, quick, content):
    out.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick)


def make_many(out, quick, content, count=10_000):
    """`count` entries: folders of up to 101 small text files below Setup/."""
    out.mkdir(parents=True, exist_ok=True)
    rng = content.random
    with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick)
        entries = 2
        folder = 0
        while entries < count:
            add_directory(archive, f"Setup/d{folder:03}")
            entries += 1
            for i in range(min(101, count - entries)):
                add_file(archive, f"Setup/d{folder:03}/f{i:03}.txt", content.text(rng.randint(200, 4_000)))
                entries += 1
            folder += 1


def make_big(out, quick, content):
    out.mkdir(parents=True, exist_ok=True)
    block = content.text(BLOCK)
    chunk = block * 256
    with zipfile.ZipFile(out / "Setup.zip", "w", compresslevel=1) as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick)
        with archive.open(file_info("Setup/Big.bin"), "w") as entry:
            for _ in range(BIG_ENTRY // len(chunk)):
                entry.write(chunk)


REAL_FILES = 2_400
REAL_FOLDERS = 36
REAL_LARGEST = 8 * 1024 * 1024
# What real products hold: (share of the files, extensions, share of random 4 KiB blocks).
REAL_KINDS = ((0.45, ("xml", "txt", "ini", "js", "css"), 0.0),
              (0.30, ("dll", "exe", "dat"), 0.5),
              (0.25, ("png", "jpg", "ogg", "cab"), 1.0))


def make_real(out, quick, content):
    """REAL_FILES files in REAL_FOLDERS folders up to three deep below Setup/, sizes log-normal
    (median 11 KiB, mean about 90 KiB), each kind of file deflating as its kind does."""
    out.mkdir(parents=True, exist_ok=True)
    rng = content.random
    folders = ["Setup"]
    for i in range(REAL_FOLDERS):
        parent = rng.choice(folders[-8:]) if i % 3 else "Setup"
        folders.append(f"{parent}/f{i:02}")
    with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick)
        for folder in folders[1:]:
            add_directory(archive, folder)
            for i in range(REAL_FILES // REAL_FOLDERS):
                size = min(REAL_LARGEST, int(rng.lognormvariate(9.3, 2.1)))
                pick = rng.random()
                for share, extensions, random_share in REAL_KINDS:
                    if pick < share:
                        break
                    pick -= share
                name = f"{folder}/n{i:03}.{rng.choice(extensions)}"
                add_file(archive, name, content.mixed(size, random_share))


def make_shuffled(out, quick, content):
    """The entries of real/Setup.zip, the same names and bytes: the folder entries in their
    order, then every file entry in a shuffled order."""
    out.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out.parent / "real" / "Setup.zip") as real:
        entries = real.infolist()
        folders = [info for info in entries if info.is_dir()]
        files = [info for info in entries if not info.is_dir()]
        content.random.shuffle(files)
        with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
            for info in folders:
                add_directory(archive, info.filename)
            for info in files:
                add_file(archive, info.filename, real.read(info))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--quick", type=Path, required=True)
    parser.add_argument("--only", default="shipped,tiny,many,big,many100,many1000,real,shuffled")
    args = parser.parse_args()
    quick = args.quick.read_bytes()
    # New payloads go at the end: a payload's seed follows its place here.
    makers = {"shipped": make_shipped, "tiny": make_tiny, "many": make_many, "big": make_big,
              "many100": lambda out, quick, content: make_many(out, quick, content, 100),
              "many1000": lambda out, quick, content: make_many(out, quick, content, 1_000),
              "real": make_real, "shuffled": make_shuffled}
    for name in args.only.split(","):
        # A seed of its own per payload: making one never changes another.
        makers[name](args.out / name, quick, Content(SEED + list(makers).index(name)))


if __name__ == "__main__":
    main()
