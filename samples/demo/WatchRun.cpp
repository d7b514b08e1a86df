// WatchRun: starts a package the way a user's double-click would and reports,
// for the demo, what became of it and of the launcher it started.
//
//   WatchRun <package.exe> <launcher file name>
//
// Prints the package's exit code and how long it ran, then finds the launcher
// process that the package started (it runs on after the package has exited),
// waits for it and prints its exit code. Exit codes are read inside Windows,
// where they are whole; the Unix side would see only their low byte.

#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <wchar.h>

namespace {

/// The id of a running process whose executable is named `name`, or 0.
DWORD FindProcess(const wchar_t* name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        fwprintf(stderr, L"usage: WatchRun <package.exe> <launcher file name>\n");
        return 2;
    }
    wchar_t commandLine[1024] = {};
    _snwprintf(commandLine, 1023, L"\"%ls\"", argv[1]);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION package = {};
    ULONGLONG started = GetTickCount64();
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &package)) {
        fwprintf(stderr, L"cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    WaitForSingleObject(package.hProcess, INFINITE);
    DWORD packageExit = 0;
    GetExitCodeProcess(package.hProcess, &packageExit);
    wprintf(L"package   exit code %lu after %llu ms\n", packageExit, GetTickCount64() - started);
    CloseHandle(package.hThread);
    CloseHandle(package.hProcess);

    // The package does not wait for the launcher, and the launcher may need a
    // moment to appear; give up after ten seconds.
    HANDLE launcher = nullptr;
    for (int i = 0; i < 200 && launcher == nullptr; ++i) {
        DWORD id = FindProcess(argv[2]);
        if (id != 0)
            launcher = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (launcher == nullptr)
            Sleep(50);
    }
    if (launcher == nullptr) {
        wprintf(L"launcher  %ls was not seen running (it may have ended already)\n", argv[2]);
        return 0;
    }
    wprintf(L"launcher  %ls still running after the package exited: waiting\n", argv[2]);
    WaitForSingleObject(launcher, 60000);
    DWORD launcherExit = 0;
    GetExitCodeProcess(launcher, &launcherExit);
    wprintf(L"launcher  exit code %lu\n", launcherExit);
    CloseHandle(launcher);
    return 0;
}
