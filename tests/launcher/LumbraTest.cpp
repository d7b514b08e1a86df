// The launcher as a user meets it: real processes under Wine, the sample
// runtime's record read back from beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// This is the same mutex name the sample runtime checks. A test that holds it plays a launcher
// that is already running.
const wchar_t kLauncherMutex[] = L"9C0B27D4-3E58-4A61-B7F2-60D4E18A5C93";

// Sample copies PELMORA_DLL as Pelmora.dll, WithoutLoad copies PELMORA_WITHOUT_LOAD_DLL under that
// name, and Absent copies no runtime at all.
enum class Runtime { Sample, WithoutLoad, Absent };

struct LauncherCase {
    const char* name;
    Runtime runtime;
    bool skinPresent;
    bool mutexHeldByTest;
    // The text is appended straight after the quoted launcher path, so any arguments must start
    // with their own space.
    const wchar_t* arguments;
    const wchar_t* loadResult;           // PELMORA_RESULT, or null
    std::vector<std::string> expected;   // the record; "<skin>" and "<start>" stand for directories;
                                         // the current directory reads without its trailing backslash
};

const LauncherCase cases[] = {
    {"normal run", Runtime::Sample, true, false, L"", nullptr,
     {"loaded", "load argument=0", "directory=<skin>", "arguments=", "mutex=owned", "skin=layout.xml"}},
    {"arguments have no effect", Runtime::Sample, true, false, L" /S --skin=Other \"C:\\x y\"", nullptr,
     {"loaded", "load argument=0", "directory=<skin>", "arguments=/S --skin=Other \"C:\\x y\"", "mutex=owned",
      "skin=layout.xml"}},
    {"skin missing: Load still called from the inherited directory", Runtime::Sample, false, false, L"", nullptr,
     {"loaded", "load argument=0", "directory=<start>", "arguments=", "mutex=owned", "skin=start.txt"}},
    {"runtime absent", Runtime::Absent, true, false, L"", nullptr, {}},
    {"runtime without Load: loaded, nothing called", Runtime::WithoutLoad, true, false, L"", nullptr, {"loaded"}},
    {"second launcher while the mutex is held: runtime never loaded", Runtime::Sample, true, true, L"", nullptr, {}},
    {"Load returns non-zero", Runtime::Sample, true, false, L"", L"7",
     {"loaded", "load argument=0", "directory=<skin>", "arguments=", "mutex=owned", "skin=layout.xml"}},
    {"Load returns negative", Runtime::Sample, true, false, L"", L"-1",
     {"loaded", "load argument=0", "directory=<skin>", "arguments=", "mutex=owned", "skin=layout.xml"}},
};

/// Names the case in GoogleTest's output instead of dumping its bytes.
void PrintTo(const LauncherCase& c, std::ostream* out)
{
    *out << c.name;
}

class LumbraTest : public testing::TestWithParam<LauncherCase> {};

TEST_P(LumbraTest, RunsAsDescribed)
{
    const LauncherCase& c = GetParam();
    test::ScratchDirectory scratch(L"lumbra");
    // Setup holds the launcher, the runtime and Skin\. Start holds only start.txt and is the
    // directory the launcher is started in.
    std::wstring setup = scratch / L"Setup";
    std::wstring start = scratch / L"Start";
    test::CopyTo(LUMBRA_EXE, setup + L"\\Lumbra.exe");
    if (c.runtime == Runtime::Sample)
        test::CopyTo(PELMORA_DLL, setup + L"\\Pelmora.dll");
    if (c.runtime == Runtime::WithoutLoad)
        test::CopyTo(PELMORA_WITHOUT_LOAD_DLL, setup + L"\\Pelmora.dll");
    if (c.skinPresent)
        test::WriteBytes(setup + L"\\Skin\\layout.xml", "<layout/>");
    test::WriteBytes(start + L"\\start.txt", "");

    std::wstring record = L"record-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    test::ScopedEnvironment environment;
    environment.Set(L"PELMORA_RECORD", record.c_str());
    // A null value deletes PELMORA_RESULT, so the runtime falls back to its default result.
    environment.Set(L"PELMORA_RESULT", c.loadResult);

    HANDLE held = nullptr;
    if (c.mutexHeldByTest) {
        // The test asks for ownership when it creates the mutex. The next check ensures the mutex
        // did not exist already, because then ownership would not be granted and the case would
        // test nothing.
        held = CreateMutexW(nullptr, TRUE, kLauncherMutex);
        ASSERT_NE(held, nullptr);
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    // RunProcess returns only once the launcher has ended or timed out. Only after that is the
    // held mutex released.
    test::ProcessResult run =
        test::RunProcess(L"\"" + setup + L"\\Lumbra.exe\"" + c.arguments, start);
    if (held != nullptr) {
        ReleaseMutex(held);
        CloseHandle(held);
    }

    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);

    std::vector<std::string> expected;
    // Each placeholder is replaced at most once per line, with the UTF-8 form of its path.
    // "<skin>" becomes Setup\Skin with no trailing backslash.
    for (std::string line : c.expected) {
        for (auto [mark, path] : {std::pair{std::string("<skin>"), setup + L"\\Skin"},
                                  std::pair{std::string("<start>"), start}}) {
            size_t at = line.find(mark);
            if (at != std::string::npos)
                line.replace(at, mark.size(), test::Wide2Utf8(path));
        }
        expected.push_back(line);
    }
    // The runtime writes its record beside its DLL, so the record is read from Setup. When no file
    // exists, ReadBytes gives an empty string and Lines an empty list, which is what the cases
    // with an empty expected record match.
    EXPECT_EQ(test::Lines(test::ReadBytes(setup + L"\\" + record)), expected);
}

// Every character that is not a letter or digit becomes '_'. For example, "normal run" becomes
// "normal_run", and the colon in "skin missing: ..." becomes '_' as well.
INSTANTIATE_TEST_SUITE_P(Cases, LumbraTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LauncherCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Both runs append to twice.log. Two "load argument=0" lines show that the second launcher went on
// to call Load after the first had ended.
TEST(LumbraMutex, LauncherAfterAnEndedOneRunsNormally)
{
    test::ScratchDirectory scratch(L"lumbra");
    std::wstring setup = scratch / L"Setup";
    test::CopyTo(LUMBRA_EXE, setup + L"\\Lumbra.exe");
    test::CopyTo(PELMORA_DLL, setup + L"\\Pelmora.dll");
    test::ScopedEnvironment environment;
    environment.Set(L"PELMORA_RECORD", L"twice.log");
    environment.Set(L"PELMORA_RESULT", nullptr);
    for (int run = 0; run < 2; ++run) {
        test::ProcessResult result = test::RunProcess(L"\"" + setup + L"\\Lumbra.exe\"");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0u);
    }
    std::vector<std::string> lines = test::Lines(test::ReadBytes(setup + L"\\twice.log"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load argument=0"), 2);
}

// Where the launcher finds its runtime, and the DLLs that the runtime imports
// by name: in its own folder and in Skin\, never on PATH. Every case plants a
// sample runtime and a PelmoraPart.dll in a folder on PATH; each leaves a mark
// beside itself when it is loaded. The launcher runs as Windows 8 and later
// run it, and as it runs where the system lacks the functions that restrict
// the search.

enum class Place { None, Setup, Skin };

struct SearchCase {
    const char* name;
    const wchar_t* launcher;
    // The importing runtime is planted when runtimeImports is true, and the sample runtime when it
    // is false.
    Place runtime;            // Pelmora.dll: the sample one, or one that imports PelmoraPart.dll
    bool runtimeImports;
    Place part;               // PelmoraPart.dll
    Place runtimeCalled;      // where the runtime whose Load ran lies
    Place partLoaded;         // where the PelmoraPart.dll that was loaded lies
    bool partLoadedFromPath;  // the PelmoraPart.dll on PATH was loaded
};

// The normal launcher build, and a build that runs the launcher with an empty DllSearchFunctions.
const wchar_t* const kLumbra = LUMBRA_EXE;
const wchar_t* const kWithout = LUMBRA_WITHOUT_SEARCH_FUNCTIONS_EXE;

// In "runtime's import only on PATH", runtimeCalled is None. The runtime cannot be loaded from the
// tree without its import, so no Pelmora.dll.called mark appears anywhere.
const SearchCase searchCases[] = {
    {"runtime missing from the tree: the one on PATH is not loaded", kLumbra, Place::None, false, Place::None,
     Place::None, Place::None, false},
    {"runtime in Skin only: found there", kLumbra, Place::Skin, false, Place::None, Place::Skin, Place::None, false},
    {"runtime's import only on PATH: not loaded, nor the runtime", kLumbra, Place::Setup, true, Place::None,
     Place::None, Place::None, false},
    {"runtime's import beside the launcher: loaded from there", kLumbra, Place::Setup, true, Place::Setup,
     Place::Setup, Place::Setup, false},
    {"runtime's import in Skin: loaded from there", kLumbra, Place::Setup, true, Place::Skin, Place::Setup,
     Place::Skin, false},
    {"runtime and its import in Skin", kLumbra, Place::Skin, true, Place::Skin, Place::Skin, Place::Skin, false},

    {"without the search functions: runtime missing from the tree, the one on PATH is not loaded", kWithout,
     Place::None, false, Place::None, Place::None, Place::None, false},
    {"without the search functions: runtime in Skin only, found there", kWithout, Place::Skin, false, Place::None,
     Place::Skin, Place::None, false},
    {"without the search functions: runtime's import beside it, loaded from there", kWithout, Place::Setup, true,
     Place::Setup, Place::Setup, Place::Setup, false},
    {"without the search functions: runtime's import in Skin, loaded from there", kWithout, Place::Setup, true,
     Place::Skin, Place::Setup, Place::Skin, false},
    {"without the search functions: runtime and its import in Skin", kWithout, Place::Skin, true, Place::Skin,
     Place::Skin, Place::Skin, false},
    // What remains there, as the README says: an import found nowhere in the
    // tree or the system folders is looked for on PATH.
    {"without the search functions: an import found nowhere in the tree comes from PATH", kWithout, Place::Setup,
     true, Place::None, Place::Setup, Place::None, true},
};

void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class LumbraSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(LumbraSearchTest, LoadsOnlyFromItsOwnTree)
{
    const SearchCase& c = GetParam();
    test::ScratchDirectory scratch(L"lumbra-search");
    std::wstring setup = scratch / L"Setup";
    std::wstring skin = setup + L"\\Skin";
    std::wstring onPath = scratch / L"OnPath";
    // This maps Setup to the Setup folder and any other place to Skin\. It is only called with
    // places already checked against None.
    auto folder = [&](Place place) { return place == Place::Setup ? setup : skin; };
    test::CopyTo(c.launcher, setup + L"\\Lumbra.exe");
    test::WriteBytes(skin + L"\\layout.xml", "<layout/>");
    if (c.runtime != Place::None)
        test::CopyTo(c.runtimeImports ? IMPORTING_RUNTIME_DLL : PELMORA_DLL, folder(c.runtime) + L"\\Pelmora.dll");
    if (c.part != Place::None)
        test::CopyTo(RUNTIME_PART_DLL, folder(c.part) + L"\\PelmoraPart.dll");
    // These decoys are planted in every case, so any load from PATH shows up as a mark or a record
    // in OnPath.
    test::CopyTo(PELMORA_DLL, onPath + L"\\Pelmora.dll");
    test::CopyTo(RUNTIME_PART_DLL, onPath + L"\\PelmoraPart.dll");

    wchar_t path[32767] = {};
    GetEnvironmentVariableW(L"PATH", path, 32767);
    test::ScopedEnvironment environment;
    // OnPath goes in front of the existing PATH, so a search that did consult PATH would reach the
    // decoys first.
    environment.Set(L"PATH", (onPath + L";" + path).c_str());
    environment.Set(L"PELMORA_RECORD", L"record.log");
    environment.Set(L"PELMORA_RESULT", nullptr);
    // The launcher starts in the scratch folder, which holds no DLL, so its current directory
    // offers nothing to load.
    test::ProcessResult run = test::RunProcess(L"\"" + setup + L"\\Lumbra.exe\"", scratch.Path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);

    EXPECT_FALSE(test::Exists(onPath + L"\\record.log")) << "the runtime on PATH was loaded";
    EXPECT_EQ(test::Exists(onPath + L"\\PelmoraPart.dll.loaded"), c.partLoadedFromPath)
        << "whether the runtime's import on PATH was loaded";
    for (Place place : {Place::Setup, Place::Skin}) {
        // The importing runtime marks a call with Pelmora.dll.called. The sample runtime is
        // detected by its record.log, which it starts writing as soon as it is loaded.
        std::wstring called = folder(place) + (c.runtimeImports ? L"\\Pelmora.dll.called" : L"\\record.log");
        EXPECT_EQ(test::Exists(called), place == c.runtimeCalled) << test::Wide2Utf8(called);
        std::wstring loaded = folder(place) + L"\\PelmoraPart.dll.loaded";
        // PelmoraPart.dll leaves this mark beside whichever copy of it the system loaded.
        EXPECT_EQ(test::Exists(loaded), place == c.partLoaded) << test::Wide2Utf8(loaded);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LumbraSearchTest, testing::ValuesIn(searchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// What the launcher asks of the system's search, read from Wine's relay trace
// of its calls: every later search goes through its own folder, the folders
// added, then the system folder, and the one folder added is Skin\.
TEST(LumbraSearchTrace, RestrictsTheSearchBeforeLoading)
{
    test::ScratchDirectory scratch(L"lumbra-trace");
    std::wstring setup = scratch / L"Setup";
    test::CopyTo(LUMBRA_EXE, setup + L"\\Lumbra.exe");
    test::CopyTo(PELMORA_DLL, setup + L"\\Pelmora.dll");
    test::WriteBytes(setup + L"\\Skin\\layout.xml", "<layout/>");
    test::ScopedEnvironment environment;
    environment.Set(L"PELMORA_RECORD", L"record.log");
    environment.Set(L"PELMORA_RESULT", nullptr);
    // "-all,+relay" switches off every Wine debug channel except relay, which logs each call the
    // process makes into a DLL.
    environment.Set(L"WINEDEBUG", L"-all,+relay");
    // Only the output appended after this offset belongs to this run. Earlier tests write to the
    // same file.
    size_t before = test::ReadBytes(TEST_STDERR_FILE).size();
    test::ProcessResult run = test::RunProcess(L"\"" + setup + L"\\Lumbra.exe\"", scratch.Path());
    std::string trace = test::ReadBytes(TEST_STDERR_FILE).substr(before);
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(test::Exists(setup + L"\\record.log"));

    // "0024:Call KERNEL32.SetDefaultDllDirectories(00000e00) ret=...": one
    // call each, and both before the runtime is loaded.
    std::smatch found;
    // Group 1 captures the hexadecimal flags argument.
    std::regex setDefault(R"re(:Call [A-Za-z0-9]+\.SetDefaultDllDirectories\(([0-9a-f]+)\))re");
    // Group 1 captures the handle-sized first value and group 2 the wide string that follows it.
    std::regex addDirectory(R"re(:Call [A-Za-z0-9]+\.AddDllDirectory\(([0-9a-f]+) L"([^"]*)"\))re");
    std::regex loadRuntime(R"re(:Call [A-Za-z0-9]+\.LoadLibraryA\([0-9a-f]+ "Pelmora\.dll"\))re");
    std::vector<unsigned long> flags;
    std::vector<std::string> added;
    // Each index stays at npos until its kind of call is seen, and std::min keeps the earliest
    // line.
    size_t restrictedAt = std::string::npos, addedAt = std::string::npos, loadedAt = std::string::npos;
    std::vector<std::string> lines = test::Lines(trace);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::regex_search(lines[i], found, setDefault)) {
            // The flags are parsed as hexadecimal, so "00000e00" gives 0xE00.
            flags.push_back(std::stoul(found[1].str(), nullptr, 16));
            restrictedAt = std::min(restrictedAt, i);
        } else if (std::regex_search(lines[i], found, addDirectory)) {
            // The trace doubles each backslash of a string.
            std::string folder = std::regex_replace(found[2].str(), std::regex(R"(\\\\)"), "\\");
            added.push_back(folder);
            addedAt = std::min(addedAt, i);
        } else if (std::regex_search(lines[i], loadRuntime)) {
            loadedAt = std::min(loadedAt, i);
        }
    }
    // Comparing vectors requires exactly one call. Its flags must be 0x200 | 0x400 | 0x800 =
    // 0xE00.
    EXPECT_EQ(flags, std::vector<unsigned long>{LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                                LOAD_LIBRARY_SEARCH_SYSTEM32});
    std::string skin = test::Wide2Utf8(setup + L"\\Skin\\");
    // The only folder added must be Skin\, written with its trailing backslash.
    EXPECT_EQ(added, std::vector<std::string>{skin});
    ASSERT_NE(loadedAt, std::string::npos) << "no LoadLibraryA of the runtime in the trace";
    // If either call is missing, its index stays npos, which is not less than loadedAt, so the
    // check fails.
    EXPECT_LT(restrictedAt, loadedAt);
    EXPECT_LT(addedAt, loadedAt);
}

}  // namespace
