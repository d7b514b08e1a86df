// The launcher as it runs where the system lacks SetDefaultDllDirectories and
// AddDllDirectory (Windows 7 without update KB2533623), which Wine always has.

#include <windows.h>

#include "Launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return RunLauncher(DllSearchFunctions{});
}
