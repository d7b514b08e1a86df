// Setting "ProName" in the configuration as the system's profile writer does:
// the text stays as it is around the one key line that is put in or rewritten.

#include <gtest/gtest.h>

#include <string>

#include "ProfileKey.h"

namespace {

// name labels a failure; before is the text given to SetProfileKey, after the text its edit must
// produce.
struct KeyCase {
    const char* name;
    std::string before;
    std::string after;
};

// Traced through these cases: the section and key are matched ignoring case and spaces, and a
// matching key line is replaced whole, its leading space included. Otherwise the line goes after
// the section's last non-blank line, or a new section is appended with CR LF even in LF-only text.
// Only the first section of the name is used, and names that just begin alike do not match.
const KeyCase cases[] = {
    {"no such section: appended at the end",
     "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n",
     "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n[Basic]\r\nProName=Pkg.exe\r\n"},
    {"blank lines and comments stay", "; made by hand\r\n\r\n[Setting]\r\n\r\nRunFile=x\r\n\r\n",
     "; made by hand\r\n\r\n[Setting]\r\n\r\nRunFile=x\r\n\r\n[Basic]\r\nProName=Pkg.exe\r\n"},
    {"last line without an ending gets one first", "[Setting]\r\nRunFile=x",
     "[Setting]\r\nRunFile=x\r\n[Basic]\r\nProName=Pkg.exe\r\n"},
    {"empty text", "", "[Basic]\r\nProName=Pkg.exe\r\n"},
    {"LF-only text keeps its lines", "[Setting]\nRunFile=x\n", "[Setting]\nRunFile=x\n[Basic]\r\nProName=Pkg.exe\r\n"},
    {"section present: the key follows its last line, before blank lines",
     "[Basic]\r\nVersion=2\r\n\r\n[Setting]\r\nRunFile=x\r\n",
     "[Basic]\r\nVersion=2\r\nProName=Pkg.exe\r\n\r\n[Setting]\r\nRunFile=x\r\n"},
    {"section present at the end without an ending", "[Setting]\r\nRunFile=x\r\n[basic]",
     "[Setting]\r\nRunFile=x\r\n[basic]\r\nProName=Pkg.exe\r\n"},
    {"key present: its line is rewritten, any case and spacing",
     "[Setting]\r\nRunFile=x\r\n [ BASIC ] \r\n proname = Old.exe \r\nOther=1\r\n",
     "[Setting]\r\nRunFile=x\r\n [ BASIC ] \r\nProName=Pkg.exe\r\nOther=1\r\n"},
    {"only the first section of that name counts", "[Basic]\r\nA=1\r\n[Basic]\r\nProName=Old.exe\r\n",
     "[Basic]\r\nA=1\r\nProName=Pkg.exe\r\n[Basic]\r\nProName=Old.exe\r\n"},
    {"the key in another section is not it", "[Setting]\r\nProName=Old.exe\r\n",
     "[Setting]\r\nProName=Old.exe\r\n[Basic]\r\nProName=Pkg.exe\r\n"},
    {"a UTF-8 byte order mark before the section's header", "\xEF\xBB\xBF[Basic]\r\nA=1\r\n[Setting]\r\n",
     "\xEF\xBB\xBF[Basic]\r\nA=1\r\nProName=Pkg.exe\r\n[Setting]\r\n"},
    {"names that only begin alike are others", "[Basics]\r\nProName=Old.exe\r\n[Basic]\r\nProNameX=1\r\n",
     "[Basics]\r\nProName=Old.exe\r\n[Basic]\r\nProNameX=1\r\nProName=Pkg.exe\r\n"},
};

TEST(SetProfileKey, PutsInOrRewritesOneLineAndLeavesTheRest)
{
    for (const KeyCase& c : cases) {
        // The result is a splice: starting at offset, removed bytes of before are replaced by
        // inserted.
        ProfileEdit edit = SetProfileKey(c.before.data(), c.before.size(), "Basic", "ProName", "Pkg.exe");
        // This bound keeps both substr calls below within the text.
        ASSERT_LE(edit.offset + edit.removed, c.before.size()) << c.name;
        // Splices the edit into a copy of the text; before itself is never changed.
        std::string after = c.before.substr(0, edit.offset) + edit.inserted.CStr() +
                            c.before.substr(edit.offset + edit.removed);
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// Every '[' and ']', CR and LF, and the zero byte become '?'. Spaces, TAB, '=', ';', '%' and
// backslashes stay as they are.
TEST(ReplaceStructureBytes, LeavesNothingThatOpensASectionOrEndsTheLine)
{
    // The explicit length of 46 keeps the zero byte before "z"; the constructor without it would
    // stop there.
    std::string value("Basic[Setting]RunFile=..\\x.exe\r\nk=v \t;%TEMP%\0z", 46);
    // An empty table makes every byte a single-byte character.
    const LeadBytes singleByte = {};
    ReplaceStructureBytes(&value[0], value.size(), singleByte);
    EXPECT_EQ(value, "Basic?Setting?RunFile=..\\x.exe??k=v \t;%TEMP%?z");
}

TEST(ReplaceStructureBytes, KeepsDoubleByteCharactersWhole)
{
    // Shift-JIS lead bytes: "ー" is 81 5B, "ソ" 83 5C, "]" after a Big5-like
    // lead byte is the second byte of one character, not structure.
    LeadBytes shiftJis = {};
    // The same lead-byte ranges as the parser tests, so 0x81 and 0x83 lead, and 0xB1 does not.
    AddLeadByteRange(shiftJis, 0x81, 0x9F);
    AddLeadByteRange(shiftJis, 0xE0, 0xFC);
    struct Case {
        const char* what;
        std::string value;
        std::string expected;
    } cases[] = {
        {"a bracket as second byte is kept", "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x89\x81\x5B.exe",
         "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5B\x83\x89\x81\x5B.exe"},
        {"a single-byte bracket beside one is not", "[\x81\x5B]", "?\x81\x5B?"},
        {"a lead byte at the end stands alone", "ab\x81", "ab\x81"},
        {"half-width katakana are single bytes", "\xB1[", "\xB1?"},
    };
    // Each value is copied first, because the function rewrites the bytes in place.
    for (Case& c : cases) {
        std::string value = c.value;
        ReplaceStructureBytes(&value[0], value.size(), shiftJis);
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

}  // namespace
