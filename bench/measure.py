#!/usr/bin/env python3
"""Times the benchmark packages against the Wine floor and Info-ZIP's unzip, and prints the table.

Each case runs its contenders alternately, run by run, after one untimed warm-up
run of each, so that a slow phase of the machine hits every contender alike.
Time is wall-clock from the start of the process to its exit, measured around
/usr/bin/time (about a millisecond for every contender alike). Peak memory is
the maximum resident set of the process that was started, as /usr/bin/time
reports it (the kernel's ru_maxrss, which includes the waited-for children);
for a package that is the Wine process running it, so Wine's own share is
measured with the floor, a do-nothing program started the same way, and taken
out. The run file a package starts is not waited for, and its memory is not
counted.

usage: measure.py --out DIR --runs N --wine WINE64 --ostrel32 EXE --lumbra32 EXE
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time
import zipfile
from pathlib import Path

MIB = 1024 * 1024
KIB = 1024


class Contender:
    def __init__(self, label, command, work=None, fresh=True):
        self.label = label
        self.command = command
        self.work = work  # the directory its run fills, reset before a fresh run
        self.fresh = fresh
        self.seconds = []
        self.peak = []  # bytes

    def prepare(self):
        if self.work is not None and self.fresh:
            shutil.rmtree(self.work, ignore_errors=True)

    def run(self, record=True):
        self.prepare()
        # Started through /usr/bin/time, whose small process forks the
        # contender: a child forked from this Python process would carry
        # Python's resident set into its own peak.
        report = self.work_report()
        command = ["/usr/bin/time", "-f", "%M", "-o", str(report)] + [str(c) for c in self.command]
        start = time.perf_counter()
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"{self.label}: exit status {status}: {' '.join(command)}")
        if record:
            self.seconds.append(elapsed)
            self.peak.append(int(report.read_text().split()[-1]) * KIB)

    def work_report(self):
        return Path(os.environ.get("TMPDIR", "/tmp")) / f"ostrel-bench-{os.getpid()}.maxrss"

    def median(self):
        return statistics.median(self.seconds)

    def peak_median(self):
        return statistics.median(self.peak)


def run_alternately(contenders, runs):
    for contender in contenders:
        contender.run(record=False)
    for _ in range(runs):
        for contender in contenders:
            contender.run()


def ms(seconds):
    return f"{seconds * 1000:9.1f} ms"


def spread(contender):
    return f"({min(contender.seconds) * 1000:.1f}-{max(contender.seconds) * 1000:.1f})"


def mib(size):
    return f"{size / MIB:8.1f} MiB"


def native_command(archives, work):
    """Info-ZIP's unzip doing the package's work: reset, unpack Setup.zip, copy the archives."""
    setup = archives[0]
    copies = " ".join(f"'{a}'" for a in archives)
    script = f"rm -rf '{work}' && mkdir -p '{work}' && unzip -qq -o '{setup}' -d '{work}' && cp {copies} '{work}/'"
    return ["/bin/sh", "-c", script]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--ostrel32", type=Path, required=True)
    parser.add_argument("--lumbra32", type=Path, required=True)
    parser.add_argument("--cases", default="shipped-fresh,shipped-leftover,many,big")
    args = parser.parse_args()

    out = args.out
    temp = Path(os.environ["WINEPREFIX"]) / "drive_c/users/root/Temp"
    native_root = out / "native"
    native_root.mkdir(parents=True, exist_ok=True)
    floor_exe = out / "Floor.exe"

    def package(case, fresh):
        name = "Bench" + case.capitalize()
        exe = out / "payloads" / case / f"{name}.exe"
        return Contender("package under Wine", [args.wine, str(exe)], temp / name, fresh)

    def floor():
        return Contender("Wine floor (do-nothing exe)", [args.wine, str(floor_exe)])

    def native(case, fresh):
        stage = out / "payloads" / case
        archives = [str(stage / "Setup.zip")] + ([str(stage / "Tevona.zip")] if (stage / "Tevona.zip").exists() else [])
        work = native_root / case
        return Contender("unzip, native", native_command(archives, work), work, fresh)

    cases = {
        "shipped-fresh": ("shipped payload, fresh work dir", "shipped", True, args.runs),
        "shipped-leftover": ("shipped payload, leftover work dir", "shipped", False, args.runs),
        "many": ("10,000 entries, fresh work dir", "many", True, max(3, args.runs // 3)),
        "big": ("one 1 GiB entry, fresh work dir", "big", True, 3),
    }
    results = {}
    for key in args.cases.split(","):
        title, case, fresh, runs = cases[key]
        print(f"   {title}: {runs} runs", flush=True, file=os.sys.stderr)
        contenders = [package(case, fresh), floor(), native(case, fresh)]
        run_alternately(contenders, runs)
        results[key] = (title, case, contenders)

    print()
    print(f"{'case':<36} {'contender':<30} {'median':>12} {'min-max ms':>16} {'peak RSS':>12}")
    rows = {}
    for key, (title, case, (pkg, flo, nat)) in results.items():
        first = title
        for c in (pkg, flo, nat):
            print(f"{first:<36} {c.label:<30} {ms(c.median())} {spread(c):>16} {mib(c.peak_median())}")
            first = ""
        work = pkg.median() - flo.median()
        above = pkg.peak_median() - flo.peak_median()
        ratio = work / nat.median()
        print(f"{'':<36} {'package work (1 - 2)':<30} {ms(work)} {'':>16} {mib(above)}  above floor")
        print(f"{'':<36} {'ratio (1 - 2) / 3':<30} {ratio:12.2f}")
        largest = max(i.file_size for i in zipfile.ZipFile(out / "payloads" / case / "Setup.zip").infolist())
        rows[key] = (work, nat.median(), ratio, above, largest)
        print()

    print("Sizes of the 32-bit deliverables (stripped, statically linked)")
    sizes = [("Ostrel.exe", args.ostrel32, 64 * KIB), ("Lumbra.exe", args.lumbra32, 16 * KIB)]
    for name, path, budget in sizes:
        size = path.stat().st_size
        print(f"  {name:<12} {size:>8} bytes   budget {budget:>6} bytes   {'met' if size <= budget else 'MISSED'}"
              f"  ({budget - size:+d} bytes)")

    print()
    print("Targets")

    def verdict(ok):
        return "met   " if ok else "MISSED"

    for key in ("shipped-fresh", "shipped-leftover"):
        if key in rows:
            work, native_time, ratio, above, largest = rows[key]
            print(f"  {verdict(ratio <= 1.0)} {key}: package work {work * 1000:.1f} ms <= unzip "
                  f"{native_time * 1000:.1f} ms (ratio {ratio:.2f}, target <= 1.00)")
    for key in ("shipped-fresh", "big"):
        if key in rows:
            _, _, _, above, largest = rows[key]
            limit = largest + 2 * MIB
            print(f"  {verdict(above <= limit)} {key}: peak above floor {above / MIB:.1f} MiB <= largest entry "
                  f"{largest / MIB:.1f} MiB + 2 MiB = {limit / MIB:.1f} MiB")
    if "many" in rows:
        work, native_time, ratio, _, _ = rows["many"]
        print(f"  {verdict(ratio <= 1.5)} many: 10,000 entries, package work {work * 1000:.1f} ms <= 1.5 x unzip "
              f"{native_time * 1000:.1f} ms (ratio {ratio:.2f})")
    if "big" in rows:
        work, native_time, ratio, _, _ = rows["big"]
        print(f"  {'info  '} big: 1 GiB entry, package work {work * 1000:.1f} ms against unzip "
              f"{native_time * 1000:.1f} ms (ratio {ratio:.2f})")
    for name, path, budget in sizes:
        size = path.stat().st_size
        print(f"  {verdict(size <= budget)} {name} {size} bytes <= {budget} bytes")


if __name__ == "__main__":
    main()
