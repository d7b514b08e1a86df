#include "LaunchRunFile.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "AsciiCase.h"

bool IsVistaOrLater()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 0;
    ULONGLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
    // A failed test counts as an older system: no elevation is asked for.
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

const wchar_t* ChooseLaunchVerb(const wchar_t* path, bool vistaOrLater)
{
    if (vistaOrLater && EqualsIgnoringAsciiCase(PathFindExtensionW(path), L".exe"))
        return L"runas";
    return nullptr;
}

bool LaunchRunFile(const WideString& path, const WideString& parameters)
{
    if (!PathFileExistsW(path.CStr()))
        return false;

    // The run file's own folder, without the backslash before its name.
    WideString directory = path;
    PathRemoveFileSpecW(directory.Buffer(directory.Length()));
    directory.SetLengthFromTerminator();

    SHELLEXECUTEINFOW launch = {};
    launch.cbSize = sizeof(launch);
    launch.fMask = SEE_MASK_NOCLOSEPROCESS;
    launch.hwnd = nullptr;
    launch.lpVerb = ChooseLaunchVerb(path.CStr(), IsVistaOrLater());
    launch.lpFile = path.CStr();
    // Empty text, not null: the started program gets an empty parameter string.
    launch.lpParameters = parameters.CStr();
    launch.lpDirectory = directory.CStr();
    launch.nShow = SW_SHOW;
    // The shell may show its own message on failure; the package shows none.
    if (!ShellExecuteExW(&launch))
        return false;
    // A launch through a document handler may yield no process.
    if (launch.hProcess != nullptr)
        CloseHandle(launch.hProcess);
    return true;
}
