// Removing a leftover work directory: what goes, what stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DeleteDirectoryTree.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct TreeCase {
    const char* name;
    std::vector<std::string> entries;    // "d:dir", "D:read-only dir", "f:file", "r:read-only", "h:hidden", "s:system"
    const wchar_t* suffix;               // appended to the path handed over
    std::vector<std::string> remaining;  // relative to the scratch directory, "top" is the one removed
};

const TreeCase cases[] = {
    {"empty directory is removed", {}, L"", {}},
    {"nested tree with hidden, system and dotless names is removed",
     {"d:a", "d:a/b", "f:a/b/c.txt", "h:a/hidden", "s:system.dat", "f:noext", "d:a/b/deep", "f:a/b/deep/x"},
     L"",
     {}},
    {"trailing backslash behaves like none", {"d:a", "f:a/x.txt", "f:y"}, L"\\", {}},
    {"trailing slash behaves like none", {"d:a", "f:a/x.txt", "f:y"}, L"/", {}},
    {"read-only files and folders are removed too",
     {"d:a", "d:a/b", "r:a/b/f", "f:a/b/g", "f:a/x", "D:c", "r:c/y", "f:z", "r:ro"},
     L"",
     {}},
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

/// Relative paths of everything below `root`, with "/" separators, sorted.
std::vector<std::string> Listing(const std::wstring& root)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        found.push_back(fs::relative(it->path(), root).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}

void Build(const std::wstring& top, const std::vector<std::string>& entries)
{
    // Read-only folders become so after everything below them is made.
    struct ReadOnlyFolders {
        std::vector<std::wstring> paths;
        ~ReadOnlyFolders()
        {
            for (const std::wstring& path : paths)
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
        }
    } readOnly;
    CreateDirectoryW(top.c_str(), nullptr);
    for (const std::string& entry : entries) {
        std::wstring path = top + L"\\" + test::Narrow2Wide(entry.substr(2));
        std::replace(path.begin(), path.end(), L'/', L'\\');
        switch (entry[0]) {
        case 'd':
        case 'D':
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
            if (entry[0] == 'D')
                readOnly.paths.push_back(path);
            break;
        default:
            test::WriteBytes(path, "data");
            if (entry[0] == 'r')
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
            if (entry[0] == 'h')
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
            if (entry[0] == 's')
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_SYSTEM);
        }
    }
}

class DeleteDirectoryTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(DeleteDirectoryTreeTest, RemovesWhatItCan)
{
    const TreeCase& c = GetParam();
    test::ScratchDirectory scratch(L"deltree");
    std::wstring top = scratch / L"top";
    Build(top, c.entries);
    test::WriteBytes(scratch / L"sibling.txt", "stays");

    DeleteDirectoryTree((top + c.suffix).c_str());

    std::vector<std::string> expected = c.remaining;
    expected.push_back("sibling.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(scratch.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteDirectoryTreeTest, testing::ValuesIn(cases));

TEST(DeleteDirectoryTree, MissingPathOrFileIsLeftAlone)
{
    test::ScratchDirectory scratch(L"deltree");
    test::WriteBytes(scratch / L"file.txt", "stays");
    DeleteDirectoryTree((scratch / L"missing").c_str());
    DeleteDirectoryTree((scratch / L"file.txt").c_str());
    EXPECT_EQ(test::ReadBytes(scratch / L"file.txt"), "stays");
}

struct LinkCase {
    const char* name;
    bool toFolder;         // a link to a folder, else to a file
    bool emptyTarget;      // the folder it points to is empty
};

TEST(DeleteDirectoryTree, LinksInsideTheTreeAreNeverEnteredNorRemovedThrough)
{
    // Wine removes what a link points to where Windows removes the link: an
    // empty folder, or a file. Such links stay there.
    const LinkCase linkCases[] = {
        {"link to a folder with files", true, false},
        {"link to an empty folder", true, true},
        {"link to a file", false, false},
    };
    for (const LinkCase& c : linkCases) {
        test::ScratchDirectory scratch(L"deltree");
        std::wstring top = scratch / L"top";
        Build(top, {"d:a", "f:a/x", "f:y"});
        CreateDirectoryW((scratch / L"target").c_str(), nullptr);
        if (!c.emptyTarget) {
            test::WriteBytes(scratch / L"target\\precious.txt", "keep me");
            test::WriteBytes(scratch / L"target\\sub\\deep.txt", "keep me too");
        }
        std::wstring link = top + L"\\a\\link";
        if (c.toFolder)
            ASSERT_TRUE(test::MakeDirectoryLink(link, scratch / L"target")) << c.name;
        else
            ASSERT_TRUE(test::MakeFileLink(link, scratch / L"target\\precious.txt")) << c.name;

        DeleteDirectoryTree(top.c_str());

        EXPECT_TRUE(test::IsDirectory(scratch / L"target")) << c.name;
        std::vector<std::string> targetFiles;
        if (!c.emptyTarget)
            targetFiles = {"precious.txt", "sub", "sub/deep.txt"};
        EXPECT_EQ(Listing(scratch / L"target"), targetFiles) << c.name;
        if (!c.emptyTarget) {
            EXPECT_EQ(test::ReadBytes(scratch / L"target\\precious.txt"), "keep me") << c.name;
            EXPECT_EQ(test::ReadBytes(scratch / L"target\\sub\\deep.txt"), "keep me too") << c.name;
        }
        // Everything else goes; on Windows the link goes too, and with it the tree.
        EXPECT_FALSE(test::Exists(top + L"\\y")) << c.name;
        EXPECT_FALSE(test::Exists(top + L"\\a\\x")) << c.name;
        bool linkStays = test::RunningUnderWine();
        EXPECT_EQ(test::Exists(link), linkStays) << c.name;
        EXPECT_EQ(test::Exists(top), linkStays) << c.name;
    }
}

struct HardLinkCase {
    const char* name;
    bool readOnly;  // the file, shared by both names, is read-only
    bool held;      // this test holds the name in the tree open without delete sharing
    bool stays;     // the name in the tree, and with it the tree, stays
};

TEST(DeleteDirectoryTree, AHardLinkGoesAsANameAndItsFileKeepsBytesAndAttributes)
{
    // The read-only attribute belongs to the file, not to a name: clearing it
    // to remove one name would clear it under the other name too.
    const HardLinkCase cases[] = {
        {"hard link", false, false, false},
        {"read-only hard link", true, false, true},
        {"hard link held open", false, true, true},
    };
    for (const HardLinkCase& c : cases) {
        test::ScratchDirectory scratch(L"deltree");
        std::wstring top = scratch / L"top";
        Build(top, {"d:a", "f:a/x", "f:y"});
        std::wstring outside = scratch / L"outside.txt";
        test::WriteBytes(outside, "precious");
        std::wstring link = top + L"\\a\\hard.txt";
        ASSERT_TRUE(CreateHardLinkW(link.c_str(), outside.c_str(), nullptr)) << c.name;
        if (c.readOnly)
            SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.held)
            held = CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

        DeleteDirectoryTree(top.c_str());
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);

        EXPECT_EQ(test::ReadBytes(outside), "precious") << c.name;
        EXPECT_EQ(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY,
                  c.readOnly ? static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) : 0u)
            << c.name;
        EXPECT_EQ(test::Exists(link), c.stays) << c.name;
        EXPECT_EQ(test::Exists(top), c.stays) << c.name;
        EXPECT_FALSE(test::Exists(top + L"\\y")) << c.name;
        SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace
