// Whole packages, made by OstrelPack from a payload in the shipped shape and
// run under Wine: what the work directory holds afterwards, which run file
// started and how, and the package's exit code.
//
// What the package asked of the shell is read from Wine's own trace of
// ShellExecuteExW (debug channel "exec"). Under Wine the verb leaves no other
// mark: Wine starts an .exe directly whatever the verb, without looking at the
// commands registered for it, and "runas" gives the started program no other
// token. Wine writes the trace to the Unix standard error that the whole
// process tree inherits from this test, which goes to TEST_STDERR_FILE.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "IniNode.h"
#include "IniParser.h"
#include "IniTreeTools.h"
#include "LaunchRunFile.h"
#include "PeResources.h"
#include "TestSupport.h"

namespace {

const std::wstring kPayload = SAMPLE_PAYLOAD_DIR;  // Setup.zip, Tevona.zip, pack\Ostrel.exe
const std::wstring kSkin = SAMPLE_SKIN_DIR;

const std::string kShippedSettings =
    "[Setting]\r\nSrcFile=Ostrel.exe\r\nDesFile=..\\Pkg.exe\r\n";

enum class Started { Nothing, Launcher, Probe };

/// How the package starts the run file: not at all; as an elevated program
/// that it starts itself (Wine's token is always High), asking nothing of the
/// shell; or through the shell with no verb (the default verb of the file's type).
enum class Launch { None, Elevated, Default };

struct PackageCase {
    const char* name;
    std::string config;                 // after "[Setting]" with SrcFile and DesFile
    std::vector<const wchar_t*> extra;  // files made beside the archives, relative to the scratch folder
    DWORD exitCode;
    std::vector<const wchar_t*> present;  // below the work directory
    std::vector<const wchar_t*> absent;
    Started started;
    Launch launch;
};

const PackageCase cases[] = {
    {"shipped shape: Setup.zip unpacked, Tevona.zip left packed, launcher started",
     "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n",
     {},
     0,
     {L"Config.ini", L"Setup.zip", L"Tevona.zip", L"Setup\\Lumbra.exe", L"Setup\\Pelmora.dll",
      L"Setup\\Skin\\layout.xml", L"Setup\\Skin\\images\\banner.txt"},
     {L"Tevona"},
     Started::Launcher,
     Launch::Elevated},
    {"run file started from its own folder with empty parameters",
     "RunFile=Setup\\Probe.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n",
     {},
     0,
     {L"Setup\\Probe.exe"},
     {},
     Started::Probe,
     Launch::Elevated},
    {"entry with folders writes its file directly into the work directory",
     "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\sub\\Data.bin\r\n",
     {L"sub\\Data.bin"},
     0,
     {L"Data.bin", L"Setup\\Lumbra.exe"},
     {L"sub"},
     Started::Launcher,
     Launch::Elevated},
    {"setup.zip in lower case is written in the second pass and never unpacked",
     "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\setup.zip\r\n",
     {L"setup.zip"},
     0,
     {L"setup.zip"},
     {L"Setup\\Lumbra.exe", L"Setup"},
     Started::Nothing,
     Launch::None},
    {"another archive is written and never unpacked",
     "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Other.ZIP\r\n",
     {L"Other.ZIP"},
     0,
     {L"Other.ZIP", L"Setup\\Lumbra.exe"},
     {L"Tevona"},
     Started::Launcher,
     Launch::Elevated},
    {"two keys of the same name are both processed",
     "RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\A.txt\r\n0=..\\B.txt\r\n0=..\\Setup.zip\r\n",
     {L"A.txt", L"B.txt"},
     0,
     {L"A.txt", L"B.txt", L"Setup\\Lumbra.exe"},
     {},
     Started::Launcher,
     Launch::Elevated},
    {"empty run file: exit 1 after the first pass, which wrote the plain files and no other archive",
     "RunFile=\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n0=..\\Data.bin\r\n0=..\\Other.ZIP\r\n",
     {L"Data.bin", L"Other.ZIP"},
     1,
     {L"Setup.zip", L"Setup\\Lumbra.exe", L"Config.ini", L"Data.bin"},
     {L"Tevona.zip", L"Other.ZIP"},
     Started::Nothing,
     Launch::None},
    {"run file that does not exist: exit 0",
     "RunFile=Setup\\Missing.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n",
     {},
     0,
     {L"Setup.zip", L"Tevona.zip", L"Setup\\Lumbra.exe"},
     {L"Setup\\Missing.exe"},
     Started::Nothing,
     Launch::None},
    {"a run file that is not an executable is started with its type's default verb",
     "RunFile=Run.cmd\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Run.cmd\r\n",
     {L"Run.cmd"},
     0,
     {L"Run.cmd", L"Setup\\Lumbra.exe"},
     {},
     Started::Nothing,
     Launch::Default},
};

void PrintTo(const PackageCase& c, std::ostream* out)
{
    *out << c.name;
}

/// A payload file wider than 16 bits of size, in bytes that show any cut or shift.
std::string LargePayload()
{
    std::string bytes(3 * 65536 + 4321, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

/// Some 3 MB of lines that compress well, each numbered, so that a shifted or lost part shows;
/// more than the 1 MiB the package decodes at a time, so that damage is found after writing began.
std::string CompressibleText()
{
    std::string text;
    for (int i = 0; text.size() < 3000000; ++i)
        text += "line " + std::to_string(i) + " of the read-me that a package carries\r\n";
    return text;
}

/// How Wine's trace spells a wide string of ASCII characters: L"...", each
/// backslash doubled. (It writes other characters as escapes, and cuts texts
/// of about 300 characters short.)
std::string TracedText(const std::wstring& text)
{
    std::string traced = "L\"";
    for (char c : test::Wide2Utf8(text)) {
        if (c == '\\')
            traced += '\\';
        traced += c;
    }
    return traced + "\"";
}

/// The request that the package must hand to ShellExecuteExW for `runPath`,
/// as Wine's trace prints it: the mask SEE_MASK_NOCLOSEPROCESS only, no owner
/// window, the verb, the run file, empty parameters, the run file's folder as
/// working directory and SW_SHOW. Wine prints the window handle as wide as a
/// pointer of the package, which is built like this test.
std::string ExpectedShellRequest(Launch launch, const std::wstring& runPath)
{
    const std::string noWindow(2 * sizeof(HWND), '0');
    char mask[32] = {};
    snprintf(mask, sizeof(mask), "mask=0x%08x", static_cast<unsigned>(SEE_MASK_NOCLOSEPROCESS));
    char show[32] = {};
    snprintf(show, sizeof(show), "show=0x%08x", static_cast<unsigned>(SW_SHOW));
    std::string verb = launch == Launch::Elevated ? TracedText(L"runas") : "(null)";
    return std::string(mask) + " hwnd=" + noWindow + " verb=" + verb + " file=" + TracedText(runPath) +
           " parm=" + TracedText(L"") + " dir=" + TracedText(runPath.substr(0, runPath.rfind(L'\\'))) + " " +
           show;
}

/// The value of "RunFile" in a case's configuration.
std::wstring RunFileOf(const std::string& config)
{
    size_t start = config.find("RunFile=") + 8;
    return test::Narrow2Wide(config.substr(start, config.find("\r\n", start) - start));
}

/// A package made by OstrelPack in a scratch folder, and a temporary path of its own.
class Package {
public:
    /// The package is the file `fileName`, its temporary path the folder `temp`
    /// beside it; `before` comes before "[Setting]" in its configuration;
    /// `options` go to OstrelPack before the configuration.
    explicit Package(const std::string& config, const std::vector<const wchar_t*>& extra = {},
                     const std::wstring& temp = L"temp", const std::wstring& fileName = L"Pkg.exe",
                     const std::string& before = "", const std::wstring& options = L"")
        : m_scratch(L"package"), m_temp(temp), m_fileName(fileName)
    {
        test::CopyTo(kPayload + L"\\pack\\Ostrel.exe", m_scratch / L"pack\\Ostrel.exe");
        test::CopyTo(kPayload + L"\\Setup.zip", m_scratch / L"Setup.zip");
        test::CopyTo(kPayload + L"\\Tevona.zip", m_scratch / L"Tevona.zip");
        for (const wchar_t* file : extra) {
            std::wstring name = file;
            if (name == L"setup.zip")
                test::CopyTo(kPayload + L"\\Setup.zip", m_scratch / L"setup.zip");
            else if (name == L"Other.ZIP")
                test::CopyTo(kPayload + L"\\Tevona.zip", m_scratch / L"Other.ZIP");
            else if (name == L"Large.bin")
                test::WriteBytes(m_scratch / name, LargePayload());
            else if (name == L"Text.txt")
                test::WriteBytes(m_scratch / name, CompressibleText());
            else
                test::WriteBytes(m_scratch / name, "payload " + test::Wide2Utf8(name));
        }
        test::WriteBytes(m_scratch / L"pack\\Config.ini", before + kShippedSettings + config);
        test::ProcessResult pack =
            test::RunProcess(L"\"" OSTREL_PACK_EXE L"\" --force " + options + L" \"" +
                             (m_scratch / L"pack\\Config.ini") + L"\"");
        m_made = pack.finished && pack.exitCode == 0 && test::Exists(m_scratch / L"Pkg.exe");
        if (m_made && m_fileName != L"Pkg.exe")
            m_made = MoveFileW((m_scratch / L"Pkg.exe").c_str(), Path().c_str()) != FALSE;
        CreateDirectoryW((m_scratch / m_temp).c_str(), nullptr);
        m_environment.Set(L"TMP", (m_scratch / (m_temp + L"\\")).c_str());
        m_environment.Set(L"TEMP", (m_scratch / (m_temp + L"\\")).c_str());
        // Wine's trace of every ShellExecuteExW call, and nothing else.
        m_environment.Set(L"WINEDEBUG", L"-all,trace+exec");
    }

    /// Whether OstrelPack made the package.
    bool Made() const { return m_made; }
    /// The package file.
    std::wstring Path() const { return m_scratch / m_fileName; }
    /// Its work directory: the temporary path and the file name without its
    /// extension, the dots and spaces at its end dropped, "%" made "_".
    std::wstring Work() const
    {
        std::wstring base = m_fileName.substr(0, m_fileName.rfind(L'.'));
        base.erase(base.find_last_not_of(L". ") + 1);
        std::replace(base.begin(), base.end(), L'%', L'_');
        return m_scratch / (m_temp + L"\\" + base);
    }
    /// A file beside the archives the package was made from.
    std::wstring Input(const wchar_t* name) const { return m_scratch / name; }
    /// Sets a variable for the package and whatever it starts.
    void SetEnvironment(const wchar_t* name, const wchar_t* value) { m_environment.Set(name, value); }

    /// The scratch folder, which holds the package.
    std::wstring Folder() const { return m_scratch.Path(); }
    /// What Wine traced while the package last ran.
    const std::string& Trace() const { return m_trace; }

    /// Runs the package in the current directory `directory` (empty: ours),
    /// and keeps what Wine traced while it ran.
    test::ProcessResult Run(const std::wstring& directory = L"")
    {
        size_t before = test::ReadBytes(TEST_STDERR_FILE).size();
        test::ProcessResult result = test::RunProcess(L"\"" + Path() + L"\"", directory);
        m_trace = test::ReadBytes(TEST_STDERR_FILE).substr(before);
        return result;
    }

    /// Every request that the package handed to ShellExecuteExW in its run, as
    /// Wine's trace prints it from the mask up to the show command.
    std::vector<std::string> ShellRequests() const
    {
        // One line per call, after the thread id: the whole request record, then
        // the class it names; later lines trace the steps of the call.
        const std::string marker = ":trace:exec:SHELL_execute ";
        std::vector<std::string> requests;
        for (const std::string& line : test::Lines(m_trace)) {
            size_t at = line.find(marker);
            if (at == std::string::npos || line.compare(at + marker.size(), 5, "mask=") != 0)
                continue;
            std::string request = line.substr(at + marker.size());
            requests.push_back(request.substr(0, request.find(" class=")));
        }
        return requests;
    }

private:
    test::ScratchDirectory m_scratch;
    std::wstring m_temp;
    std::wstring m_fileName;
    test::ScopedEnvironment m_environment;
    bool m_made = false;
    std::string m_trace;
};

/// The lines of a log file once it holds `line` (the run file runs on its own); empty after ten
/// seconds, stretched as test::ScaledMs does.
std::vector<std::string> WaitForLine(const std::wstring& path, const std::string& line)
{
    for (unsigned long long waited = 0; waited < test::ScaledMs(10000); waited += 50) {
        std::vector<std::string> lines = test::Lines(test::ReadBytes(path));
        for (const std::string& l : lines)
            if (l == line)
                return lines;
        Sleep(50);
    }
    return {};
}

class PackageRunTest : public testing::TestWithParam<PackageCase> {};

TEST_P(PackageRunTest, LeavesTheWorkDirectoryAndStartsTheRunFile)
{
    const PackageCase& c = GetParam();
    Package package(c.config, c.extra);
    ASSERT_TRUE(package.Made());
    package.SetEnvironment(L"PELMORA_RECORD", L"Pelmora.log");

    test::ProcessResult run = package.Run();

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode);
    std::wstring work = package.Work();
    for (const wchar_t* path : c.present)
        EXPECT_TRUE(test::Exists(work + L"\\" + path)) << test::Wide2Utf8(path);
    for (const wchar_t* path : c.absent)
        EXPECT_FALSE(test::Exists(work + L"\\" + path)) << test::Wide2Utf8(path);
    for (const wchar_t* extra : c.extra) {
        std::wstring name = extra;
        name = name.substr(name.rfind(L'\\') + 1);
        bool written = std::any_of(c.present.begin(), c.present.end(), [&](const wchar_t* p) { return name == p; });
        if (written)
            EXPECT_EQ(test::ReadBytes(work + L"\\" + name), test::ReadBytes(package.Input(extra)))
                << test::Wide2Utf8(name);
    }

    std::vector<std::string> requests;
    if (c.launch == Launch::Default)
        requests.push_back(ExpectedShellRequest(c.launch, work + L"\\" + RunFileOf(c.config)));
    EXPECT_EQ(package.ShellRequests(), requests);

    if (c.started == Started::Launcher) {
        std::vector<std::string> record = WaitForLine(work + L"\\Setup\\Pelmora.log", "skin=strings.txt");
        // Started with an empty command line; the launcher made its Skin folder current.
        std::vector<std::string> expected = {"loaded", "load argument=0",
                                             "directory=" + test::Wide2Utf8(work) + "\\Setup\\Skin", "arguments=",
                                             "mutex=owned"};
        ASSERT_GE(record.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(record.begin(), record.begin() + expected.size()), expected);
    } else if (c.started == Started::Probe) {
        std::vector<std::string> record = WaitForLine(work + L"\\Setup\\probe.log", "done");
        std::vector<std::string> expected = {"cwd=" + test::Wide2Utf8(work) + "\\Setup", "args=", "vista=1", "show=5",
                                             "done"};
        EXPECT_EQ(record, expected);
    } else {
        Sleep(300);
        EXPECT_FALSE(test::Exists(work + L"\\Setup\\Pelmora.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageRunTest, testing::ValuesIn(cases));

/// When a file was last written; zero when it cannot be read.
ULONGLONG LastWriteTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

TEST(PackageRun, ShippedShapeIsByteIdenticalToWhatWasPacked)
{
    Package package(
        "RunFile=Setup\\Missing.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n0=..\\Large.bin\r\n",
        {L"Large.bin"});
    ASSERT_TRUE(package.Made());
    ASSERT_EQ(package.Run().exitCode, 0u);
    std::wstring work = package.Work();

    EXPECT_EQ(test::ReadBytes(work + L"\\Setup.zip"), test::ReadBytes(package.Input(L"Setup.zip")));
    EXPECT_EQ(test::ReadBytes(work + L"\\Tevona.zip"), test::ReadBytes(package.Input(L"Tevona.zip")));
    // Its size needs more than 16 bits. Compared as a whole without printing it.
    std::string large = test::ReadBytes(work + L"\\Large.bin");
    std::string packed = LargePayload();
    EXPECT_EQ(large.size(), packed.size());
    EXPECT_TRUE(large == packed);
    EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Lumbra.exe"), test::ReadBytes(LUMBRA_EXE));
    EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Pelmora.dll"), test::ReadBytes(PELMORA_DLL));
    for (const wchar_t* skin : {L"layout.xml", L"strings.txt", L"images\\banner.txt", L"scripts\\install.txt"})
        EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Skin\\" + skin), test::ReadBytes(kSkin + L"\\" + skin))
            << test::Wide2Utf8(skin);

    // The setup archive is written once more after it was unpacked, so its last
    // write comes after that of every file that came out of it.
    ULONGLONG archiveWritten = LastWriteTime(work + L"\\Setup.zip");
    for (const wchar_t* unpacked : {L"Lumbra.exe", L"Pelmora.dll", L"Probe.exe", L"Skin\\layout.xml",
                                    L"Skin\\strings.txt", L"Skin\\images\\banner.txt", L"Skin\\scripts\\install.txt"}) {
        ULONGLONG entryWritten = LastWriteTime(work + L"\\Setup\\" + unpacked);
        EXPECT_NE(entryWritten, 0u) << test::Wide2Utf8(unpacked);
        EXPECT_GE(archiveWritten, entryWritten) << test::Wide2Utf8(unpacked);
    }

    // The configuration byte for byte, then what the package adds.
    EXPECT_EQ(test::ReadBytes(work + L"\\Config.ini"),
              test::ReadBytes(package.Input(L"pack\\Config.ini")) + "[Basic]\r\nProName=Pkg.exe\r\n");
}

struct NameCase {
    const wchar_t* temp;      // the temporary folder, below the scratch folder
    const wchar_t* fileName;  // the package's file name
};

TEST(PackageRun, WorksFromPathsAndNamesOutsideTheAnsiCodePage)
{
    // The prefix's ANSI code page is 1252, which has none of these characters:
    // CJK, an emoji (a surrogate pair), fullwidth letters (which a best-fit
    // conversion turns into the ASCII folder "User", made here beside them),
    // and a package named with a dash and a CJK letter.
    const NameCase cases[] = {
        {L"\u5F20\u4F1F", L"Pkg.exe"},
        {L"\U0001F600", L"Pkg.exe"},
        {L"\uFF35\uFF53\uFF45\uFF52", L"Pkg.exe"},
        {L"temp", L"Setup \u2013 \u5F35.exe"},
        {L"\u5F20\u4F1F", L"\U0001F600 \uFF33\uFF45\uFF54\uFF55\uFF50.exe"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(test::Wide2Utf8(c.temp) + "\\" + test::Wide2Utf8(c.fileName));
        Package package("RunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Tevona.zip\r\n", {}, c.temp,
                        c.fileName);
        ASSERT_TRUE(package.Made());
        package.SetEnvironment(L"PELMORA_RECORD", L"Pelmora.log");
        CreateDirectoryW((package.Input(L"User")).c_str(), nullptr);

        test::ProcessResult run = package.Run();

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        std::wstring work = package.Work();
        EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Lumbra.exe"), test::ReadBytes(LUMBRA_EXE));
        EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Pelmora.dll"), test::ReadBytes(PELMORA_DLL));
        for (const wchar_t* skin : {L"layout.xml", L"strings.txt", L"images\\banner.txt", L"scripts\\install.txt"})
            EXPECT_EQ(test::ReadBytes(work + L"\\Setup\\Skin\\" + skin), test::ReadBytes(kSkin + L"\\" + skin))
                << test::Wide2Utf8(skin);
        EXPECT_EQ(test::ReadBytes(work + L"\\Tevona.zip"), test::ReadBytes(package.Input(L"Tevona.zip")));
        EXPECT_FALSE(test::Exists(package.Input(L"User\\Pkg")));

        // The launcher started in the unpacked Setup folder and made its Skin folder current.
        std::vector<std::string> record = WaitForLine(work + L"\\Setup\\Pelmora.log", "skin=strings.txt");
        ASSERT_GE(record.size(), 3u);
        EXPECT_EQ(record[2], "directory=" + test::Wide2Utf8(work) + "\\Setup\\Skin");
    }
}

TEST(PackageRun, PackageReturnsWhileTheRunFileKeepsRunning)
{
    Package package("RunFile=Setup\\Probe.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n");
    ASSERT_TRUE(package.Made());
    // The run file keeps running until this test lets it go: a package that
    // waited for it would never end, on a fast machine or a slow one.
    const std::wstring release = package.Input(L"release");
    package.SetEnvironment(L"PROBE_WAIT_FOR", release.c_str());

    test::ProcessResult run = package.Run();

    ASSERT_TRUE(run.finished) << "the package waited for its run file";
    EXPECT_EQ(run.exitCode, 0u);
    std::wstring log = package.Work() + L"\\Setup\\probe.log";
    std::vector<std::string> early = test::Lines(test::ReadBytes(log));
    EXPECT_EQ(std::find(early.begin(), early.end(), "done"), early.end()) << "the run file ended before the package";
    test::WriteBytes(release, "go");
    EXPECT_FALSE(WaitForLine(log, "done").empty());
}

TEST(PackageRun, OnAnOlderSystemExecutablesStartWithoutElevation)
{
    // Wine reports Windows 5.2 to programs of these names.
    HKEY key = nullptr;
    for (const wchar_t* program : {L"Pkg.exe", L"Probe.exe"}) {
        std::wstring path = std::wstring(L"Software\\Wine\\AppDefaults\\") + program;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"winxp64"), 16);
        RegCloseKey(key);
    }
    Package package("RunFile=Setup\\Probe.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n");
    ASSERT_TRUE(package.Made());
    test::ProcessResult run = package.Run();
    std::vector<std::string> record = WaitForLine(package.Work() + L"\\Setup\\probe.log", "done");
    for (const wchar_t* program : {L"Pkg.exe", L"Probe.exe"})
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Wine\\AppDefaults\\") + program).c_str());

    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::string> expected = {
        ExpectedShellRequest(Launch::Default, package.Work() + L"\\Setup\\Probe.exe")};
    EXPECT_EQ(package.ShellRequests(), expected);
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[2], "vista=0");
}

struct RunFileCase {
    const char* runFile;   // as the configuration writes it
    DWORD exitCode;
    bool started;          // work\Setup\Probe.exe, found through the held folders
};

TEST(PackageRun, TheRunFileIsTakenBelowTheWorkDirectoryOnly)
{
    // "." and empty parts are dropped as in entry names, and the launch holds
    // and checks each folder of the path that is left; a path that leads out
    // of the work directory, or is absolute, ends the run.
    const RunFileCase cases[] = {
        {"Setup\\Probe.exe", 0, true},
        {".\\Setup\\Probe.exe", 0, true},
        {"Setup\\\\Probe.exe", 0, true},
        {"\\Setup\\Probe.exe", 0, true},
        {"..\\x.exe", 1, false},
        {"Setup\\..\\..\\x.exe", 1, false},
        {"C:\\x.exe", 1, false},
        // The shell would read "%NAME%" as a variable of the user's
        // environment; refused whichever way the file would be started.
        {"Setup\\%TEMP%\\Probe.exe", 1, false},
        {"Setup\\Probe%.exe", 1, false},
    };
    for (const RunFileCase& c : cases) {
        Package package(std::string("RunFile=") + c.runFile + "\r\n[AddFile]\r\n0=..\\Setup.zip\r\n");
        ASSERT_TRUE(package.Made()) << c.runFile;

        test::ProcessResult run = package.Run();

        ASSERT_TRUE(run.finished) << c.runFile;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.runFile;
        // Elevated, the package starts the program itself: the shell is not asked.
        EXPECT_EQ(package.ShellRequests(), std::vector<std::string>{}) << c.runFile;
        if (c.started)
            EXPECT_FALSE(WaitForLine(package.Work() + L"\\Setup\\probe.log", "done").empty()) << c.runFile;
        else
            EXPECT_FALSE(test::Exists(package.Work() + L"\\Setup\\probe.log")) << c.runFile;
    }
}

/// The configuration as the package's reader sees it, one node a line.
std::string TreeOf(const std::string& text)
{
    CIniNode root;
    ParseIniText(root, text.c_str());
    std::string dump = test::DumpIniTree(root);
    ReleaseTree(root);
    return dump;
}

/// The bytes that the package must write as "ProName" for the file name
/// `name` of ASCII and characters that code page 1252 lacks: those become
/// '?', never a look-alike (each half of a surrogate pair too), and so do the
/// brackets.
std::string ExpectedProName(const std::wstring& name)
{
    std::string bytes;
    for (wchar_t c : name)
        bytes += (c >= 0x80 || c == L'[' || c == L']') ? '?' : static_cast<char>(c);
    return bytes;
}

struct ProNameLayout {
    const char* name;
    std::string before;  // before "[Setting]"
    std::string after;   // after the settings and the payload entries
};

TEST(PackageRun, ThePackagesNameAddsOneKeyWhateverItIs)
{
    // A web page can choose the name under which a browser saves a download.
    // With best fit, "\uFF3C" became "\\" and "\uFF3B" "[": a package named
    // Basic[Setting]RunFile=..\\x.exe.exe started %TEMP%\\x.exe.
    const wchar_t* names[] = {
        L"Basic[Setting]RunFile=..\uFF3Cx.exe.exe",
        L"\uFF3BSetting\uFF3DRunFile\uFF1D..\uFF3Cx.exe.exe",
        L"a]b[c.exe",
        L"[Basic].exe",
        L"k=v;c %TEMP% d.exe",
        L"  lead and two  spaces .exe",
        L"%PATH%.exe",
        L"\U0001F600 emoji.exe",
    };
    const ProNameLayout layouts[] = {
        {"[Basic] first", "[Basic]\r\nVendor=Acme\r\n", ""},
        {"[Basic] last", "", "[Basic]\r\nVendor=Acme\r\n"},
        {"no [Basic]", "", ""},
    };
    const std::string settings = "RunFile=Setup\\Probe.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n";
    for (const ProNameLayout& layout : layouts) {
        for (const wchar_t* name : names) {
            SCOPED_TRACE(std::string(layout.name) + ", " + test::Wide2Utf8(name));
            Package package(settings + layout.after, {}, L"temp", name, layout.before);
            ASSERT_TRUE(package.Made());

            test::ProcessResult run = package.Run();

            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 0u);
            // The configuration's own tree, and one key ProName in [Basic].
            std::string own = layout.before + kShippedSettings + settings + layout.after;
            std::string key = "ProName=" + ExpectedProName(name) + "\r\n";
            std::string expected = own + "[Basic]\r\n" + key;
            if (!layout.before.empty())
                expected = layout.before + key + kShippedSettings + settings;
            else if (!layout.after.empty())
                expected = own + key;
            std::string written = test::ReadBytes(package.Work() + L"\\Config.ini");
            EXPECT_EQ(TreeOf(written), TreeOf(expected));
            EXPECT_EQ(package.ShellRequests().size(), 0u);
            EXPECT_FALSE(WaitForLine(package.Work() + L"\\Setup\\probe.log", "done").empty());
        }
    }
}

/// The DLL names, in lower case, that a trace of WINEDEBUG=+loaddll shows loaded.
std::vector<std::string> LoadedDlls(const std::string& trace)
{
    std::vector<std::string> names;
    const std::string marker = ":trace:loaddll:";
    for (const std::string& line : test::Lines(trace)) {
        size_t at = line.find(marker);
        size_t open = line.find("Loaded L\"", at);
        if (at == std::string::npos || open == std::string::npos)
            continue;
        size_t close = line.find('"', open + 9);
        std::string path = line.substr(open + 9, close - open - 9);
        std::string name = path.substr(path.rfind('\\') + 1);
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(tolower(c)); });
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0 &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

struct DllCase {
    const char* runFile;
    std::vector<const wchar_t*> extra;
    bool shell;  // started through the shell, which the package loads shell32 for
};

TEST(PackageRun, NoDllIsLoadedFromBesideThePackageOrItsCurrentDirectory)
{
    // An elevated package starts a program itself and loads no shell32; a run
    // file of another type goes through the shell.
    const DllCase cases[] = {
        {"Setup\\Probe.exe", {L"Run.cmd"}, false},
        {"Run.cmd", {L"Run.cmd"}, true},
    };
    for (const DllCase& c : cases) {
        SCOPED_TRACE(c.runFile);
        // The names come from a normal run of the same package, so every DLL
        // that it loads, directly or through another DLL, gets a planted twin.
        Package package(std::string("RunFile=") + c.runFile + "\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Run.cmd\r\n",
                        c.extra);
        ASSERT_TRUE(package.Made());
        package.SetEnvironment(L"WINEDEBUG", L"-all,trace+exec,trace+loaddll");
        ASSERT_EQ(package.Run().exitCode, 0u);
        std::vector<std::string> names = LoadedDlls(package.Trace());
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(std::find(names.begin(), names.end(), "shell32.dll") != names.end(), c.shell);

        test::ScratchDirectory current(L"current");
        std::vector<std::wstring> planted;
        for (const std::string& name : names) {
            for (const std::wstring& folder : {package.Folder(), current.Path()}) {
                std::wstring path = folder + L"\\" + test::Narrow2Wide(name);
                test::CopyTo(PLANTED_PROBE_DLL, path);
                planted.push_back(path);
            }
        }
        test::RemoveTree(package.Work() + L"\\Setup\\probe.log");
        // The command interpreter holds the work directory as its current
        // directory until it ends (under the 32-bit emulation, many seconds);
        // the next run's reset would stop there.
        std::wstring moved = package.Work() + L".moved";
        ASSERT_TRUE(test::WaitFor(
            [&] {
                return MoveFileExW(package.Work().c_str(), moved.c_str(), 0) &&
                       MoveFileExW(moved.c_str(), package.Work().c_str(), 0);
            },
            60000));

        test::ProcessResult run = package.Run(current.Path());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        if (!c.shell)
            EXPECT_FALSE(WaitForLine(package.Work() + L"\\Setup\\probe.log", "done").empty());
        else
            Sleep(500);
        for (const std::wstring& path : planted)
            EXPECT_FALSE(test::Exists(path + L".loaded")) << test::Wide2Utf8(path);
        // Wine names the planted file also where it loads its own builtin DLL
        // in its place; what counts is that no DLL was loaded from the file.
        for (const std::string& line : test::Lines(package.Trace()))
            if (line.find(":trace:loaddll:") != std::string::npos && line.find(".dll\" at ") != std::string::npos &&
                line.find(": native") != std::string::npos)
                for (const std::wstring& folder : {package.Folder(), current.Path()})
                    EXPECT_EQ(line.find(TracedText(folder + L"\\").substr(0, TracedText(folder).size())),
                              std::string::npos)
                        << line;
    }
}

struct VerbCase {
    const wchar_t* path;
    bool vistaOrLater;
    const wchar_t* verb;
};

/// Every folder and file below `root`, by relative path: the file's bytes, or "<folder>".
std::map<std::wstring, std::string> TreeBelow(const std::wstring& root)
{
    std::map<std::wstring, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::wstring relative = std::filesystem::relative(item.path(), root).wstring();
        tree[relative] = item.is_directory() ? "<folder>" : test::ReadBytes(item.path().wstring());
    }
    return tree;
}

/// The package's resources; empty when it cannot be read.
std::vector<pack::Resource> ResourcesOf(const std::wstring& package)
{
    std::string bytes = test::ReadBytes(package);
    pack::Bytes image(bytes.begin(), bytes.end());
    std::vector<pack::Resource> resources;
    std::string error;
    pack::ReadResources(image, resources, error);
    return resources;
}

/// The "FILE" resource `name` in the language of compressed resources, or null.
pack::Resource* CompressedResource(std::vector<pack::Resource>& resources, const std::u16string& name)
{
    for (pack::Resource& r : resources)
        if (r.type == pack::ResourceId::Text(u"FILE") && r.name == pack::ResourceId::Text(name) && r.language == 102)
            return &r;
    return nullptr;
}

const std::string kCompressedSettings =
    "RunFile=Setup\\Probe.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n0=..\\Text.txt\r\n0=..\\Large.bin\r\n"
    "0=..\\Tevona.zip\r\n";

// A package made with --compress writes the same work directory as the plain
// one, every file byte for byte the author's: compressed resources and those
// that compression would not make smaller side by side.
TEST(PackageRun, ACompressedPackageWritesTheSameTreeAsThePlainOne)
{
    // One package at a time: each sets the temporary path of this process.
    std::map<std::wstring, std::string> expected;
    size_t plainSize = 0;
    {
        Package plain(kCompressedSettings, {L"Text.txt", L"Large.bin"});
        ASSERT_TRUE(plain.Made());
        plainSize = test::ReadBytes(plain.Path()).size();
        ASSERT_EQ(plain.Run().exitCode, 0u);
        WaitForLine(plain.Work() + L"\\Setup\\probe.log", "done");
        expected = TreeBelow(plain.Work());
        // The plain Setup.zip is written again in the second pass, after its
        // entries were unpacked: what the compressed one must not be.
        EXPECT_GT(LastWriteTime(plain.Work() + L"\\Setup.zip"), LastWriteTime(plain.Work() + L"\\Setup\\Probe.exe"));
    }
    // The run file's record names its work directory, which differs.
    ASSERT_EQ(expected.erase(L"Setup\\probe.log"), 1u);
    Package compressed(kCompressedSettings, {L"Text.txt", L"Large.bin"}, L"temp", L"Pkg.exe", "", L"--compress");
    ASSERT_TRUE(compressed.Made());
    std::vector<pack::Resource> resources = ResourcesOf(compressed.Path());
    EXPECT_NE(CompressedResource(resources, u"TEXT.TXT"), nullptr);
    EXPECT_NE(CompressedResource(resources, u"SETUP.ZIP"), nullptr);
    EXPECT_EQ(CompressedResource(resources, u"LARGE.BIN"), nullptr) << "random bytes do not get smaller";
    EXPECT_LT(test::ReadBytes(compressed.Path()).size() + 2500000, plainSize);

    ASSERT_EQ(compressed.Run().exitCode, 0u);
    WaitForLine(compressed.Work() + L"\\Setup\\probe.log", "done");
    std::map<std::wstring, std::string> written = TreeBelow(compressed.Work());
    ASSERT_EQ(written.erase(L"Setup\\probe.log"), 1u);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    for (const wchar_t* file : {L"Setup.zip", L"Text.txt", L"Large.bin", L"Tevona.zip"})
        EXPECT_TRUE(test::ReadBytes(compressed.Work() + L"\\" + file) == test::ReadBytes(compressed.Input(file)))
            << test::Wide2Utf8(file);
    // Elevated, the package starts the run file itself, without the shell.
    EXPECT_TRUE(compressed.ShellRequests().empty());
    // The compressed Setup.zip is decoded once: the second pass leaves the
    // file that the first pass wrote, before its entries, as it is.
    ULONGLONG probe = LastWriteTime(compressed.Work() + L"\\Setup\\Probe.exe");
    ASSERT_NE(probe, 0u);
    EXPECT_LE(LastWriteTime(compressed.Work() + L"\\Setup.zip"), probe);
    EXPECT_GE(LastWriteTime(compressed.Work() + L"\\Tevona.zip"), probe);
}

struct DamageCase {
    const char* what;
    const char16_t* resource;  // its file is written in the first pass, or the second (Tevona.zip)
    void (*damage)(pack::Bytes& data);
};

void WriteDeclaredSize(pack::Bytes& data, uint64_t size)
{
    for (int i = 0; i < 8; ++i)
        data[8 + i] = static_cast<uint8_t>(size >> (8 * i));
}

uint64_t DeclaredSize(const pack::Bytes& data)
{
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | data[8 + i];
    return size;
}

// A compressed resource that does not decode whole ends the run with 1 before
// anything starts, and leaves its file empty, never half written. The check
// names each one.
TEST(PackageRun, ADamagedCompressedResourceEndsTheRunAndStartsNothing)
{
    const DamageCase cases[] = {
        {"a flipped byte", u"TEXT.TXT", [](pack::Bytes& d) { d[d.size() / 2] ^= 0x01; }},
        {"a cut stream", u"TEXT.TXT", [](pack::Bytes& d) { d.resize(d.size() * 2 / 3); }},
        {"a declared size larger than the stream gives", u"TEXT.TXT",
         [](pack::Bytes& d) { WriteDeclaredSize(d, DeclaredSize(d) + 1); }},
        {"a declared size smaller than the stream gives", u"TEXT.TXT",
         [](pack::Bytes& d) { WriteDeclaredSize(d, DeclaredSize(d) - 1000); }},
        // (The stream's format has a few bits that the decoder ignores, as
        // the output does not depend on them: flipping one gives the author's
        // file all the same. The checksum covers the output.)
        {"a flipped checksum byte in an archive of the second pass", u"TEVONA.ZIP",
         [](pack::Bytes& d) { d[d.size() - 1] ^= 0x01; }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        Package package(kCompressedSettings, {L"Text.txt", L"Large.bin"}, L"temp", L"Pkg.exe", "", L"--compress");
        ASSERT_TRUE(package.Made());
        std::vector<pack::Resource> resources = ResourcesOf(package.Path());
        pack::Resource* damaged = CompressedResource(resources, c.resource);
        if (damaged == nullptr && std::u16string(c.resource) == u"TEVONA.ZIP")
            continue;  // a payload that compression would not make smaller stays plain
        ASSERT_NE(damaged, nullptr);
        c.damage(damaged->data);
        std::string bytes = test::ReadBytes(package.Path()), error;
        pack::Bytes image(bytes.begin(), bytes.end());
        ASSERT_TRUE(pack::WriteResources(image, resources, error)) << error;
        test::WriteBytes(package.Path(), std::string(image.begin(), image.end()));

        test::ProcessResult run = package.Run();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_TRUE(package.ShellRequests().empty());
        Sleep(300);
        EXPECT_FALSE(test::Exists(package.Work() + L"\\Setup\\probe.log"));
        std::wstring file = std::u16string(c.resource) == u"TEXT.TXT" ? L"Text.txt" : L"Tevona.zip";
        ASSERT_TRUE(test::Exists(package.Work() + L"\\" + file));
        EXPECT_EQ(test::ReadBytes(package.Work() + L"\\" + file).size(), 0u);

        std::wstring report = package.Folder() + L"\\check.txt";
        test::ProcessResult check = test::RunProcess(L"cmd /c \"\"" OSTREL_PACK_EXE L"\" --check \"" +
                                                     package.Path() + L"\" > \"" + report + L"\" 2>&1\"");
        EXPECT_EQ(check.exitCode, 1u);
        EXPECT_NE(test::ReadBytes(report).find("does not decode whole"), std::string::npos) << test::ReadBytes(report);
    }
}

TEST(LaunchRunFile, VerbAsksForElevationOnlyForExecutablesOnVistaAndLater)
{
    const VerbCase verbCases[] = {
        {L"C:\\w\\Setup\\Lumbra.exe", true, L"runas"},
        {L"C:\\w\\SETUP.EXE", true, L"runas"},
        {L"C:\\w\\Setup.Exe", true, L"runas"},
        {L"C:\\w\\setup.bat", true, nullptr},
        {L"C:\\w\\setup.cmd", true, nullptr},
        {L"C:\\w\\setup.msi", true, nullptr},
        {L"C:\\w\\setup", true, nullptr},
        {L"C:\\w\\setup.exe.bak", true, nullptr},
        {L"C:\\w.exe\\setup", true, nullptr},
        {L"C:\\w\\Setup\\Lumbra.exe", false, nullptr},
        {L"C:\\w\\SETUP.EXE", false, nullptr},
    };
    for (const VerbCase& c : verbCases) {
        const wchar_t* verb = ChooseLaunchVerb(c.path, c.vistaOrLater);
        EXPECT_EQ(std::wstring(verb ? verb : L"(none)"), std::wstring(c.verb ? c.verb : L"(none)"))
            << test::Wide2Utf8(c.path) << (c.vistaOrLater ? " on 6.0+" : " before 6.0");
    }
}

TEST(LaunchRunFile, MissingFileIsNotStarted)
{
    test::ScratchDirectory scratch(L"launch");
    EXPECT_FALSE(LaunchRunFile((scratch / L"Missing.exe").c_str(), L""));
    EXPECT_FALSE(LaunchRunFile((scratch / L"Missing.bat").c_str(), L""));
}

}  // namespace
