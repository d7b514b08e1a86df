#include "LaunchRunFile.h"

#include <windows.h>
#include <shellapi.h>

#include "AsciiCase.h"
#include "HeldFolders.h"
#include "PathText.h"
#include "SystemLibraries.h"

namespace {

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

/// Holds the folder named by the first part of `rest` below `folder`, and so
/// on down, and starts `runPath` while all of them are held.
Launch LaunchHoldingFolders(HANDLE folder, const wchar_t* rest, const WideString& runPath)
{
    const wchar_t* end = rest;
    while (*end != 0 && *end != L'\\')
        ++end;
    WideString name(rest, static_cast<size_t>(end - rest));
    FileHandle held;
    if (*end == 0) {
        // The file itself is only looked at: reading its attributes holds
        // nothing back from the shell. A part that names no single entry
        // ("", "." or "..") is refused here as well.
        Opened opened = OpenBelow(folder, name.CStr(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held);
        if (IsLink(opened))
            return Launch::Refused;
        if (opened != Opened::Entry)
            return Launch::NotStarted;
        return LaunchRunFile(runPath, L"") ? Launch::Started : Launch::NotStarted;
    }
    Opened opened = HoldFolderBelow(folder, name.CStr(), held);
    if (IsLink(opened))
        return Launch::Refused;
    // A folder that is not there now cannot hold the run file; one made in
    // its place before the shell looks would be nobody's.
    if (opened != Opened::Entry)
        return Launch::NotStarted;
    return LaunchHoldingFolders(held.Get(), end + 1, runPath);
}

}  // namespace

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
    if (vistaOrLater && EqualsIgnoringAsciiCase(FindExtension(path), L".exe"))
        return L"runas";
    return nullptr;
}

bool LaunchRunFile(const WideString& path, const WideString& parameters)
{
    if (GetFileAttributesW(path.CStr()) == INVALID_FILE_ATTRIBUTES)
        return false;
    // From the system folder: the shell32 beside the package, or a DLL that
    // shell32 loads by name, would run elevated.
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    auto shellExecuteEx = shell != nullptr ? reinterpret_cast<ShellExecuteExFunction>(
                                                 reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")))
                                           : nullptr;
    if (shellExecuteEx == nullptr)
        return false;

    // The run file's own folder, without the backslash before its name.
    WideString directory(path.CStr(), FolderLength(path.CStr(), static_cast<unsigned>(path.Length())));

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
    // shell32 stays loaded: the package ends right after.
    if (!shellExecuteEx(&launch))
        return false;
    // A launch through a document handler may yield no process.
    if (launch.hProcess != nullptr)
        CloseHandle(launch.hProcess);
    return true;
}

Launch LaunchRunFileBelow(HANDLE workFolder, const WideString& runFile, const WideString& runPath)
{
    // The shell expands "%NAME%" in the path with the user's environment,
    // which any process of the user can set: it would start another file.
    for (const wchar_t* p = runPath.CStr(); *p != 0; ++p)
        if (*p == L'%')
            return Launch::Refused;
    return LaunchHoldingFolders(workFolder, runFile.CStr(), runPath);
}
