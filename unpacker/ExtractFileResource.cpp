#include "ExtractFileResource.h"

#include "DecodeCompressedFile.h"
#include "Handles.h"
#include "HeldFolders.h"
#include "PathText.h"

namespace {

/// Notes whether a "FILE" resource has an entry in the language of compressed resources.
BOOL CALLBACK NoteCompressedLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR compressed)
{
    if (language == kCompressedResourceLanguage)
        *reinterpret_cast<bool*>(compressed) = true;
    return TRUE;
}

/// Cuts `file` to no bytes: a file that could not be written whole is left empty.
void CutToEmpty(HANDLE file)
{
    // Results not checked: if even this fails there is nothing left to try,
    // and the caller's verdict does not depend on it.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
}

/// Hands `file` to the caller through `written` when it asks for it, and gives `result`.
Extracted Hand(FileHandle& file, FileHandle* written, Extracted result)
{
    if (written != nullptr)
        *written = static_cast<FileHandle&&>(file);
    return result;
}

}  // namespace

bool FindFileResource(const WideString& name, FileResource& resource)
{
    // FindResourceW upper-cases string names and types before it compares, so
    // "Config.ini" finds the resource stored as "CONFIG.INI". With a language,
    // FindResourceExW can fall back to other languages when the one asked for
    // is missing, so whether the compressed one exists is asked of the listing.
    bool compressed = false;
    // The result is not needed: a failed listing leaves `compressed` false.
    EnumResourceLanguagesW(nullptr, L"FILE", name.CStr(), NoteCompressedLanguage,
                           reinterpret_cast<LONG_PTR>(&compressed));
    HRSRC found = compressed ? FindResourceExW(nullptr, L"FILE", name.CStr(), kCompressedResourceLanguage)
                             : FindResourceW(nullptr, name.CStr(), L"FILE");
    if (found == nullptr)
        return false;
    // The data stays in the mapped image: it is written, or decoded, from there.
    resource.data = LockResource(LoadResource(nullptr, found));
    resource.size = SizeofResource(nullptr, found);
    resource.compressed = compressed;
    return true;
}

bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

Extracted ExtractFileResource(const WideString& name, HANDLE folder, const WideString& fileName, FileHandle* written)
{
    FileResource resource = {};
    if (!FindFileResource(name, resource))
        return Extracted::kNoResource;
    FileHandle file;
    // A file that cannot be made is not reported: the resource exists, and
    // that is all the caller is told; nothing is decoded for it either.
    if (CreateFileBelow(folder, fileName.CStr(), FILE_SHARE_READ, file) != Opened::Entry)
        return Extracted::kWritten;
    if (!resource.compressed) {
        // A short or failed write is not reported either.
        WriteAll(file.Get(), resource.data, resource.size);
        return Hand(file, written, Extracted::kWritten);
    }
    // Decoded straight into the file; whatever stops it short leaves the file
    // empty, never a part of it under the author's name.
    HANDLE handle = file.Get();
    DecodeResult result = DecodeCompressedFile(resource.data, resource.size, handle);
    if (result == DecodeResult::kWhole)
        return Hand(file, written, Extracted::kDecodedWhole);
    CutToEmpty(handle);
    // A write that failed (a full disk) is treated as for a plain resource;
    // a stream that does not decode whole, or cannot be decoded at all, is not
    // the author's file.
    return result == DecodeResult::kSinkFailed ? Hand(file, written, Extracted::kWritten) : Extracted::kDamaged;
}

Extracted ExtractFileResource(const WideString& name, const WideString& destination)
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
        return FindResourceW(nullptr, name.CStr(), L"FILE") != nullptr ? Extracted::kWritten : Extracted::kNoResource;
    return ExtractFileResource(name, folder.Get(), FindFileName(path.CStr()));
}
