#pragma once
// Folders held open, and the folders and files made below them by handle.
//
// The package runs elevated in a folder that every process of the user can
// write to. A path is looked up again at every call, so between two calls
// another process can rename a folder away and put a link in its place, and an
// elevated write by path then lands wherever the link points. Here every name
// is looked up inside a folder that the package holds, one component at a time,
// and a component that is a link of any kind is refused. The folders are held
// without delete sharing, so on Windows nobody can rename or remove them while
// the package works in them.

#include <windows.h>

#include "Handles.h"

/// What a request for a name below a held folder found.
enum class Opened {
    Nothing,    ///< no such entry, or it cannot be opened or created; no handle
    Entry,      ///< the entry of that name itself, no link: the handle is valid
    Link,       ///< a junction, a symbolic link or any other reparse point itself
    Elsewhere,  ///< whatever a link of that name points to: the system followed it
};

/// Whether `opened` found a link of some kind, which is never written through.
inline bool IsLink(Opened opened)
{
    return opened == Opened::Link || opened == Opened::Elsewhere;
}

/// The folder at `path`, looked up by its path once, held for working below it
/// (listing, creating, deleting its entries); invalid when it cannot be opened.
FileHandle HoldFolderAtPath(const wchar_t* path);

/// Opens the existing entry `name` (one component, no separators) below
/// `parent` with `access` and `share`, never following a link where the system
/// allows that; `entry` gets the handle for Entry and for Link, and stays
/// invalid for Nothing and Elsewhere.
Opened OpenBelow(HANDLE parent, const wchar_t* name, ACCESS_MASK access, ULONG share, FileHandle& entry);

/// Holds the existing folder `name` below `parent`, shared for reading and
/// writing only; `folder` is valid exactly when the result is Entry.
Opened HoldFolderBelow(HANDLE parent, const wchar_t* name, FileHandle& folder);

/// Creates the folder `name` below `parent`, or holds it when it is there
/// already, as HoldFolderBelow does; `folder` is valid exactly for Entry.
Opened CreateFolderBelow(HANDLE parent, const wchar_t* name, FileHandle& folder);

/// Creates the new folder `name` below `parent` with `descriptor` (null: the
/// one it inherits), held as HoldFolderBelow does; Nothing, with `folder`
/// invalid, when anything of that name is there or it cannot be made.
Opened CreateNewFolderBelow(HANDLE parent, const wchar_t* name, PSECURITY_DESCRIPTOR descriptor, FileHandle& folder);

/// Creates the file `name` below `parent` for reading and writing, or empties
/// the plain file that is there and has no other name (no hard link); shared
/// with `share` while held. `file` is valid exactly for Entry.
Opened CreateFileBelow(HANDLE parent, const wchar_t* name, ULONG share, FileHandle& file);

/// Whether the entry that `entry` holds is a folder; false when it cannot be told.
bool IsFolder(HANDLE entry);

/// How many names the file that `entry` holds has (hard links); 0 when it cannot be told.
ULONG LinkCount(HANDLE entry);

/// Whether a volume of the device type `deviceType` with the characteristics
/// `characteristics` (FileFsDeviceInformation) lies on another machine: a
/// network file system or a device that says it is remote.
bool IsRemoteDevice(ULONG deviceType, ULONG characteristics);

/// Whether the entry that `entry` holds lies on a network file system or a
/// remote device, as its volume tells; true when that cannot be told.
bool IsOnRemoteDevice(HANDLE entry);

/// Marks the entry that `entry` holds (opened with DELETE, and with
/// FILE_WRITE_ATTRIBUTES for a read-only one) for removal when the last handle
/// to it closes, clearing its read-only attribute first where that touches no
/// other name of the file; false when it cannot go (a read-only file with hard
/// links, a folder that is not empty, in use).
bool DeleteOnClose(HANDLE entry);

/// The entries of a held folder, one at a time, "." and ".." left out.
class FolderListing {
public:
    /// A listing of `folder`, which must have been opened for listing, from
    /// its first entry on; nothing is read until the first Next().
    explicit FolderListing(HANDLE folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    /// Moves to the next entry; false at the end of the listing or at its first failure.
    bool Next();
    /// The current entry's name, zero-terminated.
    const wchar_t* Name() const { return m_szName; }
    /// The current entry's attributes as the listing reports them.
    DWORD Attributes() const { return m_dwAttributes; }

private:
    /// Reads the next batch of entries into the buffer; false at the end or on failure.
    bool Fill();

    HANDLE m_hFolder;
    unsigned char* m_pBuffer;
    ULONG m_nOffset = 0;
    bool m_bHasEntry = false;
    bool m_bEnded = false;
    DWORD m_dwAttributes = 0;
    wchar_t m_szName[MAX_PATH] = {};
};
