#!/usr/bin/env python3
"""Stages the sample package's inputs in the shape of a shipped payload.

    STAGE/pack/Config.ini     the configuration (SrcFile, DesFile, RunFile, AddFile)
    STAGE/pack/Ostrel.exe     the unpacker to start from
    STAGE/Setup.zip           Setup/Lumbra.exe, Setup/Pelmora.dll, the Setup/Skin tree
    STAGE/Tevona.zip          the product's files below Tevona/

Archives are made as the shipped ones are: directory entries stored, file
entries deflated, the UTF-8 name flag set on every name. Entry times are fixed,
so the same inputs give the same archives. With --zip-tool, Setup.zip is made
the way an author makes it: the Setup folder laid out in STAGE/setup-tree and
zipped with "OstrelPack zip".

usage: make_payload.py STAGE --ostrel EXE --lumbra EXE --pelmora DLL [--extra NAME=FILE ...]
                       [--zip-tool OSTRELPACK]
"""
import argparse
import shutil
import subprocess
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
STAMP = (2026, 1, 1, 12, 0, 0)
UTF8_FLAG = 0x800


def add_directory(archive, name):
    """A directory entry: stored, the directory bit set."""
    info = zipfile.ZipInfo(name.rstrip("/") + "/", STAMP)
    info.external_attr = 0x10 | (0o40755 << 16)
    info.compress_type = zipfile.ZIP_STORED
    info.flag_bits |= UTF8_FLAG
    archive.writestr(info, b"")


def file_info(name):
    """The record of a file entry: deflated, an ordinary file's attributes."""
    info = zipfile.ZipInfo(name, STAMP)
    info.external_attr = 0x20 | (0o100644 << 16)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.flag_bits |= UTF8_FLAG
    return info


def add_file(archive, name, data, level=9):
    """A file entry holding `data`, deflated at `level`."""
    archive.writestr(file_info(name), data, compresslevel=level)


def add_tree(archive, source, prefix):
    """Every folder and file below `source`, in sorted order, below `prefix`."""
    for path in sorted(source.rglob("*")):
        name = prefix + "/" + path.relative_to(source).as_posix()
        if path.is_dir():
            add_directory(archive, name)
        else:
            add_file(archive, name, path.read_bytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stage", type=Path)
    parser.add_argument("--ostrel", type=Path, required=True)
    parser.add_argument("--lumbra", type=Path, required=True)
    parser.add_argument("--pelmora", type=Path, required=True)
    parser.add_argument("--extra", action="append", default=[], help="Setup/NAME=FILE, one more entry")
    parser.add_argument("--zip-tool", type=Path, help="OstrelPack, to make Setup.zip with its zip command")
    args = parser.parse_args()

    pack = args.stage / "pack"
    pack.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(HERE / "Config.ini", pack / "Config.ini")
    shutil.copyfile(args.ostrel, pack / "Ostrel.exe")

    if args.zip_tool is not None:
        tree = args.stage / "setup-tree"
        shutil.rmtree(tree, ignore_errors=True)
        shutil.copytree(HERE / "Skin", tree / "Setup" / "Skin")
        shutil.copyfile(args.lumbra, tree / "Setup" / "Lumbra.exe")
        shutil.copyfile(args.pelmora, tree / "Setup" / "Pelmora.dll")
        for extra in args.extra:
            name, source = extra.split("=", 1)
            shutil.copyfile(source, tree / "Setup" / name)
        subprocess.run([str(args.zip_tool), "zip", str(tree), str(args.stage / "Setup.zip")], check=True)
    else:
        write_setup_zip(args)
    with zipfile.ZipFile(args.stage / "Tevona.zip", "w") as archive:
        add_tree(archive, HERE / "Tevona", "Tevona")


def write_setup_zip(args):
    """Setup.zip written here, entry by entry."""
    with zipfile.ZipFile(args.stage / "Setup.zip", "w") as archive:
        add_directory(archive, "Setup")
        add_file(archive, "Setup/Lumbra.exe", args.lumbra.read_bytes())
        add_file(archive, "Setup/Pelmora.dll", args.pelmora.read_bytes())
        for extra in args.extra:
            name, source = extra.split("=", 1)
            add_file(archive, "Setup/" + name, Path(source).read_bytes())
        add_directory(archive, "Setup/Skin")
        add_tree(archive, HERE / "Skin", "Setup/Skin")


if __name__ == "__main__":
    main()
