// A UI runtime that imports PelmoraPart.dll by name, as a runtime imports its
// own libraries: the system finds that DLL along the launcher's search. When
// its "Load" runs, it leaves "<its path>.called" beside itself.

#include <windows.h>

extern "C" __declspec(dllimport) int PelmoraPartVersion();

namespace {

HMODULE g_self = nullptr;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) int __cdecl Load(void*)
{
    wchar_t path[MAX_PATH + 8] = {};
    DWORD length = GetModuleFileNameW(g_self, path, MAX_PATH);
    lstrcpyW(path + length, L".called");
    HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    return PelmoraPartVersion();
}
