#include "SystemLibraries.h"

void RestrictDllSearchToSystemFolder()
{
    // Windows 8 and later, and 7 and Vista with update KB2533623: looked up at
    // run time, since a static import would keep the package from starting there.
    RestrictDllSearch(reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))));
}

bool RestrictDllSearch(SetDefaultDllDirectoriesFunction setDefault)
{
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return true;
    // Without it, the package's own folder stays in the search order; the
    // current directory at least goes. The result changes nothing that follows.
    SetDllDirectoryW(L"");
    return false;
}

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without the flag refuse it. The DLLs asked for are known to the
    // system (KnownDLLs), which maps them from its own folder by name alone.
    return module != nullptr ? module : LoadLibraryW(name);
}
