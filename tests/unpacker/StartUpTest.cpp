// The package's start-up, run as real processes: the work directory it picks,
// resets and refuses, and its exit codes. Each case works in a temporary
// directory of its own, handed to the package through TMP.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

const wchar_t kPackageMutex[] = L"{5D3E9A27-C61B-4f0e-9A42-7B18E0C3D965}";

/// Points the packages this test starts at another temporary path while it lives.
class TemporaryPath {
public:
    explicit TemporaryPath(const std::wstring& directory)
    {
        m_environment.Set(L"TMP", directory.c_str());
        m_environment.Set(L"TEMP", directory.c_str());
    }

private:
    test::ScopedEnvironment m_environment;
};

/// Copies the unpacker (no payload at all) to `folder\fileName` and runs it.
test::ProcessResult RunPackage(const std::wstring& folder, const std::wstring& fileName,
                               const std::wstring& arguments = L"")
{
    std::wstring package = folder + L"\\" + fileName;
    test::CopyTo(OSTREL_EXE, package);
    return test::RunProcess(L"\"" + package + L"\"" + arguments);
}

struct NameCase {
    const wchar_t* fileName;
    const wchar_t* workDirectory;
};

const NameCase nameCases[] = {
    {L"Pkg.exe", L"Pkg"},
    {L"my.setup.exe", L"my.setup"},
    {L"NoExtension", L"NoExtension"},
    {L"Setup \u2013 \u5F35.exe", L"Setup \u2013 \u5F35"},
};

TEST(StartUp, WorkDirectoryIsNamedAfterThePackageAndLeftEmptyWithoutConfiguration)
{
    for (const NameCase& c : nameCases) {
        test::ScratchDirectory temp(L"startup");
        test::ScratchDirectory bin(L"startup-bin");
        TemporaryPath temporaryPath(temp.Path() + L"\\");
        test::ProcessResult run = RunPackage(bin.Path(), c.fileName, L" --ignored \"arguments\"");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << test::Wide2Utf8(c.fileName);
        std::wstring work = temp / c.workDirectory;
        EXPECT_TRUE(test::IsDirectory(work)) << test::Wide2Utf8(c.fileName);
        EXPECT_FALSE(test::Exists(work + L"\\Config.ini"));
    }
}

TEST(StartUp, StaleWorkDirectoryIsEmptied)
{
    test::ScratchDirectory temp(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    TemporaryPath temporaryPath(temp.Path() + L"\\");
    test::WriteBytes(temp / L"Pkg\\Setup\\old.dll", "stale");
    test::WriteBytes(temp / L"Pkg\\Config.ini", "stale");
    test::WriteBytes(temp / L"other.txt", "not ours");

    test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(test::IsDirectory(temp / L"Pkg"));
    EXPECT_FALSE(test::Exists(temp / L"Pkg\\Setup"));
    EXPECT_FALSE(test::Exists(temp / L"Pkg\\Config.ini"));
    EXPECT_EQ(test::ReadBytes(temp / L"other.txt"), "not ours");
}

TEST(StartUp, SecondPackageExitsWithOneAndTouchesNothing)
{
    test::ScratchDirectory temp(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    TemporaryPath temporaryPath(temp.Path() + L"\\");
    test::WriteBytes(temp / L"Pkg\\stale.txt", "stale");

    HANDLE held = CreateMutexW(nullptr, TRUE, kPackageMutex);
    ASSERT_NE(held, nullptr);
    test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");
    ReleaseMutex(held);
    CloseHandle(held);

    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(test::ReadBytes(temp / L"Pkg\\stale.txt"), "stale");
}

TEST(StartUp, PackageOwnsItsMutexUntilItEnds)
{
    test::ScratchDirectory temp(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    TemporaryPath temporaryPath(temp.Path() + L"\\");
    // A leftover to reset keeps the package busy after it made its mutex, long
    // enough for this test to open the mutex while the package still runs.
    for (int i = 0; i < 500; ++i)
        test::WriteBytes(temp / (L"Pkg\\stale-" + std::to_wstring(i) + L".txt"), "stale");
    std::wstring package = bin / L"Pkg.exe";
    test::CopyTo(OSTREL_EXE, package);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(package.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    HANDLE mutex = nullptr;
    while (mutex == nullptr && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, kPackageMutex);
        if (mutex == nullptr)
            Sleep(1);
    }
    bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Our handle keeps the mutex alive after the package: a package that owned
    // it and ended without releasing it leaves it abandoned. Taking it makes it
    // ours, so it is released before the next package of another test starts.
    DWORD state = mutex != nullptr ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
    if (state == WAIT_OBJECT_0 || state == WAIT_ABANDONED)
        ReleaseMutex(mutex);
    if (mutex != nullptr)
        CloseHandle(mutex);

    ASSERT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);
    ASSERT_NE(mutex, nullptr) << "the package ended before its mutex could be opened";
    EXPECT_EQ(state, static_cast<DWORD>(WAIT_ABANDONED)) << "the package did not own its mutex";
}

TEST(StartUp, BaseNamesThatWouldNameTheTemporaryDirectoryOrItsParentAreRefused)
{
    for (const wchar_t* fileName : {L".exe", L"..exe", L"...exe", L" .exe"}) {
        test::ScratchDirectory parent(L"startup");
        std::wstring temp = parent / L"Temp";
        TemporaryPath temporaryPath(temp + L"\\");
        test::WriteBytes(temp + L"\\user-file.txt", "precious");
        test::WriteBytes(parent / L"beside-temp.txt", "precious too");
        test::ScratchDirectory bin(L"startup-bin");

        test::ProcessResult run = RunPackage(bin.Path(), fileName);

        EXPECT_EQ(run.exitCode, 1u) << test::Wide2Utf8(fileName);
        EXPECT_EQ(test::ReadBytes(temp + L"\\user-file.txt"), "precious") << test::Wide2Utf8(fileName);
        EXPECT_EQ(test::ReadBytes(parent / L"beside-temp.txt"), "precious too") << test::Wide2Utf8(fileName);
    }
}

TEST(StartUp, WorkDirectoryThatWouldNotFitOrNoTemporaryPathIsRefused)
{
    test::ScratchDirectory scratch(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    // Sits in the current directory, where a relative work directory would land.
    test::WriteBytes(bin / L"Pkg\\precious.txt", "precious");

    // 250 characters of temporary path leave no room for "LongPackageName".
    std::wstring deep = scratch.Path();
    while (deep.size() < 238)
        deep += L"\\dddddddddd";
    deep += L"\\" + std::wstring(248 - deep.size(), L'e');
    std::error_code error;
    std::filesystem::create_directories(deep, error);
    ASSERT_TRUE(test::IsDirectory(deep));
    std::wstring tooLong = deep + std::wstring(300 - deep.size(), L'x');

    for (const std::wstring& temp : {deep + L"\\", tooLong + L"\\"}) {
        TemporaryPath temporaryPath(temp);
        std::wstring package = bin / L"LongPackageName.exe";
        test::CopyTo(OSTREL_EXE, package);
        test::ProcessResult run = test::RunProcess(L"\"" + package + L"\"", bin.Path());
        EXPECT_EQ(run.exitCode, 1u) << temp.size();
        EXPECT_FALSE(test::Exists(bin / L"LongPackageName"));
        EXPECT_EQ(test::ReadBytes(bin / L"Pkg\\precious.txt"), "precious");
    }
}

TEST(StartUp, WorkDirectoryThatIsALinkIsNeverEnteredNorRemovedThrough)
{
    // Windows removes the link and goes on with a fresh work directory. Wine
    // follows the link even when asked not to, and removing what it opened
    // would remove the folder that the link points to: there the link stays,
    // and a link that stays ends the run. An empty target is the case that
    // Wine would remove.
    for (bool emptyTarget : {false, true}) {
        test::ScratchDirectory temp(L"startup");
        test::ScratchDirectory bin(L"startup-bin");
        TemporaryPath temporaryPath(temp.Path() + L"\\");
        CreateDirectoryW((temp / L"elsewhere").c_str(), nullptr);
        if (!emptyTarget)
            test::WriteBytes(temp / L"elsewhere\\precious.txt", "precious");
        ASSERT_TRUE(test::MakeDirectoryLink(temp / L"Pkg", temp / L"elsewhere"));

        test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");

        const char* which = emptyTarget ? "empty target" : "target with a file";
        ASSERT_TRUE(run.finished) << which;
        EXPECT_TRUE(test::IsDirectory(temp / L"elsewhere")) << which;
        if (!emptyTarget)
            EXPECT_EQ(test::ReadBytes(temp / L"elsewhere\\precious.txt"), "precious");
        EXPECT_FALSE(test::Exists(temp / L"elsewhere\\Config.ini")) << which;
        bool wine = test::RunningUnderWine();
        EXPECT_EQ(run.exitCode, wine ? 1u : 0u) << which;
        EXPECT_EQ(test::ListedAsLink(temp / L"Pkg"), wine) << which;
        EXPECT_TRUE(test::IsDirectory(temp / L"Pkg")) << which;
    }
}

/// Gives `folder` and everything in it to the Unix user `owner`, which Wine
/// reports as the folder's owner: another account's for any user but root.
void ChangeUnixOwner(const std::wstring& folder, const wchar_t* owner, const std::wstring& done)
{
    test::RunProcess(L"/bin/sh -c \"chown -R " + std::wstring(owner) + L" '" +
                     test::Narrow2Wide(test::UnixPathOf(folder)) + L"' && touch '" +
                     test::Narrow2Wide(test::UnixPathOf(done)) + L"'\"");
    // A Unix program's process handle signals before it has finished.
    ASSERT_TRUE(test::WaitFor([&] { return test::Exists(done); }));
    DeleteFileW(done.c_str());
}

TEST(StartUp, ATemporaryFolderThatIsNotTheUsersOwnIsLeftAsItIs)
{
    // Any process of the user can point the temporary folder at a folder that
    // only administrators may change; the elevated package empties nothing there.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the folder is given to another account from the Linux side";
    test::ScratchDirectory parent(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    std::wstring temp = parent / L"Temp";
    test::WriteBytes(temp + L"\\Pkg\\stale.txt", "stale");
    test::WriteBytes(temp + L"\\other.txt", "not ours");
    TemporaryPath temporaryPath(temp + L"\\");

    ChangeUnixOwner(temp, L"nobody", parent / L"chowned");
    test::ProcessResult foreign = RunPackage(bin.Path(), L"Pkg.exe");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp))
        left.push_back(std::filesystem::relative(entry.path(), temp).generic_string());
    ChangeUnixOwner(temp, L"root", parent / L"chowned");

    ASSERT_TRUE(foreign.finished);
    EXPECT_EQ(foreign.exitCode, 1u);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Pkg", "Pkg/stale.txt", "other.txt"}));
    EXPECT_EQ(test::ReadBytes(temp + L"\\Pkg\\stale.txt"), "stale");
    EXPECT_EQ(test::ReadBytes(temp + L"\\other.txt"), "not ours");

    // The same folder as the user's own: the package resets and runs.
    test::ProcessResult own = RunPackage(bin.Path(), L"Pkg.exe");
    ASSERT_TRUE(own.finished);
    EXPECT_EQ(own.exitCode, 0u);
    EXPECT_FALSE(test::Exists(temp + L"\\Pkg\\stale.txt"));
    EXPECT_TRUE(test::IsDirectory(temp + L"\\Pkg"));
}

TEST(StartUp, ATemporaryFolderOnANetworkPathIsRefused)
{
    // Another machine answers whose a folder is as it likes and can serve
    // other bytes at the launch: the elevated package works only in local
    // folders. Wine maps \\server\share to dosdevices\unc\server\share and
    // shows such a folder as a local disk (no remote device at all): the
    // decision over the device's characteristics is a test of its own
    // (RunGuardsTest); this one shows the UNC forms refused.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the share is a folder made in Wine's UNC mapping";
    test::ScratchDirectory shared(L"startup-share");
    test::ScratchDirectory bin(L"startup-bin");
    std::string drive = test::UnixPathOf(L"C:\\");
    ASSERT_FALSE(drive.empty());
    // ".../dosdevices/c:/" or ".../dosdevices/c:": the folder of the drive links.
    std::string dosdevices = drive.substr(0, drive.rfind("c:"));
    std::wstring share = L"ostrel-share-" + std::to_wstring(GetCurrentProcessId());
    std::string unc = dosdevices + "unc/localhost";
    test::RunProcess(L"/bin/sh -c \"mkdir -p '" + test::Narrow2Wide(unc) + L"' && ln -sfn '" +
                     test::Narrow2Wide(test::UnixPathOf(shared.Path())) + L"' '" + test::Narrow2Wide(unc) + L"/" +
                     share + L"'\"");
    const std::wstring forms[] = {L"\\\\localhost\\" + share + L"\\", L"\\\\?\\UNC\\localhost\\" + share + L"\\"};
    ASSERT_TRUE(test::WaitFor([&] { return test::IsDirectory(forms[0]); }));
    for (const std::wstring& form : forms) {
        TemporaryPath temporaryPath(form);
        test::WriteBytes(shared / L"Pkg\\stale.txt", "stale");

        test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");

        ASSERT_TRUE(run.finished) << test::Wide2Utf8(form);
        EXPECT_EQ(run.exitCode, 1u) << test::Wide2Utf8(form);
        EXPECT_EQ(test::ReadBytes(shared / L"Pkg\\stale.txt"), "stale") << test::Wide2Utf8(form);
    }
    // The same folder by its local path: reset and made.
    {
        TemporaryPath temporaryPath(shared.Path() + L"\\");
        test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(test::Exists(shared / L"Pkg\\stale.txt"));
    }
    test::RunProcess(L"/bin/rm -f '" + test::Narrow2Wide(unc) + L"/" + share + L"'");
}

}  // namespace

namespace {

/// Relative paths of everything below `root`, with "/" separators, sorted.
std::vector<std::string> TreeOf(const std::wstring& root)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        found.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}

struct ForeignLeftoverCase {
    const char* name;
    const wchar_t* foreign;  // below the temporary folder, given to another account
};

TEST(StartUp, AnotherAccountsLeftoverIsLeftAsItIsAndTheRunRefused)
{
    // A folder of the package's name, owned by another account and moved into
    // the user's temporary folder, or something of another account's inside
    // the leftover: the elevated reset removes nothing and the run ends.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the entries are given to another account from the Linux side";
    const ForeignLeftoverCase cases[] = {
        {"the work directory itself", L"Pkg"},
        {"a folder inside it", L"Pkg\\Setup\\Skin"},
        {"a file inside it", L"Pkg\\Setup\\Lumbra.exe"},
    };
    for (const ForeignLeftoverCase& c : cases) {
        test::ScratchDirectory temp(L"startup");
        test::ScratchDirectory bin(L"startup-bin");
        TemporaryPath temporaryPath(temp.Path() + L"\\");
        test::WriteBytes(temp / L"Pkg\\Config.ini", "stale");
        test::WriteBytes(temp / L"Pkg\\Setup\\Lumbra.exe", "someone else's");
        test::WriteBytes(temp / L"Pkg\\Setup\\Skin\\layout.xml", "someone else's");
        ASSERT_TRUE(test::RunUnixShell(L"chown -R nobody " + test::UnixQuoted(temp / c.foreign), temp / L"Pkg"))
            << c.name;
        std::vector<std::string> before = TreeOf(temp.Path());

        test::ProcessResult foreign = RunPackage(bin.Path(), L"Pkg.exe");

        ASSERT_TRUE(foreign.finished) << c.name;
        EXPECT_EQ(foreign.exitCode, 1u) << c.name;
        EXPECT_EQ(TreeOf(temp.Path()), before) << c.name;
        EXPECT_EQ(test::ReadBytes(temp / L"Pkg\\Setup\\Lumbra.exe"), "someone else's") << c.name;

        // The same leftover as the user's own: reset, and the run goes on.
        ASSERT_TRUE(test::RunUnixShell(L"chown -R root " + test::UnixQuoted(temp / L"Pkg"), temp / L"Pkg"));
        test::ProcessResult own = RunPackage(bin.Path(), L"Pkg.exe");
        ASSERT_TRUE(own.finished) << c.name;
        EXPECT_EQ(own.exitCode, 0u) << c.name;
        EXPECT_EQ(TreeOf(temp.Path()), std::vector<std::string>{"Pkg"}) << c.name;
    }
}

TEST(StartUp, ADeepLeftoverEndsTheRunQuicklyWithNothingRemoved)
{
    // Any process of the user can nest folders thousands deep where the
    // package's leftover lies; the reset neither overflows its stack nor
    // takes minutes.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the tree is made from the Linux side, past any Windows path length";
    test::ScratchDirectory temp(L"startup");
    test::ScratchDirectory bin(L"startup-bin");
    TemporaryPath temporaryPath(temp.Path() + L"\\");
    ASSERT_TRUE(test::MakeDeepTree(temp / L"Pkg", 5000));

    ULONGLONG started = GetTickCount64();
    test::ProcessResult run = RunPackage(bin.Path(), L"Pkg.exe");
    ULONGLONG took = GetTickCount64() - started;

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_LT(took, test::ScaledMs(10000));
    EXPECT_EQ(test::DeepTreeShape(temp / L"Pkg"), "5000 True\n");
}

}  // namespace
