// The lint of configuration texts: one text per finding, with the line and the
// severity it must give, and texts that the package reads as meant, which must
// give none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigLint.h"
#include "TextCodec.h"

namespace {

// Returns the bytes unchanged; used as the display hook of a code page whose text is shown as it
// stands.
std::string Show(const std::string& bytes) { return bytes; }

// A value-initialized LeadBytes, as the tests below also pass for 1252 and 65001, so no byte pairs
// with the next and a 5D or 5B byte reads as a bracket of its own.
const LeadBytes kSingleByte = {};
/// Code page 1252, shown as the bytes themselves.
const pack::ConfigCodePage kWestern = {1252, &kSingleByte, Show};

// The shipped configuration's lines, CR LF after each.
const std::string kGood =
    "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\P.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
    "[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n";

// Appends end after every line, the last included: Lines({"a", "b"}) gives "a\r\nb\r\n", and
// passing "\n" builds the LF-only texts.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// One finding a row expects, compared field by field with what LintConfig returns.
struct Expected {
    // Compared with ConfigFinding::code, such as "key-twice".
    const char* code;
    // 1-based, as the rows show: a mistake on the first line of the text expects 1.
    int line;
    // True for an error; warnings and notes both expect false, as the "utf8-bom" note does.
    bool error;
};

// One text to lint and the findings it must give, listed in the order LintConfig returns them,
// since the loop below compares them index by index.
struct LintCase {
    // Printed with each failing expectation to tell the rows apart.
    const char* what;
    std::string text;
    std::vector<Expected> findings;
};

// Renders one finding per line as "line severity code: text"; the severity is error when error is
// set, else note when note is set, else warning.
std::string Describe(const std::vector<pack::ConfigFinding>& findings)
{
    std::string text;
    for (const pack::ConfigFinding& f : findings)
        text += std::to_string(f.line) + (f.error ? " error " : f.note ? " note " : " warning ") + f.code + ": " +
                f.text + "\n";
    return text;
}

TEST(ConfigLintTest, EachMistakeGivesItsFindingOnItsLine)
{
    // Expected to give "value-cut"; the two rows built from kLongestConfigToken pin the limit
    // exactly, one length passing and the next failing.
    const std::string longValue(300, 'x');
    // An empty findings list means the text must lint clean; rows with several findings expect
    // them ordered by line as the lint reports them.
    const LintCase cases[] = {
        {"the shipped configuration", kGood, {}},
        {"CR alone, a UTF-8 byte order mark, blank lines and comments that define nothing read",
         "\xEF\xBB\xBF[Setting]\rSrcFile=Ostrel.exe\r\rDesFile=P.exe\r; a note\rRunFile=Setup\\Lumbra.exe\r"
         "[AddFile]\r0=..\\Setup.zip",
         {{"utf8-bom", 1, false}}},
        {"a space before \"=\" vanishes", Lines({"[Setting]", "RunFile =Setup\\Lumbra.exe"}), {}},
        {"ProName given by the author", Lines({"[Setting]", "RunFile=R.exe", "[Basic]", "ProName=x.exe"}), {}},
        {"a comment that defines RunFile",
         Lines({"[Setting]", "; RunFile=Setup\\OldSetup.exe", "RunFile=Setup\\Lumbra.exe"}),
         {{"comment-read", 2, true}}},
        {"a comment in [AddFile] adds entries", Lines({"[AddFile]", "# the setup", "0=..\\Setup.zip"}),
         {{"comment-read", 2, true}}},
        {"a comment whose brackets open [AddFile] before the real one",
         Lines({"[Setting]", "; see [AddFile] below", "RunFile=R.exe", "[AddFile]", "0=..\\Setup.zip"}),
         {{"comment-read", 2, true}, {"section-twice", 4, true}}},
        {"LF line ends", Lines({"[Setting]", "RunFile=R.exe", "[AddFile]"}, "\n"),
         {{"lf-line-end", 1, true}, {"lf-line-end", 2, true}}},
        {"one LF line end among CR LF ones", "[Setting]\r\nSrcFile=a.exe\nRunFile=R.exe\r\n",
         {{"lf-line-end", 2, true}}},
        {"an LF at the very end joins nothing", "[Setting]\r\nRunFile=R.exe\n", {}},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE[\0S\0]\0", 8), {{"utf16", 1, true}}},
        {"UTF-16 without one", std::string("[\0S\0]\0\r\0\n\0", 10), {{"utf16", 1, true}}},
        {"a zero byte inside", std::string("[Setting]\r\nRunFile=R.exe\r\n\0[AddFile]\r\n", 37),
         {{"zero-byte", 3, true}}},
        {"RunFile twice with different values", Lines({"[Setting]", "RunFile=A.exe", "SrcFile=O.exe", "RunFile=B.exe"}),
         {{"key-twice", 4, true}}},
        {"RunFile twice with the same value", Lines({"[Setting]", "RunFile=A.exe", "RunFile=A.exe"}),
         {{"key-twice", 3, false}}},
        {"a second [Setting]", Lines({"[Setting]", "RunFile=A.exe", "[AddFile]", "0=a.zip", "[Setting]", "DesFile=P.exe"}),
         {{"section-twice", 5, true}}},
        {"a value longer than the package reads", Lines({"[Setting]", "RunFile=" + longValue}),
         {{"value-cut", 2, true}}},
        {"a value of exactly the longest length the package keeps whole",
         Lines({"[Setting]", "RunFile=" + std::string(pack::kLongestConfigToken, 'x')}), {}},
        {"a value one byte longer", Lines({"[Setting]", "RunFile=" + std::string(pack::kLongestConfigToken + 1, 'x')}),
         {{"value-cut", 2, true}}},
        {"a second [Basic]", Lines({"[Setting]", "RunFile=R.exe", "[Basic]", "ProName=a.exe", "[Basic]", "ProName=b.exe"}),
         {{"section-twice", 5, false}}},
        {"RunFile under [AddFile]", Lines({"[AddFile]", "0=..\\Setup.zip", "RunFile=Setup\\Lumbra.exe"}),
         {{"misplaced-key", 3, true}}},
        {"a space at the end of a value", Lines({"[AddFile]", "0=..\\Setup.zip "}), {{"spaces", 2, false}}},
        {"a bracket in a value", Lines({"[Setting]", "RunFile=Setup\\[1]\\R.exe"}), {{"bracket", 2, true}}},
        {"an unknown section", Lines({"[Setting]", "RunFile=R.exe", "[AddFiles]", "0=a.zip"}),
         {{"unknown-section", 3, false}}},
        {"an unknown key", Lines({"[Setting]", "RunFile=R.exe", "Version=2"}), {{"unknown-key", 3, false}}},
        {"a section name in another case", Lines({"[setting]", "RunFile=R.exe"}), {{"name-case", 1, false}}},
        {"a key name in another case", Lines({"[Setting]", "srcfile=O.exe", "RunFile=R.exe"}),
         {{"name-case", 2, false}}},
        {"spaces after \"=\"", Lines({"[Setting]", "RunFile = Setup\\Lumbra.exe"}), {{"spaces", 2, false}}},
        {"a TAB before \"=\"", Lines({"[AddFile]", "0\t=..\\Setup.zip"}), {{"spaces", 2, false}}},
        {"text before the first section", Lines({"Config of the product", "[Setting]", "RunFile=R.exe"}),
         {{"before-section", 1, false}}},
        {"an entry listed twice", Lines({"[AddFile]", "0=..\\Setup.zip", "1=..\\Setup.zip"}),
         {{"duplicate", 3, false}}},
        {"spaces inside the header's brackets", Lines({"[Setting]", "RunFile=R.exe", "[ AddFile ]", "0=a.zip"}),
         {{"header", 3, true}}},
        {"a stray \"]\" nests the next header",
         Lines({"[Setting]", "RunFile=R.exe", "Note=see ]", "[AddFile]", "0=a.zip"}),
         {{"unknown-key", 3, false}, {"bracket", 3, true}, {"header", 4, true}}},
    };
    for (const LintCase& c : cases) {
        // Every row is linted in code page 1252, so bytes above 0x7F are single-byte characters
        // here.
        std::vector<pack::ConfigFinding> found = pack::LintConfig(c.text, kWestern);
        std::string got = Describe(found);
        // A row that fails goes on to the next, so that every failing row shows.
        EXPECT_EQ(found.size(), c.findings.size()) << c.what << "\n" << got;
        // The per-index checks below would read past the shorter of the two vectors, so a row
        // whose count is wrong stops after the count check.
        if (found.size() != c.findings.size())
            continue;
        // Order matters: the i-th finding found must match the i-th one expected.
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].code, c.findings[i].code) << c.what << "\n" << got;
            EXPECT_EQ(found[i].line, c.findings[i].line) << c.what << "\n" << got;
            EXPECT_EQ(found[i].error, c.findings[i].error) << c.what << "\n" << got;
            // Every finding must carry a message, whatever its code.
            EXPECT_FALSE(found[i].text.empty()) << c.what;
        }
    }
}

TEST(ConfigLintTest, MessagesNameWhatThePackageReads)
{
    // Each text gives exactly one finding, and message is a phrase that finding's text must
    // contain anywhere.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {Lines({"[AddFile]", "0=..\\Setup.zip "}), "a space or TAB at the end of the line stays part of the value"},
        {Lines({"[AddFile]", "0= ..\\Setup.zip"}), "spaces or TABs around \"=\" stay part of the value"},
        {Lines({"[AddFile]", "RunFile=Setup\\Lumbra.exe"}), "RunFile belongs in [Setting]"},
    };
    for (const auto& c : cases) {
        std::vector<pack::ConfigFinding> one = pack::LintConfig(c.text, kWestern);
        // The count is checked first and the row skipped when it is wrong, so one[0] is never read
        // from an empty vector.
        EXPECT_EQ(one.size(), 1u) << c.text;
        if (one.size() != 1)
            continue;
        EXPECT_NE(one[0].text.find(c.message), std::string::npos) << one[0].text;
    }
    // A comment that defines RunFile must be reported with the key and the value the package takes
    // from it, quoted as written.
    std::vector<pack::ConfigFinding> found =
        pack::LintConfig(Lines({"[Setting]", "; RunFile=Setup\\OldSetup.exe", "RunFile=Setup\\Lumbra.exe"}), kWestern);
    // ASSERT ends the test here, so found[0] below is always present.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].text.find("RunFile to \"Setup\\OldSetup.exe\""), std::string::npos) << found[0].text;
}

/// Bytes shown as "{hex}" for each byte above 0x7F, to see which code page read them.
std::string ShowHex(const std::string& bytes) { return "{" + pack::HexBytes(bytes) + "}"; }

TEST(ConfigLintTest, DoubleByteTextIsReadByCharacters)
{
    // Lead-byte tables for 950 and 932, so a lead byte takes the byte after it as part of one
    // character.
    const LeadBytes big5Lead = pack::LeadBytesOf(950), shiftJisLead = pack::LeadBytesOf(932);
    // ShowHex shows each byte above 0x7F as hex, so a message tells which code page decoded it.
    const pack::ConfigCodePage big5 = {950, &big5Lead, ShowHex}, shiftJis = {932, &shiftJisLead, ShowHex};
    // "設定\程式.exe" in Big5: 設 is B3 5D, a "]" as its second byte.
    const std::string big5Text = Lines({"[Setting]", "RunFile=\xB3\x5D\xA9\x77\\\xB5\x7B\xA6\xA1.exe", "[AddFile]",
                                        "0=..\\Setup.zip"});
    // "Setup\データ.exe" in Shift-JIS: ー is 81 5B, a "[" as its second byte.
    const std::string shiftJisText =
        Lines({"[Setting]", "RunFile=Setup\\\x83\x66\x81\x5B\x83\x5E.exe", "[AddFile]", "0=..\\Setup.zip"});
    // No finding: with the 950 lead bytes, B3 joins the 5D after it into one character, so no "]"
    // is seen inside the value.
    EXPECT_TRUE(pack::LintConfig(big5Text, big5).empty());
    // Likewise 81 takes the 5B after it, so no "[" is seen.
    EXPECT_TRUE(pack::LintConfig(shiftJisText, shiftJis).empty());
    // The same bytes in a single-byte code page are brackets, as the package there reads them.
    std::vector<pack::ConfigFinding> western = pack::LintConfig(big5Text, kWestern);
    // ASSERT so that western[0] below exists.
    ASSERT_FALSE(western.empty());
    EXPECT_EQ(western[0].code, "bracket");
    EXPECT_EQ(western[0].line, 2);
}

TEST(ConfigLintTest, UTF8TextIsAnErrorThatNamesTheCharacterAndTheCodePage)
{
    const std::string text = Lines({"[Setting]", "RunFile=Setup\\Caf\xC3\xA9.exe", "[AddFile]", "0=..\\Setup.zip"});
    std::vector<pack::ConfigFinding> found = pack::LintConfig(text, kWestern);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, "utf8-text");
    EXPECT_EQ(found[0].line, 2);
    EXPECT_TRUE(found[0].error);
    // The message must name the code page of kWestern, the offending bytes in hex and the option
    // that converts the file.
    for (const char* part : {"this file is UTF-8; the package reads code page 1252", "C3 A9", "--convert-config"})
        EXPECT_NE(found[0].text.find(part), std::string::npos) << part << "\n" << found[0].text;
    // Code page 1252 text is no UTF-8 beyond ASCII.
    EXPECT_TRUE(pack::LintConfig(Lines({"[Setting]", "RunFile=Caf\xE9.exe"}), kWestern).empty());
    // GBK's "时" (CA B1) is a well-formed UTF-8 pair too; UTF-8 Chinese has three-byte characters.
    const LeadBytes gbkLead = pack::LeadBytesOf(936);
    const pack::ConfigCodePage gbk = {936, &gbkLead, Show};
    // No finding: under the 936 lead bytes CA B1 is one character, so the text is not taken for
    // UTF-8.
    EXPECT_TRUE(pack::LintConfig(Lines({"[Setting]", "RunFile=Setup\\\xCA\xB1.exe"}), gbk).empty());
    std::vector<pack::ConfigFinding> chinese =
        pack::LintConfig(Lines({"[Setting]", "RunFile=Setup\\\xE6\x97\xB6.exe"}), gbk);
    ASSERT_EQ(chinese.size(), 1u);
    EXPECT_EQ(chinese[0].code, "utf8-text");
}

TEST(ConfigLintTest, AByteOrderMarkIsSkippedAndMakesTheTextUtf8)
{
    // The package skips the mark in every code page, so ASCII text after it
    // reads as meant (a note); text beyond ASCII is UTF-8 by the mark's word,
    // which only code page 65001 reads as such, even where its bytes would
    // also be text of a double-byte code page (GBK's CA B1 "时").
    const LeadBytes none = {};
    // Lead-byte tables for the double-byte code pages, so each case lints as that code page reads
    // the bytes.
    const LeadBytes gbkLead = pack::LeadBytesOf(936);
    const LeadBytes big5Lead = pack::LeadBytesOf(950);
    const LeadBytes koreanLead = pack::LeadBytesOf(949);
    const LeadBytes shiftJisLead = pack::LeadBytesOf(932);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string beyond = Lines({"[Setting]", "RunFile=Setup\\\xCA\xB1.exe"});
    // Code page and lead bytes to lint with, the text, and the one finding expected: its code and
    // whether it is an error.
    const struct {
        unsigned codePage;
        const LeadBytes* leadBytes;
        std::string text;
        const char* code;
        bool error;
    } cases[] = {
        {1252, &none, bom + kGood, "utf8-bom", false},     {932, &shiftJisLead, bom + kGood, "utf8-bom", false},
        {936, &gbkLead, bom + kGood, "utf8-bom", false},   {949, &koreanLead, bom + kGood, "utf8-bom", false},
        {950, &big5Lead, bom + kGood, "utf8-bom", false},  {65001, &none, bom + kGood, "utf8-bom", false},
        {936, &gbkLead, bom + beyond, "utf8-text", true},  {1252, &none, bom + beyond, "utf8-text", true},
        {65001, &none, bom + beyond, "utf8-bom", false},
    };
    for (const auto& c : cases) {
        // Show keeps the bytes, since only the code and line of the finding are checked.
        const pack::ConfigCodePage codePage = {c.codePage, c.leadBytes, Show};
        std::vector<pack::ConfigFinding> found = pack::LintConfig(c.text, codePage);
        const std::string got = Describe(found);
        // Each case gives exactly one finding, never both the note and the error.
        ASSERT_EQ(found.size(), 1u) << c.codePage << "\n" << got;
        EXPECT_EQ(found[0].code, c.code) << c.codePage << "\n" << got;
        EXPECT_EQ(found[0].line, c.error ? 2 : 1) << c.codePage << "\n" << got;
        EXPECT_EQ(found[0].error, c.error) << c.codePage << "\n" << got;
        // A finding that is no error must be a note, not a warning.
        EXPECT_EQ(found[0].note, !c.error) << c.codePage << "\n" << got;
        // Every line of the text is found where it is: the mark moved no node.
        pack::ConfigLines lines = pack::LocateConfigLines(c.text, c.leadBytes);
        EXPECT_EQ(lines.runFile, c.text == bom + kGood ? 4 : 2) << c.codePage;
    }
}

}  // namespace
