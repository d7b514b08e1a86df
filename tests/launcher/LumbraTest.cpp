// The launcher as a user meets it: real processes under Wine, the sample
// runtime's record read back from beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

const wchar_t kLauncherMutex[] = L"9C0B27D4-3E58-4A61-B7F2-60D4E18A5C93";

enum class Runtime { Sample, WithoutLoad, Absent };

struct LauncherCase {
    const char* name;
    Runtime runtime;
    bool skinPresent;
    bool mutexHeldByTest;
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
    environment.Set(L"PELMORA_RESULT", c.loadResult);

    HANDLE held = nullptr;
    if (c.mutexHeldByTest) {
        held = CreateMutexW(nullptr, TRUE, kLauncherMutex);
        ASSERT_NE(held, nullptr);
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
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
    for (std::string line : c.expected) {
        for (auto [mark, path] : {std::pair{std::string("<skin>"), setup + L"\\Skin"},
                                  std::pair{std::string("<start>"), start}}) {
            size_t at = line.find(mark);
            if (at != std::string::npos)
                line.replace(at, mark.size(), test::Wide2Utf8(path));
        }
        expected.push_back(line);
    }
    EXPECT_EQ(test::Lines(test::ReadBytes(setup + L"\\" + record)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LumbraTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LauncherCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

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

}  // namespace
