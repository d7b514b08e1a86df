#pragma once
// Where the launcher's DLLs may come from: its own folder, the Skin folder
// beside it, and the system folder.
//
// The package starts the launcher elevated in a work directory that only
// administrators may change. The folders on PATH, and whatever the system's
// search reaches beyond them, may be the user's: a DLL found there would run
// with the launcher's rights.

#include <windows.h>

/// The launcher's search: its own folder, the folders added to the search (the
/// Skin folder), then the system folder.
const DWORD kRuntimeDllSearch =
    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;

/// kernel32's functions that restrict the search; both null where the system
/// lacks them (Windows 7 without update KB2533623).
struct DllSearchFunctions {
    BOOL(WINAPI* setDefaultDllDirectories)(DWORD flags);
    DLL_DIRECTORY_COOKIE(WINAPI* addDllDirectory)(PCWSTR folder);
};

/// Looks the functions up in kernel32 at run time: a static import of them
/// would keep the launcher from starting where they are missing.
DllSearchFunctions FindDllSearchFunctions();

/// Makes every later DLL search of the process kRuntimeDllSearch; false where
/// `functions` cannot, and then the search is as it was.
bool RestrictDllSearch(const DllSearchFunctions& functions);

/// Loads the UI runtime from `launcherFolder` or else from `skinFolder` (both
/// end in a backslash), never from the current directory or PATH; null when it
/// is in neither. `restricted` says whether RestrictDllSearch succeeded: then
/// the Skin folder joins the search and the runtime is loaded by its bare name;
/// otherwise by its full path, its imports searched from its own folder first.
HMODULE LoadRuntime(const DllSearchFunctions& functions, bool restricted, const wchar_t* launcherFolder,
                    const wchar_t* skinFolder);
