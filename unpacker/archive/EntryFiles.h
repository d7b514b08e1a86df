#pragma once
// Where an entry's folders and file come into being below the destination.
//
// Each folder and file is made inside a folder that the unpacking holds, one
// name at a time and never through a link (HeldFolders.h): a path would be
// looked up again for every entry, and another process could swap a folder
// for a link between two entries.

#include <windows.h>

#include "EntryNames.h"
#include "Handles.h"
#include "LeanString.h"

/// The destination's folders that the unpacking holds: the destination itself
/// and the folders on the way of the last entry, so that the next entry in the
/// same folder costs no lookups.
class EntryFolders {
public:
    /// Folders below the held folder `destination`, which outlives this.
    explicit EntryFolders(HANDLE destination) : m_hDestination(destination) {}

    /// Folders below the folder at `destinationPath`: held from here on when
    /// it is there, else made with the folders above it for the first file.
    explicit EntryFolders(const WideString& destinationPath);
    EntryFolders(const EntryFolders&) = delete;
    EntryFolders& operator=(const EntryFolders&) = delete;

    /// Creates the folder that `relative` names, one level only: it is not
    /// made when its parent is missing. The result is not reported.
    void CreateEntryFolder(const EntryPath& relative);

    /// A new, empty file for writing, not shared, at `relative`, replacing a
    /// plain file there and making the folders on its way; not valid when the
    /// file cannot be created or a link lies on its way.
    FileHandle CreateEntryFile(const EntryPath& relative);

private:
    /// Deepest folders of an entry path: every component a name and a separator.
    static constexpr size_t kMaxDepth = kEntryNameBufferSize / 2 + 1;

    /// The names of an entry path as they are made: each followed by "\".
    struct Names {
        wchar_t text[kEntryNameBufferSize + 1];
        size_t ends[kMaxDepth];  // where each name's "\" ends in the text
        size_t count;
        bool endsInFolder;       // the path ends in "\": it names a folder
    };

    /// Splits `relative`, a path as the entry-name rules leave it, into `names`.
    static void Split(const EntryPath& relative, Names& names);

    /// The held destination, made first when `create` and it is not there;
    /// INVALID_HANDLE_VALUE when there is none.
    HANDLE Destination(bool create);

    /// Holds the first `count` folders of `names`, made when `create` (else
    /// only opened); the deepest of them, the destination when `count` is 0,
    /// or INVALID_HANDLE_VALUE when one cannot be had or is a link.
    HANDLE Reach(const Names& names, size_t count, bool create);

    HANDLE m_hDestination = INVALID_HANDLE_VALUE;
    WideString m_destinationPath;
    FileHandle m_ownedDestination;
    FileHandle m_folders[kMaxDepth];
    wchar_t m_szHeld[kEntryNameBufferSize + 1] = {};
    size_t m_nEnds[kMaxDepth] = {};
    size_t m_nDepth = 0;
};
