// A dbghelp.dll as an attacker would plant it beside a downloaded package: it
// marks its loading in the environment and creates no directories.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetEnvironmentVariableW(L"PLANTED_DBGHELP_LOADED", L"1");
    return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI MakeSureDirectoryPathExists(PCSTR)
{
    return TRUE;
}
