#!/usr/bin/env python3
"""The packing tool's peak memory on a large payload: a figure, never a verdict.

    python3 bench/memory.py --pack OstrelPack --stub Ostrel.exe [--size-mib 1024] [--pack OTHER ...]

Makes a payload of SIZE MiB under the temporary path (a few large files, half
pseudo-random and half compressible text, from a fixed seed), then runs each
given OstrelPack (a Linux build; unsanitised, since the sanitizers' shadow
memory and quarantine would swamp the figure) to zip it (`zip`, deflated) and
to pack it (a configuration over `zip --store`'s Setup.zip, so that the package
holds the whole payload), and prints the peak resident memory (max RSS, from
the child's high-water mark, VmHWM, read from /proc as it runs) and the time
of each run. Its resource usage's max RSS would not do: Linux counts this
script's own pages in it, up to the exec. The payload is made by a child of
its own, and removed afterwards.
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
    """Runs `command`; its peak resident memory in MiB, its wall time in seconds and its status."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # The mark only rises, and goes with the process: the last reading before
    # the end is its peak (a run of seconds is read every 10 ms).
    peak_kib = 0
    while True:
        try:
            with open("/proc/%d/status" % process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak_kib = max(peak_kib, int(line.split()[1]))
        except OSError:
            pass
        try:
            process.wait(timeout=0.01)
            break
        except subprocess.TimeoutExpired:
            pass
    elapsed = time.monotonic() - start
    err = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.stderr.write("%s failed with %d:\n%s" % (" ".join(command), process.returncode, err))
    return peak_kib / 1024.0, elapsed, process.returncode


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--make-payload":
        write_payload(sys.argv[2], int(sys.argv[3]) << 20)
        return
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
        subprocess.run([sys.executable, __file__, "--make-payload", payload, str(args.size_mib)], check=True)
        os.makedirs(os.path.join(scratch, "stored"))
        shutil.copy(args.stub, os.path.join(scratch, "Ostrel.exe"))
        with open(os.path.join(scratch, "Config.ini"), "wb") as f:
            f.write(b"[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Bench.exe\r\nRunFile=Setup\\Quick.exe\r\n"
                    b"[AddFile]\r\n0=stored\\Setup.zip\r\n")
        print("%-44s %-14s %10s %8s" % ("OstrelPack", "command", "peak MiB", "seconds"))
        for pack in args.pack:
            pack = os.path.abspath(pack)
            runs = [
                ("zip", [pack, "zip", payload, "Setup.zip"]),
                ("zip --store", [pack, "zip", "--store", payload, os.path.join("stored", "Setup.zip")]),
                ("pack", [pack, "Config.ini"]),
            ]
            for name, command in runs:
                peak, seconds, code = peak_of(command, scratch)
                shown = "%.1f" % peak if code == 0 else "failed"
                print("%-44s %-14s %10s %8.1f" % (pack[-44:], name, shown, seconds), flush=True)
            for made in ("Setup.zip", os.path.join("stored", "Setup.zip"), "Bench.exe"):
                if os.path.exists(os.path.join(scratch, made)):
                    os.remove(os.path.join(scratch, made))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
