// The native tool's upper-case table against the call it was generated from,
// RtlUpcaseUnicodeString, for every UTF-16 code unit (the call maps code
// units one by one, so this covers every name).

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "UpcaseTable.h"

extern "C" NTSYSAPI NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source,
                                                          BOOLEAN allocate);

namespace {

TEST(UpcaseTable, AgreesWithTheSystemForEveryCodeUnit)
{
    // The whole plane in one call: a string of every code unit, in order.
    std::wstring units(0x10000, L'\0');
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit)
        units[unit] = static_cast<wchar_t>(unit);
    std::wstring upper = units;
    for (size_t start = 0; start < upper.size(); start += 0x4000) {
        UNICODE_STRING text = {};
        text.Buffer = upper.data() + start;
        text.Length = text.MaximumLength = 0x4000 * sizeof(wchar_t);
        ASSERT_EQ(RtlUpcaseUnicodeString(&text, &text, FALSE), 0);
    }
    int mismatches = 0, changed = 0;
    std::string first;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        char16_t mine = pack::UpcaseUnit(static_cast<char16_t>(unit));
        changed += upper[unit] != units[unit] ? 1 : 0;
        if (mine == static_cast<char16_t>(upper[unit]))
            continue;
        if (++mismatches <= 10) {
            char line[80];
            snprintf(line, sizeof(line), "U+%04X: system U+%04X, table U+%04X\n", unit, unsigned(upper[unit]),
                     unsigned(mine));
            first += line;
        }
    }
    EXPECT_EQ(mismatches, 0) << first;
    EXPECT_GT(changed, 1000);  // the call did upper-case: a to z and far beyond
}

}  // namespace
