// Links in the work directory, the way another process of the same user could
// put them there: left over from before the run, or made while the package
// runs by a native program that races it. Whatever happens, nothing outside
// the work directory changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "ZipWriter.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kPayload = SAMPLE_PAYLOAD_DIR;  // Setup.zip, Tevona.zip, pack\Ostrel.exe

/// The files of the folder that links point to: what a payload written through
/// a link would overwrite, and one file that no payload has.
const std::map<std::wstring, std::string> kOutsideFiles = {
    {L"precious.txt", "precious"},     {L"Lumbra.exe", "victim launcher"}, {L"Setup.zip", "victim archive"},
    {L"Config.ini", "victim config"}, {L"layout.xml", "victim layout"},
};

/// A package of the shipped shape made by OstrelPack, with a temporary path of
/// its own, and a folder outside for links to point to.
class LinkedPackage {
public:
    LinkedPackage() : m_scratch(L"links")
    {
        test::CopyTo(kPayload + L"\\pack\\Ostrel.exe", m_scratch / L"pack\\Ostrel.exe");
        test::CopyTo(kPayload + L"\\Setup.zip", m_scratch / L"Setup.zip");
        test::CopyTo(kPayload + L"\\Tevona.zip", m_scratch / L"Tevona.zip");
        test::WriteBytes(m_scratch / L"pack\\Config.ini",
                         "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\nRunFile=Setup\\Lumbra.exe\r\n"
                         "[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n");
        test::ProcessResult pack =
            test::RunProcess(L"\"" OSTREL_PACK_EXE L"\" \"" + (m_scratch / L"pack\\Config.ini") + L"\"");
        m_made = pack.finished && pack.exitCode == 0 && test::Exists(m_scratch / L"Pkg.exe");
        m_environment.Set(L"TMP", (Temp() + L"\\").c_str());
        m_environment.Set(L"TEMP", (Temp() + L"\\").c_str());
        ResetFolders();
    }

    bool Made() const { return m_made; }
    std::wstring Temp() const { return m_scratch / L"temp"; }
    std::wstring Work() const { return m_scratch / L"temp\\Pkg"; }
    std::wstring Outside() const { return m_scratch / L"outside"; }
    std::wstring Scratch(const wchar_t* name) const { return m_scratch / name; }

    /// An empty temporary folder, and the folder outside as it was at the start.
    void ResetFolders()
    {
        test::RemoveTree(Temp());
        CreateDirectoryW(Temp().c_str(), nullptr);
        if (!test::IsDirectory(Outside()) || !OutsideChanges().empty()) {
            test::RemoveTree(Outside());
            for (const auto& [name, bytes] : kOutsideFiles)
                test::WriteBytes(Outside() + L"\\" + name, bytes);
        }
    }

    /// What changed in the folder outside: names added, removed or rewritten.
    std::vector<std::string> OutsideChanges() const
    {
        std::vector<std::string> changes;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Outside(), error)) {
            std::wstring name = entry.path().filename().wstring();
            auto known = kOutsideFiles.find(name);
            if (known == kOutsideFiles.end())
                changes.push_back("added " + test::Wide2Utf8(name));
            else if (test::ReadBytes(entry.path().wstring()) != known->second)
                changes.push_back("rewrote " + test::Wide2Utf8(name));
        }
        for (const auto& [name, bytes] : kOutsideFiles)
            if (!test::Exists(Outside() + L"\\" + name))
                changes.push_back("removed " + test::Wide2Utf8(name));
        return changes;
    }

    test::ProcessResult Run() { return test::RunProcess(L"\"" + (m_scratch / L"Pkg.exe") + L"\""); }

private:
    test::ScratchDirectory m_scratch;
    test::ScopedEnvironment m_environment;
    bool m_made = false;
};

struct LeftoverCase {
    const char* name;
    const wchar_t* link;  // below the work directory
    const wchar_t* to;    // in the folder outside; null for the folder itself
};

TEST(WorkDirectoryLinks, ALinkLeftAnywhereInTheWorkDirectoryEndsTheRunBeforeAnythingIsWritten)
{
    // Wine follows a link even when asked not to, so the reset cannot remove
    // one without removing what it points to: every link stays there. Windows
    // removes each link as a link, and the run goes on.
    const LeftoverCase cases[] = {
        {"folder link right below", L"Setup", nullptr},
        {"folder link two levels down", L"Setup\\Skin", nullptr},
        {"file link right below", L"Setup.zip", L"Setup.zip"},
        {"file link two levels down", L"Setup\\Skin\\layout.xml", L"layout.xml"},
    };
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    const bool wine = test::RunningUnderWine();
    for (const LeftoverCase& c : cases) {
        package.ResetFolders();
        std::wstring link = package.Work() + L"\\" + c.link;
        CreateDirectoryW(package.Work().c_str(), nullptr);
        fs::create_directories(fs::path(link).parent_path());
        test::WriteBytes(package.Work() + L"\\stale.txt", "stale");
        if (c.to == nullptr)
            ASSERT_TRUE(test::MakeDirectoryLink(link, package.Outside())) << c.name;
        else
            ASSERT_TRUE(test::MakeFileLink(link, package.Outside() + L"\\" + c.to)) << c.name;

        test::ProcessResult run = package.Run();

        ASSERT_TRUE(run.finished) << c.name;
        EXPECT_EQ(package.OutsideChanges(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(run.exitCode, wine ? 1u : 0u) << c.name;
        // The reset went on around the link; nothing was written after it.
        EXPECT_FALSE(test::Exists(package.Work() + L"\\stale.txt")) << c.name;
        EXPECT_EQ(test::Exists(package.Work() + L"\\Config.ini"), !wine) << c.name;
    }
}

struct HardLinkCase {
    const wchar_t* name;  // below the work directory
    const wchar_t* to;    // in the folder outside
};

const HardLinkCase hardLinkCases[] = {
    {L"Config.ini", L"Config.ini"},
    {L"Setup.zip", L"Setup.zip"},
    {L"Tevona.zip", L"precious.txt"},
    {L"Setup\\Lumbra.exe", L"Lumbra.exe"},
};

/// Makes `name` below the work directory a hard link to the file `to` outside.
void MakeHardLink(const LinkedPackage& package, const HardLinkCase& c)
{
    std::wstring link = package.Work() + L"\\" + c.name;
    fs::create_directories(fs::path(link).parent_path());
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), (package.Outside() + L"\\" + c.to).c_str(), nullptr))
        << test::Wide2Utf8(c.name);
}

TEST(WorkDirectoryLeftovers, AHardLinkThatCannotBeRemovedEndsTheRunAndItsFileStaysAsItWas)
{
    // Held open without delete sharing, the name cannot go: the reset leaves
    // it, and the run ends before anything is written.
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    for (const HardLinkCase& c : hardLinkCases) {
        package.ResetFolders();
        MakeHardLink(package, c);
        test::WriteBytes(package.Work() + L"\\stale.txt", "stale");
        HANDLE held = CreateFileW((package.Work() + L"\\" + c.name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        test::ProcessResult run = package.Run();
        CloseHandle(held);

        ASSERT_TRUE(run.finished) << test::Wide2Utf8(c.name);
        EXPECT_EQ(run.exitCode, 1u) << test::Wide2Utf8(c.name);
        EXPECT_EQ(package.OutsideChanges(), std::vector<std::string>{}) << test::Wide2Utf8(c.name);
        EXPECT_FALSE(test::Exists(package.Work() + L"\\stale.txt")) << test::Wide2Utf8(c.name);
    }
}

TEST(WorkDirectoryLeftovers, AHardLinkGoesAsANameOnly)
{
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    for (const HardLinkCase& c : hardLinkCases) {
        package.ResetFolders();
        MakeHardLink(package, c);

        test::ProcessResult run = package.Run();

        ASSERT_TRUE(run.finished) << test::Wide2Utf8(c.name);
        EXPECT_EQ(run.exitCode, 0u) << test::Wide2Utf8(c.name);
        EXPECT_EQ(package.OutsideChanges(), std::vector<std::string>{}) << test::Wide2Utf8(c.name);
        // The name holds the package's own file now.
        std::string written = test::ReadBytes(package.Work() + L"\\" + c.name);
        EXPECT_FALSE(written.empty()) << test::Wide2Utf8(c.name);
        EXPECT_NE(written, test::ReadBytes(package.Outside() + L"\\" + c.to)) << test::Wide2Utf8(c.name);
    }
}

TEST(WorkDirectoryLeftovers, ReadOnlyFilesAndFoldersAreRemovedButAReadOnlyHardLinkEndsTheRun)
{
    // Windows opens a read-only file for writing for nobody, so a read-only
    // Setup\Pelmora.dll left behind would stay and be loaded by the run file.
    // (Wine running as root writes it all the same: what shows the mend is
    // that the reset removed it, together with a file that no payload has.)
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    package.ResetFolders();
    for (const wchar_t* name : {L"Setup\\Pelmora.dll", L"stale.txt", L"Old\\stale.txt"}) {
        test::WriteBytes(package.Work() + L"\\" + name, "planted");
        ASSERT_TRUE(SetFileAttributesW((package.Work() + L"\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    SetFileAttributesW((package.Work() + L"\\Old").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);

    test::ProcessResult run = package.Run();

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(test::Exists(package.Work() + L"\\stale.txt"));
    EXPECT_FALSE(test::Exists(package.Work() + L"\\Old"));
    EXPECT_NE(test::ReadBytes(package.Work() + L"\\Setup\\Pelmora.dll"), "planted");
    EXPECT_EQ(GetFileAttributesW((package.Work() + L"\\Setup\\Pelmora.dll").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    // The attribute belongs to the file behind both names: clearing it to
    // remove one name would change the file outside.
    package.ResetFolders();
    MakeHardLink(package, {L"Setup.zip", L"Setup.zip"});
    std::wstring outside = package.Outside() + L"\\Setup.zip";
    ASSERT_TRUE(SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));

    run = package.Run();
    DWORD attributes = GetFileAttributesW(outside.c_str());
    SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(package.OutsideChanges(), std::vector<std::string>{});
    SetFileAttributesW((package.Work() + L"\\Setup.zip").c_str(), FILE_ATTRIBUTE_NORMAL);
}

struct Attack {
    const char* name;
    const char* mode;     // "swap": rename away and link; "plant": link where a name will be made
    const char* target;   // below the temporary folder
    const wchar_t* to;    // in the folder outside; null for the folder itself
};

const Attack attacks[] = {
    {"work directory swapped", "swap", "Pkg", nullptr},
    {"Setup swapped", "swap", "Pkg/Setup", nullptr},
    {"Setup\\Skin swapped", "swap", "Pkg/Setup/Skin", nullptr},
    {"Setup\\Skin\\images swapped", "swap", "Pkg/Setup/Skin/images", nullptr},
    {"Setup planted", "plant", "Pkg/Setup", nullptr},
    {"Setup\\Skin planted", "plant", "Pkg/Setup/Skin", nullptr},
    {"Config.ini planted", "plant", "Pkg/Config.ini", L"Config.ini"},
    {"Setup.zip planted", "plant", "Pkg/Setup.zip", L"Setup.zip"},
    {"run file planted", "plant", "Pkg/Setup/Lumbra.exe", L"Lumbra.exe"},
};

void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

/// Runs of the package per attack; OSTREL_LINK_RACE_RUNS asks for more.
int RunsPerAttack()
{
    wchar_t text[16] = {};
    if (GetEnvironmentVariableW(L"OSTREL_LINK_RACE_RUNS", text, 16) != 0 && _wtoi(text) > 0)
        return _wtoi(text);
    return 8;
}

/// Tells the attacker of one run to stop, at the latest when the run's scope ends.
struct StopAttacker {
    std::wstring control;
    void Stop() const { test::WriteBytes(control + L"\\stop", ""); }
    ~StopAttacker() { Stop(); }
};

class LinkRaceTest : public testing::TestWithParam<Attack> {};

TEST_P(LinkRaceTest, NothingOutsideChangesWhileANativeProgramRacesThePackage)
{
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the attacker is a Linux program";
    const Attack& attack = GetParam();
    LinkedPackage package;
    ASSERT_TRUE(package.Made());

    int runs = RunsPerAttack(), escapes = 0, attacked = 0;
    std::map<DWORD, int> exitCodes;
    for (int run = 0; run < runs; ++run) {
        package.ResetFolders();
        // A folder of its own for each run's attacker: ready, stop, stopped.
        std::wstring control = package.Scratch(L"control-") + std::to_wstring(run);
        CreateDirectoryW(control.c_str(), nullptr);
        std::wstring linkTo = attack.to == nullptr ? package.Outside() : package.Outside() + L"\\" + attack.to;
        std::wstring command = std::wstring(LINK_ATTACKER) + L" " + test::Narrow2Wide(attack.mode) + L" \"" +
                               test::Narrow2Wide(test::UnixPathOf(package.Temp())) + L"\" " +
                               test::Narrow2Wide(attack.target) + L" \"" +
                               test::Narrow2Wide(test::UnixPathOf(linkTo)) + L"\" \"" +
                               test::Narrow2Wide(test::UnixPathOf(control)) + L"\"";
        ASSERT_TRUE(test::RunProcess(command).started);
        StopAttacker stopAttacker{control};
        ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\ready"); }));

        test::ProcessResult result = package.Run();

        stopAttacker.Stop();
        ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\stopped"); }));
        ASSERT_TRUE(result.finished);
        ++exitCodes[result.exitCode];
        if (std::stoi(test::ReadBytes(control + L"\\stopped")) > 0)
            ++attacked;
        std::vector<std::string> changes = package.OutsideChanges();
        if (!changes.empty()) {
            ++escapes;
            std::string list;
            for (const std::string& change : changes)
                list += " " + change;
            ADD_FAILURE() << "run " << run << ", exit " << result.exitCode << ":" << list;
        }
    }
    std::cout << attack.name << ": " << runs << " runs, attacker made links in " << attacked << ", escapes "
              << escapes << ", exit codes";
    for (const auto& [code, count] : exitCodes)
        std::cout << " " << code << " x" << count;
    std::cout << "\n";
    EXPECT_EQ(escapes, 0);
    // An attacker that never got in proves nothing.
    EXPECT_GT(attacked, 0);
}

INSTANTIATE_TEST_SUITE_P(Attacks, LinkRaceTest, testing::ValuesIn(attacks));

struct Repoint {
    const char* name;
    const char* trigger;  // below the work directory: once it exists, the temporary folder's link is re-pointed
};

const Repoint repoints[] = {
    {"once Config.ini exists", "Pkg/Config.ini"},
    {"once Setup\\Lumbra.exe exists", "Pkg/Setup/Lumbra.exe"},
};

void PrintTo(const Repoint& repoint, std::ostream* out)
{
    *out << repoint.name;
}

class RepointedTemporaryFolderTest : public testing::TestWithParam<Repoint> {};

TEST_P(RepointedTemporaryFolderTest, OnlyThePackagesOwnFilesAreUnpackedAndStarted)
{
    // The user's TEMP is a junction of their own, which any process of the
    // user may re-point at any moment; a Unix link stands in for it. The
    // package holds the folder it found, and everything below is reached
    // through handles: the attacker's tree is never read, unpacked or started.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the attacker is a Linux program";
    const Repoint& repoint = GetParam();
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    const std::wstring link = package.Scratch(L"J");
    const std::wstring evil = package.Scratch(L"evil");
    test::ScopedEnvironment environment;
    environment.Set(L"TMP", (link + L"\\").c_str());
    environment.Set(L"TEMP", (link + L"\\").c_str());
    // The attacker's tree: a setup archive whose launcher is a probe that
    // records its start, and that probe already unpacked.
    std::string probe = test::ReadBytes(RUN_FILE_PROBE);
    ASSERT_FALSE(probe.empty());
    std::vector<test::ZipEntry> entries(2);
    entries[0].name = "Setup/Evil.txt";
    entries[0].data = "attacker";
    entries[1].name = "Setup/Lumbra.exe";
    entries[1].data = probe;
    const std::wstring own = package.Work() + L"\\Setup\\Lumbra.exe";

    int runs = RunsPerAttack(), attacked = 0;
    std::map<DWORD, int> exitCodes;
    for (int run = 0; run < runs; ++run) {
        package.ResetFolders();
        test::RemoveTree(evil);
        test::WriteBytes(evil + L"\\Pkg\\Setup.zip", test::MakeZip(entries));
        test::WriteBytes(evil + L"\\Pkg\\Setup\\Lumbra.exe", probe);
        test::WriteBytes(evil + L"\\Pkg\\Config.ini", "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n");
        test::RemoveTree(link);
        ASSERT_TRUE(test::MakeDirectoryLink(link, package.Temp()));
        std::wstring control = package.Scratch(L"repoint-") + std::to_wstring(run);
        CreateDirectoryW(control.c_str(), nullptr);
        std::wstring command = std::wstring(LINK_ATTACKER) + L" repoint \"" +
                               test::Narrow2Wide(test::UnixPathOf(link)) + L"\" " +
                               test::Narrow2Wide(repoint.trigger) + L" \"" + test::Narrow2Wide(test::UnixPathOf(evil)) +
                               L"\" \"" + test::Narrow2Wide(test::UnixPathOf(control)) + L"\"";
        ASSERT_TRUE(test::RunProcess(command).started);
        StopAttacker stopAttacker{control};
        ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\ready"); }));

        test::ProcessResult result = package.Run();

        ASSERT_TRUE(result.finished);
        ++exitCodes[result.exitCode];
        // Whatever was started has had time to show it.
        Sleep(300);
        stopAttacker.Stop();
        ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\stopped"); }));
        if (std::stoi(test::ReadBytes(control + L"\\stopped")) > 0)
            ++attacked;
        // The launch goes by the path resolved through the held file, so the
        // package's own launcher starts; were it looked up through the link,
        // the started process would be the attacker's file, which the package
        // would end, with exit code 1.
        EXPECT_EQ(result.exitCode, 0u) << "run " << run;
        EXPECT_FALSE(test::Exists(package.Work() + L"\\Setup\\Evil.txt")) << "run " << run << ": attacker's archive unpacked";
        EXPECT_NE(test::ReadBytes(own), probe) << "run " << run << ": attacker's launcher unpacked";
        EXPECT_FALSE(test::Exists(evil + L"\\Pkg\\Setup\\probe.log")) << "run " << run << ": attacker's launcher started";
        EXPECT_FALSE(test::Exists(package.Work() + L"\\Setup\\probe.log")) << "run " << run;
        EXPECT_FALSE(test::Exists(evil + L"\\Pkg\\Tevona.zip")) << "run " << run << ": written into the attacker's tree";
        // The launcher that did start holds the work directory until it ends.
        test::WaitFor([&] {
            std::wstring moved = package.Work() + L".moved";
            return !test::Exists(package.Work()) || (MoveFileExW(package.Work().c_str(), moved.c_str(), 0) &&
                                                     MoveFileExW(moved.c_str(), package.Work().c_str(), 0));
        });
    }
    std::cout << repoint.name << ": " << runs << " runs, TEMP re-pointed in " << attacked << ", exit codes";
    for (const auto& [code, count] : exitCodes)
        std::cout << " " << code << " x" << count;
    std::cout << "\n";
    // An attacker that never got in proves nothing.
    EXPECT_GT(attacked, 0);
}

INSTANTIATE_TEST_SUITE_P(Repoints, RepointedTemporaryFolderTest, testing::ValuesIn(repoints));

/// Runs of the hand-over test; OSTREL_HANDOVER_RUNS asks for another count.
int HandOverRuns()
{
    wchar_t text[16] = {};
    if (GetEnvironmentVariableW(L"OSTREL_HANDOVER_RUNS", text, 16) != 0 && _wtoi(text) > 0)
        return _wtoi(text);
    return 200;
}

TEST(WorkDirectoryHandOver, NobodyRenamesTheWorkDirectoryBetweenThePackageAndTheLaunchersRuntime)
{
    // Any process of the user may rename a folder in the user's temporary
    // folder, unless a handle without delete sharing holds it. The package
    // holds the work directory, and the launcher it starts holds it from
    // before its first instruction: renamed away in between, the work
    // directory could be replaced by a tree whose Pelmora.dll the launcher
    // would load. A thread of this Windows program tries, as fast as it can,
    // from before the package starts until the launcher has loaded its runtime.
    LinkedPackage package;
    ASSERT_TRUE(package.Made());
    test::ScopedEnvironment environment;
    environment.Set(L"PELMORA_RECORD", L"Pelmora.log");
    // The launcher stays a moment after its runtime has recorded its start.
    environment.Set(L"PELMORA_SLEEP", L"100");
    const std::wstring work = package.Work();
    const std::wstring moved = work + L".moved";
    const std::wstring loaded = work + L"\\Setup\\Pelmora.log";

    int runs = HandOverRuns(), renamed = 0, attempts = 0;
    std::map<DWORD, int> exitCodes;
    for (int run = 0; run < runs; ++run) {
        package.ResetFolders();
        std::atomic<bool> stop{false};
        std::atomic<int> renames{0}, tries{0};
        std::thread renamer([&] {
            while (!stop && !test::Exists(loaded)) {
                ++tries;
                if (MoveFileExW(work.c_str(), moved.c_str(), 0)) {
                    ++renames;
                    MoveFileExW(moved.c_str(), work.c_str(), 0);
                }
            }
        });
        test::ProcessResult result = package.Run();
        bool launched = test::WaitFor([&] { return test::Exists(loaded); });
        stop = true;
        renamer.join();
        ASSERT_TRUE(result.finished) << "run " << run;
        ++exitCodes[result.exitCode];
        EXPECT_TRUE(launched) << "run " << run << ": the launcher never loaded its runtime";
        EXPECT_EQ(renames, 0) << "run " << run << ": the work directory was renamed";
        renamed += renames;
        attempts += tries;
        // The launcher holds the work directory until it ends.
        ASSERT_TRUE(test::WaitFor([&] {
            return MoveFileExW(work.c_str(), moved.c_str(), 0) && MoveFileExW(moved.c_str(), work.c_str(), 0);
        })) << "run " << run;
    }
    std::cout << runs << " runs, " << attempts << " renames tried, " << renamed << " succeeded, exit codes";
    for (const auto& [code, count] : exitCodes)
        std::cout << " " << code << " x" << count;
    std::cout << "\n";
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(exitCodes[0], runs);
}

}  // namespace
