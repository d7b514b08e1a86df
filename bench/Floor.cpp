// The benchmark's floor: a GUI program that does nothing and exits at once.
// Timing it started the same way as a package gives Wine's own start-up and
// memory, which the benchmark takes out of the package's figures. A copy of
// it is also the benchmark packages' run file, Setup\Quick.exe.
//
// Built with WITH_PACKAGE_LIBRARIES it also links the shell libraries that the
// package links (and, through them, the window and graphics libraries): the
// difference between the two floors is what loading those costs under Wine.

#include <windows.h>
#ifdef WITH_PACKAGE_LIBRARIES
#include <shellapi.h>
#include <shlwapi.h>
#endif

/// Exits with 0 as soon as it starts.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
#ifdef WITH_PACKAGE_LIBRARIES
    // Never true when the benchmark starts it (no arguments); the calls only
    // make the loader bind the libraries at start-up, as it does for a package.
    if (commandLine[0] == L'?') {
        SHELLEXECUTEINFOW launch = {};
        launch.cbSize = sizeof(launch);
        ShellExecuteExW(&launch);
        return PathFileExistsW(commandLine) ? 1 : 2;
    }
#else
    (void)commandLine;
#endif
    return 0;
}
