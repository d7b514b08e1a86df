// The check and the unpacker agree: a corpus of hostile archives goes through
// the unpacker into a work directory set up as a run sets it up (Config.ini
// and Setup.zip already there), and through the check; for each entry, what
// the check says the run does with it must be what is found on disk, and
// nothing may be on disk that the check did not predict. It runs in the
// prefix's code page (1252, OEM 437) and again in Japanese (932).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PackageCheck.h"
#include "Platform.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "UnzipToDirectory.h"
#include "WorkDirectoryModel.h"
#include "ZipWriter.h"

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "<folder>";
const char kConfig[] = "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=Setup.zip\r\n";

// Everything below `root`, by upper-cased relative path with backslashes (the
// file system compares names without regard to case): bytes, or kFolder.
std::map<std::string, std::string> ListTree(const std::wstring& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::wstring relative = fs::relative(item.path(), root).wstring();
        CharUpperBuffW(relative.data(), static_cast<DWORD>(relative.size()));
        tree[test::Wide2Utf8(relative)] = item.is_directory() ? kFolder : test::ReadBytes(item.path().wstring());
    }
    return tree;
}

// Where an entry lands, by the check's own folding of paths: if that were
// wrong, the entry would be looked for in the wrong place and found missing.
std::string Place(const std::u16string& path)
{
    return pack::Utf8(pack::WorkDirectoryModel(pack::UpperResourceName).Place(path));
}

// Every folder above `place`.
std::vector<std::string> Parents(const std::string& place)
{
    std::vector<std::string> parents;
    for (size_t slash = place.find('\\'); slash != std::string::npos; slash = place.find('\\', slash + 1))
        parents.push_back(place.substr(0, slash));
    return parents;
}

std::string Describe(const std::map<std::string, std::string>& tree, const std::string& place)
{
    auto found = tree.find(place);
    if (found == tree.end())
        return "nothing";
    return found->second == kFolder ? "a folder" : std::to_string(found->second.size()) + " bytes";
}

struct Corpus {
    const char* what;
    std::vector<test::ZipEntry> entries;
};

// An entry whose name is flagged as UTF-8.
// An entry recorded with compression method `method`, its bytes stored as they are.
test::ZipEntry Method(const std::string& name, uint32_t method)
{
    test::ZipEntry entry{name, std::string(3000, 'm')};
    entry.method = method;
    return entry;
}

test::ZipEntry Utf8Entry(const std::string& name, const std::string& data)
{
    test::ZipEntry entry{name, data};
    entry.utf8 = true;
    return entry;
}

// An entry from an archiver on Unix ("version made by" host 3): its name,
// without the UTF-8 flag, is read in the ANSI code page.
test::ZipEntry FromUnix(const std::string& name, const std::string& data)
{
    test::ZipEntry entry{name, data};
    entry.madeBy = 0x0314;
    return entry;
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::vector<Corpus> HostileArchives()
{
    test::ZipEntry shared;
    shared.name = "Setup/copy1.bin";
    shared.sharesRecordOf = 1;
    test::ZipEntry shared2 = shared;
    shared2.name = "Setup/copy2.bin";
    return {
        {"a zero byte inside a name",
         {{std::string("ok11\0/../../evil11", 18), "ok11"}, {std::string("Setup/\0x", 8), "cut"}}},
        {"names that lead outside",
         {{"../evil1.txt", "1"}, {"..\\evil2.txt", "2"}, {"/evil3.txt", "3"}, {"\\evil4.txt", "4"},
          {"C:evil5.txt", "5"}, {"C:/evil6.txt", "6"}, {"a/../../evil7.txt", "7"}, {"a\\..\\evil8.txt", "8"},
          {"ok.txt", "ok"}}},
        {"names too long for Windows",
         {{"Setup/" + std::string(294, 'n'), "long part"}, {"Setup/" + std::string(776, 'n'), "too many bytes"},
          {std::string(200, 'm'), "fits"}, {"after.txt", "after"}}},
        {"a file entry Setup before Setup/Lumbra.exe",
         {{"Setup", "a file"}, {"Setup/Lumbra.exe", "MZ"}, {"Setup/", "", true}}},
        {"a file where a folder was, and a folder where a file was",
         {{"Setup/Lumbra.exe", "MZ"}, {"Setup", "x"}, {"Setup/Lumbra.exe/", "", true}, {"Setup/Lumbra.exe/x", "x"}}},
        {"below the configuration and below the archive",
         {{"Config.ini/x.txt", "x"}, {"CONFIG.INI/", "", true}, {"setup.zip/y.txt", "y"}, {"z.txt", "z"}}},
        {"names that differ in case share their folders",
         {{"Dir/", "", true}, {"DIR/a.txt", "a"}, {"dir/B.txt", "b"}, {"dIR/a.TXT", "a again"}}},
        {"folders without parents, and a file name ending in a slash",
         {{"x/y/", "", true}, {"made/by/file/", ""}, {"x/", "", true}, {"x/y/", "", true}}},
        {"dot components and doubled separators",
         {{"Setup/./Lumbra.exe", "MZ"}, {"Setup//Pelmora.dll", "dll"}, {"./top.txt", "top"}, {"", ""}}},
        // Every component loses its trailing dots and spaces, as a path's last one would; one made only of
        // them names nothing.
        {"trailing dots and spaces",
         {{"Setup./x.txt", "x"}, {"y.txt.", "y"}, {"z.txt ", "z"}, {"i./j./k. .", "k"}, {"Y.TXT", "y again"},
          {"p /q.txt", "space"}, {"m/.../n.txt", "dots only"}, {"m/ /o.txt", "space only"}}},
        // The reader ignores the encryption flag: only bytes that do not read back leave the file empty.
        {"damaged and encrypted data",
         {{"bad.txt", "damaged", false, false, true}, {"secret.txt", "encrypted", false, true, true},
          {"flagged.txt", "plain bytes", false, true}, {"good.txt", "good"}}},
        {"entries that share one stored record", {{"Setup/Lumbra.exe", "shared bytes"}, shared, shared2}},
        {"DOS device names in any folder, with any extension",
         {{"CON", "c"}, {"a/com1.txt", "1"}, {"nul/x.txt", "n"}, {"Aux .log", "a"}, {"LPT9", "l"},
          {"conin$", "i"}, Utf8Entry("com\xC2\xB9.txt", "superscript one"), {"console.txt", "no device"},
          {"com10", "no device"}, {"a/aux", "", true}}},
        {"names flagged as UTF-8",
         {Utf8Entry("Gr\xC3\xBC\xC3\x9F" "e \xC3\xB1.txt", "accents"),
          Utf8Entry("\xE5\xBC\xA0\xE4\xBC\x9F/\xE6\x96\x87.txt", "cjk"),
          Utf8Entry("\xF0\x9F\x93\xA6.txt", "emoji"), Utf8Entry("bad\xC3(.txt", "not UTF-8"),
          Utf8Entry("over\xC0\xAF.txt", "overlong slash"), Utf8Entry("\xED\xA0\x80.txt", "surrogate")}},
        {"names without the flag from Windows, read in the OEM code page",
         {{"\xE4rger.txt", "a umlaut"}, {"caf\xE9/men\xFC.txt", "menu"}, {"\xC3\xA9.txt", "two letters"}}},
        {"names without the flag from elsewhere, read in the ANSI code page",
         {FromUnix("\xE4rger.txt", "a umlaut"), FromUnix("caf\xE9/men\xFC.txt", "menu"),
          FromUnix("\xC3\xA9.txt", "two letters")}},
        // Shift-JIS 表 (95 5C) and ソ (83 5C), Big5 功 (A5 5C): a second byte
        // that is "\\" in a double-byte code page, two folders in a single-byte one.
        {"double-byte names whose second byte is a backslash",
         {{"\x95\x5C/\x83\x5C.txt", "dos"}, FromUnix("\x95\x5C\x83\x5C/\xA5\x5C.txt", "unix"),
          {"\x81\x5B\x81\x5D.txt", "brackets"}, {"x\x95", "a lead byte at the end"}}},
        {"a name of 90 CJK characters, 286 bytes of UTF-8",
         {Utf8Entry("Setup/" + Repeat("\xE8\xA1\xA8", 45) + "/" + Repeat("\xE8\xA1\xA8", 45) + ".txt", "long")}},
        {"characters Windows refuses, and streams",
         {{"what?.txt", "q"}, {"a<b>.txt", "angles"}, {"pipe|d/x.txt", "pipe"}, {"tab\tname", "tab"},
          {"a.txt", "plain"}, {"a.txt:evil", "stream of a file"}, {"a/:s", "stream of a folder"},
          {":top", "stream of the work directory"}, Utf8Entry("say \"\xC3\xA9\".txt", "quotes"), {"ok.txt", "ok"}}},
        {"compression methods the package does not read",
         {Method("bzip2.bin", 12), Method("lzma.bin", 14), Method("zstd.bin", 93), Method("deflate64.bin", 9),
          {"good.txt", "good"}}},
        {"traversal spelled with look-alikes in UTF-8",
         {Utf8Entry("..\xEF\xBC\x8F" "evil1.txt", "fullwidth solidus"),
          Utf8Entry("\xEF\xBC\x8E\xEF\xBC\x8E/evil2.txt", "fullwidth full stops"),
          Utf8Entry("..\xE2\x88\x95" "evil3.txt", "division slash"), Utf8Entry("../evil4.txt", "plain")}},
    };
}

TEST(CheckAgreement, TheCheckSaysWhatTheUnpackerDoesWithEachEntry)
{
    for (const Corpus& corpus : HostileArchives()) {
        SCOPED_TRACE(corpus.what);
        const std::string archive = test::MakeZip(corpus.entries);
        test::ScratchDirectory scratch(L"agree");
        const std::wstring work = scratch / L"work";
        test::WriteBytes(work + L"\\Config.ini", kConfig);
        test::WriteBytes(work + L"\\Setup.zip", archive);
        UnzipToDirectory(WideString((work + L"\\Setup.zip").c_str()), WideString(work.c_str()));
        std::map<std::string, std::string> disk = ListTree(work);

        std::vector<pack::Resource> resources;
        pack::SetFileResource(resources, u"CONFIG.INI", pack::Bytes(kConfig, kConfig + sizeof(kConfig) - 1));
        pack::SetFileResource(resources, u"SETUP.ZIP", pack::Bytes(archive.begin(), archive.end()));
        pack::PackageReport report = pack::CheckPackage(resources);
        ASSERT_EQ(report.entries.size(), corpus.entries.size());

        // What the check predicts, entry by entry, in the order of the archive.
        std::map<std::string, std::string> predicted = {{"CONFIG.INI", kConfig}, {"SETUP.ZIP", archive}};
        std::map<std::string, size_t> lastWriter;
        std::vector<std::pair<std::string, std::string>> expected(corpus.entries.size());
        for (size_t i = 0; i < corpus.entries.size(); ++i) {
            const pack::EntryOutcome& outcome = report.entries[i];
            const test::ZipEntry& entry = corpus.entries[i];
            const std::string& data = entry.sharesRecordOf != 0 ? corpus.entries[entry.sharesRecordOf - 1].data
                                                                : entry.data;
            std::string place = outcome.entry.passOver == pack::PassOver::None ? Place(outcome.entry.path) : "";
            if (outcome.action == pack::EntryAction::Unpacked)
                expected[i] = {place, entry.directory ? kFolder : data};
            else if (outcome.action == pack::EntryAction::WrittenEmpty)
                expected[i] = {place, ""};
            else if (outcome.action == pack::EntryAction::NamesFolder)
                expected[i] = {place, kFolder};
            else
                continue;  // passed over, blocked or not made: it puts nothing on disk
            for (const std::string& parent : Parents(place))
                predicted[parent] = kFolder;
            predicted[place] = expected[i].second;
            lastWriter[place] = i;
        }
        for (size_t i = 0; i < corpus.entries.size(); ++i) {
            const pack::EntryOutcome& outcome = report.entries[i];
            const std::string& place = expected[i].first;
            bool written = lastWriter.count(place) != 0 && lastWriter[place] == i;
            bool onDisk = disk.count(place) != 0 && disk[place] == expected[i].second;
            // An entry that puts nothing on disk has its place checked with the whole tree below.
            EXPECT_TRUE(!written || onDisk)
                << "entry " << i + 1 << " \"" << pack::EntryDisplayName(outcome.entry) << "\": the check says \""
                << pack::EntryActionText(outcome) << "\", on disk at \"" << place << "\": " << Describe(disk, place);
        }
        for (const auto& [place, content] : disk)
            EXPECT_TRUE(predicted.count(place) != 0 && predicted[place] == content)
                << "on disk but not predicted: \"" << place << "\", " << Describe(disk, place);
        for (const auto& [place, content] : predicted)
            EXPECT_TRUE(disk.count(place) != 0) << "predicted but not on disk: \"" << place << "\"";
        // Nothing escaped the work directory.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
