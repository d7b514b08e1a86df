#include "Launcher.h"

#include <shlwapi.h>

#include "LeanString.h"
#include "LoadFunction.h"

namespace {

/// Held until the process ends; kernel object names are case-sensitive.
const wchar_t kMutexName[] = L"9C0B27D4-3E58-4A61-B7F2-60D4E18A5C93";

}  // namespace

int RunLauncher(const DllSearchFunctions& search)
{
    // Before anything can load a DLL by name.
    bool restricted = RestrictDllSearch(search);

    // The handle is never closed on the normal path: the mutex stays owned
    // until the process ends, and the system releases it then.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return 0;
    }

    // Module path, its folder and SetCurrentDirectoryW are not checked: when any
    // of them fails Load is called in the inherited current directory.
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    PathCombineW(buffer, buffer, L"..\\");
    WideString skinDirectory(buffer);
    skinDirectory += L"Skin\\";
    SetCurrentDirectoryW(skinDirectory.CStr());

    // Never freed: the runtime stays loaded until the process ends.
    HMODULE runtime = LoadRuntime(search, restricted, buffer, skinDirectory.CStr());
    if (runtime == nullptr)
        return 0;
    auto load = reinterpret_cast<LoadFunction>(reinterpret_cast<void*>(GetProcAddress(runtime, "Load")));
    if (load == nullptr)
        return 0;
    // Whatever the runtime returns, the setup is over for the launcher.
    load(nullptr);
    return 0;
}
