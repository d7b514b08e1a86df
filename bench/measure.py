#!/usr/bin/env python3
"""Times the benchmark packages against the Wine floor and Info-ZIP's unzip, and prints the table.

Time: each case runs its contenders alternately, run by run, after one untimed
warm-up run of each, so that a slow phase of the machine hits every contender
alike. Time is wall-clock from the start of the process to its exit, measured
around /usr/bin/time (about a millisecond, the same for every contender).

Memory, two figures per contender:
- max RSS: the maximum resident set of the started process as /usr/bin/time
  reports it (the kernel's ru_maxrss, waited-for children included). It counts
  file-backed pages too: the pages of the package's own image that writing the
  payload touches are in it, although they are the executable's file cache.
- peak private: the largest anonymous resident memory (RssAnon in
  /proc/PID/status), sampled every 0.2 ms in runs of its own (the sampling
  would disturb the timing). That is the memory the process takes from a small
  machine and cannot give back without swap. Shown for the Wine contenders.
For a package the process is the Wine process running it, so Wine's own share
is measured with the floor, a do-nothing program started the same way, and
taken out. The run file a package starts is not waited for, and not counted.

The figures also go to a JSON file (--json), from which bench/plot.py draws
the pictures.

The realistic case (a product of about 2,400 files and 200 MB) runs on 2 and on
8 cores (taskset, the wineserver restarted under the same mask), beside its
floor: Wine's start-up, a bare Wine program writing Setup.zip twice as the
package writes it from its resources (from a mapping of the file, in one write
each), the same program making the same folders
and files with the same sizes, and inflating every entry once on one thread
(Debian's zlib, in this process, the packed bytes read beforehand). The package's
work (beyond Wine's start-up) is set against the sum of the three.

The order case unpacks the realistic payload's entries twice over, on 2 and on
8 cores: grouped by folder, as the realistic case holds them, and shuffled, so
that almost every file sits in another folder than the one before it; the
package should take about as long either way (target: the shuffled order
within 1.15 times the grouped order's time).

Package variants: every scale case (100, 1,000 and 10,000 entries) runs each
stub that run.sh packed, named Bench<Case><suffix>.exe; --variants lists them
as LABEL=SUFFIX separated by ";", the first being the shipped stub (the one
the other cases run).

usage: measure.py --out DIR --runs N --wine WINE64 --ostrel32 EXE --lumbra32 EXE
                  [--wineserver PATH] [--cases LIST] [--variants "LABEL=SUFFIX;..."] [--json FILE]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
import zlib
from pathlib import Path

MIB = 1024 * 1024
KIB = 1024
SAMPLING_RUNS = 3


def wait_for_run_files(timeout=10.0):
    """Waits until no started run file (Setup\\Quick.exe) is still running.

    A package exits right after starting its run file; that Wine process then
    starts up while the next contender runs and would slow it down.
    """
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        running = False
        for entry in os.scandir("/proc"):
            if entry.name.isdigit():
                try:
                    with open(f"/proc/{entry.name}/cmdline", "rb") as cmdline:
                        if b"Quick.exe" in cmdline.read():
                            running = True
                            break
                except OSError:
                    pass
        if not running:
            return
        time.sleep(0.005)


class Contender:
    def __init__(self, label, command, work=None, fresh=True, sample_private=True, cores=None):
        self.label = label
        self.command = ([] if cores is None else ["taskset", "-c", f"0-{cores - 1}"]) + [str(c) for c in command]
        self.work = work  # the directory its run fills, emptied before a fresh run
        self.fresh = fresh
        self.sample_private = sample_private
        self.seconds = []
        self.peak = []  # bytes, max RSS
        self.private = []  # bytes, peak anonymous RSS

    def prepare(self):
        if self.work is not None and self.fresh:
            shutil.rmtree(self.work, ignore_errors=True)

    def run(self, record=True):
        self.prepare()
        # Started through /usr/bin/time, whose small process forks the
        # contender: a child forked from this Python process would carry
        # Python's resident set into its own peak.
        report = Path(os.environ.get("TMPDIR", "/tmp")) / f"ostrel-bench-{os.getpid()}.maxrss"
        command = ["/usr/bin/time", "-f", "%M", "-o", str(report)] + self.command
        start = time.perf_counter()
        status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        wait_for_run_files()
        if status != 0:
            raise SystemExit(f"{self.label}: exit status {status}: {' '.join(command)}")
        if record:
            self.seconds.append(elapsed)
            self.peak.append(int(report.read_text().split()[-1]) * KIB)
        report.unlink()

    def sample(self):
        """One run with the process's anonymous resident memory sampled until it exits."""
        if not self.sample_private:
            return
        self.prepare()
        process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        status_file = f"/proc/{process.pid}/status"
        peak = 0
        while process.poll() is None:
            try:
                with open(status_file) as status:
                    for line in status:
                        if line.startswith("RssAnon:"):
                            peak = max(peak, int(line.split()[1]) * KIB)
                            break
            except OSError:
                break
            time.sleep(0.0002)
        process.wait()
        wait_for_run_files()
        self.private.append(peak)

    def median(self):
        return statistics.median(self.seconds)

    def peak_median(self):
        return statistics.median(self.peak)

    def private_median(self):
        return statistics.median(self.private) if self.private else None


class Inflating(Contender):
    """Inflating every entry of an archive once on one thread, in this process:
    zlib and the CRC-32 only, the packed bytes read beforehand."""

    def __init__(self, archive, cores):
        super().__init__("inflating, one thread (zlib)", ["-"], sample_private=False)
        self.cores = cores
        self.entries = []
        with zipfile.ZipFile(archive) as zip_file, open(archive, "rb") as raw:
            for info in zip_file.infolist():
                if info.is_dir():
                    continue
                raw.seek(info.header_offset + 26)
                skip = int.from_bytes(raw.read(2), "little") + int.from_bytes(raw.read(2), "little")
                raw.seek(skip, 1)
                self.entries.append((info.compress_type, raw.read(info.compress_size), info.CRC))

    def run(self, record=True):
        mask = os.sched_getaffinity(0)
        os.sched_setaffinity(0, range(self.cores))
        start = time.perf_counter()
        for method, packed, crc in self.entries:
            data = zlib.decompressobj(-15).decompress(packed) if method == zipfile.ZIP_DEFLATED else packed
            if zlib.crc32(data) != crc:
                raise SystemExit("inflating: CRC-32 mismatch")
        elapsed = time.perf_counter() - start
        os.sched_setaffinity(0, mask)
        if record:
            self.seconds.append(elapsed)
            self.peak.append(0)

    def sample(self):
        pass


def restart_wineserver(wineserver, cores):
    """A persistent wineserver limited to the first `cores` cores (all for None): the
    package's file making runs in it as much as in the package."""
    subprocess.call([wineserver, "-k"], stderr=subprocess.DEVNULL)
    subprocess.call([wineserver, "-w"], stderr=subprocess.DEVNULL)
    mask = [] if cores is None else ["taskset", "-c", f"0-{cores - 1}"]
    subprocess.call(mask + [wineserver, "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)


def tree_list(archive, path):
    """The folders and files that unpacking `archive` makes, as FileFloor.exe --tree reads them."""
    lines = []
    for info in zipfile.ZipFile(archive).infolist():
        name = info.filename.rstrip("/").replace("/", "\\")
        lines.append(f"D {name}" if info.is_dir() else f"F {info.file_size} {name}")
    path.write_text("\n".join(lines) + "\n")


def folder_changes(archive):
    """How often a file entry of `archive` sits in another folder than the file entry before it."""
    changes, previous = 0, None
    for info in zipfile.ZipFile(archive).infolist():
        if not info.is_dir():
            folder = info.filename.rpartition("/")[0]
            changes += previous is not None and folder != previous
            previous = folder
    return changes


def run_alternately(contenders, runs):
    for contender in contenders:
        contender.run(record=False)
    for _ in range(runs):
        for contender in contenders:
            contender.run()
    for _ in range(SAMPLING_RUNS):
        for contender in contenders:
            contender.sample()


def ms(seconds):
    return f"{seconds * 1000:9.1f} ms"


def spread(contender):
    return f"({min(contender.seconds) * 1000:.1f}-{max(contender.seconds) * 1000:.1f})"


def mib(size):
    return "         -" if size is None else f"{size / MIB:6.1f} MiB"


def native_command(archives, work):
    """Info-ZIP's unzip doing the package's work: reset, unpack Setup.zip, copy the archives."""
    setup = archives[0]
    copies = " ".join(f"'{a}'" for a in archives)
    script = f"rm -rf '{work}' && mkdir -p '{work}' && unzip -qq -o '{setup}' -d '{work}' && cp {copies} '{work}/'"
    return ["/bin/sh", "-c", script]


def bare_file_making(wine, out, case, temp):
    """Wine's floor for many files: FileFloor.exe making as many files of the average size in as many folders."""
    infos = zipfile.ZipFile(out / "payloads" / case / "Setup.zip").infolist()
    files = [i for i in infos if not i.is_dir()]
    folders = max(1, sum(1 for i in infos if i.is_dir()) - 1)  # Setup/ itself holds only the run file
    average = sum(i.file_size for i in files) // len(files)
    work = temp / "BenchFileFloor"
    return Contender("Wine, bare file making", [wine, out / "FileFloor.exe", "C:\\users\\root\\Temp\\BenchFileFloor",
                                                 folders, len(files) // folders, average], work)


def figures(contender):
    """One contender's figures for the JSON file, in seconds and bytes."""
    return {"label": contender.label, "median": contender.median(), "min": min(contender.seconds),
            "max": max(contender.seconds), "max_rss": contender.peak_median(),
            "peak_private": contender.private_median()}


SOLID_PAYLOADS = (("bins", "Windows binaries"), ("real", "realistic payload"))


def measure_solid(args, out, temp):
    """Today's package (deflated Setup.zip) against the compressed one (stored Setup.zip,
    --compress) on each payload, on 2 and 8 cores: their sizes, times and peak private memory,
    beside the references' sizes (xz -9e of a tar, Info-ZIP's zip -9), where made."""
    rows = []
    for case, title in SOLID_PAYLOADS:
        stage = out / "payloads" / case
        if not (stage / f"Bench{case.capitalize()}Compressed.exe").exists():
            continue
        for cores in (2, 8):
            print(f"   {title}, today's and compressed, {cores} cores: {args.runs} runs", flush=True, file=sys.stderr)
            restart_wineserver(args.wineserver, cores)
            contenders = []
            for suffix, label in (("", "package, deflated Setup.zip"), ("Compressed", "package, --compress")):
                name = f"Bench{case.capitalize()}{suffix}"
                contenders.append(Contender(label, [args.wine, stage / f"{name}.exe"], temp / name, cores=cores))
            flo = Contender("Wine floor (do-nothing exe)", [args.wine, out / "Floor.exe"], cores=cores)
            run_alternately(contenders + [flo], args.runs)
            for contender in contenders:
                shutil.rmtree(contender.work, ignore_errors=True)
            row = {"case": case, "title": title, "cores": cores, "floor": figures(flo), "packages": [],
                   "xz": None, "zip": None}
            for suffix, contender in zip(("", "Compressed"), contenders):
                exe = stage / f"Bench{case.capitalize()}{suffix}.exe"
                row["packages"].append(dict(figures(contender), size=exe.stat().st_size,
                                            work=contender.median() - flo.median(),
                                            private_above=contender.private_median() - flo.private_median()))
            for key, name in (("xz", "files.tar.xz"), ("zip", "files.zip")):
                if (stage / name).exists():
                    row[key] = (stage / name).stat().st_size
            rows.append(row)
    restart_wineserver(args.wineserver, None)
    return rows


def print_solid_row(row):
    title = f"{row['title']}, {row['cores']} cores"
    print(f"{title:<36} {'contender':<30} {'package bytes':>14} {'work':>12} {'private above floor':>20}")
    for p in row["packages"]:
        print(f"{'':<36} {p['label']:<30} {p['size']:>14,} {ms(p['work'])} {mib(p['private_above']):>20}")
    for key, label in (("xz", "xz -9e of a tar"), ("zip", "Info-ZIP zip -9")):
        if row[key] is not None:
            print(f"{'':<36} {label:<30} {row[key]:>14,}")


def solid_verdicts(rows, stub_size):
    def verdict(ok):
        return "met   " if ok else "MISSED"

    lines = []
    for row in rows:
        today, compressed = row["packages"]
        where = f"{row['case']}, {row['cores']} cores"
        if row["cores"] == 2 and row["xz"] is not None:
            ratio = compressed["size"] / row["xz"]
            lines.append(f"{verdict(ratio <= 1.10)} {row['case']}: compressed package {compressed['size']:,} bytes "
                         f"<= 1.10 x xz -9e {row['xz']:,} (ratio {ratio:.3f})")
            ratio = compressed["size"] / today["size"]
            lines.append(f"{verdict(ratio <= 0.55)} {row['case']}: compressed package <= 0.55 x today's "
                         f"{today['size']:,} (ratio {ratio:.3f})")
        ratio = compressed["work"] / today["work"]
        lines.append(f"{verdict(ratio <= 1.0)} {where}: compressed package's work {compressed['work'] * 1000:.0f} ms "
                     f"<= today's {today['work'] * 1000:.0f} ms (ratio {ratio:.2f})")
        above = compressed["private_above"]
        lines.append(f"{verdict(above <= 96 * MIB)} {where}: compressed package's peak private "
                     f"{above / MIB:.1f} MiB above Wine's own <= 96 MiB")
    if rows:
        lines.append(f"{verdict(stub_size <= 98_304)} Ostrel.exe {stub_size} bytes <= 98,304 with the decoder")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--ostrel32", type=Path, required=True)
    parser.add_argument("--lumbra32", type=Path, required=True)
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    parser.add_argument("--cases",
                        default="shipped-fresh,shipped-leftover,breakdown,many100,many1000,many,big,real,order,solid")
    parser.add_argument("--variants", default="package under Wine=")
    parser.add_argument("--json", type=Path)
    args = parser.parse_args()

    out = args.out
    temp = Path(os.environ["WINEPREFIX"]) / "drive_c/users/root/Temp"
    native_root = out / "native"
    native_root.mkdir(parents=True, exist_ok=True)
    variants = [tuple(v.split("=", 1)) for v in args.variants.split(";")]

    def package(case, fresh, label=variants[0][0], suffix=variants[0][1]):
        name = "Bench" + case.capitalize() + suffix
        exe = out / "payloads" / case / f"{name}.exe"
        return Contender(label, [args.wine, exe], temp / name, fresh)

    def floor(exe="Floor.exe", label="Wine floor (do-nothing exe)"):
        return Contender(label, [args.wine, out / exe])

    def native(case, fresh):
        stage = out / "payloads" / case
        archives = [str(stage / "Setup.zip")] + ([str(stage / "Tevona.zip")] if (stage / "Tevona.zip").exists() else [])
        work = native_root / case
        return Contender("unzip, native", native_command(archives, work), work, fresh, sample_private=False)

    # key: title, payload, fresh work dir, runs, number of entries for the scale cases
    cases = {
        "shipped-fresh": ("shipped payload, fresh work dir", "shipped", True, args.runs, None),
        "shipped-leftover": ("shipped payload, leftover work dir", "shipped", False, args.runs, None),
        "many100": ("100 entries, fresh work dir", "many100", True, args.runs, 100),
        "many1000": ("1,000 entries, fresh work dir", "many1000", True, args.runs, 1_000),
        "many": ("10,000 entries, fresh work dir", "many", True, max(3, args.runs // 3), 10_000),
        "big": ("one 1 GiB entry, fresh work dir", "big", True, 3, None),
    }
    results = {}
    real = {}
    order = {}
    solid = []
    breakdown = None
    for key in args.cases.split(","):
        if key == "solid":
            solid = measure_solid(args, out, temp)
            continue
        if key == "real":
            stage = out / "payloads" / "real"
            archive = stage / "Setup.zip"
            tree_list(archive, stage / "tree.txt")
            for cores in (2, 8):
                print(f"   realistic payload on {cores} cores: {args.runs} runs", flush=True, file=sys.stderr)
                restart_wineserver(args.wineserver, cores)
                name = "BenchReal"
                contenders = [
                    Contender(f"package ({cores} cores)", [args.wine, stage / f"{name}.exe"], temp / name, cores=cores),
                    Contender("Wine floor (do-nothing exe)", [args.wine, out / "Floor.exe"], cores=cores),
                    Contender("unzip, native", native_command([str(archive)], native_root / "real"),
                              native_root / "real", sample_private=False, cores=cores),
                    Contender("Wine, Setup.zip written twice",
                              [args.wine, out / "FileFloor.exe", "C:\\users\\root\\Temp\\BenchZipFloor", "--twice",
                               "Setup.zip", "Z:" + str(archive.resolve()).replace("/", "\\")],
                              temp / "BenchZipFloor", cores=cores),
                    Contender("Wine, bare file making",
                              [args.wine, out / "FileFloor.exe", "C:\\users\\root\\Temp\\BenchFileFloor", "--tree",
                               "Z:" + str(stage / "tree.txt").replace("/", "\\")], temp / "BenchFileFloor", cores=cores),
                    Inflating(archive, cores),
                ]
                run_alternately(contenders, args.runs)
                for contender in contenders:
                    if contender.work is not None:
                        shutil.rmtree(contender.work, ignore_errors=True)
                real[cores] = contenders
            restart_wineserver(args.wineserver, None)
            continue
        if key == "order":
            changes = {case: folder_changes(out / "payloads" / case / "Setup.zip") for case in ("real", "shuffled")}
            for cores in (2, 8):
                print(f"   entry order on {cores} cores: {args.runs} runs", flush=True, file=sys.stderr)
                restart_wineserver(args.wineserver, cores)
                contenders = [
                    Contender(f"grouped, {changes['real']:,} folder changes", [args.wine, out / "payloads" / "real" /
                              "BenchReal.exe"], temp / "BenchReal", cores=cores),
                    Contender(f"shuffled, {changes['shuffled']:,} changes", [args.wine, out / "payloads" /
                              "shuffled" / "BenchShuffled.exe"], temp / "BenchShuffled", cores=cores),
                    Contender("Wine floor (do-nothing exe)", [args.wine, out / "Floor.exe"], cores=cores),
                ]
                run_alternately(contenders, args.runs)
                for contender in contenders:
                    if contender.work is not None:
                        shutil.rmtree(contender.work, ignore_errors=True)
                order[cores] = contenders
            restart_wineserver(args.wineserver, None)
            continue
        if key == "breakdown":
            print(f"   where the time goes: {args.runs} runs", flush=True, file=sys.stderr)
            breakdown = [
                floor(),
                floor("FloorLibs.exe", "floor + the package's libraries"),
                package("tiny", True, "package of Setup\\Quick.exe only"),
                package("shipped", True, "package, shipped payload, fresh"),
                package("shipped", False, "package, shipped payload, leftover"),
            ]
            run_alternately(breakdown, args.runs)
            continue
        title, case, fresh, runs, entries = cases[key]
        print(f"   {title}: {runs} runs", flush=True, file=sys.stderr)
        if entries is None:
            packages = [package(case, fresh)]
        else:
            packages = [package(case, fresh, label, suffix) for label, suffix in variants]
        flo, nat = floor(), native(case, fresh)
        # The same number of files and bytes, made without unpacking: Wine's own cost per file.
        bare = bare_file_making(args.wine, out, case, temp) if entries is not None else None
        contenders = packages + [flo, nat] + ([bare] if bare else [])
        run_alternately(contenders, runs)
        if case == "big":
            # Two unpacked copies of 1 GiB need not stay on the disk.
            for contender in contenders:
                if contender.work is not None:
                    shutil.rmtree(contender.work, ignore_errors=True)
        results[key] = (title, case, entries, packages, flo, nat, bare)

    print()
    print(f"{'case':<36} {'contender':<30} {'median':>12} {'min-max ms':>18} {'max RSS':>10} {'peak private':>12}")
    rows = {}
    for key, (title, case, entries, packages, flo, nat, bare) in results.items():
        first = title
        for c in packages + [flo, nat] + ([bare] if bare else []):
            print(f"{first:<36} {c.label:<30} {ms(c.median())} {spread(c):>18} {mib(c.peak_median())} "
                  f"{mib(c.private_median()):>12}")
            first = ""
        # Rows are numbered as printed: the packages, then the floor, unzip and the bare file making.
        f = len(packages) + 1
        for number, pkg in enumerate(packages, 1):
            work = pkg.median() - flo.median()
            above = pkg.peak_median() - flo.peak_median()
            above_private = pkg.private_median() - flo.private_median()
            print(f"{'':<36} {f'package work ({number} - {f})':<30} {ms(work)} {'above floor:':>18} "
                  f"{mib(above)} {mib(above_private):>12}")
            print(f"{'':<36} {f'ratio ({number} - {f}) / {f + 1}':<30} {work / nat.median():12.2f}")
            if bare is not None:
                print(f"{'':<36} {f'ratio ({number} - {f}) / ({f + 2} - {f})':<30} "
                      f"{work / (bare.median() - flo.median()):12.2f}")
        pkg = packages[0]
        work = pkg.median() - flo.median()
        largest = max(i.file_size for i in zipfile.ZipFile(out / "payloads" / case / "Setup.zip").infolist())
        rows[key] = (work, nat.median(), work / nat.median(), pkg.peak_median() - flo.peak_median(),
                     pkg.private_median() - flo.private_median(), largest,
                     bare.median() - flo.median() if bare is not None else None)
        print()

    for cores, (pkg, flo, nat, written, bare, inflating) in real.items():
        title = f"realistic payload, {cores} cores"
        first = title
        for c in (pkg, flo, nat, written, bare, inflating):
            print(f"{first:<36} {c.label:<30} {ms(c.median())} {spread(c):>18} {mib(c.peak_median())} "
                  f"{mib(c.private_median()):>12}")
            first = ""
        work = pkg.median() - flo.median()
        floor_work = written.median() - flo.median() + bare.median() - flo.median() + inflating.median()
        print(f"{'':<36} {'package work (1 - 2)':<30} {ms(work)} {'above floor:':>18} "
              f"{mib(pkg.peak_median() - flo.peak_median())} {mib(pkg.private_median() - flo.private_median()):>12}")
        print(f"{'':<36} {'floor work (4 - 2) + (5 - 2) + 6':<30} {ms(floor_work)}")
        print(f"{'':<36} {'ratio (1 - 2) / floor work':<30} {work / floor_work:12.2f}")
        print(f"{'':<36} {'ratio (1 - 2) / 3':<30} {work / nat.median():12.2f}")
        print()

    for cores, (grouped, shuffled, flo) in order.items():
        first = f"entry order, {cores} cores"
        for c in (grouped, shuffled, flo):
            print(f"{first:<36} {c.label:<30} {ms(c.median())} {spread(c):>18} {mib(c.peak_median())} "
                  f"{mib(c.private_median()):>12}")
            first = ""
        print(f"{'':<36} {'ratio 2 / 1':<30} {shuffled.median() / grouped.median():12.2f}")
        print(f"{'':<36} {'ratio (2 - 3) / (1 - 3)':<30} "
              f"{(shuffled.median() - flo.median()) / (grouped.median() - flo.median()):12.2f}")
        print()

    for row in solid:
        print_solid_row(row)
    if solid:
        print()

    steps = ["Wine start-up", "loading the package's libraries", "package fixed work and launch",
             "the shipped payload, fresh", "the reset of a leftover work dir"]
    if breakdown is not None:
        print("Where the package's time and memory go (shipped payload; each step against the one before)")
        previous = None
        for step, c in zip(steps, breakdown):
            # The leftover run compares with the fresh run of the shipped package.
            base = previous
            if base is None:
                delta, dpeak, dpriv = c.median(), c.peak_median(), c.private_median()
            else:
                delta = c.median() - base.median()
                dpeak = c.peak_median() - base.peak_median()
                dpriv = c.private_median() - base.private_median()
            change = f"{delta * 1000:+9.1f} ms" if base is not None else ms(delta)
            print(f"  {step:<34} {c.label:<36} {ms(c.median())} {change}  max RSS {mib(dpeak)}  private {mib(dpriv)}")
            previous = c
        print()

    print("Sizes of the 32-bit deliverables (stripped, statically linked)")
    sizes = [("Ostrel.exe", args.ostrel32, 98_304), ("Lumbra.exe", args.lumbra32, 16 * KIB)]
    for name, path, budget in sizes:
        size = path.stat().st_size
        print(f"  {name:<12} {size:>8} bytes   budget {budget:>6} bytes   {budget - size:+d} bytes left")

    print()
    print("Targets")

    def verdict(ok):
        return "met   " if ok else "MISSED"

    for key in ("shipped-fresh", "shipped-leftover"):
        if key in rows:
            work, native_time, ratio = rows[key][:3]
            print(f"  {verdict(ratio <= 1.0)} {key}: package work {work * 1000:.1f} ms <= unzip "
                  f"{native_time * 1000:.1f} ms (ratio {ratio:.2f})")
    for key in ("shipped-fresh", "big"):
        if key in rows:
            _, _, _, above, above_private, largest, _ = rows[key]
            limit = largest + 2 * MIB
            for what, value in (("max RSS", above), ("peak private", above_private)):
                print(f"  {verdict(value <= limit)} {key}: {what} above floor {value / MIB:.1f} MiB <= largest entry "
                      f"{largest / MIB:.1f} MiB + 2 MiB = {limit / MIB:.1f} MiB")
    if "many" in rows:
        work, native_time, ratio, _, _, _, bare_work = rows["many"]
        print(f"  {verdict(ratio <= 1.5)} many: 10,000 entries, package work {work * 1000:.1f} ms <= 1.5 x unzip "
              f"{native_time * 1000:.1f} ms (ratio {ratio:.2f})")
        print(f"  {verdict(work <= 0.8 * bare_work)} many: 10,000 entries, package work {work * 1000:.1f} ms <= 0.8 x "
              f"Wine's bare file making {bare_work * 1000:.1f} ms (ratio {work / bare_work:.2f})")
    if "big" in rows:
        work, native_time, ratio = rows["big"][:3]
        print(f"  info   big: 1 GiB entry, package work {work * 1000:.1f} ms against unzip "
              f"{native_time * 1000:.1f} ms (ratio {ratio:.2f})")
    for cores, target in ((2, 1.0), (8, 0.6)):
        if cores in real:
            pkg, flo, nat, written, bare, inflating = real[cores]
            work = pkg.median() - flo.median()
            floor_work = written.median() - flo.median() + bare.median() - flo.median() + inflating.median()
            print(f"  {verdict(work <= target * floor_work)} real, {cores} cores: package work {work * 1000:.1f} ms "
                  f"<= {target} x its floor {floor_work * 1000:.1f} ms (ratio {work / floor_work:.2f}; "
                  f"{work / nat.median():.2f} x unzip)")
    for cores, (grouped, shuffled, flo) in order.items():
        ratio = shuffled.median() / grouped.median()
        print(f"  {verdict(ratio <= 1.15)} order, {cores} cores: shuffled {shuffled.median() * 1000:.1f} ms <= 1.15 x "
              f"grouped {grouped.median() * 1000:.1f} ms (ratio {ratio:.2f})")
    for name, path, budget in sizes:
        size = path.stat().st_size
        print(f"  {verdict(size <= budget)} {name} {size} bytes <= {budget} bytes")
    for line in solid_verdicts(solid, args.ostrel32.stat().st_size):
        print("  " + line)

    if args.json is not None:
        report = {"cases": {}, "breakdown": None,
                  "sizes": {name: path.stat().st_size for name, path, _ in sizes}}
        for key, (title, case, entries, packages, flo, nat, bare) in results.items():
            report["cases"][key] = {
                "title": title, "entries": entries, "packages": [figures(p) for p in packages],
                "floor": figures(flo), "native": figures(nat), "bare": figures(bare) if bare else None}
        for cores, (pkg, flo, nat, written, bare, inflating) in real.items():
            report["cases"][f"real{cores}"] = {
                "title": f"realistic payload, {cores} cores", "entries": None, "cores": cores,
                "packages": [figures(pkg)], "floor": figures(flo), "native": figures(nat),
                "written": figures(written), "bare": figures(bare), "inflating": figures(inflating)}
        for cores, (grouped, shuffled, flo) in order.items():
            report["cases"][f"order{cores}"] = {
                "title": f"entry order, {cores} cores", "entries": None, "cores": cores,
                "packages": [figures(grouped), figures(shuffled)], "floor": figures(flo)}
        if breakdown is not None:
            report["breakdown"] = [dict(figures(c), step=step) for step, c in zip(steps, breakdown)]
        report["solid"] = solid
        args.json.write_text(json.dumps(report, indent=1) + "\n")


if __name__ == "__main__":
    main()
