#pragma once
// DLLs only from the system's own folder.
//
// The package starts from wherever the user saved it, usually the downloads
// folder, where a web page can put files of its choosing. Every DLL that the
// package or a DLL it loads asks for by name would be looked for there first.

#include <windows.h>

/// SetDefaultDllDirectories, where the system has it.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

/// Makes every later load search the system folder only (where the system
/// cannot, the current directory at least leaves the search order).
void RestrictDllSearchToSystemFolder();

/// RestrictDllSearchToSystemFolder with the system's SetDefaultDllDirectories
/// given as `setDefault` (null where the system lacks it): it is asked for
/// LOAD_LIBRARY_SEARCH_SYSTEM32 alone; without it, or when it fails, the
/// current directory leaves the search order. Whether `setDefault` did it.
bool RestrictDllSearch(SetDefaultDllDirectoriesFunction setDefault);

/// Loads `name`, the file name of a DLL that the system knows (one of its
/// KnownDLLs, such as shell32.dll), from the system folder, whatever lies
/// beside the package or in its current directory; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);
