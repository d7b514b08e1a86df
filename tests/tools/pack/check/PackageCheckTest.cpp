// The check of a package on payloads put together in memory: what it says
// about each entry of Setup.zip once the run has put files and folders into
// the work directory, the entries that share stored data, and the totals.
// Runs natively and under Wine.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "PackageCheck.h"
#include "ZipWriter.h"

namespace {

using pack::EntryAction;

// A configuration with CR LF lines, as the package maker writes one.
std::string Config(const std::vector<std::string>& addFiles, const std::string& runFile = "Setup\\Lumbra.exe")
{
    // Every AddFile value goes under the same key "0", as in the shipped layout;
    // Config({"Setup.zip"}) ends with "[AddFile]\r\n0=Setup.zip\r\n".
    std::string text = "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=P.exe\r\nRunFile=" + runFile + "\r\n[AddFile]\r\n";
    for (const std::string& value : addFiles)
        text += "0=" + value + "\r\n";
    return text;
}

// std::map visits keys in sorted order, so resources are set in name order, not in the order they
// are written.
std::vector<pack::Resource> Package(const std::map<std::u16string, std::string>& files)
{
    std::vector<pack::Resource> resources;
    for (const auto& [name, data] : files)
        pack::SetFileResource(resources, name, pack::Bytes(data.begin(), data.end()));
    return resources;
}

// The two-resource package of most tests: the configuration and the archive under their upper-case
// resource names.
std::vector<pack::Resource> Package(const std::string& config, const std::string& setupZip)
{
    return Package({{u"CONFIG.INI", config}, {u"SETUP.ZIP", setupZip}});
}

// Codes of the findings whose error flag equals errors; a finding with a number gets "@number", so
// entry 2 blocked gives "blocked@2", while package-wide ones such as "run-file-missing" stay bare;
// the set drops order and duplicates.
std::set<std::string> Codes(const pack::PackageReport& report, bool errors)
{
    std::set<std::string> codes;
    for (const pack::Finding& f : report.findings)
        if (f.error == errors)
            codes.insert(f.code + (f.number != 0 ? "@" + std::to_string(f.number) : ""));
    return codes;
}

// One line per finding with its severity; anything not an error, notes included, is prefixed
// "warning: ". Used both as failure output and as the text searched for messages.
std::string Lines(const pack::PackageReport& report)
{
    std::string text;
    for (const pack::Finding& f : report.findings)
        text += (f.error ? "error: " : "warning: ") + f.text + "\n";
    return text;
}

// The action taken on each entry of Setup.zip, in report.entries order, which the rows compare one
// to one with the entry numbers.
std::vector<EntryAction> Actions(const pack::PackageReport& report)
{
    std::vector<EntryAction> actions;
    for (const pack::EntryOutcome& outcome : report.entries)
        actions.push_back(outcome.action);
    return actions;
}

// Content stored as the run file in most archives below, starting with "MZ".
const std::string kLauncher = "MZ launcher";

// The unpacker reads this name as "Setup/Lumbra.exe".
const char kZeroInName[] = "Setup/Lumbra.exe\0/../../evil";

// One package layout, the action expected for each Setup.zip entry in order, and the full set of
// error codes.
struct ModelCase {
    const char* what;
    // Resource name and content; CONFIG.INI is added by the loop and replaces any given here.
    std::vector<std::pair<std::u16string, std::string>> files;  // besides CONFIG.INI
    std::string config;
    std::vector<EntryAction> actions;
    std::set<std::string> errors;  // codes, "@number" for entries and AddFile entries
    std::string message;           // a part of one line
};

TEST(PackageCheck, NamesWhatTheRunPutsInTheWayOfAnEntry)
{
    // The rows that use it expect three entries, the first being the folder "Setup/".
    const std::string setupZip = test::SetupZip(kLauncher);
    const ModelCase cases[] = {
        {"a file entry Setup before Setup/Lumbra.exe",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup", "x"}, {"Setup/Lumbra.exe", kLauncher}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2", "run-file-missing"},
         "entry 2 of \"Setup.zip\", \"Setup/Lumbra.exe\", is not written: the file from entry 1 of \"Setup.zip\" "
         "(\"Setup\") stands in its way"},
        {"the same in another case",
         {{u"SETUP.ZIP", test::MakeZip({{"SETUP", "x"}, {"setup/lumbra.exe", kLauncher}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2", "run-file-missing"},
         "the run file \"Setup\\Lumbra.exe\" is not written, since entry 2 of \"Setup.zip\" is not"},
        {"a payload named Setup listed before Setup.zip",
         {{u"SETUP", "payload"}, {u"SETUP.ZIP", setupZip}},
         Config({"..\\Setup", "..\\Setup.zip"}),
         {EntryAction::Blocked, EntryAction::Blocked, EntryAction::Blocked},
         {"blocked@1", "blocked@2", "blocked@3", "run-file-missing"},
         "entry 1 of \"Setup.zip\", \"Setup/\", is not written: the file from \"AddFile\" entry 1 (\"Setup\") stands "
         "in its way"},
        {"a payload named Setup listed after Setup.zip",
         {{u"SETUP", "payload"}, {u"SETUP.ZIP", setupZip}},
         Config({"..\\Setup.zip", "..\\Setup"}),
         {EntryAction::Unpacked, EntryAction::Unpacked, EntryAction::Unpacked},
         {"payload-blocked@2"},
         "\"AddFile\" entry 2 \"..\\Setup\": \"Setup\" is not written: the folder from entry 1 of \"Setup.zip\" "
         "(\"Setup/\") stands in its way"},
        {"a folder entry where a file is",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/Lumbra.exe", kLauncher}, {"Setup/Lumbra.exe/", "", true}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2"},
         "the file from entry 1"},
        {"a file entry where a folder is",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/Lumbra.exe", kLauncher}, {"Setup", "x"}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2"},
         "the folder from entry 1 of \"Setup.zip\" (\"Setup/Lumbra.exe\") stands in its way"},
        {"below the configuration file",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/Lumbra.exe", kLauncher}, {"config.INI/x.txt", "x"}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2"},
         "the file from the configuration file stands in its way"},
        {"below the archive itself",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/Lumbra.exe", kLauncher}, {"Setup.zip/x.txt", "x"}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::Blocked},
         {"blocked@2"},
         "the file from \"AddFile\" entry 1 (\"Setup.zip\")"},
        {"folders made along the path, a folder entry without its parent, a file name ending in /",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/Skin/a/b.txt", "b"}, {"x/y/", "", true}, {"Setup/Lumbra.exe", kLauncher},
                                        {"made/by/file/", ""}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked, EntryAction::FolderSkipped, EntryAction::Unpacked, EntryAction::NamesFolder},
         {},
         ""},
        {"the run file reached through . and doubled separators",
         {{u"SETUP.ZIP", test::MakeZip({{"Setup/./Lumbra.exe", kLauncher}})}},
         Config({"Setup.zip"}, "Setup\\\\Lumbra.exe"),
         {EntryAction::Unpacked},
         {},
         ""},
        {"a name read up to its zero byte, as the unpacker reads it",
         {{u"SETUP.ZIP", test::MakeZip({{std::string(kZeroInName, sizeof(kZeroInName) - 1), kLauncher}})}},
         Config({"Setup.zip"}),
         {EntryAction::Unpacked},
         {},
         ""},
        {"the run file as a payload of its own, written in the second pass",
         {{u"SETUP.ZIP", setupZip}, {u"TOOL.ZIP", "t"}},
         Config({"Setup.zip", "Tool.zip"}, "tool.zip"),
         {EntryAction::Unpacked, EntryAction::Unpacked, EntryAction::Unpacked},
         {},
         ""},
    };
    // Each row must give exactly its errors and actions, and no warning other than
    // "run-file-not-held".
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::u16string, std::string> files(c.files.begin(), c.files.end());
        // Set after copying the files, so the row's config always wins.
        files[u"CONFIG.INI"] = c.config;
        pack::PackageReport report = pack::CheckPackage(Package(files));
        EXPECT_EQ(Actions(report), c.actions) << Lines(report);
        EXPECT_EQ(Codes(report, true), c.errors) << Lines(report);
        // A run file that is no program is named by a test of its own.
        std::set<std::string> warnings = Codes(report, false);
        warnings.erase("run-file-not-held");
        // Any other warning, even one with no error, fails the row.
        EXPECT_TRUE(warnings.empty()) << Lines(report);
        // An empty message skips the text check for rows that only compare actions and codes.
        if (!c.message.empty())
            EXPECT_NE(Lines(report).find(c.message), std::string::npos) << Lines(report);
    }
}

// The name rules are the unpacker's own (EntryNames.h): each reason it has to
// pass over an entry is named, with the entry's number and its name as stored.
struct RunFileCase {
    // The RunFile value written into Config.
    std::string runFile;
    // The exact set of codes expected; empty means the package must pass.
    std::set<std::string> errors;
};

TEST(PackageCheck, ARunFileOutsideTheWorkDirectoryIsAnError)
{
    // The package takes "." and empty parts as entry names do, and ends the
    // run at a run file that leaves the work directory or names nothing.
    const std::string setupZip = test::MakeZip({{"Setup/Lumbra.exe", kLauncher}});
    // The first five rows all reach Setup/Lumbra.exe through ".", doubled or leading separators;
    // the rest leave the work directory, name something unusable, or name a file the archive
    // lacks.
    const RunFileCase cases[] = {
        {"Setup\\Lumbra.exe", {}},
        {".\\Setup\\Lumbra.exe", {}},
        {"Setup\\\\Lumbra.exe", {}},
        {"\\Setup\\Lumbra.exe", {}},
        {"Setup/./Lumbra.exe", {}},
        {"..\\x.exe", {"run-file-outside"}},
        {"Setup\\..\\..\\x.exe", {"run-file-outside"}},
        {"C:\\x.exe", {"run-file-outside"}},
        {"\\C:\\x.exe", {"run-file-outside"}},
        {"Setup\\...\\Lumbra.exe", {"run-file-invalid"}},
        {"Setup\\nul.exe", {"run-file-invalid"}},
        {"Setup\\", {"run-file-invalid"}},
        {"Setup\\%TEMP%.exe", {"run-file-invalid"}},
        {"Setup\\Other.exe", {"run-file-missing"}},
    };
    for (const RunFileCase& c : cases) {
        // Each run file is checked against the same one-entry archive, so only the RunFile value
        // varies.
        pack::PackageReport report = pack::CheckPackage(Package(Config({"Setup.zip"}, c.runFile), setupZip));
        EXPECT_EQ(Codes(report, true), c.errors) << c.runFile << "\n" << Lines(report);
    }
}

TEST(PackageCheck, ARunFileThatIsNoProgramIsStartedWithNothingHeld)
{
    // Holds an exe, a command script and a name that ends in ".bak" after ".EXE".
    const std::string setupZip =
        test::MakeZip({{"Setup/Lumbra.exe", kLauncher}, {"Setup/Run.cmd", "@echo off"}, {"Setup/Lumbra.EXE.bak", "x"}});
    // Only the exe gives no warning; "Lumbra.EXE.bak" counts by its last extension, not by the
    // ".EXE" inside it.
    const RunFileCase cases[] = {
        {"Setup\\Lumbra.exe", {}},
        {"Setup\\Run.cmd", {"run-file-not-held"}},
        {"Setup\\Lumbra.EXE.bak", {"run-file-not-held"}},
    };
    for (const RunFileCase& c : cases) {
        pack::PackageReport report = pack::CheckPackage(Package(Config({"Setup.zip"}, c.runFile), setupZip));
        // The finding is a warning: compared with warnings while errors must stay empty.
        EXPECT_EQ(Codes(report, false), c.errors) << c.runFile << "\n" << Lines(report);
        EXPECT_EQ(Codes(report, true), std::set<std::string>{}) << c.runFile << "\n" << Lines(report);
    }
}

TEST(PackageCheck, NamesEveryEntryTheUnpackerPassesOver)
{
    // Flagged as UTF-8 but holding a byte sequence that the report shows with U+FFFD, as the
    // expected line below spells out.
    test::ZipEntry invalid{"Setup/bad\xC3(.dll", "x"};
    invalid.utf8 = true;
    test::ZipEntry accented{"Setup/Gr\xC3\xBC\xC3\x9F" "e.txt", "x"};
    accented.utf8 = true;
    // Unflagged: in the OEM code page from Windows (437: "é" is 82), in the ANSI one from elsewhere.
    test::ZipEntry fromUnix{"Setup/caf\xE9.txt", "x"};
    // The upper byte of version-made-by is 3, the Unix host in the ZIP format, so the unflagged
    // name is read in the ANSI code page, not the OEM one.
    fromUnix.madeBy = 0x0314;
    // Entry numbers are positions from 1: 2 climbs out, 3 is 6 + 770 = 776 bytes, 4 and 5 name
    // devices (5 through its folder "nul"), 6 is bad UTF-8; 7 to 10 must give no error.
    const std::string zip = test::MakeZip({{"Setup/Lumbra.exe", kLauncher},
                                           {"Setup/../../evil.dll", "x"},
                                           {"Setup/" + std::string(770, 'n'), "x"},
                                           {"Setup/com1.txt", "x"},
                                           {"nul/x.txt", "x"},
                                           invalid,
                                           accented,
                                           fromUnix,
                                           {"Setup/d\x82j\x85.txt", "x"},
                                           {std::string(kZeroInName, sizeof(kZeroInName) - 1), kLauncher}});
    // All ten entries sit in one archive, so each finding's number tells which entry gave it.
    pack::PackageReport report = pack::CheckPackage(Package(Config({"Setup.zip"}), zip));
    EXPECT_EQ(Codes(report, true), (std::set<std::string>{"leads-outside@2", "name-too-long@3", "device-name@4",
                                                          "device-name@5", "invalid-utf8@6"}))
        << Lines(report);
    // Phrases the report must contain; each is searched for as a substring of the whole report.
    const char* const lines[] = {
        "entry 2 of \"Setup.zip\", \"Setup/../../evil.dll\", leads outside the work directory: it is passed over",
        "entry 3 of \"Setup.zip\" has a name of 776 bytes that makes more than 259 characters, or a part of more "
        "than 255 (Windows counts UTF-16 units), beginning \"Setup/nnnn",
        "entry 4 of \"Setup.zip\", \"Setup/com1.txt\", names a DOS device",
        "entry 6 of \"Setup.zip\", \"Setup/bad\xEF\xBF\xBD(.dll\", is flagged as UTF-8 but is not valid UTF-8",
    };
    for (const char* line : lines)
        EXPECT_NE(Lines(report).find(line), std::string::npos) << line << "\n" << Lines(report);
    // ASSERT so that indexes 6 to 9 below exist; index i holds entry i + 1.
    ASSERT_EQ(report.entries.size(), 10u);
    // Decoded as the unpacker decodes them: UTF-8 with the flag; without it, the
    // ANSI code page for an archive from Unix, the OEM one from Windows or DOS.
    EXPECT_EQ(report.entries[6].entry.path, u"Setup\\Gr\u00FC\u00DFe.txt");
    // Entry 8, read in 1252 because of its made-by value.
    EXPECT_EQ(report.entries[7].entry.path, u"Setup\\caf\u00E9.txt");
    // Entry 9 has the default made-by, so its 82 and 85 are read in OEM 437.
    EXPECT_EQ(report.entries[8].entry.path, u"Setup\\d\u00E9j\u00E0.txt");
    // The name stops at its zero byte, so entry 10 unpacks as the run file and the "/../../evil"
    // after it is never seen.
    EXPECT_EQ(report.entries[9].entry.path, u"Setup\\Lumbra.exe");
    EXPECT_EQ(report.entries[9].action, EntryAction::Unpacked);
    // The display name is UTF-8 with "/" separators, while entry.path uses "\\".
    EXPECT_EQ(pack::EntryDisplayName(report.entries[7].entry), "Setup/caf\xC3\xA9.txt");
    for (const char* line :
         {"entry 8 of \"Setup.zip\", \"Setup/caf\xC3\xA9.txt\", is stored without the UTF-8 flag (bytes 53 65 74 75 70 2F 63 "
          "61 66 E9 2E 74 78 74): the package reads it in the ANSI code page 1252 (the archive was made elsewhere)",
          "entry 9 of \"Setup.zip\", \"Setup/d\xC3\xA9j\xC3\xA0.txt\", is stored without the UTF-8 flag (bytes 53 65 74 75 70 2F "
          "64 82 6A 85 2E 74 78 74): the package reads it in the OEM code page 437 (the archive was made on Windows "
          "or DOS)"})
        EXPECT_NE(Lines(report).find(line), std::string::npos) << line << "\n" << Lines(report);
}

// What the customer would see of Setup.zip, or what the package cannot read:
// one archive per finding, each after the launcher as entry 1.
TEST(PackageCheck, NamesWhatTheCustomerWouldSeeOfEachEntry)
{
    // Builds a 3000-byte entry with the given compression method number.
    auto method = [](const char* name, uint32_t number) {
        test::ZipEntry e{name, std::string(3000, 'z')};
        e.method = number;
        return e;
    };
    // Entry 1 of every archive below, so the finding under test is on entry 2 or 3.
    const test::ZipEntry launcher{"Setup/Lumbra.exe", kLauncher};
    struct Case {
        const char* what;
        std::vector<test::ZipEntry> entries;
        std::set<std::string> errors;
        std::set<std::string> warnings;
        std::string message;
    } cases[] = {
        {"a UTF-8 name without the flag", {launcher, {"Setup/Caf\xC3\xA9.txt", "x"}}, {}, {"unflagged-utf8@2"},
         "is a UTF-8 name (\"Setup/Caf\xC3\xA9.txt\") stored without the UTF-8 flag: the package reads it in the "
         "OEM code page 437 of the customer's Windows and makes \"Setup/Caf\xE2\x94\x9C\xE2\x8C\x90.txt\"; make the "
         "archive with \"OstrelPack zip\""},
        {"the same name twice", {launcher, {"Setup/a.txt", "1"}, {"Setup/a.txt", "2"}}, {}, {"duplicate-entry@3"},
         "entry 3 of \"Setup.zip\", \"Setup/a.txt\", names the same file as entry 2, \"Setup/a.txt\": the later "
         "one, entry 3, is what the file holds after the run"},
        {"names that differ in case only", {launcher, {"Setup/Readme.txt", "1"}, {"setup/README.TXT", "2"}}, {},
         {"duplicate-entry@3"},
         "names the same file as entry 2, \"Setup/Readme.txt\" (Windows does not tell names apart by case): the "
         "later one, entry 3"},
        {"bzip2", {launcher, method("Setup/b.bin", 12)}, {"unsupported-method@2"}, {},
         "is compressed with method 12 (bzip2), which the package cannot read: it is written as an empty file. The "
         "package reads method 0 (stored) and 8 (deflate) only"},
        {"LZMA", {launcher, method("Setup/l.bin", 14)}, {"unsupported-method@2"}, {}, "method 14 (LZMA)"},
        {"characters Windows refuses", {launcher, {"Setup/what?.txt", "x"}, {"Setup/a|b", "x"}},
         {"invalid-character@2", "invalid-character@3"}, {}, "holds a character that Windows refuses"},
        {"streams", {launcher, {"Setup/a.txt:evil", "x"}, {":top", "x"}}, {"stream@2", "stream@3"}, {},
         "would name an alternate data stream"},
    };
    // Errors and warnings must match exactly, and the row's message must appear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pack::PackageReport report = pack::CheckPackage(Package(Config({"Setup.zip"}), test::MakeZip(c.entries)));
        EXPECT_EQ(Codes(report, true), c.errors) << Lines(report);
        EXPECT_EQ(Codes(report, false), c.warnings) << Lines(report);
        EXPECT_NE(Lines(report).find(c.message), std::string::npos) << Lines(report);
    }

    // A payload resource that no AddFile entry names ships and is never written.
    pack::PackageReport report = pack::CheckPackage(
        Package({{u"CONFIG.INI", Config({"Setup.zip"})}, {u"SETUP.ZIP", test::SetupZip()}, {u"OLD.ZIP", "old"}}));
    // The unnamed resource OLD.ZIP gives only the "stale-resource" warning and no error.
    EXPECT_TRUE(Codes(report, true).empty()) << Lines(report);
    EXPECT_EQ(Codes(report, false), std::set<std::string>{"stale-resource"}) << Lines(report);
    EXPECT_NE(Lines(report).find("the payload resource \"OLD.ZIP\" is named by no \"AddFile\" entry"),
              std::string::npos)
        << Lines(report);
}

// Entry 1 holds the launcher; the others point at its stored record, or have
// theirs inside its data, so that the archive unpacks to many times its size.
TEST(PackageCheck, EntriesSharingStoredDataAreAnErrorAndCountInTheTotal)
{
    // 1000 bytes, so each entry that reads it adds 1000 to the unpacked total.
    const std::string data(1000, 'M');
    std::vector<test::ZipEntry> shared = {{"Setup/Lumbra.exe", data}};
    // Entries 2 to 50 point at entry 1's stored record; "%03d" names them dup002 to dup050.
    for (int i = 2; i <= 50; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "Setup/dup%03d.bin", i);
        test::ZipEntry e;
        e.name = name;
        e.sharesRecordOf = 1;
        shared.push_back(e);
    }
    // Its whole local record is placed inside the data of the entry before it.
    test::ZipEntry inner;
    inner.name = "Setup/inner.bin";
    inner.data = "inner";
    inner.insidePrevious = true;

    struct Case {
        const char* what;
        std::vector<test::ZipEntry> entries;
        std::set<std::string> errors;
        uint64_t files;
        uint64_t bytes;
        std::string message;
    } cases[] = {
        {"fifty entries on one record", shared, {}, 50, 50000,
         "entry 50 of \"Setup.zip\", \"Setup/dup050.bin\", shares its stored data with entry 1"},
        {"a record inside another entry's data", {{"Setup/Lumbra.exe", data}, inner}, {"shared-data@2"}, 2, 0,
         "\"Setup/inner.bin\", shares its stored data with entry 1"},
        {"records side by side", {{"Setup/Lumbra.exe", data}, {"Setup/other.bin", data}}, {}, 2, 2000, ""},
    };
    // Each of the 49 sharing entries must give its own "shared-data" error, numbered 2 to 50; all
    // 50 entries still unpack 1000 bytes each, so 50000 in total.
    for (int i = 2; i <= 50; ++i)
        cases[0].errors.insert("shared-data@" + std::to_string(i));
    // The outer entry's data holds the inner entry's whole local record.
    cases[1].bytes = data.size() + 30 + inner.name.size() + inner.data.size() + inner.data.size();

    // For row 1 the total traced: 1000 + 30 (the fixed local header) + 15 ("Setup/inner.bin") + 5
    // + 5 ("inner" counted once inside the outer data, once as the inner entry's own file) = 1055.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = test::MakeZip(c.entries);
        pack::PackageReport report = pack::CheckPackage(Package(Config({"Setup.zip"}), zip));
        EXPECT_EQ(Codes(report, true), c.errors) << Lines(report);
        EXPECT_EQ(report.totals.filesUnpacked, c.files);
        EXPECT_EQ(report.totals.unpackedBytes, c.bytes);
        // Every entry is counted, shared, passed over or not.
        EXPECT_EQ(report.totals.entries, c.entries.size());
        if (!c.message.empty())
            EXPECT_NE(Lines(report).find(c.message), std::string::npos) << Lines(report);
    }
}

TEST(PackageCheck, EveryReportStatesWhatThePackageHoldsAndUnpacks)
{
    // Two folders, two files, one entry that climbs out and a sixth whose extra flags make it read
    // as damaged.
    const std::string setupZip = test::MakeZip({{"Setup/", "", true},
                                                {"Setup/Lumbra.exe", std::string(300, 'L')},
                                                {"Setup/Skin/", "", true},
                                                {"Setup/Skin/a.xml", std::string(20, 'a')},
                                                {"../evil.dll", std::string(7, 'e')},
                                                {"Setup/bad.dll", "damaged", false, false, true}});
    const std::string config = Config({"..\\Setup.zip", "..\\Tevona.zip"});
    pack::PackageReport report =
        pack::CheckPackage(Package({{u"CONFIG.INI", config}, {u"SETUP.ZIP", setupZip}, {u"TEVONA.ZIP", "tevona"}}));
    const pack::CheckTotals& t = report.totals;
    EXPECT_EQ(t.payloadResources, 3u);
    // All three resources count, CONFIG.INI included; "tevona" adds 6 bytes.
    EXPECT_EQ(t.payloadBytes, config.size() + setupZip.size() + 6);
    EXPECT_TRUE(t.setupZipRead);
    EXPECT_EQ(t.entries, 6u);
    EXPECT_EQ(t.filesUnpacked, 2u);  // not the one passed over, not the damaged one
    // The two folder entries "Setup/" and "Setup/Skin/".
    EXPECT_EQ(t.foldersMade, 2u);
    // 300 + 20 from the two files written whole; the 7 bytes passed over and the damaged entry add
    // nothing.
    EXPECT_EQ(t.unpackedBytes, 320u);
    EXPECT_EQ(Codes(report, true), (std::set<std::string>{"leads-outside@5", "damaged@6"})) << Lines(report);
    EXPECT_EQ(Actions(report),
              (std::vector<EntryAction>{EntryAction::Unpacked, EntryAction::Unpacked, EntryAction::Unpacked,
                                        EntryAction::Unpacked, EntryAction::PassedOver, EntryAction::WrittenEmpty}));

    // Without an archive to unpack, the totals still count the payload.
    report = pack::CheckPackage(Package({{u"CONFIG.INI", Config({"Tevona.zip"})}, {u"TEVONA.ZIP", "tevona"}}));
    // CONFIG.INI and TEVONA.ZIP; with no SETUP.ZIP nothing is read, so no entries and no unpacked
    // bytes.
    EXPECT_EQ(report.totals.payloadResources, 2u);
    EXPECT_FALSE(report.totals.setupZipRead);
    EXPECT_EQ(report.totals.unpackedBytes, 0u);
    EXPECT_TRUE(report.entries.empty());
}

}  // namespace
