// Conversions between UTF-8, UTF-16 and code page 1252 without the system;
// under Wine, code page 1252 is also compared with the system's own mapping.

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <string>

#include "TextCodec.h"

namespace {

// Each case is checked in both directions, so every pair must be an exact round trip: the UTF-8
// side is the shortest form and the UTF-16 side uses a surrogate pair above U+FFFF.
TEST(TextCodec, Utf8AndUtf16ConvertBothWays)
{
    struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "Setup/Lumbra.exe", u"Setup/Lumbra.exe"},
        {"two bytes", "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
        {"three bytes", "\xE5\xBC\xA0\xE4\xBC\x9F", u"\u5F20\u4F1F"},
        {"a surrogate pair", "\xF0\x9F\x93\xA6.txt", u"\U0001F4E6.txt"},
        {"U+FFFF and U+10FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
        {"an embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pack::Utf16(c.utf8), c.utf16);
        // The embedded-zero case passes only if both conversions go by length, not by a
        // terminating zero.
        EXPECT_EQ(pack::Utf8(c.utf16), c.utf8);
    }
}

// In every case here, each byte of a bad sequence becomes its own U+FFFD: one stray byte gives
// one, a cut two-byte tail gives two, a four-byte form past U+10FFFF gives four.
TEST(TextCodec, WhatIsNotValidBecomesTheReplacementCharacter)
{
    struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a cut sequence at the end", "a\xE5\xBC", u"a\uFFFD\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte of code page 1252", "d\xE9j\xE0", u"d\uFFFDj\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pack::Utf16(c.utf8), c.utf16);
    }
    // A lone high or low surrogate becomes U+FFFD, which is the three bytes EF BF BD in UTF-8; the
    // letters around it pass through.
    EXPECT_EQ(pack::Utf8(u"a\xD800z\xDC00"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
}

TEST(TextCodec, CodePage1252)
{
    std::string bytes;
    // All 256 byte values in order, so byte b sits at index b in both the input and the result.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    std::u16string wide = pack::WidenCp1252(bytes);
    // One code unit per byte, including the zero byte, so indexing by byte value below is valid.
    ASSERT_EQ(wide.size(), 256u);
    struct {
        int byte;
        char16_t unit;
    } cases[] = {{0x41, u'A'}, {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'}, {0x9F, u'\u0178'},
                 {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'}};
    // The byte 0x81 is expected to map to the unit of the same value, U+0081.
    for (const auto& c : cases)
        EXPECT_EQ(wide[c.byte], c.unit) << c.byte;
#ifdef _WIN32
    // Every byte as the system maps it.
    wchar_t system[256] = {};
    // The explicit length of 256 makes the system convert the zero byte too; the call returns the
    // count of units written.
    ASSERT_EQ(MultiByteToWideChar(1252, 0, bytes.data(), 256, system, 256), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(wide[b], static_cast<char16_t>(system[b])) << "byte " << b;
#endif
}

}  // namespace

#ifdef _WIN32
// The lead bytes that the native tool knows for each code page are the ones
// that the system reports (GetCPInfo answers for any installed code page,
// whatever the locale).
TEST(TextCodec, LeadBytesAreTheSystems)
{
    for (unsigned codePage : {932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 437u, 866u}) {
        CPINFO information = {};
        ASSERT_TRUE(GetCPInfo(codePage, &information)) << codePage;
        LeadBytes system = {};
        // LeadByte holds pairs of range bounds ended by a zero byte; i + 1 < MAX_LEADBYTES keeps
        // each pair in bounds. Single-byte code pages such as 1252 report no pairs, so every entry
        // of system stays false.
        for (int i = 0; i + 1 < MAX_LEADBYTES && information.LeadByte[i] != 0; i += 2)
            AddLeadByteRange(system, information.LeadByte[i], information.LeadByte[i + 1]);
        const LeadBytes known = pack::LeadBytesOf(codePage);
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(known.isLead[b], system.isLead[b]) << "code page " << codePage << ", byte " << b;
    }
}
#endif

TEST(TextCodec, HexBytesAndUtf8Text)
{
    // Upper-case hex pairs separated by single spaces, with nothing before or after; empty input
    // gives an empty string.
    EXPECT_EQ(pack::HexBytes("\x83\x66\x81\x5B"), "83 66 81 5B");
    EXPECT_EQ(pack::HexBytes(""), "");
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {{"Caf\xC3\xA9", true}, {"Caf\xE9", false}, {"ascii only", false}, {"\x83\x66\x81\x5B", false},
                 {"\xE8\xA1\xA8", true}};
    // True only for valid UTF-8 with at least one byte above 0x7F: plain ASCII is false, and so
    // are bytes that do not form UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(pack::IsUtf8BeyondAscii(c.bytes), c.utf8) << pack::HexBytes(c.bytes);
}
