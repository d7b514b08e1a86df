// Pelmora, a sample UI runtime for the setup launcher.
//
// A real runtime would show the setup's user interface from the skin files in
// the current directory. This one runs to completion at once and records, in a
// text file beside itself, what such a runtime relies on: that it was loaded,
// that "Load" was called and with what, the current directory at the call, the
// skin files it finds there, the launcher's command-line arguments, and whether
// the launcher's mutex is owned by the calling thread. Tests and the demo read that record back.
//
// Environment, for tests and demos:
//   PELMORA_RECORD  file name of the record beside the DLL (default Pelmora.log)
//   PELMORA_RESULT  the value "Load" returns (default 0)
//   PELMORA_SLEEP   milliseconds "Load" keeps the thread before returning

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "CommandLine.h"

namespace {

const wchar_t kLauncherMutex[] = L"9C0B27D4-3E58-4A61-B7F2-60D4E18A5C93";

HMODULE g_self = nullptr;

#ifndef PELMORA_WITHOUT_LOAD
/// Integer value of an environment variable, or `fallback` when unset.
long EnvironmentNumber(const wchar_t* name, long fallback)
{
    wchar_t text[32] = {};
    if (GetEnvironmentVariableW(name, text, 32) == 0)
        return fallback;
    return wcstol(text, nullptr, 10);
}

#endif

/// Appends one line of UTF-8 text to the record file beside this DLL.
void Record(const wchar_t* format, ...)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(g_self, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    wchar_t name[MAX_PATH] = L"Pelmora.log";
    GetEnvironmentVariableW(L"PELMORA_RECORD", name, MAX_PATH);
    if (slash == nullptr || (slash + 1 - path) + wcslen(name) >= MAX_PATH)
        return;
    wcscpy(slash + 1, name);

    wchar_t line[2048] = {};
    va_list arguments;
    va_start(arguments, format);
    _vsnwprintf(line, 2046, format, arguments);
    va_end(arguments);
    wcscat(line, L"\r\n");

    char bytes[8192] = {};
    int count = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof(bytes), nullptr, nullptr);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || count <= 1)
        return;
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(count - 1), &written, nullptr);
    CloseHandle(file);
}

#ifndef PELMORA_WITHOUT_LOAD
/// "owned" when the calling thread owns the launcher's mutex, "other" when
/// another thread or process does, "absent" when no such mutex exists.
const wchar_t* LauncherMutexState()
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kLauncherMutex);
    if (mutex == nullptr)
        return L"absent";
    // Ownership is recursive: the owner's wait succeeds at once and must be undone.
    DWORD wait = WaitForSingleObject(mutex, 0);
    const wchar_t* state = L"other";
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        ReleaseMutex(mutex);
        state = L"owned";
    }
    CloseHandle(mutex);
    return state;
}

/// The names in the current directory, as a runtime reading its skin would see them.
void RecordSkinFiles()
{
    WIN32_FIND_DATAW entry = {};
    HANDLE listing = FindFirstFileW(L"*", &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
            Record(L"skin=%ls%ls", entry.cFileName,
                   (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? L"\\" : L"");
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
}

#endif

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_self = instance;
        Record(L"loaded");
    }
    return TRUE;
}

#ifndef PELMORA_WITHOUT_LOAD
/// Runs the (sample) setup user interface to completion on the calling thread.
extern "C" __declspec(dllexport) int __cdecl Load(void* argument)
{
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    Record(L"load argument=%llu", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(argument)));
    Record(L"directory=%ls", directory);
    Record(L"arguments=%ls", ArgumentsOf(GetCommandLineW()));
    Record(L"mutex=%ls", LauncherMutexState());
    RecordSkinFiles();
    long sleep = EnvironmentNumber(L"PELMORA_SLEEP", 0);
    if (sleep > 0)
        Sleep(static_cast<DWORD>(sleep));
    return static_cast<int>(EnvironmentNumber(L"PELMORA_RESULT", 0));
}
#endif
