#!/usr/bin/env python3
"""What the elevated package asks for when it makes its work directory, and
how it hands the folders it holds over to the launcher that it starts.

Wine keeps no security descriptors on files, but its server traces every
create_file request with the descriptor the program passed (WINEDEBUG=+server).
The trace is printed by the wineserver, and a server that traces once traces
every later request of every program: so this test runs the package alone,
under a server of its own, in a prefix of its own (WINEPREFIX, which no other
test shares): it stops the prefix's server and starts one that traces.

usage: descriptor_trace_test.py PAYLOAD_DIR OSTRELPACK_EXE SCRATCH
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


def check_handover(lines):
    """The work directory and Setup, held without delete sharing by the
    package, are given to the suspended launcher before it runs and before the
    package lets go of them; the launcher keeps them."""
    faults = []
    created = {}  # handle -> (thread, name, rootdir, sharing), in the order made
    pending = {}
    events = []
    for number, line in enumerate(lines):
        request = re.match(r"(\w+): (\w+)\((.*)\)\s*$", line)
        reply = re.match(r"(\w+): (\w+)\(\) = (\w+) \{(.*)\}", line)
        if reply:
            thread, call, status, fields = reply.groups()
            handle = re.search(r"handle=(\w+)", fields)
            if call in ("create_file", "dup_handle", "new_process") and status == "0" and handle and thread in pending:
                events.append((number, thread, call, pending.pop(thread), handle.group(1)))
            continue
        if request:
            thread, call, arguments = request.groups()
            pending[thread] = arguments
            if call in ("close_handle", "resume_thread"):
                events.append((number, thread, call, arguments, None))
    # The package's thread made the work directory with its descriptor.
    made = [e for e in events if e[2] == "create_file" and 'name=L"Pkg"' in e[3] and "sd={}" not in e[3]]
    launch = [e for e in events if e[2] == "new_process" and "Setup\\\\Lumbra.exe" in e[3]]
    if len(made) != 1 or len(launch) != 1:
        return [f"{len(made)} work directories made and {len(launch)} launchers started, not one each"]
    package, work = made[0][1], made[0][4]
    child = launch[0][4]
    # The last Setup held below the work directory before the launch.
    setups = [e for e in events if e[1] == package and e[2] == "create_file" and e[0] < launch[0][0]
              and f"rootdir={work}," in e[3] and 'name=L"Setup"' in e[3]]
    if not setups:
        return ["the launch held no Setup folder below the work directory"]
    held = {"the work directory": (made[0][3], work), "Setup": (setups[-1][3], setups[-1][4])}
    resumed = [e for e in events if e[1] == package and e[2] == "resume_thread" and e[0] > launch[0][0]]
    if not resumed:
        return ["the package never let the launcher run"]
    for what, (arguments, handle) in held.items():
        sharing = int(re.search(r"sharing=(\w+)", arguments).group(1), 16)
        if sharing & 4:
            faults.append(f"{what} held with delete sharing ({sharing:#x})")
        closed = [e[0] for e in events if e[1] == package and e[2] == "close_handle"
                  and e[3].strip() == f"handle={handle}" and e[0] > launch[0][0]]
        given = [e for e in events if e[1] == package and e[2] == "dup_handle" and f"src_handle={handle}," in e[3]
                 and f"dst_process={child}," in e[3]]
        if not given:
            faults.append(f"{what} was never given to the launcher")
            continue
        if given[0][0] > resumed[0][0]:
            faults.append(f"{what} given to the launcher only after it ran")
        if closed and closed[0] < given[0][0]:
            faults.append(f"{what} let go of by the package before the launcher held it")
    return faults


def main():
    payload, pack, scratch = (Path(a) for a in sys.argv[1:4])
    env = dict(os.environ, WINEDEBUG="-all")
    shutil.rmtree(scratch, ignore_errors=True)
    (scratch / "pack").mkdir(parents=True)
    shutil.copy(payload / "pack" / "Ostrel.exe", scratch / "pack")
    for archive in ("Setup.zip", "Tevona.zip"):
        shutil.copy(payload / archive, scratch)
    (scratch / "pack" / "Config.ini").write_bytes(
        b"[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
        b"[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n")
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
    lines = (scratch / "trace.txt").read_text(errors="replace").splitlines()
    for line in lines:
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
    faults += check_handover(lines)
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        print(f"work directory made with the descriptor; {len(requests)} create_file requests checked;"
              " the work directory and Setup held by the package, then by the launcher")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
