// Removing a leftover work directory: what goes, what stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "DeleteDirectoryTree.h"
#include "RunningAccount.h"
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

    EXPECT_EQ(DeleteDirectoryTree((top + c.suffix).c_str()), Reset::Done);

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

namespace {

struct StepCase {
    const char* name;
    Opened opened;
    bool folder;
    ResetStep step;
};

TEST(DeleteDirectoryTree, ALinkGoesAsANameAndOnlyAFolderItselfIsEntered)
{
    // Under Wine a link is either followed (Elsewhere) or looks like a file
    // elsewhere; Windows opens the link itself and shows it as one (Link).
    const StepCase cases[] = {
        {"folder", Opened::Entry, true, ResetStep::Descend},
        {"file or hard link", Opened::Entry, false, ResetStep::RemoveAsName},
        {"link to a folder, opened as a link", Opened::Link, true, ResetStep::RemoveAsName},
        {"link to a file, opened as a link", Opened::Link, false, ResetStep::RemoveAsName},
        {"link that the system followed to a folder", Opened::Elsewhere, true, ResetStep::Leave},
        {"link that the system followed to a file", Opened::Elsewhere, false, ResetStep::Leave},
        {"entry that cannot be opened", Opened::Nothing, false, ResetStep::Leave},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(DecideResetStep(c.opened, c.folder), c.step) << c.name;
}

/// A SID from its text form, or an empty one when the text is no SID.
std::vector<BYTE> Sid(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid))
        return {};
    std::vector<BYTE> bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

struct OwnerCase {
    const char* name;
    const wchar_t* owner;  // null: the owner cannot be read
    bool removable;
};

TEST(DeleteDirectoryTree, OnlyTheUsersAdministratorsAndSystemsLeftoversMayGo)
{
    // What an elevated earlier run gives its work directory: the user, or on
    // Windows the Administrators group as the default owner of an elevated
    // administrator, or LocalSystem when a deployment tool ran it.
    const wchar_t* user = L"S-1-5-21-111-222-333-1001";
    const OwnerCase cases[] = {
        {"the user", user, true},
        {"the Administrators group", L"S-1-5-32-544", true},
        {"LocalSystem", L"S-1-5-18", true},
        {"another user of the same domain", L"S-1-5-21-111-222-333-1002", false},
        {"the same number in another domain", L"S-1-5-21-111-222-334-1001", false},
        {"the Users group", L"S-1-5-32-545", false},
        {"LocalService", L"S-1-5-19", false},
        {"anonymous logon, as Wine shows another Unix user", L"S-1-5-7", false},
        {"Everyone", L"S-1-1-0", false},
        {"a service account", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", false},
        {"an owner that cannot be read", nullptr, false},
    };
    std::vector<BYTE> userSid = Sid(user);
    ASSERT_FALSE(userSid.empty());
    for (const OwnerCase& c : cases) {
        std::vector<BYTE> owner;
        if (c.owner != nullptr) {
            owner = Sid(c.owner);
            ASSERT_FALSE(owner.empty()) << c.name;
        }
        const SID* ownerSid = owner.empty() ? nullptr : reinterpret_cast<const SID*>(owner.data());
        EXPECT_EQ(IsOwnOrAdministrative(ownerSid, *reinterpret_cast<const SID*>(userSid.data())), c.removable)
            << c.name;
    }
}

/// The user that the test's token names.
struct TokenUser {
    TokenUser() { QueryRunningAccount(account); }
    RunningAccount account;
};

struct ForeignCase {
    const char* name;
    const wchar_t* foreign;  // below "top", given to another Unix user; empty: "top" itself
    bool elevated;           // the reset is given the user, as an elevated run does
    bool removed;
};

TEST(DeleteDirectoryTree, AnotherAccountsLeftoverRefusesAnElevatedResetWithNothingRemoved)
{
    // Wine shows the owner of a file of another Unix user as anonymous logon.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the entries are given to another account from the Linux side";
    const ForeignCase cases[] = {
        {"the leftover itself", L"", true, false},
        {"a folder deep inside", L"a\\b", true, false},
        {"a file deep inside", L"a\\b\\c.txt", true, false},
        {"a file in the last folder listed", L"z\\last.txt", true, false},
        {"nothing: all the user's own", nullptr, true, true},
        {"a folder deep inside, unelevated", L"a\\b", false, true},
    };
    TokenUser token;
    ASSERT_NE(token.account.user, nullptr);
    for (const ForeignCase& c : cases) {
        test::ScratchDirectory scratch(L"deltree");
        std::wstring top = scratch / L"top";
        Build(top, {"d:a", "f:a/x", "d:a/b", "f:a/b/c.txt", "f:y", "d:z", "f:z/last.txt"});
        if (c.foreign != nullptr)
            ASSERT_TRUE(test::RunUnixShell(
                L"chown -R nobody " + test::UnixQuoted(c.foreign[0] == 0 ? top : top + L"\\" + c.foreign), top))
                << c.name;
        std::vector<std::string> before = Listing(scratch.Path());

        Reset reset = DeleteDirectoryTree(top.c_str(), c.elevated ? token.account.user : nullptr);

        EXPECT_EQ(reset, c.removed ? Reset::Done : Reset::Refused) << c.name;
        if (c.removed)
            EXPECT_EQ(Listing(scratch.Path()), std::vector<std::string>{}) << c.name;
        else
            EXPECT_EQ(Listing(scratch.Path()), before) << c.name;
    }
}

struct DeepCase {
    const char* name;
    int levels;  // folders below the leftover
    bool removed;
};

TEST(DeleteDirectoryTree, LeftoversDeeperThanTheLimitAreRefusedQuicklyWithNothingRemoved)
{
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the trees are made from the Linux side";
    const DeepCase cases[] = {
        {"as deep as the limit", static_cast<int>(kMaxResetDepth), true},
        {"one level deeper", static_cast<int>(kMaxResetDepth) + 1, false},
        {"5,000 levels", 5000, false},
    };
    TokenUser token;
    for (const DeepCase& c : cases) {
        test::ScratchDirectory scratch(L"deltree");
        std::wstring top = scratch / L"top";
        ASSERT_TRUE(test::MakeDeepTree(top, c.levels)) << c.name;

        for (const SID* user : {static_cast<const SID*>(nullptr), token.account.user}) {
            ULONGLONG started = GetTickCount64();
            Reset reset = DeleteDirectoryTree(top.c_str(), user);
            ULONGLONG took = GetTickCount64() - started;

            // Refusing a deep leftover is quick; removing one as deep as the
            // limit takes longer under the emulated 32-bit Wine.
            if (!c.removed)
                EXPECT_LT(took, test::ScaledMs(10000)) << c.name;
            EXPECT_EQ(reset, c.removed ? Reset::Done : Reset::Refused) << c.name;
            if (c.removed)
                break;
            EXPECT_EQ(test::DeepTreeShape(top), std::to_string(c.levels) + " True\n") << c.name;
        }
        EXPECT_EQ(test::Exists(top), !c.removed) << c.name;
    }
}

}  // namespace
