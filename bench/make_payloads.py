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
    OUT/real/stored/Setup.zip  the same entries stored, for the compressed package
    OUT/bins/Setup.zip      Windows binaries that Debian's packages install on this machine
                            (every DLL of the mingw-w64 runtimes, i686 and x86_64, and every
                            fifth of Wine's x86_64 PE DLLs in name order; 133 DLLs, about
                            200 MB, on Debian 12), below Setup/Bin/, deflated at level 9, as
                            today's package carries them
    OUT/bins/stored/Setup.zip  the same entries stored, for the compressed package
    OUT/bins/files.tar.xz, OUT/bins/files.zip  the references: xz -9e of a tar of the
                            same files, and Info-ZIP's zip -9 of them

Every Setup.zip holds Setup/Quick.exe, the run file of the benchmark packages, a
program that exits at once. Archives are made as the shipped ones are: directory
entries stored, file entries deflated, the UTF-8 name flag set. Content is a mix
of text-like bytes (about 3:1 under deflate) and random bytes standing in for
already-compressed images and media (which do not shrink).

usage: make_payloads.py OUT --quick EXE [--only shipped,tiny,many,big,many100,many1000,real,shuffled,bins]
"""
import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tarfile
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
    store_copy(out / "Setup.zip", out / "stored" / "Setup.zip")


def store_copy(archive_path, stored_path):
    """The entries of `archive_path`, in order and with the same records, stored."""
    stored_path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(archive_path) as source, zipfile.ZipFile(stored_path, "w") as target:
        for info in source.infolist():
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.external_attr = info.external_attr
            copy.flag_bits |= UTF8_FLAG
            copy.compress_type = zipfile.ZIP_STORED
            target.writestr(copy, source.read(info))


UTF8_FLAG = 0x800
# Where Debian's packages install Windows binaries: the mingw-w64 runtimes
# (gcc's, including Ada's, and the libraries' own folders) and Wine's PE DLLs.
BINS_MINGW = ("/usr/lib/gcc/*-w64-mingw32/*/*.dll", "/usr/lib/gcc/*-w64-mingw32/*/adalib/*.dll",
              "/usr/*-w64-mingw32/lib/*.dll")
BINS_WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll"


def bins_files():
    """(name in the archive, path) of the binaries payload, in a fixed order."""
    mingw = sorted({os.path.realpath(p) for pattern in BINS_MINGW for p in glob.glob(pattern)})
    wine = sorted(glob.glob(BINS_WINE))[::5]
    files = []
    for path in mingw:
        # The target's name keeps the i686 and x86_64 twins apart.
        target = next(part for part in path.split("/") if part.endswith("-w64-mingw32"))
        files.append((f"Setup/Bin/{target}/{os.path.basename(path)}", path))
    files += [(f"Setup/Bin/wine/{os.path.basename(p)}", p) for p in wine]
    return files


def make_bins(out, quick, content):
    out.mkdir(parents=True, exist_ok=True)
    files = bins_files()
    if sum(os.path.getsize(p) for _, p in files) < 150_000_000:
        raise SystemExit("bins: fewer than 150 MB of Windows binaries installed (wine64, mingw-w64)")
    with zipfile.ZipFile(out / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Quick.exe", quick, 9)
        for folder in sorted({name.rsplit("/", 1)[0] for name, _ in files}):
            add_directory(archive, folder)
        for name, path in files:
            add_file(archive, name, Path(path).read_bytes(), 9)
    store_copy(out / "Setup.zip", out / "stored" / "Setup.zip")
    # The references, from the same files: a tar (fixed order, times and owners) under xz -9e,
    # and Info-ZIP's zip -9 of a tree of them.
    tree = out / "tree"
    shutil.rmtree(tree, ignore_errors=True)
    with tarfile.open(out / "files.tar", "w", format=tarfile.GNU_FORMAT) as tar:
        for name, path in files:
            info = tar.gettarinfo(path, name)
            info.mtime, info.uid, info.gid, info.uname, info.gname, info.mode = 0, 0, 0, "", "", 0o644
            with open(path, "rb") as data:
                tar.addfile(info, data)
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, tree / name)
    (out / "files.tar.xz").unlink(missing_ok=True)
    subprocess.check_call(["xz", "-9e", "-T1", "-f", str(out / "files.tar")])
    (out / "files.zip").unlink(missing_ok=True)
    subprocess.check_call(["zip", "-9", "-q", "-r", "-X", str((out / "files.zip").resolve()), "Setup"], cwd=tree)
    shutil.rmtree(tree)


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
    parser.add_argument("--only", default="shipped,tiny,many,big,many100,many1000,real,shuffled,bins")
    args = parser.parse_args()
    quick = args.quick.read_bytes()
    # New payloads go at the end: a payload's seed follows its place here.
    makers = {"shipped": make_shipped, "tiny": make_tiny, "many": make_many, "big": make_big,
              "many100": lambda out, quick, content: make_many(out, quick, content, 100),
              "many1000": lambda out, quick, content: make_many(out, quick, content, 1_000),
              "real": make_real, "shuffled": make_shuffled,
              "bins": make_bins}
    for name in args.only.split(","):
        # A seed of its own per payload: making one never changes another.
        makers[name](args.out / name, quick, Content(SEED + list(makers).index(name)))


if __name__ == "__main__":
    main()
