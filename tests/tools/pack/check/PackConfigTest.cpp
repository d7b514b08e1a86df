// The configuration as the packing tool reads it: the values the package
// uses, looked up with the unpacker's parser, and the file names and archive
// test of AddFile values. Under Wine the names are also compared with the
// shell functions that the package itself calls.

#ifdef _WIN32
#include <windows.h>
#include <shlwapi.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackConfig.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

pack::Bytes Text(const std::string& text) { return pack::Bytes(text.begin(), text.end()); }

TEST(PackConfig, ReadsTheValuesThePackageReads)
{
    struct {
        const char* what;
        std::string text;
        std::string runFile;
        std::vector<std::string> addFiles;
    } cases[] = {
        {"the shipped layout",
         "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\P.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
         "[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n",
         "Setup\\Lumbra.exe",
         {"..\\Setup.zip", "..\\Tevona.zip"}},
        {"no AddFile section", "[Setting]\r\nRunFile=x.exe\r\n", "x.exe", {}},
        {"a zero byte ends the text", std::string("[Setting]\r\nRunFile=a.exe\r\n\0[AddFile]\r\n0=b.zip\r\n", 44),
         "a.exe", {}},
        {"sections in another case are other sections", "[setting]\r\nRunFile=x\r\n[addfile]\r\n0=y\r\n", "", {}},
        // LF ends nothing: the "[" inside the value throws it away, and the key reads as its own name.
        {"LF alone does not end a line", "[Setting]\nRunFile=x.exe\n[AddFile]\n0=y\n", "RunFile", {"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pack::PackConfig config = pack::ReadPackConfig(Text(c.text));
        EXPECT_EQ(config.runFile, c.runFile);
        EXPECT_EQ(config.addFiles, c.addFiles);
    }
    pack::PackConfig shipped = pack::ReadPackConfig(Text(cases[0].text));
    EXPECT_EQ(shipped.srcFile, "Ostrel.exe");
    EXPECT_EQ(shipped.desFile, "..\\P.exe");
}

TEST(PackConfig, AByteOrderMarkIsSkippedInEveryCodePage)
{
    // In 936, 949 and 950 the mark's BF would lead a character with the "[" of [Setting].
    const unsigned before = pack::AnsiCodePage();
    const std::string text = "\xEF\xBB\xBF[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n";
    for (unsigned codePage : {1252u, 932u, 936u, 949u, 950u, 65001u}) {
        ASSERT_TRUE(pack::UseCodePage(codePage)) << codePage;
        pack::PackConfig config = pack::ReadPackConfig(Text(text));
        EXPECT_EQ(config.runFile, "Setup\\Lumbra.exe") << codePage;
        EXPECT_EQ(config.addFiles, std::vector<std::string>{"..\\Setup.zip"}) << codePage;
    }
    pack::UseCodePage(before);
}

// The tool's code pages, as --code-page sets them: no text loses a character,
// no input crashes the conversion, and narrowing takes no look-alike.
TEST(PackConfig, CodePagesKeepEveryCharacterAndRefuseLookAlikes)
{
    const unsigned before = pack::AnsiCodePage();
    const struct {
        unsigned codePage;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        // 1258 and 1255 pair a letter with a following mark: the last letter stays.
        {1258, "Ostrel.exe", u"Ostrel.exe"},
        {1258, "Vi\xCCt.exe", u"Vi\u0300t.exe"},
        {1255, "\xF9\xEC\xE5\xED.exe", u"\u05E9\u05DC\u05D5\u05DD.exe"},
        {1255, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"},
        {65001, "Caf\xC3\xA9.exe", u"Caf\u00E9.exe"},
        {874, "Setup\\\xC3\xB6.exe", u"Setup\\\u0E23\u0E16.exe"},
        {932, "\x83\x66\x81\x5B\x83\x5E", u"\u30C7\u30FC\u30BF"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pack::UseCodePage(c.codePage)) << c.codePage;
        EXPECT_EQ(pack::Utf8(pack::WidenAnsi(c.bytes)), pack::Utf8(c.wide)) << c.codePage;
        std::string narrow;
        std::u16string missing;
        EXPECT_TRUE(pack::NarrowAnsi(c.wide, narrow, missing)) << c.codePage;
        EXPECT_EQ(narrow, c.bytes) << c.codePage;
    }
    // 949: a name that ends in the pair A2 E8 is one character, whatever the
    // system makes of it.
    ASSERT_TRUE(pack::UseCodePage(949));
    const std::pair<std::string, size_t> names[] = {
        {"abc\xA2\xE8", 4}, {"\xA2\xE8", 1}, {"abc\xA2", 4}, {"\xA2\xE8\xA2\xE8\xA2", 3}};
    for (const auto& name : names)
        EXPECT_EQ(pack::WidenAnsi(name.first).size(), name.second) << pack::HexBytes(name.first);
    // 932 lacks these six; Windows' best fit would make "¥" a "\\".
    ASSERT_TRUE(pack::UseCodePage(932));
    for (const char16_t* lacking : {u"\u301C", u"\u2212", u"\u2016", u"\u2014", u"\u00A2", u"\u00A5"}) {
        std::string narrow;
        std::u16string missing;
        EXPECT_FALSE(pack::NarrowAnsi(std::u16string(u"a") + lacking, narrow, missing)) << pack::Utf8(lacking);
        EXPECT_EQ(missing, lacking);
        EXPECT_EQ(narrow, "a?");
    }
    pack::UseCodePage(before);
}

struct NameCase {
    std::string value;
    std::u16string name;
    bool archive;
};

const NameCase kNames[] = {
    {"..\\Setup.zip", u"Setup.zip", true},
    {"sub/Data.bin", u"Data.bin", false},
    {"Setup.zip", u"Setup.zip", true},
    {"C:Other.ZIP", u"Other.ZIP", true},
    {"a\\\\b", u"b", false},
    {"a\\b\\", u"b\\", false},
    {"..\\", u"..\\", false},
    {"dir/x.zip ", u"x.zip ", false},
    {"My Setup.zip", u"My Setup.zip", true},
    {"x.zip.bak", u"x.zip.bak", false},
    {"noextension", u"noextension", false},
    {"a.Zip", u"a.Zip", true},
    {"\xE9t\xE9.zip", u"\u00E9t\u00E9.zip", true},
};

TEST(PackConfig, FileNamesAndArchivesAsTheRunSequenceTakesThem)
{
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.value);
        std::u16string name = pack::EntryNameOf(c.value);
        EXPECT_EQ(pack::Utf8(name), pack::Utf8(c.name));
        EXPECT_EQ(pack::IsArchiveName(name), c.archive);
#ifdef _WIN32
        const std::u16string widened = pack::WidenCp1252(c.value);
        std::wstring wide(widened.begin(), widened.end());
        std::wstring shell = PathFindFileNameW(wide.c_str());
        EXPECT_EQ(pack::Utf8(std::u16string(shell.begin(), shell.end())), pack::Utf8(name));
        EXPECT_EQ(CompareStringOrdinal(PathFindExtensionW(shell.c_str()), -1, L".zip", -1, TRUE) == CSTR_EQUAL,
                  pack::IsArchiveName(name));
#endif
    }
}

}  // namespace
