#!/usr/bin/env python3
"""What the elevated package asks for when it makes its work directory.

Wine keeps no security descriptors on files, but its server traces every
create_file request with the descriptor the program passed (WINEDEBUG=+server).
The trace is printed by the wineserver, and a server that traces once traces
every later request of every program: so this test runs the package alone,
under a server of its own, in a prefix of its own.

usage: descriptor_trace_test.py PREFIX PAYLOAD_DIR OSTRELPACK_EXE SCRATCH
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

# Inherited by files and folders (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE).
LABEL = [("SYSTEM_MANDATORY_LABEL", "3", "1", "S-1-16-12288")]  # High, no write up
DACL = [
    ("ACCESS_ALLOWED", "3", "1f01ff", "S-1-5-18"),        # SYSTEM: full control
    ("ACCESS_ALLOWED", "3", "1f01ff", "S-1-5-32-544"),    # Administrators: full control
    ("ACCESS_ALLOWED", "3", "1200a9", "USER"),            # the user: read and execute
    ("ACCESS_ALLOWED", "3", "20000", "S-1-3-4"),          # OWNER RIGHTS: read control
]
SE_DACL_PRESENT, SE_SACL_PRESENT, SE_DACL_PROTECTED = 0x4, 0x10, 0x1000


def aces(text):
    return re.findall(r"\{type=(\w+),flags=(\w+),mask=(\w+),sid=([\w-]+)\}", text)


def main():
    prefix, payload, pack, scratch = (Path(a) for a in sys.argv[1:5])
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all")
    shutil.rmtree(scratch, ignore_errors=True)
    (scratch / "pack").mkdir(parents=True)
    shutil.copy(payload / "pack" / "Ostrel.exe", scratch / "pack")
    for archive in ("Setup.zip", "Tevona.zip"):
        shutil.copy(payload / archive, scratch)
    (scratch / "pack" / "Config.ini").write_bytes(
        b"[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
        b"[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n")
    prefix.mkdir(parents=True, exist_ok=True)
    subprocess.run([WINE, str(pack), str(scratch / "pack" / "Config.ini")], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=env)

    # The server that this run starts writes its trace to the run's standard error.
    with open(scratch / "trace.txt", "wb") as trace:
        run = subprocess.run([WINE, str(scratch / "Pkg.exe")], env=dict(env, WINEDEBUG="-all,+server"),
                             stdout=subprocess.DEVNULL, stderr=trace, timeout=300)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=300)
    faults = []
    if run.returncode != 0:
        faults.append(f"the package exited with {run.returncode}")

    requests = []
    for line in (scratch / "trace.txt").read_text(errors="replace").splitlines():
        found = re.search(r"create_file\(.*objattr=\{rootdir=(\w+),attributes=\w+,sd=(\{.*\}),name=L\"(.*?)\"\}",
                          line)
        if found:
            requests.append(found.groups())
    made = [i for i, (root, sd, name) in enumerate(requests) if name == "Pkg" and sd != "{}"]
    if len(made) != 1:
        faults.append(f"{len(made)} requests for the work directory with a descriptor, not 1")
    else:
        sd = requests[made[0]][1]
        control = int(re.search(r"control=(\w+)", sd).group(1), 16)
        wanted = SE_DACL_PRESENT | SE_SACL_PRESENT | SE_DACL_PROTECTED
        if control & wanted != wanted:
            faults.append(f"control {control:#x} lacks {wanted:#x} (DACL and SACL present, DACL protected)")
        sacl = aces(re.search(r"sacl=\{(.*?\})\}", sd).group(1)) if "sacl={" in sd else []
        dacl = aces(re.search(r"dacl=\{(.*\})\}", sd).group(1)) if "dacl={" in sd else []
        if sacl != LABEL:
            faults.append(f"SACL {sacl}, not {LABEL}")
        users = [ace[3] for ace in dacl if ace[2] == "1200a9"]
        expected = [ace if ace[3] != "USER" else ace[:3] + (users[0] if users else "?",) for ace in DACL]
        if dacl != expected or not users or not users[0].startswith("S-1-5-21-"):
            faults.append(f"DACL {dacl}, not {DACL} with the user's SID")
        # Everything after it inherits: no request below the work directory,
        # relative to a held folder or by a path into it, brings a descriptor.
        for root, sd, name in requests[made[0] + 1:]:
            if sd != "{}" and (root != "0000" or "\\Pkg\\" in name):
                faults.append(f"{name} made with its own descriptor {sd}")
        below = sum(1 for root, sd, name in requests[made[0] + 1:] if root != "0000")
        if below < 10:
            faults.append(f"only {below} requests below the work directory: the payload was not written")
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        print(f"work directory made with the descriptor; {len(requests)} create_file requests checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
