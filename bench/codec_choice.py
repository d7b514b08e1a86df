#!/usr/bin/env python3
"""The two candidate codecs of compressed payloads side by side, natively, on
one payload (by default the benchmark's binaries payload, stored): the
package's zstd blocks as the packing tool makes them, and LZMA in blocks of
the same size (Debian's xz, decoded by the LZMA SDK's LzmaDec.c from Debian's
lzma source package); their sizes against xz -9e of the whole, and how long
one thread takes to decode each.

    python3 bench/codec_choice.py [--payload FILE] [--reference FILE.xz] [--wine-dlls]

Run bench/run.sh (BENCH_PAYLOADS=bins is enough) first: it makes the payload
and the reference. The package tree (build/package) must be built.
--wine-dlls takes another payload instead, like the one the codecs were
first weighed on: every second one of Wine's x86_64 PE DLLs, as a tar
(bench/out/wine-dlls.tar), with xz -9e of it as the reference, made once.
"""
import argparse
import os
import subprocess
import sys
import tarfile
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CACHE = Path(os.environ.get("OSTREL_CACHE", Path.home() / ".cache" / "ostrel-deps"))


def lzma_source():
    """The C folder of the LZMA SDK from Debian's lzma source package, fetched once."""
    found = sorted(CACHE.glob("lzma-*/C/LzmaDec.c"))
    if not found:
        CACHE.mkdir(parents=True, exist_ok=True)
        subprocess.check_call(["apt-get", "source", "-qq", "lzma"], cwd=CACHE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = sorted(CACHE.glob("lzma-*/C/LzmaDec.c"))
    return found[-1].parent


def build(temp):
    """The two decoding drivers, both -O2 as the package's zstd decoding is built."""
    lzma = lzma_source()
    subprocess.check_call(["gcc", "-O2", "-I", str(lzma), "-o", str(temp / "lzma-blocks"),
                           str(ROOT / "bench/LzmaBlocks.c"), str(lzma / "LzmaDec.c")])
    package = ROOT / "build" / "package"
    libs = [package / "tools/pack/libostrel_pack.a", package / "tools/pack/libostrel_pe_resources.a",
            package / "libzstd_compress.a",
            package / "unpacker/compressed/libostrel_compressed_resource.a", package / "libzstd_decoder.a"]
    includes = ["tools/pack/resources", "unpacker/compressed"]
    subprocess.check_call(["g++", "-O2", "-std=c++17", *[f"-I{ROOT / i}" for i in includes],
                           "-o", str(temp / "zstd-blocks"), str(ROOT / "bench/ZstdBlocks.cpp"),
                           *map(str, libs), "-pthread"])


def lzma_blocks(payload, block, temp):
    """Each `block` bytes of the payload through xz -9e in the SDK's format, side by side."""
    data = payload.read_bytes()
    pieces = []
    for i in range(0, len(data), block):
        piece = temp / f"block{i // block:03}"
        piece.write_bytes(data[i:i + block])
        pieces.append(piece)

    def compress(piece):
        with open(f"{piece}.lzma", "wb") as out:
            subprocess.check_call(["xz", "--format=lzma", "-9e", "-T1", "-c", str(piece)], stdout=out)
        return Path(f"{piece}.lzma")

    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        return list(pool.map(compress, pieces))


def wine_dlls():
    """(the tar of every second one of Wine's x86_64 PE DLLs, its xz -9e, what deflate -9
    gives for the files one by one), made once under bench/out."""
    out = ROOT / "bench" / "out"
    tar_path, reference = out / "wine-dlls.tar", out / "wine-dlls.tar.xz"
    dlls = sorted(Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows").glob("*.dll"))[::2]
    if not reference.exists():
        out.mkdir(parents=True, exist_ok=True)
        with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
            for dll in dlls:
                info = tar.gettarinfo(str(dll), dll.name)
                info.mtime, info.uid, info.gid, info.uname, info.gname, info.mode = 0, 0, 0, "", "", 0o644
                with open(dll, "rb") as data:
                    tar.addfile(info, data)
        with open(reference, "wb") as xz:
            subprocess.check_call(["xz", "-9e", "-T1", "-c", str(tar_path)], stdout=xz)
    deflated = sum(len(zlib.compress(dll.read_bytes(), 9)) for dll in dlls)
    return tar_path, reference, deflated


def main():
    parser = argparse.ArgumentParser()
    bins = ROOT / "bench/out/payloads/bins"
    parser.add_argument("--payload", type=Path, default=bins / "stored" / "Setup.zip")
    parser.add_argument("--reference", type=Path, default=bins / "files.tar.xz")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--wine-dlls", action="store_true")
    args = parser.parse_args()
    deflated = None
    if args.wine_dlls:
        args.payload, args.reference, deflated = wine_dlls()
    xz = args.reference.stat().st_size
    with tempfile.TemporaryDirectory() as name:
        temp = Path(name)
        build(temp)
        print("compressing (zstd as the tool does, LZMA block by block) ...", file=sys.stderr, flush=True)
        # Each driver decodes `runs` times and gives the shortest; the zstd one
        # also gives the size of the tool's blocks, which LZMA's are cut to.
        block, zstd_size, decoded, zstd_time = subprocess.check_output(
            [str(temp / "zstd-blocks"), str(args.runs), str(args.payload)], text=True).split()
        blocks = lzma_blocks(args.payload, int(block), temp)
        lzma_size = sum(piece.stat().st_size for piece in blocks)
        lzma_decoded, lzma_time = subprocess.check_output(
            [str(temp / "lzma-blocks"), str(args.runs), *map(str, blocks)], text=True).split()
    mib = int(block) >> 20
    rows = [("xz -9e of the whole (the reference)", xz, None, None),
            (f"zstd, {mib} MiB blocks (--compress)", int(zstd_size), float(zstd_time), int(decoded)),
            (f"LZMA (xz -9e), {mib} MiB blocks", lzma_size, float(lzma_time), int(lzma_decoded))]
    if deflated is not None:
        rows.insert(0, ("deflate -9 of each file (as zip -9 stores it)", deflated, None, None))
    print(f"{'form of ' + args.payload.name:<44} {'bytes':>14} {'vs xz -9e':>10} {'decode, 1 thread':>17} {'MB/s':>7}")
    for label, size, seconds, out in rows:
        timing = f"{seconds:>15.3f} s {out / seconds / 1e6:>7.0f}" if seconds else ""
        print(f"{label:<44} {size:>14,} {size / xz:>10.3f} {timing}")


if __name__ == "__main__":
    main()
