// Ostrel, the self-extracting package: the start of the run sequence.

#include <windows.h>

#include "DeleteDirectoryTree.h"
#include "ExtractFileResource.h"
#include "Handles.h"
#include "HeldFolders.h"
#include "LeanString.h"
#include "LoadIniFile.h"
#include "PathText.h"
#include "PayloadPlacement.h"
#include "ProfileKey.h"
#include "RunningAccount.h"
#include "SystemLibraries.h"
#include "WorkDirectoryDescriptor.h"
#include "WorkDirectoryName.h"

namespace {

/// Spelled exactly so: kernel object names are case-sensitive.
const wchar_t kMutexName[] = L"{5D3E9A27-C61B-4f0e-9A42-7B18E0C3D965}";

/// Exit codes of the run.
enum ExitCode { kExitDone = 0, kExitRefused = 1 };

}  // namespace

/// The load configuration: DLLs that the system loads for the package's
/// imports come from the system folder only. The linker points the image's
/// load configuration entry at this symbol.
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used __attribute__((used, aligned(4))) = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32,  // DependentLoadFlags, which the headers call Reserved1
    0, 0, 0, 0};

namespace {

/// Writes the configuration resource into the new, empty `file`, with key
/// "ProName" in section "Basic" set to `packageFileName`: the resource's bytes
/// stay as they are, the key is put in as the system's profile writer would
/// (which takes a path, and a path can be swapped for a link between calls).
void WriteConfiguration(HANDLE file, const FileResource& configuration, const wchar_t* packageFileName)
{
    // Profile files without a byte order mark hold ANSI text, the code page
    // that the whole run reads its configuration in. Anyone can name the
    // package (a web page names a download): a character that the code page
    // lacks becomes '?', never a look-alike ("\uFF3C" would become "\\"),
    // and no character of the name can open a section or end the line. A
    // double-byte character stays whole: its second byte may be "[" or "]"
    // ("ー" is 81 5B in Shift-JIS), which the reader takes for text there.
    NarrowString name;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, packageFileName, -1, nullptr, 0, nullptr, nullptr);
    if (length > 1) {
        char* bytes = name.Buffer(static_cast<size_t>(length));
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, packageFileName, -1, bytes, length, nullptr, nullptr);
        LeadBytes leadBytes;
        ReadAnsiLeadBytes(leadBytes);
        ReplaceStructureBytes(bytes, static_cast<size_t>(length - 1), leadBytes);
        name.SetLength(static_cast<size_t>(length - 1));
    }
    const char* text = static_cast<const char*>(configuration.data);
    ProfileEdit edit = SetProfileKey(text, configuration.size, "Basic", "ProName", name.CStr());
    // Not checked: a configuration that is cut short is read back as it is.
    size_t rest = edit.offset + edit.removed;
    WriteAll(file, text, static_cast<DWORD>(edit.offset));
    WriteAll(file, edit.inserted.CStr(), static_cast<DWORD>(edit.inserted.Length()));
    WriteAll(file, text + rest, static_cast<DWORD>(configuration.size - rest));
}

}  // namespace

/// Runs the package: exit 1 when another package runs, the work directory
/// cannot be formed safely, the temporary folder is not the user's own, the
/// reset leaves anything behind, a link is found where the package writes,
/// the run file is not configured or leads outside the work directory, or,
/// elevated, the temporary folder lies on another machine or the started
/// process is not the package's own run file; 0 otherwise.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before anything can load a DLL by name.
    RestrictDllSearchToSystemFolder();

    // Never closed: the package owns the mutex until its process ends. A failed
    // creation lets the run go on unguarded.
    CreateMutexW(nullptr, TRUE, kMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return kExitRefused;

    // A module path that does not fit would give a cut-off file name, and with
    // it the work directory of some other package.
    wchar_t modulePath[MAX_PATH] = {};
    DWORD moduleLength = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
    if (moduleLength == 0 || moduleLength >= MAX_PATH)
        return kExitRefused;
    const wchar_t* packageFileName = FindFileName(modulePath);
    wchar_t baseName[MAX_PATH] = {};
    lstrcpynW(baseName, packageFileName, MAX_PATH);
    RemoveExtension(baseName);
    // ".exe", "..exe" or " .exe" would make the work directory the temporary
    // directory itself or its parent, and the reset would empty it.
    if (!IsUsableBaseName(baseName))
        return kExitRefused;
    MakeWorkDirectoryName(baseName);

    // Without a temporary path the work directory would be relative to the
    // current directory, and the reset would delete there. Windows returns the
    // size it needs when the buffer is too small; Wine returns 0.
    wchar_t workPath[MAX_PATH] = {};
    DWORD tempLength = GetTempPathW(MAX_PATH, workPath);
    if (tempLength == 0 || tempLength >= MAX_PATH || tempLength + lstrlenW(baseName) >= MAX_PATH)
        return kExitRefused;

    // The temporary folder is the one folder looked up by its path; everything
    // below it is looked up inside folders that the package holds. Without it
    // nothing can be written, and the configuration reads as empty.
    FileHandle temporaryFolder = HoldFolderAtPath(workPath);
    RunningAccount account;
    QueryRunningAccount(account);
    RunGuards guards = ChooseRunGuards(account.integrityLevel, account.localSystem);
    // Another machine answers every question about its folders as it likes,
    // whose they are included, and can serve other bytes at the launch. The
    // path's form tells a UNC path even where the handle cannot (Wine shows
    // every folder as local).
    if (guards.localTemporaryFolder &&
        (IsNetworkPathForm(workPath) || (temporaryFolder.IsValid() && IsOnRemoteDevice(temporaryFolder.Get()))))
        return kExitRefused;
    lstrcatW(workPath, baseName);
    WideString workDirectory(workPath);
    FileHandle workFolder;
    if (temporaryFolder.IsValid()) {
        // The user chooses the temporary folder, and a process of the user can
        // point it anywhere, say at C:\, and name the package Config.msi.exe:
        // an elevated reset would empty a folder that only administrators may
        // change. Only a folder of the user's own is a place the user could
        // change anyway.
        if (guards.ownTemporaryFolder && !IsOwnedBy(temporaryFolder.Get(), *account.user))
            return kExitRefused;
        // Elevated, only what the user or the package's earlier runs made goes:
        // another account's folder, moved here under the package's name, stays.
        if (DeleteDirectoryTree(temporaryFolder.Get(), baseName, account.elevated ? account.user : nullptr) ==
            Reset::Refused)
            return kExitRefused;
        // The work directory is made new: whatever the reset could not remove
        // (a link, a file held open, a read-only hard link) ends the run, since
        // it would take the payload somewhere else or be started in its place.
        // Elevated, it gets a descriptor that no process of the user below
        // High can write through; below, everything inherits it.
        WorkDirectoryDescriptor descriptor;
        PSECURITY_DESCRIPTOR protection =
            guards.protectedWorkDirectory ? BuildWorkDirectoryDescriptor(descriptor, *account.user) : nullptr;
        if (CreateNewFolderBelow(temporaryFolder.Get(), baseName, protection, workFolder) != Opened::Entry)
            return kExitRefused;
    }

    FileResource configuration = {};
    if (!FindFileResource(L"Config.ini", configuration))
        return kExitDone;
    // Held, shared for reading only, until it has been read back: nobody
    // changes the configuration in between. Nothing in the package reads
    // "ProName"; the started setup may.
    FileHandle configFile;
    if (workFolder.IsValid() &&
        CreateFileBelow(workFolder.Get(), L"Config.ini", FILE_SHARE_READ, configFile) == Opened::Entry)
        WriteConfiguration(configFile.Get(), configuration, packageFileName);

    return PlacePayloadAndLaunch(workDirectory, workFolder.Get(), configFile.Get(), guards.heldLaunch);
}
