// The process entry point of the shipped executables, in place of the C
// runtime's start-up code.
//
// The runtime's start-up brings TLS callbacks, pseudo-relocations, unwind tables
// and static constructors that these programs do not use, and it more than
// doubles the size of a stub. msvcrt.dll initialises itself when it loads, so
// its functions (malloc, the stdio calls minizip makes) work without it.
// Consequence: constructors of global objects never run here, so the product
// keeps no global object with a constructor.

#include <windows.h>

#include "CommandLine.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showCommand);

/// Calls wWinMain with the four standard arguments and ends the process with its result.
extern "C" void WINAPI EntryPoint()
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    int showCommand = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
    int result = wWinMain(GetModuleHandleW(nullptr), nullptr, ArgumentsOf(GetCommandLineW()), showCommand);
    ExitProcess(static_cast<UINT>(result));
}
