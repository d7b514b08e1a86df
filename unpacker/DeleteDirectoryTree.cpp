#include "DeleteDirectoryTree.h"

#include "HeldFolders.h"

namespace {

/// Enough to list a folder, go below it and remove it, and to clear the
/// read-only attribute that keeps an entry from going.
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_WRITE_ATTRIBUTES;

/// Without delete sharing: nobody renames a folder while it is being emptied.
constexpr ULONG kDeleteShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

/// Removes everything below the held folder `folder` that can go.
void DeleteContents(HANDLE folder)
{
    FolderListing listing(folder);
    while (listing.Next()) {
        FileHandle entry;
        Opened opened = OpenBelow(folder, listing.Name(), kDeleteAccess, kDeleteShare, entry);
        if (opened == Opened::Entry && IsFolder(entry.Get()))
            DeleteContents(entry.Get());
        // A link itself goes as a link, and what it points to stays untouched;
        // a hard link goes as a name. Where the system followed the link (Wine
        // does), removing the handle's file would remove the target: such a
        // link stays, and so does every folder above it. So does what cannot
        // go (held open, a read-only file with hard links); the caller sees it.
        if (opened == Opened::Entry || opened == Opened::Link)
            DeleteOnClose(entry.Get());
    }
}

}  // namespace

void DeleteDirectoryTree(HANDLE parent, const wchar_t* name)
{
    FileHandle top;
    Opened opened = OpenBelow(parent, name, kDeleteAccess, kDeleteShare, top);
    if (opened != Opened::Entry && opened != Opened::Link)
        return;
    if (!IsFolder(top.Get()))
        return;
    if (opened == Opened::Entry)
        DeleteContents(top.Get());
    DeleteOnClose(top.Get());
}

void DeleteDirectoryTree(const WideString& directory)
{
    WideString path = directory;
    size_t length = path.Length();
    if (length != 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/'))
        --length;
    size_t separator = length;
    while (separator != 0 && path[separator - 1] != L'\\' && path[separator - 1] != L'/')
        --separator;
    if (separator == 0)
        return;
    WideString name(path.CStr() + separator, length - separator);
    // The folder above, with its separator when it is a drive's root ("C:\").
    WideString parentPath(path.CStr(), separator);
    if (separator > 1 && path[separator - 2] != L':')
        parentPath = WideString(path.CStr(), separator - 1);
    FileHandle parent = HoldFolderAtPath(parentPath.CStr());
    if (parent.IsValid())
        DeleteDirectoryTree(parent.Get(), name.CStr());
}
