#pragma once
// MakeSureDirectoryPathExists, bound at run time to the debug help library in
// the system directory.
//
// dbghelp.dll is not one of the DLLs that Windows always maps from its own
// directory. Imported statically, a dbghelp.dll planted beside the downloaded
// package would be loaded first and run with the package's elevated rights
// before any of our code runs; so the executable does not import it.

#include "Handles.h"

/// MakeSureDirectoryPathExists: creates every directory along a path up to its last backslash.
using MakeSureDirectoryPathExistsFunction = BOOL(WINAPI*)(PCSTR dirPath);

/// dbghelp.dll from the system directory, never from anywhere else; not valid when it cannot be loaded.
ModuleHandle LoadSystemDebugHelp();

/// The library's MakeSureDirectoryPathExists; null when the library is not loaded or lacks it.
MakeSureDirectoryPathExistsFunction FindMakeSureDirectoryPathExists(const ModuleHandle& debugHelp);
