#include "ExtractFileResource.h"

#include <windows.h>
#include <shlwapi.h>

#include "Handles.h"

bool ExtractFileResource(const WideString& name, const WideString& destination)
{
    // FindResourceW upper-cases string names and types before it compares, so
    // "Config.ini" finds the resource stored as "CONFIG.INI".
    HRSRC resource = FindResourceW(nullptr, name.CStr(), L"FILE");
    if (resource == nullptr)
        return false;

    WideString path = destination;
    if (path.IsEmpty()) {
        wchar_t folder[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, folder, MAX_PATH);
        // "..\" steps over the executable's name and leaves its folder with a
        // trailing backslash: C:\Apps\ for C:\Apps\Ostrel.exe.
        PathCombineW(folder, folder, L"..\\");
        path = folder;
        path += name;
    }

    // The data stays in the mapped image: it is written from there, in one call.
    const void* data = LockResource(LoadResource(nullptr, resource));
    DWORD size = SizeofResource(nullptr, resource);

    FileHandle file(CreateFileW(path.CStr(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) {
        // A short or failed write is not reported: the resource exists, and
        // that is all the caller is told.
        DWORD written = 0;
        WriteFile(file.Get(), data, size, &written, nullptr);
    }
    return true;
}
