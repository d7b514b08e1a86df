// The check of entry names that would lead out of the destination.

#include <gtest/gtest.h>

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

}  // namespace
