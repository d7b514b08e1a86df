#!/usr/bin/env python3
"""Draws the benchmark's figures (the JSON file of measure.py) as three pictures.

    scaling.png     time against the number of entries (100, 1,000, 10,000): the
                    work of each package variant and of Wine's bare file making
                    (each beyond Wine's start-up), and unzip natively
    time-split.png  where a package's time goes: Wine's start-up, the package's
                    libraries, its fixed work and launch, the reset of a leftover
                    work directory and the unpacking, for the shipped payload and
                    for 10,000 entries, beside Wine's bare making of those files;
                    and the realistic payload on 2 and on 8 cores beside its floor
                    (Setup.zip written twice, the bare file making, inflating on
                    one thread)
    solid.png       today's package (deflated Setup.zip) and the compressed one
                    (stored Setup.zip, --compress) of the binaries and the realistic
                    payload: each package's size beside xz -9e and zip -9 of the
                    same files, and its work on 2 and on 8 cores

A picture whose cases were not measured (BENCH_CASES) is left as it was.

usage: plot.py RESULTS.json DIRECTORY
"""
import io
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from PIL import Image  # noqa: E402  (the imaging library the plotting library depends on)

SCALE_CASES = ("many100", "many1000", "many")
PACKAGE_COLOURS = ("#1f5fa6", "#6aa5e0", "#c0392b", "#e67e22", "#16a085", "#9ccbf0")
SEGMENTS = {
    "Wine start-up": "#b0b0b0",
    "the package's libraries": "#d6d6d6",
    "fixed work and launch": "#8fb8de",
    "reset of a leftover work dir": "#e8a33d",
    "unpacking": "#2e7d4f",
    "bare file making": "#8c6bb1",
    "Setup.zip written twice": "#c9b3e0",
    "inflating, one thread": "#d9534f",
}


def save(fig, path):
    """Writes the picture small enough for the repository: 80 dpi, 32 colours, no
    time stamp or version, so that the same figures give the same bytes."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=80, metadata={"Software": None})
    plt.close(fig)
    Image.open(buffer).convert("RGB").quantize(colors=32).save(path, optimize=True)


def plot_scaling(cases, path):
    """Seconds against entries, both axes logarithmic: one line per contender."""
    measured = [cases[k] for k in SCALE_CASES if k in cases]
    if len(measured) < 2:
        return False
    entries = [c["entries"] for c in measured]
    lines = []
    for i, package in enumerate(measured[0]["packages"]):
        work = [c["packages"][i]["median"] - c["floor"]["median"] for c in measured]
        lines.append((package["label"], work, PACKAGE_COLOURS[i % len(PACKAGE_COLOURS)], "o", "-"))
    lines.append(("Wine, bare file making (one thread)",
                  [c["bare"]["median"] - c["floor"]["median"] for c in measured], "#8c6bb1", "s", "--"))
    lines.append(("unzip, native", [c["native"]["median"] for c in measured], "#444444", "^", ":"))

    fig, ax = plt.subplots(figsize=(7, 4))
    for label, seconds, colour, marker, style in lines:
        # A figure at or below zero (noise on the smallest case) cannot show on a log axis.
        points = [(n, s) for n, s in zip(entries, seconds) if s > 0]
        ax.plot([n for n, _ in points], [s for _, s in points], marker=marker, linestyle=style,
                color=colour, label=f"{label}: {seconds[-1]:.2f} s at {entries[-1]:,}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xticks(entries)
    ax.set_xticklabels([f"{n:,}" for n in entries])
    ax.set_xlim(entries[0] * 0.7, entries[-1] * 1.4)
    ax.set_xlabel("entries in Setup.zip (small files, about 100 per folder)")
    ax.set_ylabel("seconds beyond Wine's start-up (medians)")
    ax.set_title("Unpacking small files (a package's time includes its libraries and fixed work)", fontsize=10)
    ax.grid(True, which="major", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left")
    fig.tight_layout()
    save(fig, path)
    return True


def split_rows(report):
    """Two groups of (label, [(segment, seconds)]) bars: the shipped payload, and 10,000 entries."""
    steps = {b["step"]: b["median"] for b in report["breakdown"]}
    start = steps["Wine start-up"]
    libraries = steps["loading the package's libraries"] - start
    fixed = steps["package fixed work and launch"] - steps["loading the package's libraries"]
    base = [("Wine start-up", start), ("the package's libraries", libraries), ("fixed work and launch", fixed)]
    fresh = steps["the shipped payload, fresh"] - steps["package fixed work and launch"]
    reset = steps["the reset of a leftover work dir"] - steps["the shipped payload, fresh"]
    groups = [("shipped payload", [
        ("fresh work dir", base + [("unpacking", fresh)]),
        ("leftover work dir", base + [("reset of a leftover work dir", reset), ("unpacking", fresh)])])]
    many = report["cases"].get("many")
    if many is not None:
        # The many-entry runs have a floor of their own; the package's fixed
        # costs come from the breakdown's runs.
        own = steps["package fixed work and launch"] - start
        rows = [(package["label"], base + [("unpacking", package["median"] - many["floor"]["median"] - own)])
                for package in many["packages"]]
        bare = many["bare"]["median"] - many["floor"]["median"]
        rows.append(("Wine, bare file making", [("Wine start-up", start), ("bare file making", bare)]))
        groups.append(("10,000 entries", rows))
    return groups


def real_rows(report):
    """The realistic payload: the package and its floor, on each number of cores measured."""
    rows = []
    for key in ("real2", "real8"):
        case = report["cases"].get(key)
        if case is None:
            continue
        floor = case["floor"]["median"]
        cores = case["cores"]
        rows.append((f"package, {cores} cores",
                     [("Wine start-up", floor), ("unpacking", case["packages"][0]["median"] - floor)]))
        rows.append((f"its floor, {cores} cores",
                     [("Wine start-up", floor), ("Setup.zip written twice", case["written"]["median"] - floor),
                      ("bare file making", case["bare"]["median"] - floor),
                      ("inflating, one thread", case["inflating"]["median"])]))
    return [("realistic payload: 2,377 files, 221 MB", rows)] if rows else []


def plot_split(report, path):
    """One panel per payload, one horizontal bar per run kind, segments in the order they happen."""
    groups = (split_rows(report) if report.get("breakdown") is not None else []) + real_rows(report)
    if not groups:
        return False
    heights = [len(rows) for _, rows in groups]
    fig, axes = plt.subplots(len(groups), 1, figsize=(7, 0.45 * sum(heights) + 2.2),
                             gridspec_kw={"height_ratios": heights}, squeeze=False)
    handles = {}
    for ax, (title, rows) in zip(axes[:, 0], groups):
        for y, (label, segments) in enumerate(reversed(rows)):
            left = 0.0
            for segment, seconds in segments:
                seconds = max(seconds, 0.0)  # a step can measure below zero in noise
                handles[segment] = ax.barh(y, seconds, left=left, color=SEGMENTS[segment], edgecolor="white",
                                           linewidth=0.5)
                left += seconds
            ax.annotate(f"{left:.2f} s", (left, y), textcoords="offset points", xytext=(4, -3), fontsize=8)
        ax.set_yticks(range(len(rows)))
        ax.set_yticklabels([label for label, _ in reversed(rows)], fontsize=8)
        ax.set_title(title, fontsize=9, loc="left")
        ax.set_xlim(0, ax.get_xlim()[1] * 1.12)
        ax.tick_params(axis="x", labelsize=8)
    axes[-1, 0].set_xlabel("seconds from process start to the launch of the run file (medians)", fontsize=8)
    fig.suptitle("Where the time goes", fontsize=11)
    order = [name for name in SEGMENTS if name in handles]
    fig.legend([handles[name] for name in order], order, fontsize=7, loc="lower center", ncol=3, frameon=False)
    fig.tight_layout(rect=(0, 0.09, 1, 1))
    save(fig, path)
    return True


def plot_solid(rows, path):
    """Each payload's packages side by side: the package's size (left) beside its work, the
    time beyond Wine's start-up, on 2 and 8 cores (right); the references' sizes as lines."""
    payloads = []
    for row in rows:
        if row["case"] not in payloads:
            payloads.append(row["case"])
    if not payloads:
        return False
    fig, axes = plt.subplots(len(payloads), 2, figsize=(9, 2.6 * len(payloads)), squeeze=False)
    for line, case in enumerate(payloads):
        mine = [r for r in rows if r["case"] == case]
        labels = [p["label"].replace("package, ", "") for p in mine[0]["packages"]]
        size_axis, time_axis = axes[line]
        sizes = [p["size"] / 1e6 for p in mine[0]["packages"]]
        size_axis.barh(labels, sizes, color=PACKAGE_COLOURS[:len(sizes)])
        for key, label, style in (("xz", "xz -9e", "--"), ("zip", "zip -9", ":")):
            if mine[0].get(key):
                size_axis.axvline(mine[0][key] / 1e6, color="black", linestyle=style, label=label)
        if mine[0].get("xz"):
            size_axis.legend(loc="lower right", fontsize=8)
        size_axis.set_title(f"{mine[0]['title']}: package size (MB)", fontsize=9)
        height = 0.8 / len(mine)
        for k, row in enumerate(mine):
            works = [p["work"] for p in row["packages"]]
            positions = [i + (k - (len(mine) - 1) / 2) * height for i in range(len(works))]
            time_axis.barh(positions, works, height=height, color=PACKAGE_COLOURS[2 + k],
                           label=f"{row['cores']} cores")
        time_axis.set_yticks(range(len(labels)), labels)
        time_axis.legend(loc="lower right", fontsize=8)
        time_axis.set_title("package work (s, beyond Wine's start-up)", fontsize=9)
    fig.tight_layout()
    save(fig, path)
    return True


def main():
    report = json.loads(Path(sys.argv[1]).read_text())
    directory = Path(sys.argv[2])
    for name, draw in (("scaling.png", lambda p: plot_scaling(report["cases"], p)),
                       ("time-split.png", lambda p: plot_split(report, p)),
                       ("solid.png", lambda p: plot_solid(report.get("solid") or [], p))):
        path = directory / name
        if draw(path):
            print(f"picture: {path} ({path.stat().st_size} bytes)", file=sys.stderr)
        else:
            print(f"picture: {path} left as it was (its cases were not measured)", file=sys.stderr)


if __name__ == "__main__":
    main()
