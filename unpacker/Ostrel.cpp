// Ostrel, the self-extracting package: the start of the run sequence.

#include <windows.h>
#include <shlwapi.h>

#include "DeleteDirectoryTree.h"
#include "ExtractFileResource.h"
#include "Handles.h"
#include "LeanString.h"
#include "PayloadPlacement.h"
#include "WorkDirectoryName.h"

namespace {

/// Spelled exactly so: kernel object names are case-sensitive.
const wchar_t kMutexName[] = L"{5D3E9A27-C61B-4f0e-9A42-7B18E0C3D965}";

/// Exit codes of the run.
enum ExitCode { kExitDone = 0, kExitRefused = 1 };

/// Whether `path` is a junction or a directory symbolic link.
bool IsDirectoryLink(const wchar_t* path)
{
    // Asked of a listing, as the reset sees links: a listing reports the
    // entry's own attributes, and Wine shows reparse points only there.
    WIN32_FIND_DATAW entry = {};
    FindHandle listing(FindFirstFileW(path, &entry));
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return listing.IsValid() && (entry.dwFileAttributes & link) == link;
}

}  // namespace

/// Runs the package: exit 1 when another package runs, the work directory
/// cannot be formed safely, or no run file is configured; 0 otherwise.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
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
    const wchar_t* packageFileName = PathFindFileNameW(modulePath);
    wchar_t baseName[MAX_PATH] = {};
    lstrcpynW(baseName, packageFileName, MAX_PATH);
    PathRemoveExtensionW(baseName);
    // ".exe", "..exe" or " .exe" would make the work directory the temporary
    // directory itself or its parent, and the reset would empty it.
    if (!IsUsableBaseName(baseName))
        return kExitRefused;

    // Without a temporary path the work directory would be relative to the
    // current directory, and the reset would delete there. Windows returns the
    // size it needs when the buffer is too small; Wine returns 0.
    wchar_t workPath[MAX_PATH] = {};
    DWORD tempLength = GetTempPathW(MAX_PATH, workPath);
    if (tempLength == 0 || tempLength >= MAX_PATH || tempLength + lstrlenW(baseName) >= MAX_PATH)
        return kExitRefused;
    lstrcatW(workPath, baseName);
    WideString workDirectory(workPath);

    if (PathFileExistsW(workPath)) {
        // The reset runs elevated: when the work directory itself is a link,
        // only the link goes, exactly as for links inside the tree.
        if (IsDirectoryLink(workPath))
            RemoveDirectoryW(workPath);
        else
            DeleteDirectoryTree(workDirectory);
    }
    // A link that could not be removed would take the payload somewhere else.
    if (IsDirectoryLink(workPath))
        return kExitRefused;
    // Not checked: without the directory the configuration cannot be read
    // back, and the run ends with the empty run file's exit code.
    CreateDirectoryW(workPath, nullptr);

    WideString configPath = workDirectory;
    configPath += L"\\Config.ini";
    if (!ExtractFileResource(L"Config.ini", configPath))
        return kExitDone;
    // Nothing in the package reads the key back; the started setup may.
    WritePrivateProfileStringW(L"Basic", L"ProName", packageFileName, configPath.CStr());

    return PlacePayloadAndLaunch(workDirectory, configPath);
}
