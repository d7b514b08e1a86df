#!/usr/bin/env python3
"""The packing tool's peak memory on a large payload: a figure, never a verdict.

    python3 bench/memory.py --pack OstrelPack --stub Ostrel.exe [--size-mib 1024] [--pack OTHER ...]

Makes a payload of SIZE MiB under the temporary path (a few large files, half
pseudo-random and half compressible text, from a fixed seed), then runs each
given OstrelPack (a Linux build; unsanitised, since the sanitizers' shadow
memory and quarantine would swamp the figure) to zip it (`zip`, deflated) and
to pack it (a configuration over `zip --store`'s Setup.zip, so that the package
holds the whole payload), and prints the peak resident memory (max RSS, from
the child's own resource usage) and the time of each run. The payload is
removed afterwards.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

CHUNK = 8 << 20


def write_payload(folder, size):
    """Writes Setup/ with files of 256 MiB at most, random and text in turn."""
    setup = os.path.join(folder, "Setup")
    os.makedirs(setup)
    rng = random.Random(27)
    text = b"".join(b"line %08d of a compressible payload file, much like a log or a manifest\n" % i
                    for i in range(CHUNK // 72 + 1))[:CHUNK]
    left, number = size, 0
    while left > 0:
        part = min(left, 256 << 20)
        compressible = number % 2 == 1
        with open(os.path.join(setup, "part%02d.%s" % (number, "txt" if compressible else "bin")), "wb") as f:
            done = 0
            while done < part:
                piece = min(CHUNK, part - done)
                f.write(text[:piece] if compressible else rng.randbytes(piece))
                done += piece
        left -= part
        number += 1
    # A run file, so that the check finds what a package needs.
    with open(os.path.join(setup, "Quick.exe"), "wb") as f:
        f.write(b"MZ" + b"\0" * 62)


def peak_of(command, cwd):
    """Runs `command`; its max RSS in MiB, its wall time in seconds and its status."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    err = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stderr.write("%s failed with %d:\n%s" % (" ".join(command), code, err))
    return usage.ru_maxrss / 1024.0, elapsed, code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pack", action="append", required=True, help="a Linux OstrelPack (repeatable)")
    parser.add_argument("--stub", required=True, help="the stub to pack with (Ostrel.exe)")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--tmp", default=tempfile.gettempdir())
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="ostrel-memory-", dir=args.tmp)
    try:
        sys.stderr.write("== making a payload of %d MiB in %s\n" % (args.size_mib, scratch))
        payload = os.path.join(scratch, "payload")
        write_payload(payload, args.size_mib << 20)
        shutil.copy(args.stub, os.path.join(scratch, "Ostrel.exe"))
        with open(os.path.join(scratch, "Config.ini"), "wb") as f:
            f.write(b"[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Bench.exe\r\nRunFile=Setup\\Quick.exe\r\n"
                    b"[AddFile]\r\n0=Stored.zip\r\n")
        print("%-44s %-14s %10s %8s" % ("OstrelPack", "command", "peak MiB", "seconds"))
        for pack in args.pack:
            pack = os.path.abspath(pack)
            runs = [
                ("zip", [pack, "zip", payload, "Setup.zip"]),
                ("zip --store", [pack, "zip", "--store", payload, "Stored.zip"]),
                ("pack", [pack, "Config.ini"]),
            ]
            for name, command in runs:
                peak, seconds, code = peak_of(command, scratch)
                shown = "%.1f" % peak if code == 0 else "failed"
                print("%-44s %-14s %10s %8.1f" % (pack[-44:], name, shown, seconds), flush=True)
            for made in ("Setup.zip", "Stored.zip", "Bench.exe"):
                if os.path.exists(os.path.join(scratch, made)):
                    os.remove(os.path.join(scratch, made))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
