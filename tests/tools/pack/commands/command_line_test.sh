#!/bin/sh
# The command line of both tools, as one table: every option, its exit status
# and the stream it writes to, from the Windows tool under Wine and from the
# Linux tool.
# usage: command_line_test.sh WINDOWS_TOOL NATIVE_TOOL STUB VERSION
# WINEPREFIX is set by the caller.
set -eu
windows_tool=$(realpath "$1") native_tool=$(realpath "$2") stub=$(realpath "$3") version=$4
wine=/usr/lib/wine/wine64
[ -x "$native_tool" ] || { echo "no native OstrelPack at $native_tool (build the native tree first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$stub" Ostrel.exe
head -c 4096 /dev/urandom > Lumbra.exe
python3 - <<'PY'
import struct, zipfile
zipfile.ZipFile("Setup.zip", "w").write("Lumbra.exe", "Setup/Lumbra.exe")
bitmap = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(16 * 16 * 4 + 64)
open("Brand.ico", "wb").write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 32, len(bitmap), 22) + bitmap)
PY
printf 'not an icon' > Text.ico
config() {  # config FILE SETTING_LINES...
  file=$1
  shift
  { printf '[Setting]\r\n'; for line in "$@"; do printf '%s\r\n' "$line"; done
    printf '[AddFile]\r\n0=Setup.zip\r\n'; } > "$file"
}
config Config.ini 'SrcFile=Ostrel.exe' 'DesFile=Pkg.exe' 'RunFile=Setup\Lumbra.exe'
config NoPaths.ini 'RunFile=Setup\Lumbra.exe'
config Bad.ini 'SrcFile=Ostrel.exe' 'DesFile=Bad.exe' 'RunFile=Setup\Missing.exe'
mkdir -p Folder/Setup Refused
cp Lumbra.exe Folder/Setup/Lumbra.exe
printf 'x' > Refused/CON.txt
# An error in the configuration (RunFile under [AddFile]) and a missing payload file: the first decides.
printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Mixed.exe\r\n[AddFile]\r\n0=Missing.zip\r\nRunFile=Setup\\Lumbra.exe\r\n' > Mixed.ini
printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=Space.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=Setup.zip \r\n' > Space.ini
config Override.ini 'SrcFile=Missing.exe' 'DesFile=Wrong.exe' 'RunFile=Setup\Lumbra.exe'

failures=0
tool=
# row STATUS STREAM TEXT ARGUMENTS...
#   STREAM out: TEXT on standard output, nothing on standard error
#          err: TEXT on standard error, nothing on standard output
#          err+: TEXT on standard error (standard output may hold the totals)
#          out+: TEXT on standard output (standard error may hold the check's findings)
#          none: nothing on either stream
#          json: standard output one JSON object holding TEXT, nothing on standard error
row() {
  want_status=$1 stream=$2 text=$3
  shift 3
  status=0
  if [ "$tool" = windows ]; then
    "$wine" "$windows_tool" "$@" > out.txt 2> err.txt || status=$?
  else
    "$native_tool" "$@" > out.txt 2> err.txt || status=$?
  fi
  problem=
  [ "$status" = "$want_status" ] || problem="exit status $status, not $want_status"
  case $stream in
    out) grep -qF -- "$text" out.txt && [ ! -s err.txt ] || problem="$problem; \"$text\" not alone on standard output" ;;
    err) grep -qF -- "$text" err.txt && [ ! -s out.txt ] || problem="$problem; \"$text\" not alone on standard error" ;;
    err+) grep -qF -- "$text" err.txt || problem="$problem; \"$text\" not on standard error" ;;
    out+) grep -qF -- "$text" out.txt || problem="$problem; \"$text\" not on standard output" ;;
    none) [ ! -s out.txt ] && [ ! -s err.txt ] || problem="$problem; output where --quiet should give none" ;;
    json) python3 -c 'import json, sys; json.load(open("out.txt"))' 2>/dev/null && grep -qF -- "$text" out.txt \
            && [ ! -s err.txt ] || problem="$problem; standard output is no JSON object holding \"$text\"" ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAILED ($tool) OstrelPack $*: $problem" >&2
    sed 's/^/  out: /' out.txt >&2
    sed 's/^/  err: /' err.txt >&2
    failures=$((failures + 1))
  fi
}

for tool in native windows; do
  rm -f Out.zip Pkg.exe Out.exe Out2.exe Override.exe Bad.exe Branded.exe
  row 0 out "usage: OstrelPack"       --help
  row 0 out "usage: OstrelPack"       -h
  row 0 out "usage: OstrelPack"       /?
  row 0 out "Exit status:"            --check --help
  row 0 out "OstrelPack $version ("   --version
  row 0 out "License: zlib"           --version
  row 2 err "usage: OstrelPack"
  row 2 err "unknown option --bogus"  --bogus Config.ini
  row 2 err "more than one file"      Config.ini Other.ini
  row 2 err "no configuration or package named" --force
  row 2 err "--json only goes with"   --json Config.ini
  row 2 err "cannot be combined"      --check --list Pkg.exe
  row 2 err "--stub only goes with"   --check --stub Ostrel.exe Pkg.exe
  row 2 err "--icon only goes with"   --list --icon Brand.ico Pkg.exe
  row 2 err "--code-page takes the number of a Windows code page" --code-page x Config.ini
  row 2 err "--code-page is given twice" --code-page 932 --code-page=936 Config.ini
  row 2 err "code page 12345 is not one that this tool can read" --code-page 12345 Config.ini
  row 2 err "--convert-config only goes with" --check --convert-config Pkg.exe
  row 2 err "code page 12345 is not one that this tool can read" zip --code-page 12345 folder out.zip
  row 2 err "--output needs a value"  Config.ini --output
  row 2 err "--force takes no value"  --force=yes Config.ini
  row 2 err "one of the keys"         --version-info Bogus=1 Config.ini
  row 2 err "FileVersion must begin"  --version-info FileVersion=beta Config.ini
  row 2 err "ProductVersion must begin" --version-info ProductVersion=1.70000 Config.ini
  row 2 err "(see OstrelPack --help)" --bogus Config.ini
  row 2 err "--stub is given twice"   --stub Ostrel.exe --stub Ostrel.exe Config.ini
  row 2 err "--output is given twice" --output A.exe --output=B.exe Config.ini
  row 2 err "--icon is given twice"   --icon Brand.ico --icon Brand.ico Config.ini
  row 2 err "--force only goes with"  --force --check Pkg.exe
  row 2 err "--force only goes with"  --list --force Pkg.exe
  row 2 err "--version-language takes" --version-language 0x10000 Config.ini
  row 3 err "cannot read the configuration" Missing.ini
  row 3 err "cannot read the unpacker" --stub Missing.exe Config.ini
  row 3 err+ "cannot read the icon"   --icon Missing.ico Config.ini
  row 3 err+ "is unusable: not an icon file" --icon Text.ico Config.ini
  row 3 err+ "cannot write the package" --output Missing/Out.exe Config.ini
  row 1 err "has no \"SrcFile\""      NoPaths.ini
  row 1 err+ "cannot read the payload file" Mixed.ini
  row 1 err+ "ends in a space, which Windows drops" Space.ini
  row 1 err+ "would not work"         Bad.ini
  row 0 out+ "made"                   --force Bad.ini
  row 0 out "made"                    Config.ini
  row 0 none ""                       --quiet Config.ini
  row 0 out "made"                    --stub Ostrel.exe --output Out.exe NoPaths.ini
  row 0 out "made"                    --stub=Ostrel.exe --output=Out2.exe -- NoPaths.ini
  row 0 out "made"                    --stub Ostrel.exe --output Override.exe Override.ini
  row 0 out "made"                    --icon Brand.ico --version-info ProductName=Brand \
                                      --version-info fileversion=2.3 --output Branded.exe Config.ini
  row 0 out "can work"                --check Pkg.exe
  row 0 out "can work"                --check Branded.exe
  # No --version-info at all, from a stub with version strings (the branded
  # package): they are the new package's, a warning; --strict, an error.
  rm -f FromBranded.exe Strict.exe
  row 0 err+ "warning: no --version-info given: the package carries the stub's own version strings (ProductName \"Brand\"" \
                                      --stub Branded.exe --output FromBranded.exe Config.ini
  row 1 err+ "error: no --version-info given" --strict --stub Branded.exe --output Strict.exe Config.ini
  [ ! -e Strict.exe ] || { echo "FAILED ($tool): --strict made a package that carries the stub's strings" >&2; failures=$((failures + 1)); }
  row 1 err+ "would not work"         --check Bad.exe
  row 3 err "cannot read the package" --check Missing.exe
  row 3 err "is no package"           --check Config.ini
  row 0 json '"canWork": true'        --check --json Pkg.exe
  row 1 json '"canWork": false'       --json --check Bad.exe
  row 3 json '"no-package"'           --check --json Missing.exe
  row 0 out "Setup/Lumbra.exe"        --list Pkg.exe
  row 0 json '"action": "unpack"'     --list --json Pkg.exe
  row 3 err "cannot read the package" --list Missing.exe
  row 3 json '"no-package"'           --list --json Config.ini
  row 0 out "usage: OstrelPack"       zip --help
  row 2 err "zip takes a folder and an archive" zip
  row 2 err "zip takes a folder and an archive" zip Folder
  row 2 err "zip takes no option such as --json" zip --json Folder Out.zip
  row 0 out "wrote"                   zip Folder Out.zip
  # The options of every command also stand before its word.
  row 0 none ""                       --quiet zip Folder Out.zip
  row 0 out "wrote"                   --code-page 932 --strict zip Folder Out.zip
  row 2 err "zip takes a folder and an archive" --quiet zip Folder
  # An output that the tool would not make again stays as it was.
  cp Config.ini Keep.ini
  row 3 err "it is a file that is no zip archive" zip Folder Keep.ini
  row 3 err+ "it is a file that is no package" --output Keep.ini Config.ini
  row 3 err "it is a folder, which the tool never replaces" zip --force Folder Refused
  row 3 err+ "it is a folder, which the tool never replaces" --force --output Refused Config.ini
  if ! cmp -s Keep.ini Config.ini || [ ! -d Refused ]; then
    echo "FAILED ($tool): an output that is no archive or package was changed" >&2
    failures=$((failures + 1))
  fi
  row 0 out "wrote"                   zip --force Folder Keep.ini
  # A temporary file left by a killed run is named and replaced.
  printf 'left by a killed run' > Out.zip.partial
  row 0 out "replaced"                zip Folder Out.zip
  if [ -e Out.zip.partial ] || [ -e Out.zip.partial-2 ]; then
    echo "FAILED ($tool): the leftover Out.zip.partial stayed" >&2
    failures=$((failures + 1))
  fi
  rm -f Keep.ini
  row 1 err "refused"                 zip Refused Refused.zip
  row 3 err "cannot read the folder"  zip Missing Missing.zip
  # The command line's paths win over SrcFile and DesFile, however they are spelt.
  if ! cmp -s Out.exe Out2.exe || [ -e Wrong.exe ] || [ ! -e Override.exe ]; then
    echo "FAILED ($tool): --stub and --output did not replace SrcFile and DesFile" >&2
    failures=$((failures + 1))
  fi
  mv Branded.exe "Branded-$tool.exe"
done
cmp Branded-native.exe Branded-windows.exe || { echo "FAILED: the two tools branded differently" >&2; failures=$((failures + 1)); }

# Exit codes: a table of mixed mistakes, each through both tools. The worst
# finding decides: an error outranks a warning, and an error in the
# configuration outranks an input that cannot be read after it; a mistake
# that stops the tool first decides alone. Both tools give the same code.
ini() {  # ini FILE LINES...: the lines with CR LF
  file=$1
  shift
  for line in "$@"; do printf '%s\r\n' "$line"; done > "$file"
}
ini LintErrorMissingUnpacker.ini '[Setting]' 'SrcFile=Missing.exe' 'DesFile=Mixed2.exe' 'RunFile=Setup\Other.exe' \
  'RunFile=Setup\Lumbra.exe' '[AddFile]' '0=Setup.zip'
ini WarningMissingPayload.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=Warned.exe' 'RunFile=Setup\Lumbra.exe' \
  'Colour=blue' '[AddFile]' '0=Setup.zip' '1=Missing.zip'
ini MissingBeforeSpace.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=Space2.exe' 'RunFile=Setup\Lumbra.exe' \
  '[AddFile]' '0=Missing.zip' '1=Setup.zip '
ini WarningCheckError.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=Checked.exe' 'RunFile=Setup\Missing.exe' \
  '[Extra]' 'a=b' '[AddFile]' '0=Setup.zip' '1=Setup.zip'
ini WarningsOnly.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=WarningsOnly.exe' 'RunFile=Setup\Lumbra.exe' \
  'Colour=blue' '[Extra]' 'a=b' '[AddFile]' '0=Setup.zip'
ini LintErrorUnwritable.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=Missing\Out.exe' 'RunFile=Setup\Lumbra.exe' \
  '[AddFile]' '; 1=Setup.zip' '0=Setup.zip'
ini CheckErrorUnwritable.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=Missing\Out.exe' 'RunFile=Setup\Missing.exe' \
  '[AddFile]' '0=Setup.zip'
ini SrcSpace.ini '[Setting]' 'SrcFile=Ostrel.exe ' 'DesFile=SrcSpace.exe' 'RunFile=Setup\Lumbra.exe' '[AddFile]' \
  '0=Setup.zip'
ini DesDot.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=DesDot.exe.' 'RunFile=Setup\Lumbra.exe' '[AddFile]' '0=Setup.zip'
ini CaseEntry.ini '[Setting]' 'SrcFile=Ostrel.exe' 'DesFile=CaseEntry.exe' 'RunFile=Setup\Lumbra.exe' '[AddFile]' \
  '0=setup.zip'
ini CaseSrc.ini '[Setting]' 'SrcFile=OSTREL.exe' 'DesFile=CaseSrc.exe' 'RunFile=Setup\Lumbra.exe' '[AddFile]' \
  '0=SETUP.ZIP' '1=Setup.zip'
# expect STATUS WHAT ARGUMENTS...
expect() {
  want=$1 what=$2
  shift 2
  rm -f Forced.exe
  native_status=0 windows_status=0
  "$native_tool" "$@" > out.txt 2> err.txt || native_status=$?
  rm -f Forced.exe
  "$wine" "$windows_tool" "$@" > out.txt 2> err.txt || windows_status=$?
  if [ "$native_status" != "$want" ] || [ "$windows_status" != "$want" ]; then
    echo "FAILED exit codes, $what (OstrelPack $*): Linux $native_status, Windows $windows_status, not $want" >&2
    sed 's/^/  err: /' err.txt >&2
    failures=$((failures + 1))
  fi
}
expect 1 "RunFile under [AddFile] (error), then a missing payload file" Mixed.ini
expect 1 "RunFile given twice (error), then a missing unpacker" LintErrorMissingUnpacker.ini
expect 3 "an unknown key (warning), then a missing payload file" WarningMissingPayload.ini
expect 1 "an unknown key made an error by --strict, then a missing payload file" --strict WarningMissingPayload.ini
expect 1 "0=Setup.zip with a trailing space (warning, and a name Windows changes)" Space.ini
expect 3 "a missing payload file, then 0=Setup.zip with a trailing space" MissingBeforeSpace.ini
expect 1 "SrcFile with a trailing space (warning, and a name Windows changes)" SrcSpace.ini
expect 1 "DesFile with a trailing dot (a name Windows changes)" DesDot.ini
expect 1 "0=setup.zip in another case than its file (a warning, then no Setup.zip unpacked)" CaseEntry.ini
expect 0 "SrcFile and an entry in another case than their files (warnings only)" CaseSrc.ini
expect 1 "an unknown section and an entry listed twice (warnings), a run file not unpacked (error)" \
  WarningCheckError.ini
expect 0 "an unknown key and an unknown section (warnings only)" --output Forced.exe WarningsOnly.ini
expect 1 "warnings only, made errors by --strict" --strict --output Forced.exe WarningsOnly.ini
expect 1 "a comment read as an entry (error) forced, and a package that cannot be written" --force \
  LintErrorUnwritable.ini
expect 3 "a run file not unpacked (error) forced, and a package that cannot be written" --force \
  CheckErrorUnwritable.ini
expect 2 "a usage error and a configuration that cannot be read" --bogus Missing.ini
expect 1 "the check of a package with an error and warnings" --check Bad.exe
expect 1 "zip of a folder with a refused name, with --strict" zip --strict Refused Refused2.zip
[ "$failures" = 0 ] || exit 1
echo "every row passed with both tools"
