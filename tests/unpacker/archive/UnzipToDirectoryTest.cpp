// Unpacking archives that make_archives.py wrote with independent zip writers
// (and by hand, for damaged and hostile archives), compared with what went in.
// Paths and names beyond ASCII use characters that the prefix's ANSI code page
// (1252) lacks, so that any conversion to it on the way would show.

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

/// A path as the unpacker takes it.
WideString Wide(const std::wstring& path)
{
    return WideString(path.data(), path.size());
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
        // Parts go as a path's lookup would take them: empty and "." parts
        // dropped, dots and spaces at a part's end too; a part of dots only
        // stops its entry, and a name ending in a folder makes no file.
        {"odd_names.zip", true,
         {{"x.txt", "x"},
          {"a", kDirectory},
          {"a\\b.txt", "b"},
          {"c", kDirectory},
          {"c\\d.txt", "d"},
          {"e", kDirectory},
          {"e\\f.txt", "f"},
          {"g.txt", "g"},
          {"h", kDirectory},
          {"h\\i.txt", "i"},
          {"m", kDirectory}}},
        // Names with the UTF-8 flag are UTF-8; names without it are read in the
        // ANSI code page, here 1252, where E4 is "ä".
        {"utf8_name.zip", true, {{"\xC3\xA9.txt", "utf-8 name"}}},
        {"utf8_names.zip", true,
         {{"Gr\xC3\xBC\xC3\x9F" "e \xC3\xB1.txt", "accents"},
          {"\xE4\xB8\xAD\xE6\x96\x87", kDirectory},
          {"\xE4\xB8\xAD\xE6\x96\x87\\\xE6\x96\x87\xE4\xBB\xB6.txt", "cjk"},
          {"\xF0\x9F\x98\x80", kDirectory},
          {"\xF0\x9F\x98\x80\\\xF0\x9F\x98\x80.txt", "emoji"}}},
        // Without the flag: from Windows in the OEM code page (437 under Wine's
        // en-US), from Unix in the ANSI one (1252): the same names either way.
        {"cp437_names.zip", true,
         {{"\xC3\xA4.txt", "a umlaut"}, {"caf\xC3\xA9", kDirectory}, {"caf\xC3\xA9\\men\xC3\xBC.txt", "menu"}}},
        {"cp1252_names.zip", true,
         {{"\xC3\xA4.txt", "a umlaut"}, {"caf\xC3\xA9", kDirectory}, {"caf\xC3\xA9\\men\xC3\xBC.txt", "menu"}}},
        // Look-alikes of dots and separators stay plain characters of the names.
        {"lookalikes.zip", true,
         {{"\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8Fx.txt", "fullwidth"},
          {"..\xE2\x88\x95y.txt", "division slash"},
          {"a", kDirectory},
          {"a\\\xEF\xBC\x8E\xEF\xBC\x8E", kDirectory},
          {"a\\\xEF\xBC\x8E\xEF\xBC\x8E\\z.txt", "fullwidth dots"},
          {"\xEF\xBC\xBC..\xEF\xBC\xBCw.txt", "fullwidth backslash"}}},
        {"big.zip", true, {}, "big.src"},
        {"huge.zip", true, {}, "huge.src"},
        {"many.zip", true, {}, "many.src"},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        CreateDirectoryW((scratch / L"top").c_str(), nullptr);
        std::wstring destination = scratch / L"top\\dest";

        EXPECT_EQ(UnzipToDirectory(Wide(Archive(c.archive)), Wide(destination)), c.result);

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
        // Flagged as UTF-8 but not UTF-8: "bad\xFF.txt", an overlong "/", a surrogate.
        {"utf8_invalid.zip", true, {{"ok.txt", "ok"}}},
        // CON, nul.txt, a/com1.txt, aux.tar.gz, LPT9.log, conout$, COM¹.txt,
        // prn/x.txt and the directory con/: no file, no folder on their way.
        {"devices.zip", true, {{"ok.txt", "ok"}}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        CreateDirectoryW((scratch / L"top").c_str(), nullptr);

        EXPECT_EQ(UnzipToDirectory(Wide(Archive(c.archive)), Wide(scratch / L"top\\dest")), c.result);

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
        // Methods other than stored and deflate: bzip2 (whose stored bytes the
        // reader would hand out unchecked), LZMA and Zstandard.
        {"methods.zip", true, {{"bzip2.bin", ""}, {"lzma.bin", ""}, {"zstd.bin", ""}, {"good.txt", "good"}}},
        // 2^32 + 10 bytes declared in zip64 fields for ten bytes of data.
        {"zip64_claims.zip", true,
         {{"claims-4g-stored.txt", ""}, {"claims-4g-deflated.txt", ""}, {"good.txt", "good"}}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        test::ScratchDirectory scratch(L"unzip");
        std::wstring destination = scratch / L"dest";

        EXPECT_EQ(UnzipToDirectory(Wide(Archive(c.archive)), Wide(destination)), c.result);

        EXPECT_EQ(Differences(c.expected, ListTree(destination)), "");
    }
}

TEST(UnzipToDirectory, ArchivesWithoutEntriesCreateNothing)
{
    const char* const cases[] = {"not_a_zip.zip", "empty.zip", "truncated.zip", "missing.zip"};
    for (const char* archive : cases) {
        SCOPED_TRACE(archive);
        test::ScratchDirectory scratch(L"unzip");

        EXPECT_FALSE(UnzipToDirectory(Wide(Archive(archive)), Wide(scratch / L"dest")));

        EXPECT_EQ(Differences({}, ListTree(scratch.Path())), "");
    }
}

TEST(UnzipToDirectory, EmptyDestinationMeansTheArchiveFolder)
{
    test::ScratchDirectory scratch(L"unzip");
    std::wstring archive = scratch / L"w\\Setup.zip";
    test::WriteBytes(archive, test::ReadBytes(Archive("nested_file.zip")));

    EXPECT_TRUE(UnzipToDirectory(Wide(archive), L""));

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

    bool result = UnzipToDirectory(L"Setup.zip", L"");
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

    EXPECT_TRUE(UnzipToDirectory(Wide(Archive("order.zip")), Wide(scratch / L"p\\q")));

    Tree expected = {{"p", kDirectory},
                     {"p\\q", kDirectory},
                     {"p\\q\\f", kDirectory},
                     {"p\\q\\f\\x.txt", "x"},
                     {"p\\q\\g", kDirectory}};
    EXPECT_EQ(Differences(expected, ListTree(scratch.Path())), "");
}

TEST(UnzipToDirectory, ArchiveAndDestinationMayHoldAnyCharacter)
{
    // CJK, an emoji (a surrogate pair), and fullwidth letters that a best-fit
    // conversion would turn into the ASCII folder "User" beside them.
    const wchar_t* const cases[] = {L"\u5F20\u4F1F", L"\U0001F600 emoji", L"\uFF35\uFF53\uFF45\uFF52"};
    for (const wchar_t* folder : cases) {
        SCOPED_TRACE(test::Wide2Utf8(folder));
        test::ScratchDirectory scratch(L"unzip");
        std::wstring archive = scratch / (std::wstring(folder) + L"\\Setup.zip");
        test::WriteBytes(archive, test::ReadBytes(Archive("nested_file.zip")));
        CreateDirectoryW((scratch / L"User").c_str(), nullptr);

        EXPECT_TRUE(UnzipToDirectory(Wide(archive), Wide(scratch / (std::wstring(folder) + L"\\dest"))));
        EXPECT_TRUE(UnzipToDirectory(Wide(archive), L""));

        std::string name = test::Wide2Utf8(folder);
        Tree expected = {{"User", kDirectory},
                         {name, kDirectory},
                         {name + "\\Setup.zip", test::ReadBytes(Archive("nested_file.zip"))},
                         {name + "\\dest", kDirectory},
                         {name + "\\dest\\a", kDirectory},
                         {name + "\\dest\\a\\b", kDirectory},
                         {name + "\\dest\\a\\b\\c.txt", "nested file"},
                         {name + "\\a", kDirectory},
                         {name + "\\a\\b", kDirectory},
                         {name + "\\a\\b\\c.txt", "nested file"}};
        EXPECT_EQ(Differences(expected, ListTree(scratch.Path())), "");
    }
}

TEST(UnzipToDirectory, WriterThreadsGiveTheSequentialTree)
{
    // The archive has over a thousand entries, enough for the writers to start.
    static_assert(kEntriesForWriters <= 1000, "writers.zip is too small for the writer threads");
    // The tree of the unpacking one by one is what every thread count must give.
    // (UnpacksEntriesAsTheyWentIn unpacks an archive of 4,000 entries with the
    // shipped writers against the tree it was made from.)
    const std::wstring archive = Archive("writers.zip");
    Tree reference;
    {
        test::ScratchDirectory scratch(L"unzip");
        ASSERT_TRUE(UnzipToDirectory(Wide(archive), Wide(scratch.Path()), 0));
        reference = ListTree(scratch.Path());
    }
    // The archive holds what the comparison is about; the sequential tree shows it.
    EXPECT_EQ(reference.at("t1\\s1\\d1\\f01.txt"), "last word");         // the last of several wins
    EXPECT_EQ(reference.at("t0\\s0\\d0\\f00.txt"), "trailing dot");      // the same file by another spelling
    EXPECT_EQ(reference.at("c\\x"), "a file where a folder is wanted");
    EXPECT_EQ(reference.count("c\\x\\y.txt"), 0u);
    EXPECT_EQ(reference.at("e\\y"), kDirectory);
    EXPECT_EQ(reference.at("m\\n"), kDirectory);
    EXPECT_EQ(reference.at("big\\three.bin").size(), 3u * 1024 * 1024);
    size_t empty = 0;
    for (const auto& [path, content] : reference)
        empty += content.empty() ? 1 : 0;
    EXPECT_GT(empty, 40u);  // zero-size entries and damaged ones

    const unsigned cases[] = {1, 2, 3, 4, 8};
    for (unsigned threads : cases) {
        SCOPED_TRACE(std::to_string(threads) + " worker threads");
        // Timing differs from run to run: a second run gives a race another chance to show.
        for (int run = 0; run < 2; ++run) {
            test::ScratchDirectory scratch(L"unzip");
            EXPECT_TRUE(UnzipToDirectory(Wide(archive), Wide(scratch.Path()), threads));
            EXPECT_EQ(Differences(reference, ListTree(scratch.Path())), "");
        }
    }
}

TEST(UnzipToDirectory, ReplacesFilesAndKeepsEverythingElse)
{
    test::ScratchDirectory scratch(L"unzip");
    test::WriteBytes(scratch / L"a\\b\\c.txt", "an older and much longer content");
    test::WriteBytes(scratch / L"keep.txt", "kept");

    EXPECT_TRUE(UnzipToDirectory(Wide(Archive("nested_file.zip")), Wide(scratch.Path())));

    Tree expected = {{"a", kDirectory}, {"a\\b", kDirectory}, {"a\\b\\c.txt", "nested file"}, {"keep.txt", "kept"}};
    EXPECT_EQ(Differences(expected, ListTree(scratch.Path())), "");
}

TEST(UnzipToDirectory, NothingIsWrittenThroughALinkInTheDestination)
{
    // A folder of an entry's path, or the entry's file, is a link that points
    // outside: the entries on its way are passed over, the others come.
    const char* const links[] = {"folder", "file"};
    for (const char* kind : links) {
        SCOPED_TRACE(kind);
        test::ScratchDirectory scratch(L"unzip");
        test::WriteBytes(scratch / L"outside\\c.txt", "outside");
        test::WriteBytes(scratch / L"dest\\keep.txt", "kept");
        if (std::string(kind) == "folder") {
            ASSERT_TRUE(test::MakeDirectoryLink(scratch / L"dest\\a", scratch / L"outside"));
        } else {
            CreateDirectoryW((scratch / L"dest\\a").c_str(), nullptr);
            CreateDirectoryW((scratch / L"dest\\a\\b").c_str(), nullptr);
            ASSERT_TRUE(test::MakeFileLink(scratch / L"dest\\a\\b\\c.txt", scratch / L"outside\\c.txt"));
        }

        EXPECT_TRUE(UnzipToDirectory(Wide(Archive("nested_file.zip")), Wide(scratch / L"dest")));
        EXPECT_TRUE(UnzipToDirectory(Wide(Archive("order.zip")), Wide(scratch / L"dest")));

        EXPECT_EQ(Differences({{"c.txt", "outside"}}, ListTree(scratch / L"outside")), "");
        EXPECT_EQ(test::ReadBytes(scratch / L"dest\\f\\x.txt"), "x");
        EXPECT_EQ(test::ReadBytes(scratch / L"dest\\keep.txt"), "kept");
    }
}

}  // namespace
