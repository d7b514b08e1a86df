#!/usr/bin/env python3
"""Packages for customers in other code pages, run under Wine in their locales.

Wine takes the system's ANSI and OEM code pages from LANG and the thread's code
page from the user locale (LC_MESSAGES), so each case runs in a fresh process
environment; one prefix serves them all. For each case the payload is what an
author in that locale makes: a configuration in the ANSI code page whose run
file and package name hold the characters whose second byte is "[", "]" or
"\\" (ー 81 5B, 表 95 5C, ソ 83 5C in Shift-JIS; 設 B3 5D in Big5), a Setup.zip
whose names are stored without the UTF-8 flag as Windows' own zip writer
stores them (OEM code page, host MS-DOS: 866 for Russian), and one name of 90
CJK characters flagged as UTF-8.

Per case:
  - the Linux tool (--code-page N) and the Windows tool under Wine in that
    locale make the same package, byte for byte, and their checks agree;
  - the package run in that locale unpacks the tree, records ProName so that
    GetPrivateProfileStringW reads the package's own name, and starts the run file;
  - a UTF-8 configuration is refused by both tools alike, naming the character,
    and --convert-config makes the same package as the ANSI text.

Then, in each locale of BOM_LOCALES, an ASCII configuration that begins with
a UTF-8 byte order mark (as Notepad saves it): in 936, 949 and 950 its BF is a
lead byte that would swallow the "[" of [Setting]. Both tools make the same
package from it with a note about the mark, their checks agree, and the
package starts its run file.

usage: code_pages_test.py SCRATCH OSTREL_EXE WINDOWS_TOOL NATIVE_TOOL PROBE_EXE READ_PROFILE_EXE
OSTREL_CODE_PAGE_CASES (comma-separated case names) picks a subset; WINEPREFIX is the caller's.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

WINE = "/usr/lib/wine/wine64"

HOST_DOS, HOST_UNIX = 0, 3

# name, environment, the customers' ANSI code page, the OEM one, package name,
# run file (configuration text), [(stored name, host, utf8 flag)], the files
# the tree must then hold (paths below the work directory).
CASES = [
    ("932", {"LANG": "ja_JP.UTF-8"}, "cp932", "cp932", "セットアップ表ソー.exe", "Setup\\データ表.exe",
     [("Setup/データ表.exe", HOST_DOS), ("Setup/ソフト/機能.txt", HOST_DOS)]),
    ("936", {"LANG": "zh_CN.UTF-8"}, "gbk", "gbk", "安装程序嶽運.exe", "Setup\\设置運.exe",
     [("Setup/设置運.exe", HOST_DOS), ("Setup/软件/说明.txt", HOST_DOS)]),
    ("950", {"LANG": "zh_TW.UTF-8"}, "cp950", "cp950", "設定精靈.exe", "設定\\程式.exe",
     [("設定/程式.exe", HOST_DOS), ("設定/也包因加.txt", HOST_DOS)]),
    ("949", {"LANG": "ko_KR.UTF-8"}, "cp949", "cp949", "설치프로그램.exe", "Setup\\설치.exe",
     [("Setup/설치.exe", HOST_DOS), ("Setup/파일/데이터.txt", HOST_DOS)]),
    # Brackets in the package's file name (a browser's second download) become '?' in ProName.
    ("1251", {"LANG": "ru_RU.UTF-8"}, "cp1251", "cp866", "Установка.exe", "Установка\\Программа.exe",
     [("Установка/Программа.exe", HOST_DOS), ("Установка/Данные/файл.txt", HOST_DOS),
      ("Установка/Из Unix.txt", HOST_UNIX)]),
    # System 932, user locale English: the thread's code page is 1252.
    ("932-user-1252", {"LANG": "ja_JP.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, "cp932", "cp932",
     "インストーラー.exe", "Setup\\データ表.exe",
     [("Setup/データ表.exe", HOST_DOS), ("Setup/ソフト/機能.txt", HOST_DOS)]),
    # System 1252, user locale Japanese: the thread's code page is 932.
    ("1252-user-932", {"LANG": "en_US.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}, "cp1252", "cp437",
     "Café-Installer.exe", "Setup\\Données.exe",
     [("Setup/Données.exe", HOST_DOS), ("Setup/Übersicht/ça.txt", HOST_DOS), ("Setup/déjà.txt", HOST_UNIX)]),
]

# name, environment, the ANSI code page that the package then reads in.
BOM_LOCALES = [
    ("bom-1252", {"LANG": "en_US.UTF-8"}, 1252),
    ("bom-932", {"LANG": "ja_JP.UTF-8"}, 932),
    ("bom-936", {"LANG": "zh_CN.UTF-8"}, 936),
    ("bom-949", {"LANG": "ko_KR.UTF-8"}, 949),
    ("bom-950", {"LANG": "zh_TW.UTF-8"}, 950),
]

# 90 CJK characters, 286 bytes of UTF-8 and 102 UTF-16 units: in two folders,
# since Linux, under Wine, takes at most 255 bytes a name.
LONG_NAME = "Setup/" + "表" * 45 + "/" + "表" * 45 + ".txt"


def zip_archive(entries):
    """Stored entries: (name bytes, data, utf8 flag, host). Written by hand, so
    that names stay exactly the bytes given and "version made by" says the host."""
    out, central = bytearray(), bytearray()
    for name, data, utf8, host in entries:
        flags = 0x800 if utf8 else 0
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, 0, 0x21, crc, len(data), len(data),
                           len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (host << 8) | 20, 20, flags, 0, 0, 0x21, crc,
                               len(data), len(data), len(name), 0, 0, 0, 0, 0x20, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + end)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run(command, env, cwd, log):
    """Runs a command with its output in the file `log` (Wine's background
    processes would hold a pipe open); returns the exit status and the output."""
    with open(log, "wb") as out:
        status = subprocess.run(command, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                timeout=300).returncode
    return status, Path(log).read_text("utf-8", "replace")


def locale_environment(locale):
    """This process's environment with Wine's debug output off and only the given locale variables."""
    env = dict(os.environ, WINEDEBUG="-all")
    for key in ("LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"):
        env.pop(key, None)
    env.update(locale)
    return env


class Case:
    def __init__(self, scratch, tools, row):
        (self.name, locale, self.ansi, self.oem, self.package, self.run_file, self.names) = row
        self.dir = scratch / self.name
        self.tools = tools
        self.env = locale_environment(locale)
        self.code_page = int(self.ansi.replace("cp", "").replace("gbk", "936"))
        self.faults = []

    def fault(self, text):
        self.faults.append(f"{self.name}: {text}")

    def stage(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        (self.dir / "pack").mkdir(parents=True)
        shutil.copy(self.tools["ostrel"], self.dir / "pack" / "Ostrel.exe")
        entries = []
        for name, host in self.names:
            codec = self.oem if host == HOST_DOS else self.ansi
            data = Path(self.tools["probe"]).read_bytes() if name.endswith(".exe") else name.encode("utf-8")
            entries.append((name.encode(codec), data, False, host))
        entries.append((LONG_NAME.encode("utf-8"), b"long", True, HOST_DOS))
        (self.dir / "Setup.zip").write_bytes(zip_archive(entries))
        config = ("[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\" + self.package + "\r\nRunFile=" +
                  self.run_file + "\r\n[AddFile]\r\n0=..\\Setup.zip\r\n")
        self.config_text = config
        (self.dir / "pack" / "Config.ini").write_bytes(config.encode(self.ansi))

    def make_both(self, tag, extra=(), config="Config.ini"):
        """Makes the package with both tools; returns (native status, windows status, native out, windows out)."""
        pack = self.dir / "pack"
        package = self.dir / self.package
        results = []
        for tool in ("native", "windows"):
            if package.exists():
                package.unlink()
            if tool == "native":
                command = [self.tools["native"], "--code-page", str(self.code_page), *extra, config]
            else:
                command = [WINE, self.tools["windows"], *extra, config]
            status, text = run(command, self.env, pack, self.dir / f"{tag}-{tool}.log")
            made = package.read_bytes() if package.exists() else None
            results.append((status, text, made))
        return results

    def check_json(self, tool):
        package = self.dir / self.package
        if tool == "native":
            command = [self.tools["native"], "--code-page", str(self.code_page), "--check", "--json", str(package)]
        else:
            command = [WINE, self.tools["windows"], "--check", "--json", windows_path(package)]
        status, text = run(command, self.env, self.dir, self.dir / f"check-{tool}.log")
        report = json.loads(text[text.index("{"):])
        report.pop("package", None)
        return status, report

    def tools_agree(self):
        (n_status, n_text, n_made), (w_status, w_text, w_made) = self.make_both("make")
        if n_status != 0 or w_status != 0 or n_made is None or w_made is None:
            self.fault(f"a tool did not make the package (Linux {n_status}, Windows {w_status}):\n{n_text}\n{w_text}")
            return False
        if n_made != w_made:
            self.fault("the two tools made different packages")
        (self.dir / "package.bytes").write_bytes(n_made)
        n_check, w_check = self.check_json("native"), self.check_json("windows")
        if n_check != w_check:
            self.fault(f"the checks differ:\nLinux:   {n_check}\nWindows: {w_check}")
        status, report = n_check
        if status != 0 or report["codePage"] != self.code_page:
            self.fault(f"the check of a working package: {status} {report}")
        oem_names = [f for f in report["findings"] if f["code"] == "unflagged-name"]
        for f in oem_names:
            page = int(self.oem.replace("cp", "").replace("gbk", "936"))
            host = dict((n, h) for n, h in self.names)[f["name"]]
            expected = f"OEM code page {page}" if host == HOST_DOS else f"ANSI code page {self.code_page}"
            if expected not in f["message"]:
                self.fault(f"the check names another code page: {f['message']}")
        if len(oem_names) != len(self.names):
            self.fault(f"the check names {len(oem_names)} unflagged names, not {len(self.names)}")
        return True

    def utf8_config(self):
        pack = self.dir / "pack"
        (pack / "Utf8.ini").write_bytes(self.config_text.encode("utf-8"))
        (n_status, n_text, _), (w_status, w_text, _) = self.make_both("utf8", config="Utf8.ini")
        first = next(c for c in self.config_text if ord(c) > 127)
        for status, text, tool in ((n_status, n_text, "Linux"), (w_status, w_text, "Windows")):
            wanted = f"this file is UTF-8; the package reads code page {self.code_page}"
            if status != 1 or wanted not in text or first.encode("utf-8").hex(" ").upper() not in text:
                self.fault(f"the {tool} tool on a UTF-8 configuration ({status}):\n{text}")
        (n_status, n_text, n_made), (w_status, w_text, w_made) = self.make_both(
            "convert", extra=("--convert-config",), config="Utf8.ini")
        expected = (self.dir / "package.bytes").read_bytes()
        if n_status != 0 or w_status != 0 or n_made != expected or w_made != expected:
            self.fault(f"--convert-config did not make the package of the ANSI text:\n{n_text}\n{w_text}")

    def run_package(self):
        renamed = self.package.replace(".exe", "[1].exe") if self.code_page == 1251 else self.package
        package = self.dir / renamed
        package.write_bytes((self.dir / "package.bytes").read_bytes())
        temp = self.dir / "temp"
        shutil.rmtree(temp, ignore_errors=True)
        temp.mkdir()
        # cmd sets the temporary folder for the package alone (Wine reads it
        # from the registry otherwise); no quotes, which Wine would escape.
        command = [WINE, "cmd", "/c", f"set TMP={windows_path(temp)}&& {windows_path(package)}"]
        status, text = run(command, self.env, self.dir, self.dir / "run.log")
        work = temp / renamed.rsplit(".", 1)[0]
        run_file = work / self.run_file.replace("\\", "/")
        log = run_file.parent / "probe.log"
        deadline = time.monotonic() + 30
        while not log.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        if status != 0:
            self.fault(f"the package ended with {status}:\n{text}")
        if not log.exists():
            listing = sorted(str(p.relative_to(temp)) for p in temp.rglob("*"))
            self.fault(f"the run file {run_file.relative_to(temp)} was not started; the work directory holds {listing}")
        for name, _ in self.names:
            if not (work / name).is_file():
                self.fault(f"{name} was not unpacked")
        if not (work / LONG_NAME).is_file():
            self.fault("the name of 90 CJK characters (286 bytes of UTF-8) was not unpacked")
        value = self.dir / "proname.txt"
        run([WINE, self.tools["profile"], windows_path(work / "Config.ini"), "Basic", "ProName", windows_path(value)],
            self.env, self.dir, self.dir / "profile.log")
        expected = renamed.replace("[", "?").replace("]", "?")
        got = value.read_text("utf-8") if value.exists() else "<not read>"
        if got != expected:
            self.fault(f"ProName reads {got!r}, not {expected!r}")


class BomCase:
    """An ASCII configuration after a UTF-8 byte order mark, packed and run in one locale."""

    PACKAGE = "BomSetup.exe"
    CONFIG = ("\ufeff[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\BomSetup.exe\r\nRunFile=Setup\\Probe.exe\r\n"
              "[AddFile]\r\n0=..\\Setup.zip\r\n")

    def __init__(self, scratch, tools, row):
        self.name, locale, self.code_page = row
        self.dir = scratch / self.name
        self.tools = tools
        self.env = locale_environment(locale)
        self.faults = []

    def fault(self, text):
        self.faults.append(f"{self.name}: {text}")

    def run(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        pack = self.dir / "pack"
        pack.mkdir(parents=True)
        shutil.copy(self.tools["ostrel"], pack / "Ostrel.exe")
        probe = Path(self.tools["probe"]).read_bytes()
        (self.dir / "Setup.zip").write_bytes(zip_archive([(b"Setup/Probe.exe", probe, False, HOST_DOS)]))
        (pack / "Config.ini").write_bytes(self.CONFIG.encode("utf-8"))
        package = self.dir / self.PACKAGE
        made = {}
        for tool in ("native", "windows"):
            if package.exists():
                package.unlink()
            if tool == "native":
                command = [self.tools["native"], "--code-page", str(self.code_page), "Config.ini"]
            else:
                command = [WINE, self.tools["windows"], "Config.ini"]
            status, text = run(command, self.env, pack, self.dir / f"make-{tool}.log")
            if status != 0 or not package.exists() or "note: the file begins with a UTF-8 byte order mark" not in text:
                self.fault(f"the {tool} tool on the configuration with a byte order mark ({status}):\n{text}")
                return
            made[tool] = package.read_bytes()
        if made["native"] != made["windows"]:
            self.fault("the two tools made different packages")
        checks = {}
        for tool in ("native", "windows"):
            if tool == "native":
                command = [self.tools["native"], "--code-page", str(self.code_page), "--strict", "--check", "--json",
                           str(package)]
            else:
                command = [WINE, self.tools["windows"], "--strict", "--check", "--json", windows_path(package)]
            status, text = run(command, self.env, self.dir, self.dir / f"check-{tool}.log")
            report = json.loads(text[text.index("{"):])
            report.pop("package", None)
            checks[tool] = (status, report)
        if checks["native"] != checks["windows"]:
            self.fault(f"the checks differ:\nLinux:   {checks['native']}\nWindows: {checks['windows']}")
        status, report = checks["native"]
        notes = [f for f in report["findings"] if f["code"] == "utf8-bom" and f["severity"] == "note"]
        if status != 0 or not report["canWork"] or report["codePage"] != self.code_page or len(notes) != 1:
            self.fault(f"the strict check of the package: {status} {report}")
        self.run_package(package)

    def run_package(self, package):
        temp = self.dir / "temp"
        temp.mkdir()
        command = [WINE, "cmd", "/c", f"set TMP={windows_path(temp)}&& {windows_path(package)}"]
        status, text = run(command, self.env, self.dir, self.dir / "run.log")
        log = temp / "BomSetup" / "Setup" / "probe.log"
        deadline = time.monotonic() + 30
        while not log.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        if status != 0 or not log.exists():
            listing = sorted(str(p.relative_to(temp)) for p in temp.rglob("*"))
            self.fault(f"the package ended with {status} and started no run file; the work directory holds "
                       f"{listing}:\n{text}")


def main():
    scratch = Path(sys.argv[1])
    tools = dict(zip(("ostrel", "windows", "native", "probe", "profile"), sys.argv[2:7]))
    if not os.access(tools["native"], os.X_OK):
        print(f"no native OstrelPack at {tools['native']} (build the native tree first)", file=sys.stderr)
        return 1
    wanted = os.environ.get("OSTREL_CODE_PAGE_CASES")
    cases = [c for c in CASES if not wanted or c[0] in wanted.split(",")]
    # A locale that glibc lacks does not fail where it is named: Wine falls
    # back to the C locale, whose file names cannot hold the cases' letters.
    known = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    rows = cases + [r for r in BOM_LOCALES if not wanted or r[0] in wanted.split(",")]
    missing = sorted({v for r in rows for v in r[1].values() if v.lower().replace("utf-8", "utf8") not in known})
    if missing:
        print(f"missing locales {', '.join(missing)}: run scripts/install-deps.sh", file=sys.stderr)
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    faults = []
    for row in cases:
        case = Case(scratch, tools, row)
        print(f"{case.name}: running", flush=True)
        case.stage()
        if case.tools_agree():
            case.run_package()
            case.utf8_config()
        faults += case.faults
        print(f"{case.name}: {'ok' if not case.faults else 'FAILED'}", flush=True)
    for row in BOM_LOCALES:
        if wanted and row[0] not in wanted.split(","):
            continue
        case = BomCase(scratch, tools, row)
        print(f"{case.name}: running", flush=True)
        case.run()
        faults += case.faults
        print(f"{case.name}: {'ok' if not case.faults else 'FAILED'}", flush=True)
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
