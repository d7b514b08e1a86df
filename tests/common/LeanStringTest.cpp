// The product's string type: value semantics, growth, self-append, comparison.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "LeanString.h"

namespace {

// A copy must own its own text, so appending to the copy leaves the original alone. The moved-from
// string must read as empty with a CStr of "" rather than holding on to the moved text. Assigning
// a string to itself through a const alias must keep its contents.
TEST(LeanString, CopiesAreIndependentAndMovesEmptyTheSource)
{
    NarrowString a("config");
    NarrowString b = a;
    b += ".ini";
    EXPECT_STREQ(a.CStr(), "config");
    EXPECT_STREQ(b.CStr(), "config.ini");

    NarrowString c = std::move(b);
    EXPECT_STREQ(c.CStr(), "config.ini");
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_STREQ(b.CStr(), "");

    a = c;
    c = "other";
    EXPECT_STREQ(a.CStr(), "config.ini");
    const NarrowString& alias = a;
    a = alias;
    EXPECT_STREQ(a.CStr(), "config.ini");
}

TEST(LeanString, AppendsGrowAndKeepTheTerminator)
{
    struct Case {
        std::string pieces;
        int repeat;
    } cases[] = {{"", 3}, {"x", 1}, {"abc", 1000}, {std::string("a\0b", 3), 5}};
    for (const Case& c : cases) {
        NarrowString s;
        std::string expected;
        for (int i = 0; i < c.repeat; ++i) {
            s.Append(c.pieces.data(), c.pieces.size());
            expected += c.pieces;
        }
        ASSERT_EQ(s.Length(), expected.size());
        EXPECT_EQ(std::string(s.CStr(), s.Length()), expected);
        EXPECT_EQ(s.CStr()[s.Length()], '\0');
        EXPECT_TRUE(s.Equals(expected.data(), expected.size()));
    }
}

TEST(LeanString, AppendingItsOwnTextSurvivesReallocation)
{
    // Each Append reads from the string's own buffer while the string grows, so the source can be
    // reallocated in the middle of a call. Six doublings of 7 bytes give 7 * 64 = 448 bytes.
    NarrowString s("abcdefg");
    for (int i = 0; i < 6; ++i)
        s.Append(s.CStr(), s.Length());
    EXPECT_EQ(s.Length(), 7u * 64u);
    for (size_t i = 0; i < s.Length(); ++i)
        ASSERT_EQ(s[i], "abcdefg"[i % 7]);
    s += s;
    EXPECT_EQ(s.Length(), 7u * 128u);
}

TEST(LeanString, ComparesLengthAndBytes)
{
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {"", "", true}, {"a", "a", true}, {"a", "A", false}, {"ab", "a", false}, {"a", "ab", false}, {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NarrowString(c.left) == NarrowString(c.right), c.equal) << c.left << " vs " << c.right;
        EXPECT_EQ(NarrowString(c.left) == c.right, c.equal) << c.left << " vs " << c.right;
    }
}

TEST(LeanString, BufferForAWindowsCallThenLength)
{
    WideString s;
    // Buffer hands out writable storage sized for a Windows call, at least 260 wide characters
    // here. The loop copies 9 characters, counting the terminator, and SetLengthFromTerminator
    // then finds the length 8.
    wchar_t* buffer = s.Buffer(260);
    ASSERT_GE(s.Capacity(), 260u);
    const wchar_t text[] = L"C:\\Temp\\";
    for (size_t i = 0; i < 9; ++i)
        buffer[i] = text[i];
    s.SetLengthFromTerminator();
    EXPECT_EQ(s.Length(), 8u);
    EXPECT_TRUE(s == L"C:\\Temp\\");
}

TEST(LeanString, EmptyStringReadsEmptyWhateverItsStorageHolds)
{
    NarrowString s;
    char* storage = s.Buffer(4);
    for (int i = 0; i < 4; ++i)
        storage[i] = '\n';
    // After SetLength(0), byte 0 of the storage is overwritten again, yet the string must still
    // read "", compare equal to "" and report empty.
    s.SetLength(0);
    storage[0] = '\n';
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
