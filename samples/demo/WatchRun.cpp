// WatchRun: starts a package the way a user's double-click would and reports
// what became of it and of every program it started: the demo shows it, and
// `OstrelPack try` runs it in a throwaway Wine prefix.
//
//   WatchRun [--package-only] <package.exe>
//
// Prints, for the package and each program started below it (the run file),
// its path, working directory and command line as the started process holds
// them, and its exit code; then the package's work directory as a tree. It
// watches as a debugger does, so that a run file which ends at once is seen
// all the same, and reads exit codes inside Windows, where they are whole
// (the Unix side would see only their low byte). Exit status: 0 when the
// package exited with 0 and started a program that exited with 0, 1 when
// not, 2 on a wrong command line or when the package cannot be started.
// --package-only starts the package without a debugger and waits for it alone
// (its exit code 0 is then enough): under the emulated 32-bit Wine, a 32-bit
// program started under a debugger fails in its start-up.

#include <windows.h>
#include <winternl.h>

#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace {

// The watch ends here: a setup that waits for a person would never end.
constexpr DWORD kWatchMilliseconds = 60000;

struct Watched {
    DWORD id = 0;
    HANDLE process = nullptr;  // owned by the debugging system, not closed here
    bool described = false;
    bool exited = false;
    DWORD exitCode = 0;
    std::wstring image;
    std::wstring directory;
    std::wstring commandLine;
};

void Print(const std::wstring& text)
{
    std::wstring line = text + L"\n";
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], size, nullptr, nullptr);
    DWORD written = 0;
    // A report cut short by a closed pipe has no one left to tell.
    (void)WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A UNICODE_STRING of another process, given its length and buffer address.
bool ReadRemoteText(HANDLE process, ULONG64 buffer, USHORT length, std::wstring& text)
{
    if (buffer == 0 || length == 0)
        return false;
    std::vector<wchar_t> chars(length / sizeof(wchar_t));
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(buffer), chars.data(), length, &read) || read != length)
        return false;
    text.assign(chars.begin(), chars.end());
    return true;
}

template <typename T>
bool ReadRemote(HANDLE process, ULONG64 address, T& value)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, reinterpret_cast<void*>(address), &value, sizeof(value), &read) &&
           read == sizeof(value);
}

// The working directory and command line that the process was started with,
// from its process parameters: those of the 32-bit side for a 32-bit process.
bool DescribeProcess(Watched& w)
{
    ULONG_PTR peb32 = 0;
    PROCESS_BASIC_INFORMATION basic = {};
    if (!NT_SUCCESS(NtQueryInformationProcess(w.process, ProcessBasicInformation, &basic, sizeof(basic), nullptr)) ||
        basic.PebBaseAddress == nullptr)
        return false;
    if (NT_SUCCESS(NtQueryInformationProcess(w.process, ProcessWow64Information, &peb32, sizeof(peb32), nullptr)) &&
        peb32 != 0) {
        // Wine 8 answers 1 here for another process, not the address; it
        // keeps a 32-bit process's 32-bit PEB one page after the 64-bit one.
        if (peb32 == 1)
            peb32 = reinterpret_cast<ULONG_PTR>(basic.PebBaseAddress) + 0x1000;
        // The 32-bit records: ProcessParameters at 0x10 of the PEB; the
        // current directory's text at 0x24, the command line at 0x40.
        ULONG parameters = 0;
        if (!ReadRemote(w.process, peb32 + 0x10, parameters) || parameters == 0)
            return false;
        struct Text32 {
            USHORT length, maximum;
            ULONG buffer;
        } directory, command;
        if (!ReadRemote(w.process, parameters + 0x24, directory) || !ReadRemote(w.process, parameters + 0x40, command))
            return false;
        return ReadRemoteText(w.process, directory.buffer, directory.length, w.directory) &&
               ReadRemoteText(w.process, command.buffer, command.length, w.commandLine);
    }
    // The 64-bit records: ProcessParameters at 0x20 of the PEB; the current
    // directory's text at 0x38, the command line at 0x70.
    ULONG64 parameters = 0;
    if (!ReadRemote(w.process, reinterpret_cast<ULONG64>(basic.PebBaseAddress) + 0x20, parameters) || parameters == 0)
        return false;
    UNICODE_STRING directory = {}, command = {};
    if (!ReadRemote(w.process, parameters + 0x38, directory) || !ReadRemote(w.process, parameters + 0x70, command))
        return false;
    return ReadRemoteText(w.process, reinterpret_cast<ULONG64>(directory.Buffer), directory.Length, w.directory) &&
           ReadRemoteText(w.process, reinterpret_cast<ULONG64>(command.Buffer), command.Length, w.commandLine);
}

void ImageOf(Watched& w)
{
    wchar_t path[MAX_PATH * 4] = {};
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(w.process, 0, path, &size))
        w.image = path;
}

// Each file and folder below `folder`, indented by depth, folders first.
void PrintTree(const std::wstring& folder, const std::wstring& indent)
{
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<WIN32_FIND_DATAW> items;
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0)
            items.push_back(data);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    auto isFolder = [](const WIN32_FIND_DATAW& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; };
    std::vector<const WIN32_FIND_DATAW*> order;
    for (int pass = 0; pass < 2; ++pass)
        for (const WIN32_FIND_DATAW& d : items)
            if (isFolder(d) == (pass == 0))
                order.push_back(&d);
    for (const WIN32_FIND_DATAW* d : order) {
        if (isFolder(*d)) {
            Print(indent + d->cFileName + L"\\");
            PrintTree(folder + L"\\" + d->cFileName, indent + L"  ");
        } else {
            ULONGLONG size = (static_cast<ULONGLONG>(d->nFileSizeHigh) << 32) | d->nFileSizeLow;
            Print(indent + d->cFileName + L"  " + std::to_wstring(size) + L" bytes");
        }
    }
}

// The package's work directory: the temporary folder and the package's file
// name without its last extension.
std::wstring WorkDirectoryOf(const std::wstring& package)
{
    wchar_t temp[MAX_PATH] = {};
    DWORD length = GetTempPathW(MAX_PATH, temp);
    std::wstring name = package.substr(package.find_last_of(L"\\/") + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    std::wstring folder(temp, length);
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder + L"\\" + name;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    bool packageOnly = argc == 3 && wcscmp(argv[1], L"--package-only") == 0;
    if (argc != 2 && !packageOnly) {
        fwprintf(stderr, L"usage: WatchRun [--package-only] <package.exe>\n");
        return 2;
    }
    const wchar_t* packagePath = argv[argc - 1];
    std::wstring commandLine = L"\"" + std::wstring(packagePath) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION package = {};
    // DEBUG_PROCESS follows every process that the package starts too.
    DWORD flags = packageOnly ? 0 : DEBUG_PROCESS;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &package)) {
        fwprintf(stderr, L"cannot start %ls (error %lu)\n", packagePath, GetLastError());
        return 2;
    }
    CloseHandle(package.hThread);
    std::vector<Watched> watched;
    if (packageOnly) {
        watched.push_back({});
        watched.back().image = packagePath;
        watched.back().exited = WaitForSingleObject(package.hProcess, kWatchMilliseconds) == WAIT_OBJECT_0 &&
                                GetExitCodeProcess(package.hProcess, &watched.back().exitCode);
    }
    CloseHandle(package.hProcess);

    auto find = [&watched](DWORD id) -> Watched* {
        for (Watched& w : watched)
            if (w.id == id)
                return &w;
        return nullptr;
    };
    ULONGLONG deadline = GetTickCount64() + kWatchMilliseconds;
    size_t running = 0;
    while (!packageOnly) {
        DEBUG_EVENT event = {};
        ULONGLONG now = GetTickCount64();
        // Programs still being watched at the deadline end with the watch.
        if (now >= deadline || !WaitForDebugEvent(&event, static_cast<DWORD>(deadline - now)))
            break;
        DWORD status = DBG_CONTINUE;
        Watched* w = find(event.dwProcessId);
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            watched.push_back({});
            w = &watched.back();
            w->id = event.dwProcessId;
            w->process = event.u.CreateProcessInfo.hProcess;
            ++running;
            ImageOf(*w);
            w->described = DescribeProcess(*w);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                CloseHandle(event.u.LoadDll.hFile);
            // The parameters may not be in place yet when the process is announced.
            if (w != nullptr && !w->described)
                w->described = DescribeProcess(*w);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (w != nullptr && !w->described)
                w->described = DescribeProcess(*w);
            // The loader's breakpoints are ours to pass; any other exception is the program's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT &&
                event.u.Exception.ExceptionRecord.ExceptionCode != 0x4000001F /* STATUS_WX86_BREAKPOINT */)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (w != nullptr) {
                w->exited = true;
                w->exitCode = event.u.ExitProcess.dwExitCode;
                --running;
            }
            break;
        default:
            break;
        }
        // Failing to continue leaves the process stopped, and the deadline ends the watch.
        (void)ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (running == 0)
            break;
    }

    bool good = packageOnly ? !watched.empty() : watched.size() >= 2;
    for (size_t i = 0; i < watched.size(); ++i) {
        const Watched& w = watched[i];
        std::wstring who = i == 0 ? L"package" : L"run file";
        Print(who + L" " + (w.image.empty() ? L"(path not read)" : w.image));
        if (w.described) {
            Print(L"  working directory " + w.directory);
            Print(L"  command line      " + w.commandLine);
        } else {
            Print(L"  working directory and command line not read");
        }
        if (w.exited)
            Print(L"  exit code         " + std::to_wstring(w.exitCode));
        else
            Print(L"  still running after " + std::to_wstring(kWatchMilliseconds / 1000) + L" s: ended by the watch");
        good = good && w.exited && w.exitCode == 0;
    }
    if (packageOnly)
        Print(L"run file (not watched)");
    else if (watched.size() < 2)
        Print(L"run file (none started)");
    std::wstring work = WorkDirectoryOf(packagePath);
    Print(L"work directory " + work + L"\\");
    PrintTree(work, L"  ");
    return good ? 0 : 1;
}
