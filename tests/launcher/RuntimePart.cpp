// PelmoraPart.dll: a DLL that a UI runtime imports by name. Wherever it is
// loaded from, it leaves "<its path>.loaded" beside itself.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH + 8] = {};
    DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    lstrcpyW(path + length, L".loaded");
    HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    return TRUE;
}

/// What the importing runtime calls, so that the import stays in its table.
extern "C" __declspec(dllexport) int PelmoraPartVersion()
{
    return 1;
}
