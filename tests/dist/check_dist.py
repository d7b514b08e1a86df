#!/usr/bin/env python3
"""Checks that a shipped executable is what it must be: a 32-bit GUI program
for i386 (or its x86_64 twin) that imports only DLLs Windows loads from its own
directory, within its size budget, hardened (relocations, DYNAMIC_BASE,
NX_COMPAT, NO_SEH or a SafeSEH table, TERMINAL_SERVER_AWARE, HIGH_ENTROPY_VA
for the twin), with its manifest's execution level and supported systems,
icons and version records.

usage: check_dist.py FILE [--machine i386|amd64] [--budget BYTES] --level LEVEL
                     [--icon-group ID:SIZE ...] [--version-language LANG ...]
                     [--version X.Y.Z]
                     [--only-imports DLL,...] [--dependent-load-flags FLAGS]
"""
import argparse
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import peinfo  # noqa: E402

# Known DLLs: Windows maps these from its own directory whatever lies beside the
# executable, so a planted copy in a download folder is never loaded. ntdll.dll
# is mapped by the kernel into every process before any DLL is searched for.
SYSTEM_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll",
}

MACHINES = {"i386": (0x14C, 0x10B), "amd64": (0x8664, 0x20B)}

# IMAGE_DLLCHARACTERISTICS_*
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT, NO_SEH, TERMINAL_SERVER_AWARE = 0x20, 0x40, 0x100, 0x400, 0x8000

# The systems that the manifest declares: Windows 7, 8, 8.1, and 10 and 11 (one ID).
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--machine", choices=sorted(MACHINES), default="i386")
    parser.add_argument("--budget", type=int)
    parser.add_argument("--level", required=True)
    parser.add_argument("--icon-group", action="append", default=[],
                        help="ID:SIZE, a group with one SIZE x SIZE image of 32 bits per pixel")
    parser.add_argument("--icon-language", type=int)
    parser.add_argument("--version-language", type=int, action="append", default=[])
    parser.add_argument("--version", help="the project's version, which every version record must carry")
    parser.add_argument("--only-imports", help="DLL,... the only DLLs it may import")
    parser.add_argument("--dependent-load-flags", type=lambda text: int(text, 0),
                        help="what the load configuration must ask for the DLLs its imports load")
    args = parser.parse_args()

    path = Path(args.file)
    data = path.read_bytes()
    pe = peinfo.PeFile(data)
    faults = []

    def check(condition, text):
        if not condition:
            faults.append(text)

    machine, magic = MACHINES[args.machine]
    check(pe.machine == machine, f"machine {pe.machine:#x}, not {args.machine}")
    check(pe.magic == magic, f"optional header magic {pe.magic:#x}, not {magic:#x}")
    check(pe.subsystem == 2, f"subsystem {pe.subsystem}, not Windows GUI")
    if args.budget is not None:
        check(len(data) <= args.budget, f"{len(data)} bytes, over the budget of {args.budget}")

    flags = pe.dll_characteristics
    wanted = {DYNAMIC_BASE: "DYNAMIC_BASE", NX_COMPAT: "NX_COMPAT", TERMINAL_SERVER_AWARE: "TERMINAL_SERVER_AWARE"}
    if pe.magic == 0x20B:
        wanted[HIGH_ENTROPY_VA] = "HIGH_ENTROPY_VA"
    for bit, name in wanted.items():
        check(flags & bit, f"no {name} in the DLL characteristics {flags:#x}")
    check(not pe.relocations_stripped(), "relocations stripped: the system cannot place it at another address")
    # i386 code always holds absolute addresses; x86_64 code may hold none.
    check(pe.magic != 0x10B or pe.relocation_size() > 0, "no base relocations in a 32-bit image")
    if pe.magic == 0x10B:
        # Without NO_SEH, the 32-bit system takes the load configuration's
        # table as the list of the image's exception handlers: it must list some.
        handlers = pe.safe_seh_handlers()
        check(flags & NO_SEH or (handlers is not None and handlers[0] != 0 and handlers[1] > 0),
              f"neither NO_SEH nor a SafeSEH table (load configuration: {handlers})")
    for dll in pe.imported_dlls():
        check(dll.lower() in SYSTEM_DLLS, f"imports {dll}, which Windows does not load from its own directory")

    if args.only_imports:
        allowed = set(args.only_imports.lower().split(","))
        for dll in pe.imported_dlls():
            check(dll.lower() in allowed, f"imports {dll}, beyond {args.only_imports}")
    if args.dependent_load_flags is not None:
        flags = pe.dependent_load_flags()
        check(flags == args.dependent_load_flags,
              f"load configuration asks {flags if flags is None else hex(flags)} for dependent DLLs, "
              f"not {args.dependent_load_flags:#x}")

    resources = pe.resources()
    manifests = [v for (t, _, _), v in resources.items() if t == peinfo.RT_MANIFEST]
    check(len(manifests) == 1, f"{len(manifests)} manifests")
    if manifests:
        level = re.search(rb'requestedExecutionLevel\s+level="([^"]+)"\s+uiAccess="([^"]+)"', manifests[0])
        check(level is not None and level.group(1).decode() == args.level and level.group(2) == b"false",
              f"manifest does not request level {args.level} with uiAccess false")
        application = re.search(rb'<compatibility xmlns="urn:schemas-microsoft-com:compatibility\.v1">\s*'
                                rb'<application>(.*?)</application>\s*</compatibility>', manifests[0], re.S)
        declared = re.findall(rb'<supportedOS\s+Id="([^"]+)"\s*/>', application.group(1)) if application else []
        declared = {i.decode().lower() for i in declared}
        check(declared == SUPPORTED_OS, f"manifest declares the systems {sorted(declared)}, not {sorted(SUPPORTED_OS)}")

    groups = {name: (language, value) for (t, name, language), value in resources.items() if t == peinfo.RT_GROUP_ICON}
    icons = {name: value for (t, name, _), value in resources.items() if t == peinfo.RT_ICON}
    check(groups, "no icon group")
    if args.icon_group:
        first = sorted(groups)[0] if groups else None
        wanted = [tuple(int(x) for x in g.split(":")) for g in args.icon_group]
        check(first == wanted[0][0], f"first icon group is {first}, not {wanted[0][0]}")
        for group_id, size in wanted:
            if group_id not in groups:
                faults.append(f"icon group {group_id} missing")
                continue
            language, group = groups[group_id]
            if args.icon_language is not None:
                check(language == args.icon_language, f"icon group {group_id} in language {language}")
            _, _, count = struct.unpack_from("<HHH", group, 0)
            check(count == 1, f"icon group {group_id} has {count} images")
            width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
            check((width or 256, height or 256, bits) == (size, size, 32),
                  f"icon group {group_id}: {width}x{height} at {bits} bits, not {size}x{size} at 32")
            check(icon_id in icons, f"icon group {group_id} names missing image {icon_id}")

    versions = sorted(language for (t, name, language) in resources if t == peinfo.RT_VERSION and name == 1)
    check(versions, "no version record")
    for language in args.version_language:
        check(language in versions, f"no version record in language {language}")
    if args.version:
        numbers = tuple(int(x) for x in args.version.split(".")) + (0,) * (4 - len(args.version.split(".")))
        for language in versions:
            strings, file_version, product_version = peinfo.version_info(resources[(peinfo.RT_VERSION, 1, language)])
            for key in ("FileVersion", "ProductVersion"):
                check(strings.get(key) == args.version,
                      f"version record {language}: {key} is {strings.get(key)!r}, not {args.version!r}")
            check(file_version == numbers and product_version == numbers,
                  f"version record {language}: numbers {file_version} and {product_version}, not {numbers}")

    for fault in faults:
        print(f"{path.name}: {fault}")
    if not faults:
        print(f"{path.name}: {len(data)} bytes (budget {args.budget}), imports {', '.join(pe.imported_dlls())}, "
              f"DLL characteristics {flags:#x}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
