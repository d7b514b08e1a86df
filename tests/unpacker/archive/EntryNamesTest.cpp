// What becomes of an entry by its stored name: the check of names that would
// lead out of the destination, the decoding of names, and the whole decision.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "EntryNames.h"

namespace {

struct NameCase {
    std::string name;
    bool leadsOutside;
};

bool LeadsOutside(const std::string& name)
{
    return EntryNameLeadsOutside(name.data(), name.size());
}

TEST(EntryNames, PassesNamesBelowTheDestination)
{
    const NameCase cases[] = {
        {"", false},
        {"x.txt", false},
        {"a/b/c.txt", false},
        {"a\\b\\c.txt", false},
        {"a/b/", false},
        {".", false},
        {"./x.txt", false},
        {"...", false},
        {"..x", false},
        {"x..", false},
        {"a/..b/c", false},
        {"a/b../c", false},
        {"a/.../c", false},
        {"ab:c", false},  // no drive at the start: a stream name at most
        {"1:x.txt", false},
        {"a/C:x.txt", false},
        {"Setup/Skin/a b.png", false},
        {"\xC3\xA9.txt", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(LeadsOutside(c.name), c.leadsOutside) << c.name;
}

TEST(EntryNames, RejectsRootsDrivesAndParentComponents)
{
    const NameCase cases[] = {
        {"/", true},
        {"\\", true},
        {"/x.txt", true},
        {"\\x.txt", true},
        {"\\\\server\\share\\x.txt", true},
        {"C:x.txt", true},
        {"c:\\x.txt", true},
        {"Z:", true},
        {"..", true},
        {"../x.txt", true},
        {"..\\x.txt", true},
        {"a/../x.txt", true},
        {"a/../../x.txt", true},
        {"a\\..\\x.txt", true},
        {"a/..\\x.txt", true},
        {"a\\../x.txt", true},
        {"a/..", true},
        {"a/../", true},
        {"a//..//b", true},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(LeadsOutside(c.name), c.leadsOutside) << c.name;
}

TEST(EntryNames, LooksOnlyAtTheGivenLength)
{
    // Bytes past the length are not part of the name, and zeros inside it are plain bytes.
    const char text[] = "ab/../c";
    EXPECT_FALSE(EntryNameLeadsOutside(text, 3));
    EXPECT_TRUE(EntryNameLeadsOutside(text, 5));
    const char withZero[] = "a\0/../c";
    EXPECT_TRUE(EntryNameLeadsOutside(withZero, 7));
    EXPECT_FALSE(EntryNameLeadsOutside("..", 1));
    EXPECT_FALSE(EntryNameLeadsOutside("C:", 1));
}

/// Reads each byte as the Latin-1 character of that value, which is what code
/// page 1252 makes of the bytes these tests use. Fails on "\x81", which 1252 lacks.
size_t DecodeLatin1(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    if (length > capacity)
        return 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\x81')
            return 0;
        out[i] = static_cast<unsigned char>(bytes[i]);
    }
    return length;
}

struct Decision {
    EntryNameVerdict verdict;
    std::u16string path;
};

Decision Decide(const std::string& stored, uint32_t flags, size_t storedLength = std::string::npos)
{
    EntryPath path;
    EntryNameVerdict verdict = DecideEntryName(stored.data(), storedLength == std::string::npos ? stored.size()
                                                                                                  : storedLength,
                                               flags, DecodeLatin1, path);
    std::u16string text(path.text, path.length);
    return {verdict, text};
}

std::string Describe(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[12];
            snprintf(hex, sizeof hex, "<U+%04X>", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

struct DecisionCase {
    std::string stored;
    uint32_t flags;
    EntryNameVerdict verdict;
    std::u16string path;  // when the verdict is kUnpack
};

void ExpectDecisions(const DecisionCase* begin, const DecisionCase* end)
{
    for (const DecisionCase* c = begin; c != end; ++c) {
        Decision decision = Decide(c->stored, c->flags);
        EXPECT_EQ(decision.verdict, c->verdict) << c->stored << (c->flags ? " (UTF-8)" : "");
        if (c->verdict == EntryNameVerdict::kUnpack)
            EXPECT_EQ(Describe(decision.path), Describe(c->path)) << c->stored;
    }
}

constexpr uint32_t kUtf8 = kUtf8NameFlag;
constexpr uint32_t kPlain = 0;
constexpr EntryNameVerdict kUnpack = EntryNameVerdict::kUnpack;

TEST(DecideEntryName, DecodesUtf8NamesWhenFlagged)
{
    const DecisionCase cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e \xC3\xB1.txt", kUtf8, kUnpack, u"Gr\u00FC\u00DFe \u00F1.txt"},
        {"\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt", kUtf8, kUnpack, u"\u4E2D\u6587\\\u6587\u4EF6.txt"},
        // Above U+FFFF: a surrogate pair.
        {"\xF0\x9F\x98\x80.txt", kUtf8, kUnpack, u"\U0001F600.txt"},
        {"\xF4\x8F\xBF\xBF", kUtf8, kUnpack, u"\U0010FFFF"},
        {"\xEF\xBF\xBD", kUtf8, kUnpack, u"\uFFFD"},
        {"Setup/Lumbra.exe", kUtf8, kUnpack, u"Setup\\Lumbra.exe"},
        // Other flags change nothing; bit 11 alone decides.
        {"\xC3\xA9", kUtf8 | 0x0008, kUnpack, u"\u00E9"},
        {"\xC3\xA9", 0x0008, kUnpack, u"\u00C3\u00A9"},
    };
    ExpectDecisions(std::begin(cases), std::end(cases));
}

TEST(DecideEntryName, PassesOverFlaggedNamesThatAreNotUtf8)
{
    const char* const cases[] = {
        "bad\xFF.txt",         // never in UTF-8
        "\xC0\xAF",            // overlong "/"
        "\xC1\xBF",            // overlong
        "\xE0\x80\xAF",        // overlong "/" in three bytes
        "\xE0\x9F\xBF",        // overlong
        "\xF0\x8F\xBF\xBF",    // overlong
        "\xED\xA0\x80",        // an encoded surrogate
        "\xED\xBF\xBF",        // an encoded surrogate
        "\xF4\x90\x80\x80",    // above U+10FFFF
        "\xF5\x80\x80\x80",    // above U+10FFFF
        "\x80x",               // a stray continuation byte
        "x\xC3",               // cut off at the end
        "\xE4\xB8.txt",        // cut off inside
        "\xF0\x9F\x98",        // cut off inside
        "\xC3\xC3\xA9",        // a lead byte where a continuation belongs
    };
    for (const char* stored : cases)
        EXPECT_EQ(Decide(stored, kUtf8).verdict, EntryNameVerdict::kInvalidUtf8) << stored;
}

TEST(DecideEntryName, DecodesUnflaggedNamesWithTheCodePage)
{
    const DecisionCase cases[] = {
        {"\xE4.txt", kPlain, kUnpack, u"\u00E4.txt"},
        {"a/\xE9t\xE9/x", kPlain, kUnpack, u"a\\\u00E9t\u00E9\\x"},
        // UTF-8 bytes without the flag are read in the code page, as the narrow calls read them.
        {"\xC3\xA9.txt", kPlain, kUnpack, u"\u00C3\u00A9.txt"},
        {"plain.txt", kPlain, kUnpack, u"plain.txt"},
        {"", kPlain, kUnpack, u""},
        // The decoder's failure passes the entry over.
        {"\x81.txt", kPlain, EntryNameVerdict::kUndecodable, u""},
    };
    ExpectDecisions(std::begin(cases), std::end(cases));
}

TEST(DecideEntryName, ChecksTheDecodedName)
{
    const DecisionCase cases[] = {
        {"../x.txt", kUtf8, EntryNameVerdict::kLeadsOutside, u""},
        {"a\\..\\x.txt", kPlain, EntryNameVerdict::kLeadsOutside, u""},
        {"/x.txt", kPlain, EntryNameVerdict::kLeadsOutside, u""},
        {"C:x.txt", kUtf8, EntryNameVerdict::kLeadsOutside, u""},
        {"\xC3\xA9/../../x", kUtf8, EntryNameVerdict::kLeadsOutside, u""},
        // Look-alikes of separators and dots are plain characters to the wide
        // file calls: they stay in the name and lead nowhere.
        {"\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8Fx.txt", kUtf8, kUnpack, u"\uFF0E\uFF0E\uFF0Fx.txt"},
        {"..\xE2\x88\x95x.txt", kUtf8, kUnpack, u"..\u2215x.txt"},
        {"\xEF\xBC\x8F\xEF\xBC\x8E\xEF\xBC\x8E/x", kUtf8, kUnpack, u"\uFF0F\uFF0E\uFF0E\\x"},
        {"a/\xE2\x80\xA4\xE2\x80\xA4/x", kUtf8, kUnpack, u"a\\\u2024\u2024\\x"},
        // The drive check knows ASCII letters only; a colon after another
        // letter names a stream, which is passed over like any other.
        {"\xC3\xA9:x", kUtf8, EntryNameVerdict::kStream, u""},
    };
    ExpectDecisions(std::begin(cases), std::end(cases));
}

TEST(DecideEntryName, PassesOverNamesWindowsCannotCreate)
{
    const DecisionCase cases[] = {
        // A colon anywhere names a stream: of a file, of a folder, of the destination itself.
        {"a.txt:evil", kPlain, EntryNameVerdict::kStream, u""},
        {":top", kUtf8, EntryNameVerdict::kStream, u""},
        {"dir:s/x.txt", kPlain, EntryNameVerdict::kStream, u""},
        {"a/b:$DATA", kUtf8, EntryNameVerdict::kStream, u""},
        {"a<b.txt", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"a>b", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"say \"hi\".txt", kUtf8, EntryNameVerdict::kInvalidCharacter, u""},
        {"a|b/c", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"what?.txt", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"dir/*.txt", kUtf8, EntryNameVerdict::kInvalidCharacter, u""},
        {"tab\there", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"x\x01y", kPlain, EntryNameVerdict::kInvalidCharacter, u""},
        {"line\x1F", kUtf8, EntryNameVerdict::kInvalidCharacter, u""},
        // The characters next to them stay good.
        {"a b+c=d,e;f[g]h{i}'j!#$%&@^`~.txt", kPlain, kUnpack, u"a b+c=d,e;f[g]h{i}'j!#$%&@^`~.txt"},
        {"\x7F\x20x", kPlain, kUnpack, u"\u007F x"},
    };
    ExpectDecisions(std::begin(cases), std::end(cases));
}

TEST(DecideEntryName, ReadsTheNameAsAPathLookupWould)
{
    const DecisionCase cases[] = {
        {"a//b/./c.txt", kPlain, kUnpack, u"a\\b\\c.txt"},
        {"./x.txt", kUtf8, kUnpack, u"x.txt"},
        // Dots and spaces at a name's end go, in every folder of the path.
        {"x./y.txt.", kPlain, kUnpack, u"x\\y.txt"},
        {"a /b. ./c  ", kUtf8, kUnpack, u"a\\b\\c"},
        {".x/..y/ z", kPlain, kUnpack, u".x\\..y\\ z"},
        // A separator or "." at the end leaves the path naming a folder.
        {"a/b/", kPlain, kUnpack, u"a\\b\\"},
        {"a/b/.", kPlain, kUnpack, u"a\\b\\"},
        {"a\\b\\\\", kPlain, kUnpack, u"a\\b\\"},
        {".", kPlain, kUnpack, u""},
        // A name of nothing but dots and spaces names no file of its own.
        {"a/.../x", kPlain, EntryNameVerdict::kEmptyName, u""},
        {"a/ /x", kUtf8, EntryNameVerdict::kEmptyName, u""},
        {"a/. .", kPlain, EntryNameVerdict::kEmptyName, u""},
        {"...", kPlain, EntryNameVerdict::kEmptyName, u""},
        // Leading outside and device names are decided first.
        {"a/../.../x", kPlain, EntryNameVerdict::kLeadsOutside, u""},
        {".../con", kPlain, EntryNameVerdict::kDeviceName, u""},
    };
    ExpectDecisions(std::begin(cases), std::end(cases));
}

TEST(DecideEntryName, PassesOverDeviceNamesInAnyFolderWithAnyExtension)
{
    const char* const devices[] = {
        "CON", "con", "Con.txt", "PRN", "AUX", "NUL", "nul.txt", "aux.tar.gz",
        "COM1", "com9.log", "LPT1", "lpt9", "CONIN$", "conout$", "CONOUT$.txt",
        "a/com1.txt", "a/b/NUL", "con/x.txt", "a/Lpt5/b.txt", "a\\aux",
        "NUL .txt", "con  ", "CON.", "nul:stream", "a/con/",
    };
    for (const char* stored : devices) {
        EXPECT_EQ(Decide(stored, kPlain).verdict, EntryNameVerdict::kDeviceName) << stored;
        EXPECT_EQ(Decide(stored, kUtf8).verdict, EntryNameVerdict::kDeviceName) << stored << " (UTF-8)";
    }
    // Windows counts the superscript digits as digits in these names.
    const char* const superscripts[] = {"COM\xC2\xB9", "lpt\xC2\xB2.txt", "a/COM\xC2\xB3"};
    for (const char* stored : superscripts)
        EXPECT_EQ(Decide(stored, kUtf8).verdict, EntryNameVerdict::kDeviceName) << stored;
    EXPECT_EQ(Decide("COM\xB9", kPlain).verdict, EntryNameVerdict::kDeviceName);

    const DecisionCase names[] = {
        {"COM0", kPlain, kUnpack, u"COM0"},
        {"LPT0.txt", kPlain, kUnpack, u"LPT0.txt"},
        {"COM10", kPlain, kUnpack, u"COM10"},
        {"COM", kPlain, kUnpack, u"COM"},
        {"CONSOLE.txt", kPlain, kUnpack, u"CONSOLE.txt"},
        {"nullable.txt", kPlain, kUnpack, u"nullable.txt"},
        {"xcon", kPlain, kUnpack, u"xcon"},
        {"a.con", kPlain, kUnpack, u"a.con"},
        {"con1/aux2", kPlain, kUnpack, u"con1\\aux2"},
        {"CONIN", kPlain, kUnpack, u"CONIN"},
        {"CON$", kPlain, kUnpack, u"CON$"},
        {" con", kPlain, kUnpack, u" con"},
        {"COM\xC2\xB9", kPlain, kUnpack, u"COM\u00C2\u00B9"},
        {"COM\xEF\xBC\x91", kUtf8, kUnpack, u"COM\uFF11"},
        {"\xEF\xBD\x83on", kUtf8, kUnpack, u"\uFF43on"},
    };
    ExpectDecisions(std::begin(names), std::end(names));
}

TEST(DecideEntryName, CountsTheLimitsInUTF16UnitsAsWindowsDoes)
{
    auto repeat = [](const std::string& piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string han = "\xE4\xB8\xAD";  // 中, three bytes and one unit in UTF-8
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, two units
    const std::string part(255, 'p');
    struct Case {
        const char* what;
        std::string stored;
        uint32_t flags;
        EntryNameVerdict verdict;
        size_t units;
    } cases[] = {
        {"90 CJK characters flagged as UTF-8: 270 bytes, 90 units", repeat(han, 90), kUtf8, kUnpack, 90},
        {"a part of 255 units", part, kPlain, kUnpack, 255},
        {"a part of 256 units", part + "p", kPlain, EntryNameVerdict::kTooLong, 0},
        {"255 CJK characters in one part: 765 bytes", repeat(han, 255), kUtf8, kUnpack, 255},
        {"256 CJK characters in one part", repeat(han, 256), kUtf8, EntryNameVerdict::kTooLong, 0},
        {"259 units in all, in two parts", part + "/" + "abc", kPlain, kUnpack, 259},
        {"260 units in all", part + "/" + "abcd", kPlain, EntryNameVerdict::kTooLong, 0},
        {"259 CJK units in UTF-8: 777 bytes", repeat(han, 200) + "/" + repeat(han, 58), kUtf8, kUnpack, 259},
        {"64 four-byte characters: 256 bytes, 128 units", repeat(emoji, 64), kUtf8, kUnpack, 128},
        {"more bytes than any path of 259 units takes", std::string(778, 'x'), kPlain, EntryNameVerdict::kTooLong, 0},
        {"a huge name", std::string(65535, 'x'), kUtf8, EntryNameVerdict::kTooLong, 0},
    };
    for (const Case& c : cases) {
        Decision decision = Decide(c.stored, c.flags);
        EXPECT_EQ(decision.verdict, c.verdict) << c.what;
        EXPECT_EQ(decision.path.size(), c.units) << c.what;
    }
    // The stored length counts even when a zero byte ends the name early.
    std::string zeroed = "a.txt" + std::string(1, '\0') + std::string(800, 'x');
    EXPECT_EQ(Decide(zeroed, kPlain, 800).verdict, EntryNameVerdict::kTooLong);
}

TEST(NameIsInOemCodePage, ArchivesFromWindowsAndDosOnly)
{
    const struct {
        uint32_t madeBy;
        bool oem;
    } cases[] = {{0x0014, true}, {0x0B3F, true}, {0x0314, false}, {0x133F, false}, {0x0614, false}, {0x0A14, false}};
    for (const auto& c : cases)
        EXPECT_EQ(NameIsInOemCodePage(c.madeBy), c.oem) << std::hex << c.madeBy;
}

TEST(DecideEntryName, NameEndsAtItsFirstZeroByte)
{
    std::string stored("run.txt\0.exe", 12);
    Decision plain = Decide(stored, kPlain);
    EXPECT_EQ(plain.verdict, kUnpack);
    EXPECT_EQ(Describe(plain.path), "run.txt");
    // What follows the zero is not looked at: not a traversal, not invalid UTF-8.
    EXPECT_EQ(Decide(std::string("a\0/../x", 7), kPlain).verdict, kUnpack);
    EXPECT_EQ(Decide(std::string("a\0\xFF", 3), kUtf8).verdict, kUnpack);
}

TEST(DecodeUtf8, RefusesOutputThatDoesNotFit)
{
    char16_t out[4] = {};
    EXPECT_EQ(DecodeUtf8("abcd", 4, out, 4), 4u);
    EXPECT_EQ(DecodeUtf8("abcde", 5, out, 4), kNotUtf8);
    EXPECT_EQ(DecodeUtf8("ab\xF0\x9F\x98\x80", 6, out, 4), 4u);
    EXPECT_EQ(DecodeUtf8("abc\xF0\x9F\x98\x80", 7, out, 4), kNotUtf8);
    EXPECT_EQ(DecodeUtf8("", 0, out, 0), 0u);
}

struct RunFileCase {
    std::u16string runFile;
    EntryNameVerdict verdict;
    std::u16string path;  // when the verdict is kUnpack
};

TEST(DecideRunFilePath, KeepsTheRunFileBelowTheWorkDirectory)
{
    const RunFileCase cases[] = {
        {u"Setup\\Lumbra.exe", kUnpack, u"Setup\\Lumbra.exe"},
        {u".\\Setup\\Lumbra.exe", kUnpack, u"Setup\\Lumbra.exe"},
        {u"Setup\\\\Lumbra.exe", kUnpack, u"Setup\\Lumbra.exe"},
        {u"\\Setup\\Lumbra.exe", kUnpack, u"Setup\\Lumbra.exe"},
        {u"//Setup/./Lumbra.exe", kUnpack, u"Setup\\Lumbra.exe"},
        {u"Setup.\\Lumbra.exe. ", kUnpack, u"Setup\\Lumbra.exe"},
        {u"Run.cmd", kUnpack, u"Run.cmd"},
        {u"..\\x.exe", EntryNameVerdict::kLeadsOutside, u""},
        {u"Setup\\..\\..\\x.exe", EntryNameVerdict::kLeadsOutside, u""},
        {u"Setup/..", EntryNameVerdict::kLeadsOutside, u""},
        {u"C:\\x.exe", EntryNameVerdict::kLeadsOutside, u""},
        {u"\\C:\\x.exe", EntryNameVerdict::kLeadsOutside, u""},
        {u"c:x.exe", EntryNameVerdict::kLeadsOutside, u""},
        {u"Setup\\...\\x.exe", EntryNameVerdict::kEmptyName, u""},
        {u"Setup\\", EntryNameVerdict::kEmptyName, u""},
        {u".", EntryNameVerdict::kEmptyName, u""},
        {u"\\", EntryNameVerdict::kEmptyName, u""},
        {u"Setup\\con.exe", EntryNameVerdict::kDeviceName, u""},
        {std::u16string(260, u'a'), EntryNameVerdict::kTooLong, u""},
    };
    for (const RunFileCase& c : cases) {
        EntryPath path;
        EXPECT_EQ(DecideRunFilePath(c.runFile.data(), c.runFile.size(), path), c.verdict) << Describe(c.runFile);
        EXPECT_EQ(Describe(std::u16string(path.text, path.length)), Describe(c.path)) << Describe(c.runFile);
    }
}

}  // namespace
