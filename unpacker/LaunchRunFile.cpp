#include "LaunchRunFile.h"

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include "AsciiCase.h"
#include "HeldFolders.h"
#include "PathText.h"
#include "SystemLibraries.h"

// Not declared by the mingw-w64 headers of winternl.h for every class used
// here; ntdll has exported it since Windows 2000.
extern "C" NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, PROCESSINFOCLASS informationClass,
                                                    PVOID information, ULONG length, PULONG returned);

namespace {

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
using GetFinalPathNameByHandleFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

/// ProcessImageFileName: the kernel's name of the file that a process was made from.
constexpr PROCESSINFOCLASS kProcessImageFileName = static_cast<PROCESSINFOCLASS>(27);

/// At most this many folders lie on a run file's way: each part of a path
/// shorter than MAX_PATH takes at least two characters.
constexpr unsigned kMaxFolders = MAX_PATH / 2;

/// The folders held on the run file's way, from the work directory down.
struct HeldWay {
    HANDLE folders[kMaxFolders];
    unsigned count;
};

/// Whether `left` and `right` hold the same file: same volume serial, same file ID.
bool IsSameFile(HANDLE left, HANDLE right)
{
    BY_HANDLE_FILE_INFORMATION a = {};
    BY_HANDLE_FILE_INFORMATION b = {};
    return GetFileInformationByHandle(left, &a) && GetFileInformationByHandle(right, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

/// Whether the suspended `process` was made from the file that `file` holds.
/// The kernel names the image by the file it opened, links resolved: that
/// name runs through the held folders and their parents, which nobody can
/// rename while they are held, so opening it again finds the image's own file.
bool IsImageOf(HANDLE process, HANDLE file)
{
    alignas(8) BYTE record[sizeof(UNICODE_STRING) + 4 * MAX_PATH * sizeof(wchar_t)];
    ULONG returned = 0;
    if (NtQueryInformationProcess(process, kProcessImageFileName, record, sizeof(record), &returned) != 0)
        return false;
    OBJECT_ATTRIBUTES attributes = {};
    InitializeObjectAttributes(&attributes, reinterpret_cast<UNICODE_STRING*>(record), OBJ_CASE_INSENSITIVE,
                               nullptr, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (NtCreateFile(&opened, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                     0) != 0)
        return false;
    FileHandle image(opened);
    return IsSameFile(image.Get(), file);
}

/// The path of the file that `file` holds, as the system resolves it from the
/// handle (no link on it, every folder the real one), without the "\\?\" that
/// programs would keep in their own module path; `formed` where the system
/// cannot tell (before Vista, where there is no elevation either).
WideString PathOfHeldFile(HANDLE file, const WideString& formed)
{
    auto finalPath = reinterpret_cast<GetFinalPathNameByHandleFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (finalPath == nullptr)
        return formed;
    WideString path;
    DWORD length = finalPath(file, path.Buffer(2 * MAX_PATH), 2 * MAX_PATH, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 2 * MAX_PATH)
        return WideString();
    path.SetLength(length);
    const wchar_t* text = path.CStr();
    // "\\?\C:\x" is "C:\x"; "\\?\UNC\s\x" is "\\s\x".
    if (length > 6 && text[0] == L'\\' && text[1] == L'\\' && text[2] == L'?' && text[3] == L'\\') {
        if (text[5] == L':')
            return WideString(text + 4);
        WideString unc(L"\\");
        unc += text + 7;
        return unc;
    }
    return path;
}

/// Starts the program `path`, whose file `file` holds, suspended; makes sure
/// the process is that file; gives it every held folder of `way`, which it
/// then holds until it ends; and lets it run. Refused, with the process ended,
/// when the process is another file or cannot be given the folders.
Launch StartHoldingProcess(const WideString& path, HANDLE file, const HeldWay& way)
{
    // The package is elevated, so the program gets the package's token, which
    // is what "runas" would give it; Wine's "runas" is CreateProcess anyway.
    // As the shell would: the program's own folder as working directory, an
    // empty parameter string, SW_SHOW.
    WideString directory(path.CStr(), FolderLength(path.CStr(), static_cast<unsigned>(path.Length())));
    WideString commandLine(L"\"");
    commandLine += path;
    commandLine += L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(path.CStr(), commandLine.Buffer(commandLine.Length() + 1), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, directory.CStr(), &startup, &started))
        return Launch::NotStarted;
    KernelHandle process(started.hProcess);
    KernelHandle thread(started.hThread);
    bool held = IsImageOf(process.Get(), file);
    // The copies stay open in the program's handle table until it ends: the
    // program never uses them, and nobody can rename the folders meanwhile.
    for (unsigned i = 0; held && i < way.count; ++i) {
        HANDLE copy = nullptr;
        held = DuplicateHandle(GetCurrentProcess(), way.folders[i], process.Get(), &copy, 0, FALSE,
                               DUPLICATE_SAME_ACCESS) != FALSE;
    }
    if (!held) {
        // Not checked: a process that cannot be ended was never let run.
        TerminateProcess(process.Get(), 1);
        return Launch::Refused;
    }
    // Not checked: a thread that cannot be resumed runs nothing.
    ResumeThread(thread.Get());
    return Launch::Started;
}

/// Starts the run file that `file` holds, at `formed` as the package formed
/// its path: by StartHoldingProcess for a program when `holdingLaunch`,
/// otherwise through the shell.
Launch StartHeldFile(HANDLE file, const WideString& formed, const HeldWay& way, bool holdingLaunch)
{
    WideString path = PathOfHeldFile(file, formed);
    if (path.IsEmpty())
        return Launch::NotStarted;
    if (holdingLaunch && ChooseLaunchVerb(path.CStr(), IsVistaOrLater()) != nullptr)
        return StartHoldingProcess(path, file, way);
    // The shell expands "%NAME%" in the path with the user's environment,
    // which any process of the user can set: it would start another file.
    for (const wchar_t* p = path.CStr(); *p != 0; ++p)
        if (*p == L'%')
            return Launch::Refused;
    return ShellExecuteRunFile(path, L"") ? Launch::Started : Launch::NotStarted;
}

/// Holds the folder named by the first part of `rest` below `folder`, and so
/// on down, adding each to `way`, and starts the run file while all of them
/// are held.
Launch LaunchHoldingFolders(HANDLE folder, const wchar_t* rest, const WideString& runPath, HeldWay& way,
                            bool holdingLaunch)
{
    const wchar_t* end = rest;
    while (*end != 0 && *end != L'\\')
        ++end;
    WideString name(rest, static_cast<size_t>(end - rest));
    FileHandle held;
    if (*end == 0) {
        // The file itself is held for reading, shared for reading only: it
        // stays as checked until the process is made from it. A part that
        // names no single entry ("", "." or "..") is refused here as well.
        Opened opened = OpenBelow(folder, name.CStr(), GENERIC_READ, FILE_SHARE_READ, held);
        if (IsLink(opened))
            return Launch::Refused;
        if (opened != Opened::Entry || IsFolder(held.Get()))
            return Launch::NotStarted;
        return StartHeldFile(held.Get(), runPath, way, holdingLaunch);
    }
    Opened opened = HoldFolderBelow(folder, name.CStr(), held);
    if (IsLink(opened))
        return Launch::Refused;
    // A folder that is not there now cannot hold the run file; one made in
    // its place before the shell looks would be nobody's.
    if (opened != Opened::Entry || way.count == kMaxFolders)
        return Launch::NotStarted;
    way.folders[way.count++] = held.Get();
    return LaunchHoldingFolders(held.Get(), end + 1, runPath, way, holdingLaunch);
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
    return ShellExecuteRunFile(path, parameters);
}

bool ShellExecuteRunFile(const WideString& path, const WideString& parameters)
{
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

Launch LaunchRunFileBelow(HANDLE workFolder, const WideString& runFile, const WideString& runPath, bool holdingLaunch)
{
    // The shell would expand "%NAME%" with the user's environment; such a
    // name is refused whichever way it would be started.
    for (const wchar_t* p = runFile.CStr(); *p != 0; ++p)
        if (*p == L'%')
            return Launch::Refused;
    HeldWay way = {};
    way.folders[way.count++] = workFolder;
    return LaunchHoldingFolders(workFolder, runFile.CStr(), runPath, way, holdingLaunch);
}
