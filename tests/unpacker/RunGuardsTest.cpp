// The decisions that under Wine the token and the file system always answer
// the same way: Wine's token is always High, and Wine shows every folder, UNC
// paths included, as a local disk. Each is taken here with its inputs given.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "HeldFolders.h"
#include "PathText.h"
#include "RunningAccount.h"
#include "SystemLibraries.h"
#include "TestSupport.h"

namespace {

struct GuardCase {
    const char* name;
    DWORD integrityLevel;
    bool localSystem;
    RunGuards expected;  // own folder, local folder, protected work directory, held launch
};

TEST(RunGuards, OnlyAnElevatedRunGuardsAgainstTheUsersOtherProcesses)
{
    const GuardCase cases[] = {
        // Unelevated: the work directory is made as any program makes a folder,
        // inheriting, with no label; the shell starts the run file.
        {"no levels (before Vista)", 0, false, {false, false, false, false}},
        {"Low", SECURITY_MANDATORY_LOW_RID, false, {false, false, false, false}},
        {"Medium", SECURITY_MANDATORY_MEDIUM_RID, false, {false, false, false, false}},
        {"Medium Plus", SECURITY_MANDATORY_MEDIUM_RID + 0x100, false, {false, false, false, false}},
        {"High", SECURITY_MANDATORY_HIGH_RID, false, {true, true, true, true}},
        {"System, another account", SECURITY_MANDATORY_SYSTEM_RID, false, {true, true, true, true}},
        // The machine's account takes its temporary folder from the machine.
        {"System, LocalSystem", SECURITY_MANDATORY_SYSTEM_RID, true, {false, true, true, true}},
    };
    for (const GuardCase& c : cases) {
        RunGuards guards = ChooseRunGuards(c.integrityLevel, c.localSystem);
        EXPECT_EQ(guards.ownTemporaryFolder, c.expected.ownTemporaryFolder) << c.name;
        EXPECT_EQ(guards.localTemporaryFolder, c.expected.localTemporaryFolder) << c.name;
        EXPECT_EQ(guards.protectedWorkDirectory, c.expected.protectedWorkDirectory) << c.name;
        EXPECT_EQ(guards.heldLaunch, c.expected.heldLaunch) << c.name;
    }
}

TEST(RunGuards, TheRunningTokensLevelIsRead)
{
    RunningAccount account;
    QueryRunningAccount(account);
    ASSERT_NE(account.user, nullptr);
    EXPECT_GE(account.integrityLevel, static_cast<DWORD>(SECURITY_MANDATORY_LOW_RID));
    EXPECT_EQ(account.elevated, account.integrityLevel >= SECURITY_MANDATORY_HIGH_RID);
}

struct DeviceCase {
    const char* name;
    ULONG deviceType;
    ULONG characteristics;
    bool remote;
};

TEST(LocalFolders, AFolderIsRemoteByItsDeviceTypeOrCharacteristics)
{
    const DeviceCase cases[] = {
        {"local disk", 0x07, 0x00, false},
        {"mounted local disk", 0x07, 0x20, false},
        {"removable disk", 0x07, 0x01, false},
        {"CD-ROM file system", 0x03, 0x01, false},
        {"network file system (SMB redirector)", 0x14, 0x10, true},
        {"network file system without the flag", 0x14, 0x00, true},
        {"network device", 0x12, 0x00, true},
        {"a disk that says it is remote (WebDAV, a mapped drive)", 0x07, 0x10, true},
        {"a virtual disk that says it is remote", 0x24, 0x30, true},
    };
    for (const DeviceCase& c : cases)
        EXPECT_EQ(IsRemoteDevice(c.deviceType, c.characteristics), c.remote) << c.name;
}

TEST(LocalFolders, AHeldLocalFolderIsNotRemote)
{
    test::ScratchDirectory scratch(L"device");
    FileHandle folder = HoldFolderAtPath(scratch.Path().c_str());
    ASSERT_TRUE(folder.IsValid());
    EXPECT_FALSE(IsOnRemoteDevice(folder.Get()));
    // A handle that cannot be asked counts as remote.
    EXPECT_TRUE(IsOnRemoteDevice(INVALID_HANDLE_VALUE));
}

struct PathFormCase {
    const wchar_t* path;
    bool network;
};

TEST(LocalFolders, UncPathsAreNetworkPathsInEveryForm)
{
    const PathFormCase cases[] = {
        {L"\\\\server\\share\\Temp\\", true},
        {L"\\\\localhost\\c$\\Temp\\", true},
        {L"\\\\?\\UNC\\server\\share\\Temp\\", true},
        {L"\\\\?\\unc\\server\\share\\", true},
        {L"\\\\.\\UNC\\server\\share\\", true},
        {L"\\\\?\\C:\\Temp\\", false},
        {L"\\\\.\\C:\\Temp\\", false},
        {L"\\\\?\\UNCLE\\x\\", false},
        {L"C:\\Users\\u\\AppData\\Local\\Temp\\", false},
        {L"\\Temp\\", false},
        {L"", false},
    };
    for (const PathFormCase& c : cases)
        EXPECT_EQ(IsNetworkPathForm(c.path), c.network) << test::Wide2Utf8(c.path);
}

DWORD g_askedFlags = 0;
int g_calls = 0;

BOOL WINAPI RecordFlags(DWORD flags)
{
    g_askedFlags = flags;
    ++g_calls;
    return TRUE;
}

BOOL WINAPI RefuseFlags(DWORD flags)
{
    g_askedFlags = flags;
    ++g_calls;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

TEST(SystemLibraries, TheSearchIsRestrictedToTheSystemFolderAlone)
{
    g_calls = 0;
    EXPECT_TRUE(RestrictDllSearch(RecordFlags));
    EXPECT_EQ(g_calls, 1);
    // Not LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, which would keep the package's
    // own folder, where the download lands.
    EXPECT_EQ(g_askedFlags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));

    // Where it is missing or refuses, the current directory leaves the search.
    SetDllDirectoryW(L"C:\\");
    EXPECT_FALSE(RestrictDllSearch(RefuseFlags));
    wchar_t directory[MAX_PATH] = L"unchanged";
    GetDllDirectoryW(MAX_PATH, directory);
    EXPECT_STREQ(directory, L"");
    SetDllDirectoryW(L"C:\\");
    EXPECT_FALSE(RestrictDllSearch(nullptr));
    directory[0] = L'x';
    GetDllDirectoryW(MAX_PATH, directory);
    EXPECT_STREQ(directory, L"");
    SetDllDirectoryW(nullptr);
}

}  // namespace
