// The packing tool, run as a user runs it, with its packages read back by the
// system's own resource functions (the way the unpacker finds its payload).

#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PeResources.h"
#include "VersionResource.h"
#include "TestSupport.h"
#include "ZipWriter.h"

namespace {

// What one run of the packing tool left behind. finished is false when the process could not be
// started or had not ended within the wait; in the first case exitCode keeps its 0, so callers
// check finished or compare exitCode with a nonzero value. out and err hold the raw bytes the tool
// wrote to its standard output and error.
struct ToolRun {
    bool finished = false;
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Runs OstrelPack with `arguments` in `directory`, catching what it prints.
ToolRun RunPack(const std::wstring& arguments, const std::wstring& directory)
{
    // The scratch folder holds the two capture files and is removed with this object, after their
    // contents have been read into the result.
    test::ScratchDirectory capture(L"pack-out");
    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof(inherit);
    // The child can write into the two files only if their handles are created inheritable here
    // and CreateProcessW is called with bInheritHandles TRUE. Both are needed: without either, the
    // child's standard output and error go nowhere.
    inherit.bInheritHandle = TRUE;
    auto open = [&](const std::wstring& path) {
        // CREATE_ALWAYS truncates any earlier capture, so each run starts from empty files even if
        // the folder name were reused.
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open(capture / L"out.txt");
    HANDLE err = open(capture / L"err.txt");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // With STARTF_USESTDHANDLES set, the child gets exactly these handles. Standard input stays
    // null, so a tool that waited for input would read end of file rather than hang.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // The executable path is quoted so that a path with spaces stays one token; OSTREL_PACK_EXE
    // must be a wide string literal for the concatenation. CreateProcessW may write into its
    // command line buffer, hence a mutable std::wstring passed through data().
    std::wstring line = L"\"" OSTREL_PACK_EXE L"\" " + arguments;
    ToolRun run;
    // The working directory is `directory`, so relative arguments such as "Config.ini" or
    // "Pkg.exe", and the relative paths inside the configuration, resolve against it.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(), &startup,
                       &process)) {
        // A run that takes longer than 60 seconds is reported as not finished; the child is not
        // terminated.
        run.finished = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
        // For a child still running after the wait, GetExitCodeProcess reports STILL_ACTIVE, which
        // is nonzero, so such a run never passes an exit code 0 check.
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Our copies of the handles are closed before the files are read back by path; the child's
    // copies went away when it exited.
    CloseHandle(out);
    CloseHandle(err);
    run.out = test::ReadBytes(capture / L"out.txt");
    run.err = test::ReadBytes(capture / L"err.txt");
    return run;
}

// The same size and seed always give the same bytes, because std::mt19937 is a fully specified
// generator. The repacking and byte-for-byte tests rely on this: two calls with seed 4 build
// identical archives. Each character keeps only the low 8 bits of one 32-bit draw.
std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A configuration as the package maker writes one: CR LF lines. A null
// `runFile` leaves the key out.
std::string Config(const std::string& src, const std::string& des, const std::vector<std::string>& addFiles,
                   const char* runFile = "Setup\\Lumbra.exe")
{
    // Builds the INI text with CR LF endings. An empty src or des leaves its key out, which the
    // failure tests use. A runFile of "" still writes "RunFile=" with an empty value, so it
    // differs from nullptr. Every [AddFile] entry uses the same key "0"; the messages checked
    // below name entries by position, such as "entry 2".
    std::string text = "[Setting]\r\n";
    if (!src.empty())
        text += "SrcFile=" + src + "\r\n";
    if (!des.empty())
        text += "DesFile=" + des + "\r\n";
    if (runFile != nullptr)
        text += "RunFile=" + std::string(runFile) + "\r\n";
    text += "[AddFile]\r\n";
    for (const std::string& value : addFiles)
        text += "0=" + value + "\r\n";
    return text;
}

using test::MakeZip;
using test::SetupZip;

using ResourceKey = std::tuple<std::wstring, std::wstring, WORD>;

// Turns a resource type or name into text, so that integer ids and string names fit one map key.
// The integer id 16 (RT_VERSION) becomes "#16"; a string name is copied as it is.
std::wstring KeyText(LPCWSTR key)
{
    return IS_INTRESOURCE(key) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(key)) : std::wstring(key);
}

// The inverse of KeyText: "#16" becomes MAKEINTRESOURCEW(16). Any other text is returned as a
// pointer into `text`, which must outlive its use. In All() the strings live in the enumeration
// vectors for the whole loop. `text` must not be empty, since its first character is read.
LPCWSTR KeyPointer(const std::wstring& text)
{
    return text[0] == L'#' ? MAKEINTRESOURCEW(std::stoi(text.substr(1))) : text.c_str();
}

// An executable opened as data, as a resource editor or a checker reads it.
// The resource enumeration callbacks: CALLBACK is stdcall on 32-bit Windows,
// which a plain lambda is not.
BOOL CALLBACK AddType(HMODULE, LPWSTR type, LONG_PTR list)
{
    // The LONG_PTR carries the address of the caller's vector. Returning TRUE lets the enumeration
    // go on to the next entry.
    reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(KeyText(type));
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(KeyText(name));
    return TRUE;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list)
{
    // Collects language ids in the order the enumeration reports them; FileLanguages and All
    // compare or iterate this order directly.
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// Owns one module loaded with LOAD_LIBRARY_AS_DATAFILE, so none of the package's code runs while
// its resources are read. Copying is deleted because two copies would each call FreeLibrary on the
// same handle. When loading fails, Loaded() is false; the tests assert it before relying on the
// other methods.
class Image {
public:
    explicit Image(const std::wstring& path) : m_module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Image()
    {
        if (m_module != nullptr)
            FreeLibrary(m_module);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool Loaded() const { return m_module != nullptr; }

    /// The bytes of the "FILE" resource found by FindResourceW under `name`; `found` says whether there is one.
    std::string File(const std::wstring& name, bool& found) const
    {
        // Looks up by type string "FILE" and the caller's spelling of the name. The tests pass
        // mixed-case spellings such as "setup.ZIP" and expect the system's own matching to find
        // the stored name. A resource of size zero still sets found and returns an empty string,
        // which the Empty.txt case checks.
        HRSRC resource = FindResourceW(m_module, name.c_str(), L"FILE");
        found = resource != nullptr;
        return found ? Bytes(resource) : std::string();
    }

    /// The languages under which `name` exists as a "FILE" resource.
    std::vector<WORD> FileLanguages(const std::wstring& name) const
    {
        // Returns an empty vector when no "FILE" resource of that name exists. The repacking test
        // relies on this to show that OLD.BIN is gone.
        std::vector<WORD> languages;
        EnumResourceLanguagesW(
            m_module, L"FILE", name.c_str(),
            AddLanguage,
            reinterpret_cast<LONG_PTR>(&languages));
        return languages;
    }

    /// Every resource, by type, name and language.
    std::map<ResourceKey, std::string> All() const
    {
        // Walks types, then names within each type, then languages within each name, and reads
        // each leaf with FindResourceExW. The std::map orders entries by (type, name, language),
        // so the stub and a package can be compared entry by entry. An enumerated leaf that cannot
        // be found is stored as "<not found>" rather than skipped, so it still shows up in
        // comparisons.
        std::vector<std::wstring> types;
        EnumResourceTypesW(
            m_module,
            AddType,
            reinterpret_cast<LONG_PTR>(&types));
        std::map<ResourceKey, std::string> all;
        for (const std::wstring& type : types) {
            std::vector<std::wstring> names;
            EnumResourceNamesW(
                m_module, KeyPointer(type),
                AddName,
                reinterpret_cast<LONG_PTR>(&names));
            for (const std::wstring& name : names) {
                std::vector<WORD> languages;
                EnumResourceLanguagesW(
                    m_module, KeyPointer(type), KeyPointer(name),
                    AddLanguage,
                    reinterpret_cast<LONG_PTR>(&languages));
                for (WORD language : languages) {
                    HRSRC resource = FindResourceExW(m_module, KeyPointer(type), KeyPointer(name), language);
                    // Text keys are turned back into pointers for every call, because the
                    // enumeration hands out names only as text in our vectors.
                    all[{type, name, language}] = resource != nullptr ? Bytes(resource) : "<not found>";
                }
            }
        }
        return all;
    }

private:
    // Copies the resource's bytes into a std::string, so that the result stays valid after the
    // Image and its module are gone. When LockResource yields null, the result is empty.
    std::string Bytes(HRSRC resource) const
    {
        DWORD size = SizeofResource(m_module, resource);
        const char* data = static_cast<const char*>(LockResource(LoadResource(m_module, resource)));
        return data != nullptr ? std::string(data, size) : std::string();
    }

    HMODULE m_module;
};

// A package maker's folder: the unpacker, the configuration in "cfg" and the
// package one folder up, as the shipped configuration has it.
class PackFolder {
public:
    // Builds the folder layout root\cfg\Ostrel.exe from the test stub. A configuration written
    // into cfg with SrcFile=Ostrel.exe and DesFile=..\Pkg.exe therefore makes root\Pkg.exe, which
    // is what Package() names.
    PackFolder() : m_scratch(L"pack")
    {
        test::CopyTo(PACK_STUB_EXE, Cfg(L"Ostrel.exe"));
    }

    // Joins `name` under cfg. Cfg(L"") yields the cfg folder with a trailing backslash; callers
    // use that as a working directory or as a prefix to append file names to.
    std::wstring Cfg(const std::wstring& name) const { return m_scratch / (L"cfg\\" + name); }
    std::wstring Package() const { return m_scratch / L"Pkg.exe"; }
    const std::wstring& Root() const { return m_scratch.Path(); }

    void WriteConfig(const std::string& text) const { test::WriteBytes(Cfg(L"Config.ini"), text); }

    // Runs the tool with only "Config.ini" as its argument and cfg as its working directory, so
    // every relative path in the configuration is read from cfg.
    ToolRun Pack() const { return RunPack(L"Config.ini", m_scratch / L"cfg"); }

private:
    test::ScratchDirectory m_scratch;
};

// The package `name`.exe that `folder` made, run to its end; its work
// directory under the temporary path goes with this object.
struct PackageRun {
    // GetTempPathW returns its path with a trailing backslash, so appending `name` gives the
    // folder the end-to-end tests read the unpacked files from. The package is started from
    // root\`name`.exe, the file its DesFile named.
    PackageRun(const PackFolder& folder, const std::wstring& name)
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        work = std::wstring(temp) + name;
        result = test::RunProcess(L"\"" + folder.Root() + L"\\" + name + L".exe\"");
    }
    // The work folder is removed even when an ASSERT ends the test early, because this destructor
    // runs when the test body returns.
    ~PackageRun() { test::RemoveTree(work); }
    PackageRun(const PackageRun&) = delete;
    PackageRun& operator=(const PackageRun&) = delete;

    std::wstring work;
    test::ProcessResult result;
};

// A failure must end with a nonzero exit code and exactly one stderr line that starts with
// "OstrelPack: " and contains `words`. rfind(prefix, 0) == 0 tests that the line starts with the
// prefix. The ASSERT on the line count returns only from this helper, so the caller's later checks
// still run.
void ExpectOneErrorLine(const ToolRun& run, const std::string& words)
{
    EXPECT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0u);
    std::vector<std::string> lines = test::Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("OstrelPack: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(words), std::string::npos) << lines[0];
}

TEST(OstrelPack, PackageHoldsTheConfigurationAndEveryPayloadUnchanged)
{
    PackFolder folder;
    // Inputs come from three places: cfg, root\shared and cfg\sub. They also include an empty
    // file. The sizes and seeds just make large, distinct, repeatable payloads.
    const std::string setup = SetupZip(RandomBytes(300000, 1)), tevona = RandomBytes(70001, 2), data = "data\r\n";
    test::WriteBytes(folder.Cfg(L"Setup.zip"), setup);
    test::WriteBytes(folder.Root() + L"\\shared\\Tevona.zip", tevona);
    test::WriteBytes(folder.Cfg(L"sub\\Data.bin"), data);
    test::WriteBytes(folder.Cfg(L"Empty.txt"), "");
    const std::string config = Config("Ostrel.exe", "..\\Pkg.exe",
                                      {"..\\cfg\\Setup.zip", "..\\shared\\Tevona.zip", "sub/Data.bin", "Empty.txt",
                                       "Setup.zip"});
    folder.WriteConfig(config);

    ToolRun run = folder.Pack();
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // An empty stderr means the tool printed no warning at all for this stub-based package.
    EXPECT_TRUE(run.err.empty()) << run.err;

    Image package(folder.Package());
    ASSERT_TRUE(package.Loaded());
    // lookup is the spelling searched with; stored is the spelling the tool must have written.
    // Each stored name is the file-name part upper-cased: "sub/Data.bin" becomes DATA.BIN and
    // "..\shared\Tevona.zip" becomes TEVONA.ZIP. The configuration itself is stored as CONFIG.INI,
    // byte for byte as written.
    struct {
        const wchar_t* lookup;
        const wchar_t* stored;
        const std::string& bytes;
    } cases[] = {
        {L"Config.ini", L"CONFIG.INI", config}, {L"setup.ZIP", L"SETUP.ZIP", setup},
        {L"Tevona.zip", L"TEVONA.ZIP", tevona}, {L"data.bin", L"DATA.BIN", data},
        {L"Empty.txt", L"EMPTY.TXT", std::string()},
    };
    for (const auto& c : cases) {
        bool found = false;
        std::string bytes = package.File(c.lookup, found);
        EXPECT_TRUE(found) << test::Wide2Utf8(c.lookup);
        EXPECT_TRUE(bytes == c.bytes) << test::Wide2Utf8(c.lookup);
        // Each payload must exist under exactly one language, 101, and under no other.
        EXPECT_EQ(package.FileLanguages(c.stored), std::vector<WORD>{101}) << test::Wide2Utf8(c.stored);
    }

    // Of type FILE only what the configuration lists (the stub's own OLD.BIN
    // goes), and every other resource as it was.
    Image stub(PACK_STUB_EXE);
    // The stub's and the package's full resource tables, keyed alike, so that FILE payloads and
    // everything else can be checked separately.
    std::map<ResourceKey, std::string> before = stub.All(), after = package.All();
    std::set<std::wstring> files;
    for (const auto& entry : after)
        if (std::get<0>(entry.first) == L"FILE")
            files.insert(std::get<1>(entry.first));
    // Exactly these five names: the stub's own FILE payload is gone, and the file listed twice
    // gives a single SETUP.ZIP.
    EXPECT_EQ(files, (std::set<std::wstring>{L"CONFIG.INI", L"DATA.BIN", L"EMPTY.TXT", L"SETUP.ZIP", L"TEVONA.ZIP"}));
    EXPECT_NE(run.out.find("leaves out the payload resource \"OLD.BIN\""), std::string::npos) << run.out;
    size_t kept = 0;
    // Every non-FILE resource of the stub must appear in the package under the same type, name and
    // language, with identical bytes. Extra non-FILE resources in the package are not checked
    // here.
    for (const auto& entry : before) {
        if (std::get<0>(entry.first) == L"FILE")
            continue;
        auto found = after.find(entry.first);
        ASSERT_NE(found, after.end()) << test::Wide2Utf8(std::get<0>(entry.first) + L"/" + std::get<1>(entry.first));
        EXPECT_TRUE(found->second == entry.second);
        ++kept;
    }
    EXPECT_GE(kept, 4u);  // manifest, two version records, user data
}

TEST(OstrelPack, PackageRunsAndReadsItsPayloadWithAValidChecksum)
{
    PackFolder folder;
    const std::string setup = SetupZip(RandomBytes(5000, 3));
    test::WriteBytes(folder.Cfg(L"Setup.zip"), setup);
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip"}));
    // Cfg(L"..\\Setup.zip") resolves to root\Setup.zip, the file the configuration's
    // "..\Setup.zip" names. Both copies hold the same bytes, so whichever one the tool read, the
    // payload is `setup`.
    test::WriteBytes(folder.Cfg(L"..\\Setup.zip"), setup);
    ASSERT_EQ(folder.Pack().exitCode, 0u);

    DWORD header = 0, computed = 0;
    // MapFileAndCheckSumW reads the checksum stored in the PE header and computes the real one. A
    // nonzero stored value equal to the computed one means the checksum was rewritten after the
    // resources changed.
    ASSERT_EQ(MapFileAndCheckSumW(folder.Package().c_str(), &header, &computed), CHECKSUM_SUCCESS);
    EXPECT_NE(header, 0u);
    EXPECT_EQ(header, computed);

    std::wstring out = folder.Root() + L"\\read-back.bin";
    // The stub is started with a payload name in another case and an output path. It must find
    // SETUP.ZIP through the system's case-blind lookup and write exactly its bytes there.
    test::ProcessResult run = test::RunProcess(L"\"" + folder.Package() + L"\" setup.zip \"" + out + L"\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(test::ReadBytes(out) == setup);
}

TEST(OstrelPack, SameInputsGiveTheSamePackageByteForByte)
{
    // Each package is made in its own scratch folder at a different moment; equal bytes show that
    // neither the folder path nor the time of packing ends up in the package.
    std::string packages[2];
    for (std::string& bytes : packages) {
        PackFolder folder;
        test::WriteBytes(folder.Cfg(L"Setup.zip"), SetupZip(RandomBytes(20000, 4)));
        test::WriteBytes(folder.Cfg(L"Notes.txt"), "n");
        folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip", "Notes.txt"}));
        ASSERT_EQ(folder.Pack().exitCode, 0u);
        bytes = test::ReadBytes(folder.Package());
    }
    // Without this check, two empty reads would pass the comparison below.
    EXPECT_FALSE(packages[0].empty());
    EXPECT_TRUE(packages[0] == packages[1]);
}

// A package made from a package: the payload of the same name is replaced,
// whatever its case and language were, and what the new configuration does
// not list is left out.
TEST(OstrelPack, RepackingReplacesPayloadsByName)
{
    // The first package holds SETUP.ZIP and OLD.BIN. A copy of it, First.exe, then serves as the
    // unpacker of the second pack, whose configuration lists only second\Setup.zip.
    PackFolder folder;
    test::WriteBytes(folder.Cfg(L"Setup.zip"), SetupZip("first"));
    test::WriteBytes(folder.Cfg(L"Old.bin"), "new payload");
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip", "Old.bin"}));
    ASSERT_EQ(folder.Pack().exitCode, 0u);

    test::CopyTo(folder.Package(), folder.Cfg(L"First.exe"));
    const std::string second = SetupZip("second");
    test::WriteBytes(folder.Cfg(L"second\\Setup.zip"), second);
    const std::string config = Config("First.exe", "..\\Pkg.exe", {"second\\Setup.zip"});
    folder.WriteConfig(config);
    ToolRun run = folder.Pack();
    ASSERT_EQ(run.exitCode, 0u) << run.err;

    Image package(folder.Package());
    struct {
        const wchar_t* name;
        std::string bytes;
    } cases[] = {{L"SETUP.ZIP", second}, {L"CONFIG.INI", config}};
    for (const auto& c : cases) {
        bool found = false;
        // found is not checked: a missing resource returns an empty string, which cannot equal the
        // non-empty expected bytes.
        EXPECT_TRUE(package.File(c.name, found) == c.bytes) << test::Wide2Utf8(c.name);
        EXPECT_EQ(package.FileLanguages(c.name), std::vector<WORD>{101}) << test::Wide2Utf8(c.name);
    }
    // OLD.BIN came from the first configuration and is absent from the second, so repacking must
    // drop it rather than carry it over.
    EXPECT_TRUE(package.FileLanguages(L"OLD.BIN").empty());
    EXPECT_NE(run.out.find("leaves out the payload resource \"OLD.BIN\""), std::string::npos) << run.out;
}

// FindResourceW upper-cases the name it is given and then searches a sorted
// directory: stored names must be upper-cased the same way (non-ASCII letters
// too) and sorted as the search expects.
TEST(OstrelPack, EveryNameIsFoundInAnyCase)
{
    PackFolder folder;
    std::vector<std::string> values;
    std::vector<std::wstring> names;
    // Because 17 and 40 share no factor, (i * 17) % 40 visits each of 0 to 39 once, in scrambled
    // order. This gives 40 distinct names that are not listed in sorted order. For example, i = 1
    // gives "f17.bin" and i = 3 gives 51 % 40 = 11 with i % 3 == 0, so "f11_x.dat".
    for (int i = 0; i < 40; ++i) {
        std::wstring name = L"f" + std::to_wstring((i * 17) % 40) + (i % 3 ? L".bin" : L"_x.dat");
        names.push_back(name);
        values.push_back(test::Wide2Utf8(name));
        test::WriteBytes(folder.Cfg(name), test::Wide2Utf8(name));
    }
    // "é" in the thread's ANSI code page, as the configuration holds it.
    const char accented[] = "d\xe9j\xe0.txt";
    // The first call asks for the length including the terminator, hence length - 1 characters.
    // The second call fills the string, terminator slot included.
    int length = MultiByteToWideChar(CP_THREAD_ACP, 0, accented, -1, nullptr, 0);
    std::wstring wideAccented(static_cast<size_t>(length - 1), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, accented, -1, wideAccented.data(), length);
    // The byte string is read through the thread's ANSI code page. The assertion stops the test
    // where that code page would give other letters, since the expected wide names below would
    // then be wrong.
    ASSERT_EQ(wideAccented, L"d\u00e9j\u00e0.txt") << "the test expects a Western ANSI code page";
    test::WriteBytes(folder.Cfg(wideAccented), "accented");
    // The configuration gets the ANSI bytes, not UTF-8. The tool must therefore decode them with
    // the same code page to name the file it reads and the resource it writes.
    values.push_back(accented);
    test::WriteBytes(folder.Cfg(L"Setup.zip"), SetupZip());
    values.push_back("Setup.zip");
    folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", values));
    ToolRun run = folder.Pack();
    ASSERT_EQ(run.exitCode, 0u) << run.err;

    Image package(folder.Package());
    for (const std::wstring& name : names) {
        bool found = false;
        EXPECT_TRUE(package.File(name, found) == test::Wide2Utf8(name)) << test::Wide2Utf8(name);
        EXPECT_TRUE(found);
    }
    // All lower, all upper and mixed case must reach the one stored resource. This works only if
    // the tool upper-cased É and À the way FindResourceW does.
    for (const wchar_t* lookup : {L"d\u00e9j\u00e0.txt", L"D\u00c9J\u00c0.TXT", L"D\u00e9J\u00e0.txt"}) {
        bool found = false;
        EXPECT_TRUE(package.File(lookup, found) == "accented") << test::Wide2Utf8(lookup);
    }
    EXPECT_EQ(package.FileLanguages(L"D\u00c9J\u00c0.TXT"), std::vector<WORD>{101});
}

TEST(OstrelPack, FailuresAreReportedAndLeaveNoPackage)
{
    // Every case builds a fresh PackFolder, changes one thing and expects one error line, a given
    // exit code and no new or changed output.
    struct Case {
        const char* what;
        std::string config;           // empty: no configuration file at all
        const wchar_t* unpacker;      // what Ostrel.exe holds: null keeps the stub, "" removes it
        bool existingPackage;         // whether an older package is already in place
        std::string message;
        DWORD exitCode;               // 1: no package could work this way; 3: a file could not be read or written
    };
    const Case cases[] = {
        {"missing configuration", "", nullptr, false, "cannot read the configuration", 3},
        {"no SrcFile", Config("", "..\\Pkg.exe", {"Setup.zip"}), nullptr, false, "\"SrcFile\"", 1},
        {"no DesFile", Config("Ostrel.exe", "", {"Setup.zip"}), nullptr, false, "\"DesFile\"", 1},
        {"missing unpacker", Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip"}), L"", false,
         "cannot read the unpacker", 3},
        {"unpacker is no PE file", Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip"}), L"MZ but nothing else", false,
         "not a Windows executable", 3},
        {"missing payload", Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip", "Missing.zip"}), nullptr, true,
         "cannot read the payload file", 3},
        {"payload naming no file", Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip", "..\\"}), nullptr, false,
         "names no file", 1},
        {"two files under one name", Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip", "..\\Setup.zip"}), nullptr,
         false, "same resource name", 1},
        {"output folder missing", Config("Ostrel.exe", "..\\nowhere\\Pkg.exe", {"Setup.zip"}), nullptr, false,
         "cannot write the package", 3},
        {"output is a folder", Config("Ostrel.exe", "..\\cfg", {"Setup.zip"}), nullptr, false,
         "it is a folder, which the tool never replaces", 3},
        {"output is an archive, no package", Config("Ostrel.exe", "..\\Setup.zip", {"Setup.zip"}), nullptr, false,
         "it is a file that is no package", 3},
        {"output overwrites the unpacker", Config("Ostrel.exe", "Ostrel.exe", {"Setup.zip"}), nullptr, false,
         "own inputs", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        // Each case has cfg\Setup.zip as a valid payload and a different root\Setup.zip, which
        // must survive every failure. The "output is an archive" case names that root file as
        // DesFile.
        test::WriteBytes(folder.Cfg(L"Setup.zip"), SetupZip());
        test::WriteBytes(folder.Root() + L"\\Setup.zip", SetupZip("another"));
        if (!c.config.empty())
            folder.WriteConfig(c.config);
        // nullptr keeps the stub copied by PackFolder. Any other value deletes it, and a non-empty
        // value then puts its text there as bytes, such as "MZ but nothing else", which starts
        // like an executable but is none.
        if (c.unpacker != nullptr) {
            DeleteFileW(folder.Cfg(L"Ostrel.exe").c_str());
            if (*c.unpacker != 0)
                test::WriteBytes(folder.Cfg(L"Ostrel.exe"), test::Wide2Utf8(c.unpacker));
        }
        // Only the "missing payload" case has an older package. It shows that a run failing after
        // its inputs were parsed does not disturb an existing output.
        if (c.existingPackage)
            test::WriteBytes(folder.Package(), "older package");

        ToolRun run = folder.Pack();
        ExpectOneErrorLine(run, c.message);
        EXPECT_EQ(run.exitCode, c.exitCode);

        // A file that is no package, named as the output, stays as it was.
        EXPECT_EQ(test::ReadBytes(folder.Root() + L"\\Setup.zip"), SetupZip("another"));
        if (c.existingPackage)
            EXPECT_EQ(test::ReadBytes(folder.Package()), "older package");
        else
            EXPECT_FALSE(test::Exists(folder.Package()));
        WIN32_FIND_DATAW found = {};
        // Only root, where every DesFile of these cases points except "Ostrel.exe", is searched.
        // Any file matching "*.partial-*" there counts as left behind.
        HANDLE search = FindFirstFileW((folder.Root() + L"\\*.partial-*").c_str(), &found);
        EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left behind";
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
    }
}

// DesFile names one of the inputs under another spelling: the tool compares
// files, not path texts, so it refuses each, and the input stays as it was.
// A trailing dot, which Windows drops and Linux keeps, is refused by its
// spelling already, so that both tools write the same file.
// (Short names, subst drives, junctions and "::$DATA" streams are spellings
// that Wine cannot make.)
TEST(OstrelPack, AnInputUnderAnotherSpellingIsNeverOverwritten)
{
    // des is the DesFile text; input is the file that DesFile reaches under another spelling;
    // refusal is the expected wording, defaulting to the overwrite message. "<root>" is replaced
    // by the scratch path before use, because the long-path form needs an absolute path.
    struct {
        const char* what;
        std::wstring des;      // "<root>" stands for the scratch folder
        const wchar_t* input;  // below the scratch folder
        const char* refusal = "(DesFile) would overwrite one of its own inputs";
    } cases[] = {
        {"the plain spelling", L"..\\Setup.zip", L"Setup.zip"},
        {"a trailing dot", L"..\\Setup.zip.", L"Setup.zip", "ends in a dot, which Windows drops from file names"},
        {"another case", L"..\\SETUP.ZIP", L"Setup.zip"},
        {"the long-path prefix", L"\\\\?\\<root>\\Setup.zip", L"Setup.zip"},
        {"a link to its folder", L"..\\alias\\Setup.zip", L"Setup.zip"},
        {"a hard link", L"..\\hard.zip", L"Setup.zip"},
        {"the unpacker through the long-path prefix", L"\\\\?\\<root>\\cfg\\Ostrel.exe", L"cfg\\Ostrel.exe"},
        {"the configuration with a trailing dot", L"Config.ini.", L"cfg\\Config.ini",
         "ends in a dot, which Windows drops from file names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        // root\Setup.zip is the one input every case lists. alias is a directory link back to
        // root, so alias\Setup.zip is the same file; hard.zip is a second name for the same file
        // through a hard link.
        test::WriteBytes(folder.Root() + L"\\Setup.zip", SetupZip());
        ASSERT_TRUE(test::MakeDirectoryLink(folder.Root() + L"\\alias", folder.Root()));
        ASSERT_TRUE(CreateHardLinkW((folder.Root() + L"\\hard.zip").c_str(), (folder.Root() + L"\\Setup.zip").c_str(),
                                    nullptr));
        std::wstring des = c.des;
        size_t root = des.find(L"<root>");
        // The placeholder "<root>" is 6 characters. "\\?\<root>\Setup.zip" becomes "\\?\" followed
        // by the scratch path and "\Setup.zip".
        if (root != std::wstring::npos)
            des.replace(root, 6, folder.Root());
        folder.WriteConfig(Config("Ostrel.exe", test::Wide2Utf8(des), {"..\\Setup.zip"}));
        // The input's bytes are read before the run and compared after it. A refusal whose message
        // matched but which had already written the file would still fail.
        const std::string before = test::ReadBytes(folder.Root() + L"\\" + c.input);

        ToolRun run = folder.Pack();
        ExpectOneErrorLine(run, c.refusal);
        EXPECT_TRUE(test::ReadBytes(folder.Root() + L"\\" + c.input) == before);
    }
}

TEST(OstrelPack, WrongCommandLineTakesOneLineAndNothingShowsTheUsage)
{
    test::ScratchDirectory scratch(L"pack-usage");
    // With no arguments the tool prints its usage to stderr and exits with 2.
    ToolRun bare = RunPack(L"", scratch.Path());
    EXPECT_EQ(bare.exitCode, 2u);
    EXPECT_NE(bare.err.find("usage: OstrelPack"), std::string::npos);
    // Two configurations, an unknown option and a repeated --stub each exit with 2. Each prints
    // exactly one line, ending in newline, that points to --help instead of printing the whole
    // usage.
    for (const wchar_t* arguments : {L"a.ini b.ini", L"--bogus x", L"--stub a.exe --stub b.exe a.ini"}) {
        ToolRun run = RunPack(arguments, scratch.Path());
        EXPECT_EQ(run.exitCode, 2u) << test::Wide2Utf8(arguments);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("(see OstrelPack --help)"), std::string::npos) << run.err;
    }
}

// An icon file of two images: a 32 by 32 bitmap whose directory entry leaves
// planes and bit depth 0, and a 48 by 48 PNG.
std::string BrandIcon()
{
    // A BITMAPINFOHEADER (40 bytes) with 32 by 32 pixels of 4 bytes each, then the AND mask of 32
    // rows of 4 bytes: 40 + 4096 + 128 = 4264 bytes. The header gives width 32 and height 64,
    // since an icon bitmap counts both masks in its height. Planes 1 and 32 bits go at offset 12.
    std::string bitmap(40 + 32 * 32 * 4 + 32 * 4, '\0');
    const uint32_t header[] = {40, 32, 64};
    memcpy(&bitmap[0], header, sizeof(header));
    const uint16_t planesAndBits[] = {1, 32};
    memcpy(&bitmap[12], planesAndBits, sizeof(planesAndBits));
    // A PNG image is recognized by its 8-byte signature. The 300 random bytes after it make a
    // 308-byte image, the length the branding test slices from the end of the file.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + RandomBytes(300, 6);
    // An ICO file: a 6-byte header (reserved 0, type 1, count 2), then one 16-byte entry per
    // image. Each entry holds width, height, color count and reserved byte, then planes and bit
    // count, then image size and file offset.
    std::string file(6 + 2 * 16, '\0');
    const uint16_t directory[] = {0, 1, 2};
    memcpy(&file[0], directory, sizeof(directory));
    const std::string* images[] = {&bitmap, &png};
    const uint8_t sizes[] = {32, 48};
    for (int i = 0; i < 2; ++i) {
        file[6 + 16 * i] = static_cast<char>(sizes[i]);
        file[6 + 16 * i + 1] = static_cast<char>(sizes[i]);
        // Only the PNG entry gets planes 1 and 32 bits. The bitmap entry keeps 0 in both, so the
        // tool must take the bit depth from the bitmap's own header.
        if (i == 1)
            memcpy(&file[6 + 16 * i + 4], planesAndBits, sizeof(planesAndBits));
        // Each image is appended right after its entry is written, so the current file size is its
        // offset. The bitmap starts at 6 + 32 = 38, and the PNG at 38 + 4264 = 4302, giving a
        // 4610-byte file.
        const uint32_t where[] = {static_cast<uint32_t>(images[i]->size()), static_cast<uint32_t>(file.size())};
        memcpy(&file[6 + 16 * i + 8], where, sizeof(where));
        file += *images[i];
    }
    return file;
}

// The string `key` of the version record that GetFileVersionInfoW finds, in its first translation.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* key)
{
    WORD* translation = nullptr;
    UINT size = 0;
    // The translation value is an array of WORD pairs (language, code page); size is in bytes, so
    // fewer than 4 means not even one pair.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < 4)
        return L"<no translation>";
    wchar_t path[128] = {};
    // Builds "\StringFileInfo\" + language and code page as two 4-digit lowercase hex groups + "\"
    // + key, the path VerQueryValueW expects for a string value.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], key);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &size))
        return L"<missing>";
    return std::wstring(value);
}

// Branding read back by the system: the version strings and numbers as
// Windows' version functions read them, the icon group as Windows picks an
// image from it, from the test stub (no icon, a neutral version record
// without strings) and, where it is built, the real unpacker (two icon
// groups, two version records).
TEST(OstrelPackBranding, TheSystemReadsTheIconAndVersionStringsBack)
{
    // Each entry pairs an unpacker with the one icon group id its package is expected to carry.
    // The test stub always runs; the real unpacker runs only in builds that define OSTREL_EXE.
    std::vector<std::pair<const wchar_t*, WORD>> stubs = {{PACK_STUB_EXE, 1}};
#ifdef OSTREL_EXE
    stubs.push_back({OSTREL_EXE, 107});
#endif
    for (const auto& stub : stubs) {
        SCOPED_TRACE(test::Wide2Utf8(stub.first));
        PackFolder folder;
        test::CopyTo(stub.first, folder.Cfg(L"Ostrel.exe"));
        const std::string icon = BrandIcon();
        test::WriteBytes(folder.Cfg(L"Brand.ico"), icon);
        test::WriteBytes(folder.Cfg(L"Setup.zip"), SetupZip());
        folder.WriteConfig(Config("Ostrel.exe", "..\\Pkg.exe", {"Setup.zip"}));
        // The tool runs from cfg with an icon and seven version strings. ProductName holds
        // non-ASCII letters, and FileVersion holds a suffix that the fixed numeric fields cannot
        // carry.
        ToolRun run = RunPack(L"--icon Brand.ico --version-info \"ProductName=Produit \u00c9t\u00e9\" "
                              L"--version-info \"CompanyName=Example Company\" --version-info FileDescription=Setup "
                              L"--version-info ProductVersion=3.4 --version-info FileVersion=3.4.5.6-beta "
                              L"--version-info \"LegalCopyright=(C) Example\" --version-info OriginalFilename=Pkg.exe "
                              L"Config.ini",
                              folder.Cfg(L""));
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(folder.Package().c_str(), &handle);
        ASSERT_NE(size, 0u);
        std::vector<BYTE> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(folder.Package().c_str(), 0, size, info.data()));
        const struct {
            const wchar_t* key;
            const wchar_t* value;
        } strings[] = {{L"ProductName", L"Produit \u00c9t\u00e9"}, {L"CompanyName", L"Example Company"},
                       {L"FileDescription", L"Setup"},               {L"ProductVersion", L"3.4"},
                       {L"FileVersion", L"3.4.5.6-beta"},            {L"LegalCopyright", L"(C) Example"},
                       {L"OriginalFilename", L"Pkg.exe"},           {L"InternalName", L"Pkg"}};
        for (const auto& s : strings)
            EXPECT_EQ(VersionString(info, s.key), s.value) << test::Wide2Utf8(s.key);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 4);
        EXPECT_EQ(fixed->dwFileVersionLS, (5u << 16) | 6);
        EXPECT_EQ(fixed->dwProductVersionMS, (3u << 16) | 4);
        EXPECT_EQ(fixed->dwProductVersionLS, 0u);

        // One version record stays, branded, and reads back to the same bytes.
        Image package(folder.Package());
        ASSERT_TRUE(package.Loaded());
        std::map<ResourceKey, std::string> all = package.All();
        const std::wstring brand = L"Produit \u00c9t\u00e9";
        // The product name as raw UTF-16 bytes (wchar_t is 2 bytes on Windows), the form in which
        // it appears inside a version record.
        const std::string brandBytes(reinterpret_cast<const char*>(brand.c_str()), brand.size() * 2);
        std::vector<std::wstring> groups;
        std::map<std::wstring, std::string> icons;
        for (const auto& entry : all) {
            const std::wstring& type = std::get<0>(entry.first);
            // Type #16 is RT_VERSION. Each version record must contain the brand, and parse and
            // serialize back to identical bytes with the pack library's own parser.
            if (type == L"#16") {
                EXPECT_NE(entry.second.find(brandBytes), std::string::npos) << std::get<2>(entry.first);
                pack::VersionBlock root;
                std::string error;
                pack::Bytes bytes(entry.second.begin(), entry.second.end());
                ASSERT_TRUE(pack::ParseVersionBlock(bytes, root, error)) << error;
                EXPECT_TRUE(pack::SerializeVersionBlock(root) == bytes);
            } else if (type == L"#14") {
                groups.push_back(std::get<1>(entry.first));
            } else if (type == L"#3") {
                icons[std::get<1>(entry.first)] = entry.second;
            }
        }
        // Exactly one version record remains, although the real unpacker starts with two.
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return std::get<0>(e.first) == L"#16"; }),
                  1);
        ASSERT_EQ(groups, std::vector<std::wstring>{L"#" + std::to_wstring(stub.second)});
        ASSERT_EQ(icons.size(), 2u);
        // Each icon resource must hold exactly the image bytes from the file: the bitmap at offset
        // 38 with its 4264 bytes, and the PNG as the last 308 bytes.
        EXPECT_TRUE(icons[L"#1"] == icon.substr(6 + 32, 40 + 32 * 32 * 4 + 32 * 4));
        EXPECT_TRUE(icons[L"#2"] == icon.substr(icon.size() - 308));
        HMODULE module = LoadLibraryExW(folder.Package().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        // The group is read through the system loader rather than the pack library, so
        // LookupIconIdFromDirectoryEx works on exactly the bytes Windows would use.
        HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(stub.second), MAKEINTRESOURCEW(14));
        ASSERT_NE(group, nullptr);
        auto directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
        // The system picks the 32-bit bitmap for 32 by 32 and the PNG for 48 by 48.
        EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR), 1);
        EXPECT_EQ(LookupIconIdFromDirectoryEx(directory, TRUE, 48, 48, LR_DEFAULTCOLOR), 2);
        FreeLibrary(module);

        // The check reads the branded package like any other.
        run = RunPack(L"--check Pkg.exe", folder.Root());
        EXPECT_EQ(run.exitCode, 0u) << run.err;
    }
}

// A package put together with the resource library directly, so that it can
// hold what the tool itself would refuse to make.
void BuildPackage(const std::wstring& path, const std::vector<std::pair<std::u16string, std::string>>& files)
{
    // Starts from the test stub's image and the resource list the pack library reads from it. All
    // FILE resources are dropped, then each given name and bytes are added, and the image is
    // written with the new table. Nothing validates the configuration or archives, so a case can
    // hold any fault.
    std::string stub = test::ReadBytes(PACK_STUB_EXE);
    pack::Bytes image(stub.begin(), stub.end());
    std::vector<pack::Resource> resources;
    std::string error;
    ASSERT_TRUE(pack::ReadResources(image, resources, error)) << error;
    // As the tool makes a package: the stub's own payload goes.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const pack::Resource& r) { return r.type == pack::ResourceId::Text(u"FILE"); }),
                    resources.end());
    for (const auto& file : files)
        pack::SetFileResource(resources, file.first, pack::Bytes(file.second.begin(), file.second.end()));
    ASSERT_TRUE(pack::WriteResources(image, resources, error)) << error;
    test::WriteBytes(path, std::string(image.begin(), image.end()));
}

// "Setup/" plus 294 letters gives a 300-byte entry name, the count the expected message quotes.
std::string LongName() { return "Setup/" + std::string(294, 'n'); }

TEST(OstrelPackCheck, EachWayAPackageFailsIsNamed)
{
    // The configuration every archive case shares. It lists Setup.zip and Tevona.zip, and its
    // RunFile defaults to "Setup\Lumbra.exe".
    const std::string goodConfig = Config("Ostrel.exe", "P.exe", {"..\\Setup.zip", "..\\Tevona.zip"});
    struct Case {
        const char* what;
        std::string config;       // empty: no CONFIG.INI resource
        std::string setupZip;     // the bytes of SETUP.ZIP
        bool tevona;              // whether TEVONA.ZIP is in the package
        std::string message;
        bool makeRefuses;         // whether the tool, given the same files, refuses to make the package
    };
    const Case cases[] = {
        {"no configuration", "", SetupZip(), true, "no \"CONFIG.INI\" resource", false},
        {"no run file", Config("Ostrel.exe", "P.exe", {"Setup.zip"}, nullptr), SetupZip(), true,
         "no \"RunFile\" in section [Setting]", true},
        {"empty run file", Config("Ostrel.exe", "P.exe", {"Setup.zip"}, ""), SetupZip(), true,
         "no \"RunFile\" in section [Setting]", true},
        {"entry without resource", goodConfig, SetupZip(), false,
         "entry 2 \"..\\Tevona.zip\": no resource named \"Tevona.zip\"", false},
        {"no Setup.zip entry", Config("Ostrel.exe", "P.exe", {"Tevona.zip"}), SetupZip(), true,
         "no \"AddFile\" entry whose file name is exactly \"Setup.zip\"", true},
        {"setup.zip in other case", Config("Ostrel.exe", "P.exe", {"..\\setup.ZIP"}), SetupZip(), true,
         "warning: \"AddFile\" entry 1 \"..\\setup.ZIP\": only an entry named exactly \"Setup.zip\" is unpacked",
         false},
        {"run file not in the archive", Config("Ostrel.exe", "P.exe", {"Setup.zip"}, "Setup\\Missing.exe"),
         SetupZip(), true, "the run file \"Setup\\Missing.exe\" is not in \"Setup.zip\" as \"Setup/Missing.exe\"",
         true},
        {"run file only a folder", Config("Ostrel.exe", "P.exe", {"Setup.zip"}, "Setup"), SetupZip(), true,
         "the run file \"Setup\" is not in \"Setup.zip\"", true},
        {"not a zip archive", goodConfig, "PK but no archive", true, "not a readable zip archive", true},
        {"empty archive", goodConfig, MakeZip({}), true, "not a readable zip archive", true},
        {"entry leading outside", goodConfig, MakeZip({{"Setup/Lumbra.exe", "MZ"}, {"Setup/../../evil.dll", "x"}}),
         true, "entry 2 of \"Setup.zip\", \"Setup/../../evil.dll\", leads outside the work directory", true},
        {"absolute entry", goodConfig, MakeZip({{"Setup/Lumbra.exe", "MZ"}, {"C:/Windows/evil.dll", "x"}}), true,
         "\"C:/Windows/evil.dll\", leads outside", true},
        {"name too long", goodConfig, MakeZip({{"Setup/Lumbra.exe", "MZ"}, {LongName(), "x"}}), true,
         "entry 2 of \"Setup.zip\" has a name of 300 bytes that makes more than 259 characters, or a part of more "
         "than 255",
         true},
        {"damaged entry", goodConfig, MakeZip({{"Setup/Lumbra.exe", "MZ", false, false, true}}), true,
         "\"Setup/Lumbra.exe\", is damaged", true},
        {"encrypted entry", goodConfig, MakeZip({{"Setup/Lumbra.exe", "MZ", false, true, true}}), true,
         "\"Setup/Lumbra.exe\", is encrypted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        // SETUP.ZIP is always present. CONFIG.INI is added only when the case has a configuration,
        // and TEVONA.ZIP only when tevona is set.
        std::vector<std::pair<std::u16string, std::string>> files = {{u"SETUP.ZIP", c.setupZip}};
        if (!c.config.empty())
            files.push_back({u"CONFIG.INI", c.config});
        if (c.tevona)
            files.push_back({u"TEVONA.ZIP", "tevona"});
        BuildPackage(folder.Package(), files);

        // The checker must exit with 1, name the fault and say the package "would not work", and
        // must never also print "can work".
        ToolRun run = RunPack(L"--check Pkg.exe", folder.Root());
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\\Pkg.exe\" would not work"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("can work"), std::string::npos);

        if (!c.makeRefuses)
            continue;
        // The same files given to the tool: it names the same fault and makes nothing.
        for (const std::wstring& where : {folder.Cfg(L""), folder.Root() + L"\\"}) {
            test::WriteBytes(where + L"Setup.zip", c.setupZip);
            test::WriteBytes(where + L"Tevona.zip", "tevona");
        }
        folder.WriteConfig(c.config);
        run = folder.Pack();
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // DesFile "P.exe" is relative to cfg, so a refused make must leave no cfg\P.exe.
        EXPECT_NE(run.err.find("P.exe\" was not made"), std::string::npos) << run.err;
        EXPECT_FALSE(test::Exists(folder.Cfg(L"P.exe")));
    }
}

TEST(OstrelPackCheck, PackagesThatCanWorkPass)
{
    struct Case {
        const char* what;
        std::string config;
        std::string warning;  // expected on stderr; empty: nothing at all
    };
    const Case cases[] = {
        {"the shipped layout", Config("Ostrel.exe", "..\\Pkg.exe", {"..\\Setup.zip", "..\\Tevona.zip"}), ""},
        {"run file named in another case",
         Config("Ostrel.exe", "P.exe", {"Setup.zip", "Tevona.zip"}, "setup\\LUMBRA.exe"), ""},
        {"run file as a payload of its own", Config("Ostrel.exe", "P.exe", {"Setup.zip", "Tevona.zip"}, "tevona.zip"),
         "warning: the run file \"tevona.zip\" is no program"},
        {"setup.zip beside Setup.zip", Config("Ostrel.exe", "P.exe", {"Setup.zip", "..\\setup.zip"}),
         "warning: \"AddFile\" entry 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        // Every case has the same three payloads and differs only in its configuration. The
        // checker must pass each, printing nothing on stderr or only the given warning.
        BuildPackage(folder.Package(), {{u"CONFIG.INI", c.config}, {u"SETUP.ZIP", SetupZip()}, {u"TEVONA.ZIP", "t"}});
        ToolRun run = RunPack(L"--check Pkg.exe", folder.Root());
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_NE(run.out.find("\\Pkg.exe\" can work"), std::string::npos) << run.out;
        if (c.warning.empty())
            EXPECT_TRUE(run.err.empty()) << run.err;
        else
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
}

TEST(OstrelPackCheck, WhatIsNoPackageIsSaidSo)
{
    test::ScratchDirectory scratch(L"pack-check");
    // A file that exists but has no PE layout at all, unlike a missing file; each gives its own
    // message.
    test::WriteBytes(scratch / L"text.exe", "just text");
    struct {
        const wchar_t* file;
        const char* message;
    } cases[] = {{L"missing.exe", "cannot read the package"}, {L"text.exe", "is no package"}};
    for (const auto& c : cases) {
        ToolRun run = RunPack(std::wstring(L"--check ") + c.file, scratch.Path());
        ExpectOneErrorLine(run, c.message);
    }
}

#ifdef OSTREL_EXE
// The whole road: the tool packs the real unpacker, and the package, started,
// lays out its work directory from the payload.
TEST(OstrelPackEndToEnd, ThePackageUnpacksWhatTheToolPacked)
{
    PackFolder folder;
    // The real unpacker replaces the stub. Setup.zip then holds a folder entry, the stub bytes as
    // the default run file Setup/Lumbra.exe, and one nested file.
    test::CopyTo(OSTREL_EXE, folder.Cfg(L"Ostrel.exe"));
    const std::string launcher = test::ReadBytes(PACK_STUB_EXE);
    const std::string setup = MakeZip({{"Setup/", "", true}, {"Setup/Lumbra.exe", launcher},
                                       {"Setup/Skin/layout.xml", "<skin/>"}});
    const std::string tevona = RandomBytes(40000, 5);
    test::WriteBytes(folder.Root() + L"\\Setup.zip", setup);
    test::WriteBytes(folder.Root() + L"\\Tevona.zip", tevona);
    // The process id in the name keeps the package, and the work folder PackageRun derives from
    // it, apart from those of other test processes.
    const std::wstring name = L"PackRoad-" + std::to_wstring(GetCurrentProcessId());
    folder.WriteConfig(Config("Ostrel.exe", "..\\" + test::Wide2Utf8(name) + ".exe", {"..\\Setup.zip", "..\\Tevona.zip"}));
    ToolRun pack = folder.Pack();
    ASSERT_EQ(pack.exitCode, 0u) << pack.err;

    const PackageRun run(folder, name);
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.exitCode, 0u);
    const std::wstring& work = run.work;

    struct {
        const wchar_t* file;
        const std::string& bytes;
    } cases[] = {{L"Setup.zip", setup}, {L"Tevona.zip", tevona}, {L"Setup\\Lumbra.exe", launcher}};
    for (const auto& c : cases)
        EXPECT_TRUE(test::ReadBytes(work + L"\\" + c.file) == c.bytes) << test::Wide2Utf8(c.file);
    EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Skin\\layout.xml"), "<skin/>");
    // Config.ini is also written to the work directory and keeps the RunFile line.
    EXPECT_NE(test::ReadBytes(work + L"\\Config.ini").find("RunFile=Setup\\Lumbra.exe"), std::string::npos);
}

// Every folder and file below `root`, by relative path: the file's bytes, or "<folder>".
std::map<std::wstring, std::string> TreeOf(const std::wstring& root)
{
    // Keys are paths relative to `root`, so two trees in different places can be compared
    // directly. Folders are included with the value "<folder>", which makes empty folders count as
    // well.
    std::map<std::wstring, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::wstring relative = std::filesystem::relative(item.path(), root).wstring();
        tree[relative] = item.is_directory() ? "<folder>" : test::ReadBytes(item.path().wstring());
    }
    return tree;
}

// A folder zipped by the tool, packed and run: the work directory holds the
// same tree, byte for byte, deep folders, empty ones and names outside the
// ANSI code page included.
TEST(OstrelPackEndToEnd, TheZipCommandsArchiveUnpacksToTheSameTree)
{
    PackFolder folder;
    test::CopyTo(OSTREL_EXE, folder.Cfg(L"Ostrel.exe"));
    const std::wstring tree = folder.Root() + L"\\tree";
    // Six files go in: the run file, a 20 MiB random file, one eight folders deep, one with CJK
    // names, one with accented and Cyrillic letters, and an empty one. The zip command's "6 files
    // of" output checks that count.
    test::WriteBytes(tree + L"\\Setup\\Lumbra.exe", test::ReadBytes(PACK_STUB_EXE));
    test::WriteBytes(tree + L"\\Setup\\big.bin", RandomBytes(20 * 1024 * 1024, 6));
    test::WriteBytes(tree + L"\\Setup\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\deep.txt", "deep");
    test::WriteBytes(tree + L"\\Setup\\\u4E2D\u6587\\\u6587\u4EF6.txt", "cjk");
    test::WriteBytes(tree + L"\\Setup\\Gr\u00FC\u00DFe \u0436.txt", "accents");
    test::WriteBytes(tree + L"\\Setup\\empty.txt", "");
    // An empty folder with an empty folder inside: only the tree comparison at the end can show
    // that both survive packing and unpacking.
    std::filesystem::create_directories(tree + L"\\Setup\\empty\\inner");
    ToolRun zip = RunPack(L"zip tree Setup.zip", folder.Root());
    ASSERT_EQ(zip.exitCode, 0u) << zip.err;
    EXPECT_NE(zip.out.find("6 files of"), std::string::npos) << zip.out;

    const std::wstring name = L"ZipRoad-" + std::to_wstring(GetCurrentProcessId());
    folder.WriteConfig(Config("Ostrel.exe", "..\\" + test::Wide2Utf8(name) + ".exe", {"..\\Setup.zip"}));
    ToolRun pack = folder.Pack();
    ASSERT_EQ(pack.exitCode, 0u) << pack.err;
    // The unpacker of a 64-bit tree is the x86_64 test stub, and the tool says so.
    if (sizeof(void*) == 8)
        EXPECT_NE(pack.err.find("is the x86_64 test stub: the package is for trying under Wine, not for customers"),
                  std::string::npos)
            << pack.err;
    // No --version-info: the package carries the unpacker's own strings, and the tool says so.
    EXPECT_NE(pack.err.find("warning: no --version-info given: the package carries the stub's own version strings ("
                            "CompanyName \"Ostrel Project\""),
              std::string::npos)
        << pack.err;
    // Only the expected notes may appear on stderr: two lines on a 64-bit build (the test-stub
    // note and the version warning) and one line otherwise.
    EXPECT_EQ(std::count(pack.err.begin(), pack.err.end(), '\n'), sizeof(void*) == 8 ? 2 : 1) << pack.err;

    const PackageRun run(folder, name);
    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.exitCode, 0u);
    const std::wstring& work = run.work;
    std::map<std::wstring, std::string> expected = TreeOf(tree + L"\\Setup"), unpacked = TreeOf(work + L"\\Setup");
    // 17 entries: the 6 files plus 11 folders (d1 to d8, the CJK folder, empty and empty\inner).
    // The unpacked Setup tree must match it entry for entry, bytes included.
    EXPECT_EQ(expected.size(), 17u);
    EXPECT_TRUE(unpacked == expected) << unpacked.size() << " of " << expected.size();
}
#endif

}  // namespace
