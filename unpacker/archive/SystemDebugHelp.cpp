#include "SystemDebugHelp.h"

#include "LeanString.h"

ModuleHandle LoadSystemDebugHelp()
{
    // The flag keeps the library and its own imports in the system directory.
    // Windows before 8 without the loader update rejects it (ERROR_INVALID_PARAMETER);
    // there the full path names the file, and the altered search order makes the
    // library's imports resolve from its own folder rather than from ours.
    HMODULE module = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr)
        return ModuleHandle(module);
    wchar_t directory[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return ModuleHandle();
    WideString path(directory, length);
    path += L"\\dbghelp.dll";
    return ModuleHandle(LoadLibraryExW(path.CStr(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

MakeSureDirectoryPathExistsFunction FindMakeSureDirectoryPathExists(const ModuleHandle& debugHelp)
{
    if (!debugHelp.IsValid())
        return nullptr;
    return reinterpret_cast<MakeSureDirectoryPathExistsFunction>(
        reinterpret_cast<void*>(GetProcAddress(debugHelp.Get(), "MakeSureDirectoryPathExists")));
}
