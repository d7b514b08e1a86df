// Lumbra, the setup launcher: its entry point and its load configuration
// (the run itself is RunLauncher).

#include <windows.h>

#include "Launcher.h"

/// The load configuration: the DLLs that the system loads for the launcher's
/// imports, and for theirs, come from the system folder only. The linker points
/// the image's load configuration entry at this symbol.
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used __attribute__((used, aligned(4))) = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32,  // DependentLoadFlags, which the headers call Reserved1
    0, 0, 0, 0};

/// Runs the launcher; every path ends with exit code 0.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return RunLauncher(FindDllSearchFunctions());
}
