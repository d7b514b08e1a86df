// Folders and files looked up inside held folders: links of every kind are
// refused, nothing is written or emptied through them, and a held folder keeps
// its files when it is swapped for a link.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "HeldFolders.h"
#include "TestSupport.h"

namespace {

/// A scratch folder holding one of each kind of entry, and a folder outside
/// that the links point to.
class Entries {
public:
    Entries() : m_scratch(L"held")
    {
        test::WriteBytes(m_scratch / L"outside\\victim.txt", "victim");
        test::WriteBytes(m_scratch / L"outside\\sub\\deep.txt", "deep");
        CreateDirectoryW((m_scratch / L"empty-outside").c_str(), nullptr);
        test::WriteBytes(m_scratch / L"in\\folder\\inner.txt", "inner");
        test::WriteBytes(m_scratch / L"in\\file.txt", "plain");
        m_linksMade = test::MakeDirectoryLink(In(L"folderLink"), m_scratch / L"outside") &&
                      test::MakeDirectoryLink(In(L"emptyLink"), m_scratch / L"empty-outside") &&
                      test::MakeFileLink(In(L"fileLink"), m_scratch / L"outside\\victim.txt");
        m_folder = HoldFolderAtPath((m_scratch / L"in").c_str());
    }

    bool Ready() const { return m_linksMade && m_folder.IsValid(); }
    HANDLE Folder() const { return m_folder.Get(); }
    std::wstring In(const wchar_t* name) const { return m_scratch / (std::wstring(L"in\\") + name); }
    std::wstring Scratch(const wchar_t* name) const { return m_scratch / name; }

    /// Whether the folders outside hold exactly what they held at the start.
    bool OutsideUntouched() const
    {
        return test::ReadBytes(Scratch(L"outside\\victim.txt")) == "victim" &&
               test::ReadBytes(Scratch(L"outside\\sub\\deep.txt")) == "deep" &&
               Names(Scratch(L"outside")) == std::set<std::wstring>{L"sub", L"victim.txt"} &&
               test::IsDirectory(Scratch(L"empty-outside")) && Names(Scratch(L"empty-outside")).empty();
    }

private:
    static std::set<std::wstring> Names(const std::wstring& folder)
    {
        std::set<std::wstring> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.insert(entry.path().filename().wstring());
        return names;
    }

    test::ScratchDirectory m_scratch;
    FileHandle m_folder;
    bool m_linksMade = false;
};

/// What a link opens as: Windows opens the link itself, Wine follows it.
Opened LinkOpened()
{
    return test::RunningUnderWine() ? Opened::Elsewhere : Opened::Link;
}

const char* Describe(Opened opened)
{
    switch (opened) {
    case Opened::Nothing:
        return "Nothing";
    case Opened::Entry:
        return "Entry";
    case Opened::Link:
        return "Link";
    case Opened::Elsewhere:
        return "Elsewhere";
    }
    return "?";
}

struct OpenCase {
    const wchar_t* name;
    bool isLink;      // expect LinkOpened()
    Opened expected;  // when not a link
};

TEST(HeldFolders, ExistingEntriesAreOpenedOnlyWhenTheyAreNoLinks)
{
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    const OpenCase cases[] = {
        {L"folder", false, Opened::Entry},   {L"file.txt", false, Opened::Entry},
        {L"FILE.TXT", false, Opened::Entry}, {L"folderLink", true, Opened::Nothing},
        {L"emptyLink", true, Opened::Nothing}, {L"fileLink", true, Opened::Nothing},
        {L"missing", false, Opened::Nothing}, {L"", false, Opened::Nothing},
        {L".", false, Opened::Nothing},      {L"..", false, Opened::Nothing},
        {L"folder\\inner.txt", false, Opened::Nothing}, {L"folder/inner.txt", false, Opened::Nothing},
    };
    for (const OpenCase& c : cases) {
        FileHandle entry;
        Opened opened = OpenBelow(entries.Folder(), c.name, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, entry);
        Opened expected = c.isLink ? LinkOpened() : c.expected;
        EXPECT_STREQ(Describe(opened), Describe(expected)) << test::Wide2Utf8(c.name);
        EXPECT_EQ(entry.IsValid(), opened == Opened::Entry || opened == Opened::Link) << test::Wide2Utf8(c.name);
    }
    EXPECT_TRUE(entries.OutsideUntouched());
}

TEST(HeldFolders, NothingIsCreatedOrEmptiedThroughALink)
{
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    for (const wchar_t* name : {L"folderLink", L"emptyLink", L"fileLink"}) {
        FileHandle folder;
        EXPECT_TRUE(IsLink(CreateFolderBelow(entries.Folder(), name, folder))) << test::Wide2Utf8(name);
        EXPECT_FALSE(folder.IsValid());
        FileHandle file;
        EXPECT_TRUE(IsLink(CreateFileBelow(entries.Folder(), name, FILE_SHARE_READ, file))) << test::Wide2Utf8(name);
        EXPECT_FALSE(file.IsValid());
        FileHandle held;
        EXPECT_TRUE(IsLink(HoldFolderBelow(entries.Folder(), name, held))) << test::Wide2Utf8(name);
    }
    EXPECT_TRUE(entries.OutsideUntouched());
}

TEST(HeldFolders, MakesNewEntriesHoldsFoldersAndEmptiesPlainFiles)
{
    Entries entries;
    ASSERT_TRUE(entries.Ready());

    FileHandle made;
    ASSERT_EQ(CreateFolderBelow(entries.Folder(), L"new", made), Opened::Entry);
    FileHandle file;
    ASSERT_EQ(CreateFileBelow(made.Get(), L"data.bin", FILE_SHARE_READ, file), Opened::Entry);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), "12345", 5, &written, nullptr));
    file.Reset(INVALID_HANDLE_VALUE);
    EXPECT_EQ(test::ReadBytes(entries.In(L"new\\data.bin")), "12345");

    FileHandle again;
    EXPECT_EQ(CreateFolderBelow(entries.Folder(), L"folder", again), Opened::Entry);
    EXPECT_EQ(test::ReadBytes(entries.In(L"folder\\inner.txt")), "inner");
    EXPECT_EQ(CreateFileBelow(entries.Folder(), L"file.txt", FILE_SHARE_READ, file), Opened::Entry);
    file.Reset(INVALID_HANDLE_VALUE);
    EXPECT_EQ(test::ReadBytes(entries.In(L"file.txt")), "");

    // A folder is not a file, nor a file a folder; neither is touched.
    EXPECT_EQ(CreateFileBelow(entries.Folder(), L"folder", FILE_SHARE_READ, file), Opened::Nothing);
    EXPECT_EQ(test::ReadBytes(entries.In(L"folder\\inner.txt")), "inner");
    test::WriteBytes(entries.In(L"kept.txt"), "kept");
    EXPECT_EQ(CreateFolderBelow(entries.Folder(), L"kept.txt", again), Opened::Nothing);
    EXPECT_EQ(test::ReadBytes(entries.In(L"kept.txt")), "kept");

    // Names that are no single entry reach nothing, and make nothing.
    for (const wchar_t* name : {L"", L".", L"..", L"a\\b", L"a/b"}) {
        EXPECT_EQ(CreateFolderBelow(entries.Folder(), name, again), Opened::Nothing) << test::Wide2Utf8(name);
        EXPECT_EQ(CreateFileBelow(entries.Folder(), name, FILE_SHARE_READ, file), Opened::Nothing)
            << test::Wide2Utf8(name);
    }
    EXPECT_FALSE(test::Exists(entries.In(L"a")));
    EXPECT_TRUE(entries.OutsideUntouched());
}

TEST(HeldFolders, AHeldFolderCannotBeRenamedAndKeepsItsFilesWhenSwappedFromOutside)
{
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    FileHandle work;
    ASSERT_EQ(CreateFolderBelow(entries.Folder(), L"work", work), Opened::Entry);

    // Held without delete sharing: a Windows program cannot rename it away.
    EXPECT_FALSE(MoveFileW(entries.In(L"work").c_str(), entries.In(L"moved").c_str()));
    EXPECT_TRUE(test::IsDirectory(entries.In(L"work")));

    if (test::RunningUnderWine()) {
        // The Linux side ignores sharing modes: swap the folder for a link
        // there, and the next file still goes into the folder that is held.
        std::wstring swap = L"/bin/sh -c \"mv '" + test::Narrow2Wide(test::UnixPathOf(entries.In(L"work"))) + L"' '" +
                            test::Narrow2Wide(test::UnixPathOf(entries.In(L"moved"))) + L"'\"";
        test::RunProcess(swap);
        ASSERT_TRUE(test::WaitFor([&] { return test::IsDirectory(entries.In(L"moved")); }));
        ASSERT_TRUE(test::MakeDirectoryLink(entries.In(L"work"), entries.Scratch(L"outside")));
    }
    FileHandle file;
    ASSERT_EQ(CreateFileBelow(work.Get(), L"payload.bin", FILE_SHARE_READ, file), Opened::Entry);
    file.Reset(INVALID_HANDLE_VALUE);
    EXPECT_TRUE(test::Exists(entries.In(test::RunningUnderWine() ? L"moved\\payload.bin" : L"work\\payload.bin")));
    EXPECT_TRUE(entries.OutsideUntouched());
}

TEST(HeldFolders, NewFoldersSwappedForLinksWhileTheyAreMadeAreRefused)
{
    // Wine makes a folder and then opens it by its name: a link put in its
    // place in between would be opened instead. A native attacker swaps each
    // new folder for a link as soon as it appears; nothing may land outside.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the attacker is a Linux program";
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    std::wstring control = entries.Scratch(L"control");
    CreateDirectoryW(control.c_str(), nullptr);
    std::wstring command = std::wstring(LINK_ATTACKER) + L" swap \"" +
                           test::Narrow2Wide(test::UnixPathOf(entries.Scratch(L""))) + L"\" \"in/race*\" \"" +
                           test::Narrow2Wide(test::UnixPathOf(entries.Scratch(L"outside"))) + L"\" \"" +
                           test::Narrow2Wide(test::UnixPathOf(control)) + L"\"";
    ASSERT_TRUE(test::RunProcess(command).started);
    ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\ready"); }));

    int held = 0, refused = 0;
    for (int i = 0; i < 1500; ++i) {
        std::wstring name = L"race" + std::to_wstring(i);
        FileHandle folder;
        Opened opened = CreateFolderBelow(entries.Folder(), name.c_str(), folder);
        if (IsLink(opened))
            ++refused;
        if (opened != Opened::Entry)
            continue;
        ++held;
        FileHandle file;
        CreateFileBelow(folder.Get(), (name + L".txt").c_str(), FILE_SHARE_READ, file);
    }
    test::WriteBytes(control + L"\\stop", "");
    ASSERT_TRUE(test::WaitFor([&] { return test::Exists(control + L"\\stopped"); }));

    std::cout << "folders held " << held << ", refused as links " << refused << ", swapped by the attacker "
              << test::ReadBytes(control + L"\\stopped");
    EXPECT_GT(std::stoi(test::ReadBytes(control + L"\\stopped")), 0);
    EXPECT_TRUE(entries.OutsideUntouched());
}

TEST(HeldFolders, ALinkIsRefusedWhenItsTargetsNameIsJustAsLong)
{
    // The links point at entries of the same folder whose names are as long
    // as theirs: what was opened has a name exactly as long as the one asked
    // for, and only its characters tell the two apart.
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    test::WriteBytes(entries.In(L"real.txt"), "real");
    test::WriteBytes(entries.In(L"realdir\\kept.txt"), "kept");
    ASSERT_TRUE(test::MakeFileLink(entries.In(L"link.txt"), entries.In(L"real.txt")));
    ASSERT_TRUE(test::MakeDirectoryLink(entries.In(L"linkdir"), entries.In(L"realdir")));

    for (const wchar_t* name : {L"link.txt", L"linkdir"}) {
        FileHandle entry;
        EXPECT_STREQ(Describe(OpenBelow(entries.Folder(), name, FILE_READ_DATA, FILE_SHARE_READ, entry)),
                     Describe(LinkOpened()))
            << test::Wide2Utf8(name);
        FileHandle file;
        EXPECT_TRUE(IsLink(CreateFileBelow(entries.Folder(), name, FILE_SHARE_READ, file))) << test::Wide2Utf8(name);
        FileHandle folder;
        EXPECT_TRUE(IsLink(HoldFolderBelow(entries.Folder(), name, folder))) << test::Wide2Utf8(name);
    }
    EXPECT_EQ(test::ReadBytes(entries.In(L"real.txt")), "real");
    EXPECT_EQ(test::ReadBytes(entries.In(L"realdir\\kept.txt")), "kept");
}

TEST(HeldFolders, AFileWithAnotherNameIsNeitherEmptiedNorWritten)
{
    // A hard link is a second name of the same file: emptying or writing it
    // changes the file under its other name too.
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    ASSERT_TRUE(CreateHardLinkW(entries.In(L"hard.txt").c_str(), entries.Scratch(L"outside\\victim.txt").c_str(),
                                nullptr));
    FileHandle file;
    EXPECT_EQ(CreateFileBelow(entries.Folder(), L"hard.txt", FILE_SHARE_READ, file), Opened::Nothing);
    EXPECT_FALSE(file.IsValid());
    EXPECT_TRUE(entries.OutsideUntouched());

    // Its other name gone, it is a plain file again.
    ASSERT_TRUE(DeleteFileW(entries.Scratch(L"outside\\victim.txt").c_str()));
    EXPECT_EQ(CreateFileBelow(entries.Folder(), L"hard.txt", FILE_SHARE_READ, file), Opened::Entry);
    file.Reset(INVALID_HANDLE_VALUE);
    EXPECT_EQ(test::ReadBytes(entries.In(L"hard.txt")), "");
}

TEST(HeldFolders, ANewFolderIsMadeOnlyWhereNothingIsThere)
{
    Entries entries;
    ASSERT_TRUE(entries.Ready());
    FileHandle folder;
    EXPECT_EQ(CreateNewFolderBelow(entries.Folder(), L"fresh", nullptr, folder), Opened::Entry);
    EXPECT_TRUE(folder.IsValid());
    EXPECT_TRUE(test::IsDirectory(entries.In(L"fresh")));
    for (const wchar_t* name : {L"fresh", L"folder", L"file.txt", L"folderLink", L"fileLink", L"", L"..", L"a\\b"}) {
        EXPECT_EQ(CreateNewFolderBelow(entries.Folder(), name, nullptr, folder), Opened::Nothing)
            << test::Wide2Utf8(name);
        EXPECT_FALSE(folder.IsValid());
    }
    EXPECT_TRUE(entries.OutsideUntouched());
}

}  // namespace
