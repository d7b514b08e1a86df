// Starting the run file below the held work directory: what starts when the
// folders on its way are plain, missing, or links to somewhere else.

#include <gtest/gtest.h>

#include <string>

#include "HeldFolders.h"
#include "LaunchRunFile.h"
#include "TestSupport.h"

namespace {

const char* Describe(Launch launch)
{
    switch (launch) {
    case Launch::Started:
        return "Started";
    case Launch::NotStarted:
        return "NotStarted";
    case Launch::Refused:
        return "Refused";
    }
    return "?";
}

struct LaunchCase {
    const char* name;
    const wchar_t* runFile;    // below the work directory
    Launch expected;
    const wchar_t* startedIn;  // where the probe records its start, below the scratch folder; null: nowhere
    bool holding = true;       // elevated: the package starts a program itself
};

TEST(LaunchRunFileBelow, StartsOnlyWhatLiesInPlainFoldersBelowTheWorkDirectory)
{
    // work\Setup\Probe.exe is a plain run file; work\Linked is a link to the
    // folder outside, work\Setup\Linked.exe a link to the probe outside.
    const LaunchCase cases[] = {
        {"plain folders", L"Setup\\Probe.exe", Launch::Started, L"work\\Setup\\probe.log"},
        {"plain folders, through the shell", L"Setup\\Probe.exe", Launch::Started, L"work\\Setup\\probe.log",
         false},
        {"a link on the way, through the shell", L"Linked\\Probe.exe", Launch::Refused, nullptr, false},
        {"a \"%\" in the run file", L"Setup\\%x%\\Probe.exe", Launch::Refused, nullptr},
        {"a folder on the way is a link", L"Linked\\Probe.exe", Launch::Refused, nullptr},
        {"a link two folders down", L"Setup\\Deeper\\Probe.exe", Launch::Refused, nullptr},
        {"the run file is a link", L"Setup\\Linked.exe", Launch::Refused, nullptr},
        {"a folder on the way is missing", L"Missing\\Probe.exe", Launch::NotStarted, nullptr},
        {"the run file is missing", L"Setup\\Missing.exe", Launch::NotStarted, nullptr},
        {"a part that names no single entry leads nowhere", L"..\\outside\\Probe.exe", Launch::NotStarted, nullptr},
        {"an empty part leads nowhere", L"Setup\\\\Probe.exe", Launch::NotStarted, nullptr},
        {"a dot part leads nowhere", L".\\Setup\\Probe.exe", Launch::NotStarted, nullptr},
    };
    for (const LaunchCase& c : cases) {
        test::ScratchDirectory scratch(L"launch");
        test::CopyTo(RUN_FILE_PROBE, scratch / L"work\\Setup\\Probe.exe");
        test::CopyTo(RUN_FILE_PROBE, scratch / L"outside\\Probe.exe");
        ASSERT_TRUE(test::MakeDirectoryLink(scratch / L"work\\Linked", scratch / L"outside"));
        ASSERT_TRUE(test::MakeDirectoryLink(scratch / L"work\\Setup\\Deeper", scratch / L"outside"));
        ASSERT_TRUE(test::MakeFileLink(scratch / L"work\\Setup\\Linked.exe", scratch / L"outside\\Probe.exe"));
        FileHandle work = HoldFolderAtPath((scratch / L"work").c_str());
        ASSERT_TRUE(work.IsValid());

        Launch launch =
            LaunchRunFileBelow(work.Get(), c.runFile, (scratch / L"work\\" + c.runFile).c_str(), c.holding);

        EXPECT_STREQ(Describe(launch), Describe(c.expected)) << c.name;
        if (c.startedIn != nullptr)
            EXPECT_TRUE(test::WaitFor([&] { return test::Exists(scratch / c.startedIn); })) << c.name;
        // Whatever was not started has had time to show that it was.
        Sleep(c.startedIn != nullptr ? 0 : 300);
        for (const wchar_t* log : {L"work\\Setup\\probe.log", L"outside\\probe.log"})
            if (c.startedIn == nullptr || std::wstring(log) != c.startedIn)
                EXPECT_FALSE(test::Exists(scratch / log)) << c.name << ": " << test::Wide2Utf8(log);
        // The probe ends on its own; its log may still be open for a moment.
        if (c.startedIn != nullptr)
            test::WaitFor([&] { return test::ReadBytes(scratch / c.startedIn).find("done") != std::string::npos; });
    }
}

/// Whether the folder `path` can be renamed now, as any process of the user
/// would try it (the rename is undone at once).
bool CanRename(const std::wstring& path)
{
    std::wstring moved = path + L".moved";
    if (!MoveFileExW(path.c_str(), moved.c_str(), 0))
        return false;
    MoveFileExW(moved.c_str(), path.c_str(), 0);
    return true;
}

TEST(LaunchRunFileBelow, TheStartedProgramHoldsTheFoldersOnItsWayUntilItEnds)
{
    // Without it, nothing would hold the work directory between the package's
    // end and the program's own first look at it: a process of the user could
    // rename it away and put a tree of its own in its place.
    test::ScratchDirectory scratch(L"handover");
    test::CopyTo(RUN_FILE_PROBE, scratch / L"work\\Setup\\Deeper\\Probe.exe");
    test::ScopedEnvironment environment;
    environment.Set(L"PROBE_SLEEP_MS", L"3000");
    const std::wstring folders[] = {scratch / L"work", scratch / L"work\\Setup", scratch / L"work\\Setup\\Deeper"};
    {
        FileHandle work = HoldFolderAtPath(folders[0].c_str());
        ASSERT_TRUE(work.IsValid());
        ASSERT_STREQ(Describe(LaunchRunFileBelow(work.Get(), L"Setup\\Deeper\\Probe.exe",
                                                 (folders[0] + L"\\Setup\\Deeper\\Probe.exe").c_str(), true)),
                     Describe(Launch::Started));
    }
    // The package has let go of everything, as it does when it ends.
    std::wstring log = scratch / L"work\\Setup\\Deeper\\probe.log";
    ASSERT_TRUE(test::WaitFor([&] { return test::Exists(log); }));
    for (const std::wstring& folder : folders)
        EXPECT_FALSE(CanRename(folder)) << test::Wide2Utf8(folder);
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadBytes(log).find("done") != std::string::npos; }));
    // Once the program has ended, the folders are free again.
    EXPECT_TRUE(test::WaitFor([&] { return CanRename(folders[0]); }));
}

}  // namespace
