// The benchmark's floor: a GUI program that does nothing and exits at once.
// Timing it started the same way as a package gives Wine's own start-up and
// memory, which the benchmark takes out of the package's figures. A copy of
// it is also the benchmark packages' run file, Setup\Quick.exe.

#include <windows.h>

/// Exits with 0 as soon as it starts.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return 0;
}
