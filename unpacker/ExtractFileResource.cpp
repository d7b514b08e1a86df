#include "ExtractFileResource.h"

#include "Handles.h"
#include "HeldFolders.h"
#include "PathText.h"

bool FindFileResource(const WideString& name, FileResource& resource)
{
    // FindResourceW upper-cases string names and types before it compares, so
    // "Config.ini" finds the resource stored as "CONFIG.INI".
    HRSRC found = FindResourceW(nullptr, name.CStr(), L"FILE");
    if (found == nullptr)
        return false;
    // The data stays in the mapped image: it is written from there, in one call.
    resource.data = LockResource(LoadResource(nullptr, found));
    resource.size = SizeofResource(nullptr, found);
    return true;
}

bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool ExtractFileResource(const WideString& name, HANDLE folder, const WideString& fileName, FileHandle* written)
{
    FileResource resource = {};
    if (!FindFileResource(name, resource))
        return false;
    FileHandle file;
    // A short or failed write is not reported: the resource exists, and that
    // is all the caller is told.
    if (CreateFileBelow(folder, fileName.CStr(), FILE_SHARE_READ, file) == Opened::Entry)
        WriteAll(file.Get(), resource.data, resource.size);
    if (written != nullptr)
        *written = static_cast<FileHandle&&>(file);
    return true;
}

bool ExtractFileResource(const WideString& name, const WideString& destination)
{
    WideString path = destination;
    if (path.IsEmpty()) {
        wchar_t module[MAX_PATH] = {};
        DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
        // The executable's folder with a trailing backslash: C:\Apps\ for
        // C:\Apps\Ostrel.exe, C:\ for C:\Ostrel.exe.
        unsigned folderLength = FolderLength(module, length < MAX_PATH ? length : 0);
        path = WideString(module, folderLength);
        if (folderLength != 0 && module[folderLength - 1] != L'\\')
            path += L'\\';
        path += name;
    }
    // The folder is looked up by its path once; the file inside it by handle.
    WideString folderPath(path.CStr(), FolderLength(path.CStr(), static_cast<unsigned>(path.Length())));
    FileHandle folder = HoldFolderAtPath(folderPath.CStr());
    if (!folder.IsValid())
        return FindResourceW(nullptr, name.CStr(), L"FILE") != nullptr;
    return ExtractFileResource(name, folder.Get(), FindFileName(path.CStr()));
}
