// The folders of an unpacking: each made and opened once, found again by its
// path in a table whatever order the entries come in, and those of the work
// directory held until the process ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EntryFiles.h"
#include "TestSupport.h"

namespace {

/// An entry path as the entry-name rules leave it: "\" between names, one at
/// the end for a folder.
EntryPath PathOf(const std::wstring& text)
{
    EntryPath path = {};
    for (wchar_t c : text)
        path.text[path.length++] = static_cast<char16_t>(c);
    return path;
}

/// Makes the entry `name` below `folders`: a folder when it ends in "\", else
/// a file holding its own name.
void MakeEntry(EntryFolders& folders, const std::wstring& name)
{
    if (name.back() == L'\\') {
        folders.CreateEntryFolder(PathOf(name));
        return;
    }
    FileHandle file = folders.CreateEntryFile(PathOf(name));
    ASSERT_TRUE(file.IsValid()) << test::Wide2Utf8(name);
    std::string bytes = test::Wide2Utf8(name);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

/// Relative paths of everything below `root`, files with their bytes, sorted.
std::vector<std::string> TreeOf(const std::wstring& root)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).generic_string();
        if (!entry.is_directory())
            name += "=" + test::ReadBytes(entry.path().wstring());
        found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

/// The folders named on the way of `entries`, as "a\b", without repeats.
std::set<std::wstring> FoldersOf(const std::vector<std::wstring>& entries)
{
    std::set<std::wstring> folders;
    for (const std::wstring& entry : entries)
        for (size_t at = entry.find(L'\\'); at != std::wstring::npos; at = entry.find(L'\\', at + 1))
            folders.insert(entry.substr(0, at));
    return folders;
}

/// Files in several folders, some nested, as a build system writes them, and
/// two folder entries.
std::vector<std::wstring> GroupedEntries()
{
    std::vector<std::wstring> entries = {L"bin\\", L"doc\\"};
    for (const wchar_t* folder : {L"bin", L"bin\\plugins", L"bin\\plugins\\codecs", L"doc", L"doc\\de", L"res",
                                  L"res\\images\\small", L"res\\images\\large", L"res\\sounds"})
        for (int i = 0; i < 6; ++i)
            entries.push_back(std::wstring(folder) + L"\\file" + std::to_wstring(i) + L".dat");
    entries.push_back(L"top.txt");
    return entries;
}

TEST(EntryFolders, ShuffledEntriesMakeTheSameTreeAndEachFolderIsHeldOnce)
{
    std::vector<std::wstring> grouped = GroupedEntries();
    std::vector<std::wstring> shuffled = grouped;
    // Folder entries before the files below them: a folder entry makes one
    // level only, so its parent must be there.
    std::shuffle(shuffled.begin() + 2, shuffled.end(), std::mt19937(25));
    std::set<std::wstring> expectedFolders = FoldersOf(grouped);

    std::vector<std::string> trees[2];
    for (int order = 0; order < 2; ++order) {
        test::ScratchDirectory scratch(L"entryfolders");
        {
            EntryFolders folders(WideString(scratch.Path().c_str()));
            for (const std::wstring& entry : order == 0 ? grouped : shuffled)
                MakeEntry(folders, entry);

            // One handle for each folder, held in the table. (Wine keeps no
            // count of a process's handles to check that there is no other.)
            EXPECT_EQ(folders.Folders().Count(), expectedFolders.size()) << order;
            std::set<HANDLE> visited;
            folders.Folders().ForEach([&](HANDLE folder) { visited.insert(folder); });
            EXPECT_EQ(visited.size(), expectedFolders.size()) << order;
        }
        trees[order] = TreeOf(scratch.Path());
    }
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(trees[0].size(), FoldersOf(grouped).size() + grouped.size() - 2);
}

TEST(EntryFolders, AFolderIsFoundAgainThroughItsHeldHandleNeverByItsPath)
{
    // Wine lets the Linux side rename a held folder: the next entry in it still
    // lands in the folder that the unpacking made and holds, where a lookup by
    // path would make a new folder of that name.
    if (!test::RunningUnderWine())
        GTEST_SKIP() << "the folder is renamed from the Linux side";
    test::ScratchDirectory scratch(L"entryfolders");
    EntryFolders folders(WideString(scratch.Path().c_str()));
    MakeEntry(folders, L"a\\sub\\1.txt");
    MakeEntry(folders, L"b\\1.txt");
    ASSERT_TRUE(test::RunUnixShell(L"mv " + test::UnixQuoted(scratch / L"a") + L" " +
                                       test::UnixQuoted(scratch / L"moved"),
                                   scratch / L"moved"));

    MakeEntry(folders, L"a\\2.txt");
    MakeEntry(folders, L"a\\sub\\3.txt");
    MakeEntry(folders, L"b\\2.txt");

    EXPECT_FALSE(test::Exists(scratch / L"a"));
    EXPECT_EQ(test::ReadBytes(scratch / L"moved\\2.txt"), "a\\2.txt");
    EXPECT_EQ(test::ReadBytes(scratch / L"moved\\sub\\3.txt"), "a\\sub\\3.txt");
    EXPECT_EQ(test::ReadBytes(scratch / L"b\\2.txt"), "b\\2.txt");
}

TEST(EntryFolders, TheWorkDirectorysFoldersStayHeldAfterTheUnpackingForTheHandOver)
{
    test::ScratchDirectory scratch(L"entryfolders");
    FileHandle work(CreateFileW(scratch.Path().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                                    FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(work.IsValid());
    {
        EntryFolders folders(work.Get());
        MakeEntry(folders, L"Setup\\Lumbra.exe");
        MakeEntry(folders, L"Setup\\Skin\\layout.xml");
        MakeEntry(folders, L"Other\\x.txt");
    }
    // Released by nothing but the holder of the table: the process, or the
    // launch once it has handed them over.
    FolderTable& held = HeldWorkFolders();
    EXPECT_EQ(held.Count(), 3u);
    EXPECT_NE(held.Find(work.Get(), L"Setup", 5), INVALID_HANDLE_VALUE);
    EXPECT_NE(held.Find(work.Get(), L"Setup\\Skin", 10), INVALID_HANDLE_VALUE);
    EXPECT_EQ(held.Find(work.Get(), L"Setup\\", 6), INVALID_HANDLE_VALUE);
    EXPECT_EQ(held.Find(work.Get(), L"Skin", 4), INVALID_HANDLE_VALUE);
    EXPECT_EQ(held.Find(GetCurrentProcess(), L"Setup", 5), INVALID_HANDLE_VALUE);
    // Held without delete sharing: no Windows program can rename them away.
    EXPECT_FALSE(MoveFileW((scratch / L"Setup").c_str(), (scratch / L"Moved").c_str()));

    held.Release();
    EXPECT_EQ(held.Count(), 0u);
    EXPECT_EQ(held.Find(work.Get(), L"Setup", 5), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MoveFileW((scratch / L"Setup").c_str(), (scratch / L"Moved").c_str()));
}

}  // namespace
