// MakeUpcaseTable: writes UpcaseTable.cpp, the upper-case mapping of resource
// names for the native build of the packing tool, to standard output.
//
// The resource lookup upper-cases the name it is given with the system's own
// table (RtlUpcaseUnicodeString) before it compares; a package must store its
// names upper-cased the same way. The native tool has no such call, so it
// carries this table, asked from the call one code unit at a time for the
// whole Basic Multilingual Plane (the call maps code units, never pairs, so
// that covers every string). Run under Wine, as the generated file says.

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <string>

extern "C" NTSYSAPI NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source,
                                                          BOOLEAN allocate);

namespace {

// The system that answered: Wine names its version through an export of its
// own; Windows has none of that name.
std::string SystemName()
{
    using WineGetVersion = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto wineGetVersion =
        reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return wineGetVersion != nullptr ? std::string("Wine ") + wineGetVersion() : std::string("Windows");
}

char16_t Upcase(char16_t unit)
{
    wchar_t text[1] = {static_cast<wchar_t>(unit)};
    UNICODE_STRING string = {};
    string.Buffer = text;
    string.Length = string.MaximumLength = sizeof(text);
    RtlUpcaseUnicodeString(&string, &string, FALSE);  // in place: upper-casing keeps the length
    return static_cast<char16_t>(text[0]);
}

}  // namespace

int wmain()
{
    std::string out;
    out += "// The upper-case mapping of resource names, for the native build of the\n"
           "// packing tool, which has no system call for it.\n"
           "//\n"
           "// Generated, do not edit: made by MakeUpcaseTable (tools/pack/text/MakeUpcaseTable.cpp),\n"
           "// which asks RtlUpcaseUnicodeString for every UTF-16 code unit, under " +
           SystemName() +
           ":\n"
           "//   cmake --build build/win64 --target MakeUpcaseTable\n"
           "//   export WINEPREFIX=$PWD/build/win64/wineprefix\n"
           "//   /usr/lib/wine/wine64 build/win64/tools/pack/MakeUpcaseTable.exe > tools/pack/text/UpcaseTable.cpp\n"
           "// UpcaseTableTest checks every code unit against the same call under Wine.\n"
           "\n"
           "#include \"UpcaseTable.h\"\n"
           "\n"
           "namespace pack {\n"
           "\n"
           "namespace {\n"
           "\n"
           "// Every code unit that upper-casing changes, and what it becomes, ascending.\n"
           "const char16_t kUpcasePairs[][2] = {\n";
    int column = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        char16_t upper = Upcase(static_cast<char16_t>(unit));
        if (upper == unit)
            continue;
        char pair[32];
        snprintf(pair, sizeof(pair), "%s{0x%04X, 0x%04X},", column == 0 ? "    " : " ", unit, unsigned(upper));
        out += pair;
        if (++column == 6) {
            out += "\n";
            column = 0;
        }
    }
    if (column != 0)
        out += "\n";
    out += "};\n"
           "\n"
           "}  // namespace\n"
           "\n"
           "char16_t UpcaseUnit(char16_t unit)\n"
           "{\n"
           "    size_t low = 0, high = sizeof(kUpcasePairs) / sizeof(kUpcasePairs[0]);\n"
           "    while (low < high) {\n"
           "        size_t middle = low + (high - low) / 2;\n"
           "        if (kUpcasePairs[middle][0] < unit)\n"
           "            low = middle + 1;\n"
           "        else\n"
           "            high = middle;\n"
           "    }\n"
           "    bool listed = low < sizeof(kUpcasePairs) / sizeof(kUpcasePairs[0]) && kUpcasePairs[low][0] == unit;\n"
           "    return listed ? kUpcasePairs[low][1] : unit;\n"
           "}\n"
           "\n"
           "}  // namespace pack\n";
    // Written as bytes: the C runtime's text mode would turn each LF into CR LF.
    DWORD written = 0;
    BOOL ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
                        nullptr);
    return ok && written == out.size() ? 0 : 1;
}
