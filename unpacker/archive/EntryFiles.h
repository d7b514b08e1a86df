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

/// Folders held open, each found by its path below the folder it was made in
/// (its root): "Setup", "Setup\Skin". A lookup takes one step, whichever folder
/// the last one found. The holder closes every handle with Release(); nothing
/// else does, so a table that is never released keeps its folders held until
/// the process ends. Zero-initialised, it is empty.
class FolderTable {
public:
    /// The folder held at `path` (`length` characters, "\" between names,
    /// none at the end; spelled as it was added) below `root`;
    /// INVALID_HANDLE_VALUE when none is held.
    HANDLE Find(HANDLE root, const wchar_t* path, size_t length) const;

    /// Holds `folder` as the folder at `path` (`length` characters) below
    /// `root`, which has none yet; the table owns it from now on.
    void Add(HANDLE root, const wchar_t* path, size_t length, FileHandle&& folder);

    /// How many folders are held.
    size_t Count() const { return m_nCount; }

    /// Calls `visit` with each folder held, in no particular order.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (size_t i = 0; i < m_nCapacity; ++i)
            if (m_pSlots[i].path != nullptr)
                visit(m_pSlots[i].folder);
    }

    /// Closes every folder held and empties the table.
    void Release();

private:
    /// One place of the open-addressed table; free while `path` is null.
    struct Slot {
        HANDLE root;
        HANDLE folder;
        wchar_t* path;
        size_t length;
    };

    /// The free slot or the slot of `path` below `root`, in `slots` of `capacity`.
    static Slot& Probe(Slot* slots, size_t capacity, HANDLE root, const wchar_t* path, size_t length);

    Slot* m_pSlots;
    size_t m_nCount;
    size_t m_nCapacity;  // a power of two, at least twice m_nCount; 0 before the first folder
};

/// The folders that the package made below its held work directory while
/// unpacking into it, held until the process ends so that, on Windows, none
/// of them can be renamed or replaced before the started program holds it.
/// The launch finds the run file's folder here by its path below the work
/// directory, and can hand every one of them over. Only the calling thread
/// uses it.
FolderTable& HeldWorkFolders();

/// The destination's folders that the unpacking holds: the destination itself
/// and every folder made below it, each opened once and found again in a table
/// by its path, whatever order the entries come in.
class EntryFolders {
public:
    /// Folders below the held folder `destination`, which stays held for as
    /// long as the process runs; they are held in HeldWorkFolders() and stay
    /// held when this is gone.
    explicit EntryFolders(HANDLE destination) : m_hDestination(destination), m_pTable(&HeldWorkFolders()) {}

    /// Folders below the folder at `destinationPath`: held from here on when
    /// it is there, else made with the folders above it for the first file;
    /// all of them released when this is gone.
    explicit EntryFolders(const WideString& destinationPath);
    ~EntryFolders();
    EntryFolders(const EntryFolders&) = delete;
    EntryFolders& operator=(const EntryFolders&) = delete;

    /// Creates the folder that `relative` names, one level only: it is not
    /// made when its parent is missing. The result is not reported.
    void CreateEntryFolder(const EntryPath& relative);

    /// A new, empty file for writing, not shared, at `relative`, replacing a
    /// plain file there and making the folders on its way; not valid when the
    /// file cannot be created or a link lies on its way.
    FileHandle CreateEntryFile(const EntryPath& relative);

    /// The folders held below the destination.
    const FolderTable& Folders() const { return *m_pTable; }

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

    /// The folder of the first `count` names of `names`, from the table or
    /// held there once it is made (when `create`) or opened; the destination
    /// when `count` is 0; INVALID_HANDLE_VALUE when one cannot be had or is a
    /// link. `names` is as it was when this returns.
    HANDLE Reach(Names& names, size_t count, bool create);

    HANDLE m_hDestination = INVALID_HANDLE_VALUE;
    WideString m_destinationPath;
    FileHandle m_ownedDestination;
    FolderTable m_ownTable = {};
    FolderTable* m_pTable = &m_ownTable;
};
