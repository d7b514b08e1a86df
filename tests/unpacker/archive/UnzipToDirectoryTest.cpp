// Unpacking archives that make_archives.py wrote with independent zip writers
// (and by hand, for damaged and hostile archives), compared with what went in.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "TestSupport.h"
#include "UnzipToDirectory.h"

namespace fs = std::filesystem;

namespace {

const std::string kDirectory = "<directory>";

/// Relative path (backslashes, UTF-8) of everything below a folder: file bytes or kDirectory.
using Tree = std::map<std::string, std::string>;

Tree ListTree(const std::wstring& root)
{
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string relative = test::Wide2Utf8(fs::relative(item.path(), root).wstring());
        tree[relative] = item.is_directory() ? kDirectory : test::ReadBytes(item.path().wstring());
    }
    return tree;
}

Tree Prefixed(const std::string& prefix, const Tree& tree)
{
    Tree result;
    for (const auto& [path, content] : tree)
        result[prefix + "\\" + path] = content;
    return result;
}

/// What differs, one line per path, without dumping file contents (some are megabytes).
std::string Differences(const Tree& expected, const Tree& actual)
{
    auto describe = [](const std::string& content) {
        return content == kDirectory ? std::string("a directory") : std::to_string(content.size()) + " bytes";
    };
    std::string text;
    for (const auto& [path, content] : expected) {
        auto found = actual.find(path);
        if (found == actual.end())
            text += "missing: " + path + "\n";
        else if (found->second != content)
            text += "differs: " + path + ": " + describe(found->second) + ", expected " + describe(content) + "\n";
    }
    for (const auto& [path, content] : actual) {
        if (expected.count(path) == 0)
            text += "unexpected: " + path + " (" + describe(content) + ")\n";
    }
    return text;
}

/// A path in the thread's ANSI code page, as the run sequence hands it over.
NarrowString Narrow(const std::wstring& path)
{
    int length = WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), static_cast<int>(path.size()), bytes.data(), length,
                        nullptr, nullptr);
    return NarrowString(bytes.data(), bytes.size());
}

std::wstring Archive(const char* name)
{
    return std::wstring(ARCHIVES_DIR) + L"\\" + test::Narrow2Wide(name);
}

struct UnpackCase {
    const char* archive;
    bool result;
    Tree expected;                 // below the destination
    const char* sourceTree = nullptr;  // or: the tree the archive was made from
};

TEST(UnzipToDirectory, UnpacksEntriesAsTheyWentIn)
{
    const UnpackCase cases[] = {
        // Directories come from the file's path when the archive lists none.
        {"nested_file.zip", true, {{"a", kDirectory}, {"a\\b", kDirectory}, {"a\\b\\c.txt", "nested file"}}},
        // A directory entry is made one level deep only: a missing parent stops it.
        {"dir_missing_parent.zip", true, {}},
        // Only the attribute makes a directory entry: the file "a/b/" cannot be
        // created over the directory that its own path made; the next entry still comes.
        {"slash_no_dirbit.zip", true, {{"a", kDirectory}, {"a\\b", kDirectory}, {"z.txt", "z"}}},
        {"empty_entry.zip", true, {{"empty.txt", ""}}},
        // The UTF-8 flag is not looked at: the stored bytes C3 A9 read in code page 1252.
        {"utf8_name.zip", true, {{"\xC3\x83\xC2\xA9.txt", "utf-8 name"}}},
        {"big.zip", true, {}, "big.src"},
        {"huge.zip", true, {}, "huge.src"},
        {"many.zip", true, {}, "many.src"},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        CreateDirectoryW((scratch / L"top").c_str(), nullptr);
        std::wstring destination = scratch / L"top\\dest";

        EXPECT_EQ(UnzipToDirectory(Narrow(Archive(c.archive)), Narrow(destination)), c.result);

        Tree expected = c.sourceTree ? ListTree(Archive(c.sourceTree)) : c.expected;
        Tree whole = Prefixed("top\\dest", expected);
        whole["top"] = kDirectory;
        whole["top\\dest"] = kDirectory;
        EXPECT_EQ(Differences(whole, ListTree(scratch.Path())), "");
    }
}

TEST(UnzipToDirectory, PassesOverNamesThatLeadOutOrDoNotFit)
{
    const UnpackCase cases[] = {
        // "../x.txt", "/x.txt", "\\x.txt", "C:x.txt", "a/../../x.txt", "a\\..\\x.txt"
        {"traversal.zip", true, {{"ok.txt", "ok"}}},
        // A name of 300 bytes, "x/x/.../xx", would make a chain of directories.
        {"long_name.zip", true, {{"after.txt", "after"}}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        CreateDirectoryW((scratch / L"top").c_str(), nullptr);

        EXPECT_EQ(UnzipToDirectory(Narrow(Archive(c.archive)), Narrow(scratch / L"top\\dest")), c.result);

        Tree whole = Prefixed("top\\dest", c.expected);
        whole["top"] = kDirectory;
        whole["top\\dest"] = kDirectory;
        EXPECT_EQ(Differences(whole, ListTree(scratch.Path())), "");
    }
}

TEST(UnzipToDirectory, DamagedDataLeavesEmptyFiles)
{
    const UnpackCase cases[] = {
        // CRC-32 mismatches: stored, deflated, and one large enough to be copied in chunks.
        {"crc.zip", true,
         {{"bad-stored.txt", ""}, {"bad-deflated.bin", ""}, {"bad-huge.bin", ""}, {"good.txt", "good"}}},
        // Deflated data cut in half, for an entry in one piece and one in chunks.
        {"short_data.zip", true, {{"cut.bin", ""}, {"cut-huge.bin", ""}, {"good.txt", "good"}}},
        // Sizes that the data does not have: nearly 4 GiB for ten bytes (stored and
        // deflated), twice the real size, half the real size.
        {"hostile_size.zip", true,
         {{"claims-4g.txt", ""},
          {"claims-4g-deflated.txt", ""},
          {"claims-double.bin", ""},
          {"claims-half.bin", ""},
          {"good.txt", "good"}}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        std::wstring destination = scratch / L"dest";

        EXPECT_EQ(UnzipToDirectory(Narrow(Archive(c.archive)), Narrow(destination)), c.result);

        EXPECT_EQ(Differences(c.expected, ListTree(destination)), "");
    }
}

TEST(UnzipToDirectory, ArchivesWithoutEntriesCreateNothing)
{
    const char* const cases[] = {"not_a_zip.zip", "empty.zip", "truncated.zip", "missing.zip"};
    for (const char* archive : cases) {
        SCOPED_TRACE(archive);
        test::ScratchDirectory scratch(L"unzip");

        EXPECT_FALSE(UnzipToDirectory(Narrow(Archive(archive)), Narrow(scratch / L"dest")));

        EXPECT_EQ(Differences({}, ListTree(scratch.Path())), "");
    }
}

TEST(UnzipToDirectory, EmptyDestinationMeansTheArchiveFolder)
{
    test::ScratchDirectory scratch(L"unzip");
    std::wstring archive = scratch / L"w\\Setup.zip";
    test::WriteBytes(archive, test::ReadBytes(Archive("nested_file.zip")));

    EXPECT_TRUE(UnzipToDirectory(Narrow(archive), ""));

    Tree expected = {{"Setup.zip", test::ReadBytes(Archive("nested_file.zip"))},
                     {"a", kDirectory},
                     {"a\\b", kDirectory},
                     {"a\\b\\c.txt", "nested file"}};
    EXPECT_EQ(Differences(expected, ListTree(scratch / L"w")), "");
}

TEST(UnzipToDirectory, ArchiveWithoutFolderUnpacksIntoTheCurrentDirectory)
{
    test::ScratchDirectory scratch(L"unzip");
    test::WriteBytes(scratch / L"Setup.zip", test::ReadBytes(Archive("nested_file.zip")));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.Path().c_str()));

    bool result = UnzipToDirectory("Setup.zip", "");
    bool atDriveRoot = test::Exists(L"\\a\\b\\c.txt");
    SetCurrentDirectoryW(previous);

    EXPECT_TRUE(result);
    EXPECT_FALSE(atDriveRoot);
    EXPECT_EQ(test::ReadBytes(scratch / L"a\\b\\c.txt"), "nested file");
}

TEST(UnzipToDirectory, DestinationWithMissingParentComesWithTheFirstFile)
{
    // d/ comes before any file and cannot be made one level deep; f/x.txt makes
    // the whole chain; g/ after it finds its parent.
    test::ScratchDirectory scratch(L"unzip");

    EXPECT_TRUE(UnzipToDirectory(Narrow(Archive("order.zip")), Narrow(scratch / L"p\\q")));

    Tree expected = {{"p", kDirectory},
                     {"p\\q", kDirectory},
                     {"p\\q\\f", kDirectory},
                     {"p\\q\\f\\x.txt", "x"},
                     {"p\\q\\g", kDirectory}};
    EXPECT_EQ(Differences(expected, ListTree(scratch.Path())), "");
}

TEST(UnzipToDirectory, ReplacesFilesAndKeepsEverythingElse)
{
    test::ScratchDirectory scratch(L"unzip");
    test::WriteBytes(scratch / L"a\\b\\c.txt", "an older and much longer content");
    test::WriteBytes(scratch / L"keep.txt", "kept");

    EXPECT_TRUE(UnzipToDirectory(Narrow(Archive("nested_file.zip")), Narrow(scratch.Path())));

    Tree expected = {{"a", kDirectory}, {"a\\b", kDirectory}, {"a\\b\\c.txt", "nested file"}, {"keep.txt", "kept"}};
    EXPECT_EQ(Differences(expected, ListTree(scratch.Path())), "");
}

}  // namespace
