#!/usr/bin/env python3
"""The README's list of finding codes against the codes that the tools can
give: every code that the check, the lint or the tool's output hands to a
finding must be in the README's list, and every code listed must be one of
them.
usage: readme_codes_test.py README.md TOOL_SOURCE_DIR"""
import pathlib
import re
import sys

readme, source = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])

# The list runs from the code of a file that is no package, just before "The
# codes:", to the next item of the README's list.
text = readme.read_text(encoding="utf-8")
start = text.rfind("no package at all", 0, text.find("The codes:"))
end = text.find("\n- ", start)
if start < 0 or end < 0:
    sys.exit("FAILED: the README has no list of finding codes (\"no package at all\" ... \"The codes:\")")
listed = set(re.findall(r"`([a-z0-9]+(?:-[a-z0-9]+)*)`", text[start:end]))
# Words in backticks in that paragraph that are not codes.
listed -= {"error", "warning", "entry", "addfile", "config", "resource", "runfile", "package", "number", "name",
           "subject", "severity"}

# A finding is made in one of these forms, its code the first string literal:
#   Add(error, "code", ...)            the check's and the lint's helpers
#   EntryFinding(entry, "code", ...)   an entry of Setup.zip
#   {true, "code", ...}                a finding written out whole
#   f.code = "code"                    the output's own finding (no package)
forms = [r'\bAdd\(\s*[^,()]+,\s*"([a-z0-9-]+)"', r'\bEntryFinding\(\s*[^,()]+,\s*"([a-z0-9-]+)"',
         r'\{\s*(?:true|false),\s*"([a-z0-9-]+)"', r'\.code\s*=\s*"([a-z0-9-]+)"']
emitted = {}
for path in sorted(source.rglob("*.cpp")):
    code_text = path.read_text(encoding="utf-8")
    for form in forms:
        for code in re.findall(form, code_text):
            emitted.setdefault(code, path.name)

failures = []
# A scan that finds next to nothing has lost the forms above, not the codes.
if len(emitted) < 40:
    failures.append(f"only {len(emitted)} codes found in {source}: the forms of a finding have changed")
for code in sorted(set(emitted) - listed):
    failures.append(f"the code {code!r} ({emitted[code]}) is not in the README's list")
for code in sorted(listed - set(emitted)):
    failures.append(f"the README lists {code!r}, which no tool gives")
for failure in failures:
    print("FAILED:", failure, file=sys.stderr)
print(f"{len(listed)} codes listed, {len(emitted)} given")
sys.stdout.flush()
sys.exit(1 if failures else 0)
