/*
 * Helpers that let launcher tests run under Wine as well as on Windows: numbered scratch folders
 * that delete themselves, environment changes undone in reverse order, child processes with
 * timeouts scaled by OSTREL_TIME_SCALE, and file, link and text helpers. Wine is recognised by
 * kernel32's wine_get_unix_file_name export, which also turns Windows paths into Unix ones. Under
 * Wine, Unix tools such as sh, rm, ln and python3 are started through CreateProcessW. Their
 * process handles signal too early to mean anything, so completion is only judged by polling for
 * an effect with WaitFor.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace test {

// The names follow the pattern prefix-pid-counter, for example "lumbra-1234-1". Names that already
// exist are skipped by counting upward. Any other error fails the test and leaves m_path at the
// last name tried.
ScratchDirectory::ScratchDirectory(const std::wstring& prefix)
{
    // Taken once: tests point TMP elsewhere for the programs they start.
    static const std::wstring base = [] {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        std::wstring path = temp;
        if (!path.empty() && path.back() == L'\\')
            path.pop_back();
        return path;
    }();
    static int counter = 0;
    for (;;) {
        m_path = base + L"\\" + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create a scratch directory under the temporary path";
            break;
        }
    }
}

ScratchDirectory::~ScratchDirectory()
{
    RemoveTree(m_path);
}

// This gives an empty string outside Wine or when Wine cannot map the path. Wine's result is
// released with HeapFree on the process heap.
std::string UnixPathOf(const std::wstring& path)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return {};
    char* name = unixName(path.c_str());
    if (name == nullptr)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool RunUnixShell(const std::wstring& command, const std::wstring& near)
{
    // A Unix program's process handle signals before it has finished; the
    // mark says that it has, and that it succeeded. A mark of its own for each
    // call, so that no earlier command's mark can count for this one.
    static int calls = 0;
    // The mark lies beside `near` and is removed before the run, so only this call's touch can
    // create it.
    std::wstring done = near + L".unix-done-" + std::to_wstring(++calls);
    DeleteFileW(done.c_str());
    // Because of &&, touch runs only if the command succeeded. A failed command therefore looks
    // the same as one still running until the 60-second wait, scaled, runs out.
    if (!RunProcess(L"/bin/sh -c \"" + command + L" && touch " + UnixQuoted(done) + L"\"").started)
        return false;
    bool finished = WaitFor([&] { return Exists(done); }, 60000);
    DeleteFileW(done.c_str());
    return finished;
}

std::wstring UnixQuoted(const std::wstring& path)
{
    return L"'" + Narrow2Wide(UnixPathOf(path)) + L"'";
}

namespace {

/// Makes ("make TOP LEVELS") or measures ("shape TOP") a tree of nested
/// folders "d" with a file "leaf" in the deepest.
const char kDeepTreeScript[] =
    "import os, sys\n"
    "if sys.argv[1] == 'make':\n"
    "    os.mkdir(sys.argv[2])\n"
    "os.chdir(sys.argv[2])\n"
    "if sys.argv[1] == 'make':\n"
    "    for i in range(int(sys.argv[3])):\n"
    "        os.mkdir('d')\n"
    "        os.chdir('d')\n"
    "    open('leaf', 'w').close()\n"
    "else:\n"
    "    n = 0\n"
    "    while os.path.isdir('d'):\n"
    "        os.chdir('d')\n"
    "        n += 1\n"
    "    print(n, os.path.exists('leaf'))\n";

/// Runs the deep tree script on `top` with `arguments`; what it printed.
std::string RunDeepTreeScript(const std::wstring& top, const std::wstring& arguments)
{
    static int calls = 0;
    std::wstring script = top + L".deep-" + std::to_wstring(++calls) + L".py";
    std::wstring output = script + L".txt";
    WriteBytes(script, kDeepTreeScript);
    // The script's output is redirected into a file beside `top` and read back from there. If the
    // shell never completes, the result is an empty string.
    bool ran = RunUnixShell(L"/usr/bin/python3 " + UnixQuoted(script) + L" " + arguments + L" > " +
                                UnixQuoted(output),
                            top);
    std::string printed = ran ? ReadBytes(output) : std::string();
    DeleteFileW(output.c_str());
    DeleteFileW(script.c_str());
    return printed;
}

}  // namespace

bool MakeDeepTree(const std::wstring& top, int levels)
{
    // The outcome of "make" is not checked here; the shape measured afterwards decides success.
    // For levels 3 the script prints "3 True\n".
    RunDeepTreeScript(top, L"make " + UnixQuoted(top) + L" " + std::to_wstring(levels));
    return DeepTreeShape(top) == std::to_string(levels) + " True\n";
}

std::string DeepTreeShape(const std::wstring& top)
{
    return RunDeepTreeScript(top, L"shape " + UnixQuoted(top));
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs)
{
    // Wine cannot wait for a Unix program it started: its process handle
    // signals before the program has finished.
    for (unsigned long long waited = 0; waited < ScaledMs(timeoutMs); waited += 50) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name") != nullptr;
}

unsigned long long ScaledMs(unsigned long long ms)
{
    wchar_t text[16] = {};
    unsigned long scale = 1;
    // A value of 0, 1 or unparsable text leaves the scale at 1.
    if (GetEnvironmentVariableW(L"OSTREL_TIME_SCALE", text, 16) != 0 && wcstoul(text, nullptr, 10) > 1)
        scale = wcstoul(text, nullptr, 10);
    return ms * scale;
}

// Restoring in reverse means a variable set twice ends at the value it had before the first Set.
ScopedEnvironment::~ScopedEnvironment()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        SetEnvironmentVariableW(it->first.c_str(), it->second.first ? it->second.second.c_str() : nullptr);
}

void ScopedEnvironment::Set(const std::wstring& name, const wchar_t* value)
{
    wchar_t old[32768] = {};
    DWORD length = GetEnvironmentVariableW(name.c_str(), old, 32768);
    // The entry records whether the variable existed and its text, so the destructor can either
    // restore the value or delete the variable.
    m_saved.push_back({name, {length != 0, std::wstring(old, length)}});
    SetEnvironmentVariableW(name.c_str(), value);
}

void RemoveTree(const std::wstring& path)
{
    // Under Wine a directory link to a non-empty directory cannot be removed
    // from the Windows side; rm removes links as links and follows none.
    std::string unixPath = UnixPathOf(path);
    if (!unixPath.empty()) {
        // rm ends after Wine reports it ended: waiting for the path to go is
        // all there is, and an rm started for nothing could remove what is
        // made there next.
        if (!Exists(path))
            return;
        RunProcess(L"/bin/rm -rf \"" + Narrow2Wide(unixPath) + L"\"");
        WaitFor([&] { return !Exists(path); });
        return;
    }
    std::error_code error;
    // Read-only files would stop remove_all; tests make some on purpose.
    if (fs::is_directory(path, error)) {
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, error);
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::error_code error;
    // Missing parent folders are created first, and an existing file is truncated.
    fs::create_directories(fs::path(path).parent_path(), error);
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::wstring& path)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void CopyTo(const std::wstring& from, const std::wstring& to)
{
    WriteBytes(to, ReadBytes(from));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits on '\n', and one trailing '\r' is dropped from each line. For example,
    // "a\r\nb\r\n" gives {"a", "b"}, with no empty last line.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target)
{
    if (RunningUnderWine()) {
        // Wine starts Unix programs given by their Unix path.
        RunProcess(L"/bin/ln -s -n \"" + Narrow2Wide(UnixPathOf(target)) + L"\" \"" +
                   Narrow2Wide(UnixPathOf(link)) + L"\"");
    } else {
        CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    }
    // Under Wine, ln ends on its own schedule, so the link counts as made only once it is listed
    // as a reparse point and resolves to a directory.
    return WaitFor([&] { return ListedAsLink(link) && IsDirectory(link); });
}

bool MakeFileLink(const std::wstring& link, const std::wstring& target)
{
    if (RunningUnderWine())
        RunProcess(L"/bin/ln -s \"" + Narrow2Wide(UnixPathOf(target)) + L"\" \"" + Narrow2Wide(UnixPathOf(link)) +
                   L"\"");
    else
        CreateSymbolicLinkW(link.c_str(), target.c_str(), 0);
    // A file link counts as made once reading through it gives the target's bytes.
    return WaitFor([&] { return Exists(link) && ReadBytes(link) == ReadBytes(target); });
}

bool ListedAsLink(const std::wstring& path)
{
    WIN32_FIND_DATAW entry = {};
    // Searching for the path itself reports the entry's own attributes, not those of its target.
    HANDLE listing = FindFirstFileW(path.c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return false;
    FindClose(listing);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& directory, DWORD timeoutMs)
{
    ProcessResult result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it is given a copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process))
        return result;
    result.started = true;
    result.finished = WaitForSingleObject(process.hProcess, static_cast<DWORD>(ScaledMs(timeoutMs))) == WAIT_OBJECT_0;
    // A process that overran is killed with exit code 999, which GetExitCodeProcess then reports.
    if (!result.finished)
        TerminateProcess(process.hProcess, 999);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::wstring Narrow2Wide(const std::string& text)
{
    // The first call measures the UTF-16 length and the second fills a string of exactly that
    // size.
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

std::string Wide2Utf8(const std::wstring& text)
{
    // The same two-step sizing as Narrow2Wide, from UTF-16 to UTF-8.
    int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), count, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace test
