// A run file for the package tests: records, beside itself in probe.log, how
// the package started it (working directory, arguments, the version test, the
// show command), then optionally keeps running: for PROBE_SLEEP_MS, or until
// the file PROBE_WAIT_FOR exists.

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "LaunchRunFile.h"

namespace {

void Record(const wchar_t* text)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wcscpy(wcsrchr(path, L'\\') + 1, L"probe.log");
    char utf8[4096] = {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8) - 1, nullptr, nullptr);
    FILE* log = _wfopen(path, L"ab");
    if (log == nullptr || length <= 0)
        return;
    fwrite(utf8, 1, static_cast<size_t>(length - 1), log);
    fputs("\n", log);
    fclose(log);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int)
{
    wchar_t line[2048] = {};
    GetCurrentDirectoryW(MAX_PATH, line + wcslen(wcscpy(line, L"cwd=")));
    Record(line);
    _snwprintf(line, 2047, L"args=%ls", arguments);
    Record(line);
    Record(IsVistaOrLater() ? L"vista=1" : L"vista=0");
    // The show command that whoever started this program asked for, if any.
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0)
        _snwprintf(line, 2047, L"show=%u", static_cast<unsigned>(startup.wShowWindow));
    else
        wcscpy(line, L"show=none");
    Record(line);
    wchar_t sleep[32] = {};
    if (GetEnvironmentVariableW(L"PROBE_SLEEP_MS", sleep, 32) != 0)
        Sleep(static_cast<DWORD>(wcstoul(sleep, nullptr, 10)));
    // Released by the test, however slow the machine; never longer than ten minutes.
    wchar_t release[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"PROBE_WAIT_FOR", release, MAX_PATH) != 0) {
        for (int waited = 0; GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES && waited < 600000; waited += 50)
            Sleep(50);
    }
    Record(L"done");
    return 0;
}
