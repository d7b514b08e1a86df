#!/bin/sh
# The Windows tool (under Wine) and the Linux tool make the same package, byte
# for byte: from the sample payload, and from a configuration whose payload
# names hold letters outside ASCII (code page 1252 bytes, upper-cased by the
# system on one side and by the generated table on the other), and branded
# with an icon and version strings outside ASCII.
# usage: same_bytes_test.sh WINDOWS_TOOL NATIVE_TOOL MAKE_PAYLOAD OSTREL LUMBRA PELMORA
# WINEPREFIX is set by the caller.
set -eu
windows_tool=$1 native_tool=$2 make_payload=$3 ostrel=$4 lumbra=$5 pelmora=$6
wine=/usr/lib/wine/wine64
[ -x "$native_tool" ] || { echo "no native OstrelPack at $native_tool (build the native tree first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$make_payload" "$work" --ostrel "$ostrel" --lumbra "$lumbra" --pelmora "$pelmora" \
  --zip-tool "$native_tool" >/dev/null
cd "$work/pack"

both() {  # both PACKAGE WHAT [OPTIONS...]
  package=$1 what=$2
  shift 2
  "$native_tool" "$@" Config.ini >/dev/null
  mv "$package" native.exe
  "$wine" "$windows_tool" "$@" Config.ini >/dev/null
  if cmp native.exe "$package"; then
    echo "identical: $package ($(wc -c < "$package") bytes)"
  else
    echo "the two tools made different packages from $what" >&2
    exit 1
  fi
}

both ../SamplePackage.exe "the sample payload"
# Compressed: the stream depends on nothing but the input, on both systems.
both ../SamplePackage.exe "the sample payload, compressed" --compress
"$native_tool" --list ../SamplePackage.exe | grep -q "language 102"
python3 -c 'import struct, sys; png = b"\x89PNG\r\n\x1a\n" + bytes(100); sys.stdout.buffer.write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 48, 48, 0, 0, 1, 32, len(png), 22) + png)' > Brand.ico
both ../SamplePackage.exe "the sample payload, branded" --icon Brand.ico \
  --version-info "ProductName=Produit $(printf '\303\211')t$(printf '\303\251') $(printf '\344\270\255')" \
  --version-info CompanyName=Maker --version-info FileVersion=5.6.7.8 --version-info ProductVersion=5.6

# Données.bin and Ünïcödé.zip, named in code page 1252 as a Windows editor writes them.
mkdir "$work/sub"
printf 'payload one' > "$work/Donn$(printf '\303\251')es.bin"
printf 'payload two' > "$work/sub/$(printf '\303\234n\303\257c\303\266d\303\251').zip"
printf '[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Accents.exe\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Donn\351es.bin\r\n0=..\\sub\\\334n\357c\366d\351.zip\r\n' > Config.ini
both ../Accents.exe "payload names outside ASCII"
"$native_tool" --list ../Accents.exe | grep -q "DONN$(printf '\303\211')ES.BIN"

# The zip command: the same folder gives the same archive from both tools, and
# from two runs of one. Deep and empty folders, names outside ASCII.
tree="$work/tree/Setup"
mkdir -p "$tree/a/b/c/d" "$tree/empty/inner" "$tree/$(printf '\344\270\255\346\226\207')"
printf 'deep' > "$tree/a/b/c/d/deep.txt"
printf 'accents' > "$tree/Gr$(printf '\303\274\303\237')e.txt"
printf 'cjk' > "$tree/$(printf '\344\270\255\346\226\207')/$(printf '\346\226\207\344\273\266').txt"
head -c 300000 /dev/urandom > "$tree/random.bin"
cp "$lumbra" "$tree/Lumbra.exe"
"$native_tool" zip ../tree native.zip >/dev/null
"$native_tool" zip ../tree native-again.zip >/dev/null
"$wine" "$windows_tool" zip ../tree windows.zip >/dev/null
cmp native.zip native-again.zip || { echo "two runs of the zip command made different archives" >&2; exit 1; }
cmp native.zip windows.zip || { echo "the two tools made different archives from one folder" >&2; exit 1; }
echo "identical: the zip command's archives ($(wc -c < native.zip) bytes)"

# Stored entries, for a package compressed whole: the same from both tools too.
"$native_tool" zip --store ../tree native-stored.zip >/dev/null
"$wine" "$windows_tool" zip --store ../tree windows-stored.zip >/dev/null
cmp native-stored.zip windows-stored.zip || { echo "the two tools made different stored archives" >&2; exit 1; }
[ "$(wc -c < native-stored.zip)" -gt "$(wc -c < native.zip)" ] || { echo "zip --store did not store" >&2; exit 1; }
echo "identical: the zip command's stored archives ($(wc -c < native-stored.zip) bytes)"
