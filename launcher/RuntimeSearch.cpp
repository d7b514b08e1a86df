#include "RuntimeSearch.h"

#include <shlwapi.h>

#include "LeanString.h"

namespace {

const wchar_t kRuntimeName[] = L"Pelmora.dll";

/// Loads `folder`\Pelmora.dll by that full path, and the DLLs that it imports
/// from its own folder first; null for a folder that is not a full path, which
/// the system would look for along its whole search.
HMODULE LoadRuntimeFrom(const wchar_t* folder)
{
    if (PathIsRelativeW(folder))
        return nullptr;
    WideString path(folder);
    path += kRuntimeName;
    return LoadLibraryExW(path.CStr(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

DllSearchFunctions FindDllSearchFunctions()
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    DllSearchFunctions functions = {};
    functions.setDefaultDllDirectories = reinterpret_cast<BOOL(WINAPI*)(DWORD)>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    functions.addDllDirectory = reinterpret_cast<DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "AddDllDirectory")));
    return functions;
}

bool RestrictDllSearch(const DllSearchFunctions& functions)
{
    // The two came with the same update; the Skin folder needs the second.
    return functions.setDefaultDllDirectories != nullptr && functions.addDllDirectory != nullptr &&
           functions.setDefaultDllDirectories(kRuntimeDllSearch);
}

HMODULE LoadRuntime(const DllSearchFunctions& functions, bool restricted, const wchar_t* launcherFolder,
                    const wchar_t* skinFolder)
{
    if (restricted) {
        // Not checked: without a Skin folder the runtime can still be beside
        // the launcher, which the search takes first.
        functions.addDllDirectory(skinFolder);
        return LoadLibraryA("Pelmora.dll");
    }
    // Without the restriction the search by name would go on to PATH. The DLL
    // directory replaces the current directory in the search for the
    // runtime's imports, which PATH still ends; its result changes nothing
    // that follows.
    SetDllDirectoryW(skinFolder);
    HMODULE runtime = LoadRuntimeFrom(launcherFolder);
    return runtime != nullptr ? runtime : LoadRuntimeFrom(skinFolder);
}
