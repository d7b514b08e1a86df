#include "DeleteDirectoryTree.h"

#include <windows.h>

#include "Handles.h"

void DeleteDirectoryTree(const WideString& directory)
{
    WideString prefix = directory;
    wchar_t last = prefix.IsEmpty() ? L'\0' : prefix[prefix.Length() - 1];
    if (last != L'\\' && last != L'/')
        prefix += L'\\';

    WideString pattern = prefix;
    pattern += L"*.*";
    WIN32_FIND_DATAW entry = {};
    FindHandle listing(FindFirstFileW(pattern.CStr(), &entry));
    if (!listing.IsValid())
        return;

    do {
        WideString path = prefix;
        path += entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (lstrcmpW(entry.cFileName, L".") == 0 || lstrcmpW(entry.cFileName, L"..") == 0)
                continue;
            // A junction or directory symbolic link: remove the link itself.
            // Descending would delete whatever it points to, anywhere on the disk.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                RemoveDirectoryW(path.CStr());
            else
                DeleteDirectoryTree(path);
        } else {
            // Best effort: a read-only or busy file stays, and so do the
            // directories above it.
            DeleteFileW(path.CStr());
        }
    } while (FindNextFileW(listing.Get(), &entry));

    // The listing must be closed before its directory can go.
    listing.Reset(INVALID_HANDLE_VALUE);
    // A directory that still holds anything stays; nobody is told.
    RemoveDirectoryW(directory.CStr());
}
