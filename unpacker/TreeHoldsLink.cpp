#include "TreeHoldsLink.h"

#include "HeldFolders.h"

bool TreeHoldsLink(HANDLE folder)
{
    FolderListing listing(folder);
    while (listing.Next()) {
        // The listing shows a reparse point also where the entry itself cannot
        // be opened, and Wine shows its links to folders only there.
        const DWORD attributes = listing.Attributes();
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return true;
        // Reading attributes passes every sharing mode; folders are also listed.
        const bool listedAsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        FileHandle entry;
        Opened opened = OpenBelow(folder, listing.Name(), listedAsFolder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, entry);
        if (IsLink(opened))
            return true;
        if (opened == Opened::Entry && listedAsFolder && IsFolder(entry.Get()) && TreeHoldsLink(entry.Get()))
            return true;
    }
    return false;
}
