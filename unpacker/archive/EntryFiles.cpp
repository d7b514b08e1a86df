#include "EntryFiles.h"

#include <stdlib.h>
#include <string.h>

#include "HeldFolders.h"
#include "OutOfMemory.h"

namespace {

/// Makes the folder at `path` and every missing folder above it, by path: the
/// caller's own destination, before anything below it is held. The results
/// are not checked: a folder that cannot be made is not held afterwards.
void MakeFolderPath(WideString& path)
{
    if (CreateDirectoryW(path.CStr(), nullptr) || GetLastError() != ERROR_PATH_NOT_FOUND)
        return;
    size_t end = path.Length();
    while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/')
        --end;
    if (end <= 1)
        return;
    WideString parent(path.CStr(), end - 1);
    MakeFolderPath(parent);
    CreateDirectoryW(path.CStr(), nullptr);
}

/// Never released: its folders stay held until the process ends. Named into
/// .bss, since the compiler puts a zero-filled object of its own data section
/// into the file.
__attribute__((section(".bss"))) FolderTable g_heldWorkFolders;

}  // namespace

FolderTable::Slot& FolderTable::Probe(Slot* slots, size_t capacity, HANDLE root, const wchar_t* path, size_t length)
{
    // FNV-1a over the root and the path's characters, then linear probing.
    size_t hash = static_cast<size_t>(2166136261u) ^ reinterpret_cast<size_t>(root);
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<size_t>(path[i])) * 16777619u;
    for (size_t at = hash;; ++at) {
        Slot& slot = slots[at & (capacity - 1)];
        if (slot.path == nullptr || (slot.root == root && slot.length == length &&
                                     memcmp(slot.path, path, length * sizeof(wchar_t)) == 0))
            return slot;
    }
}

HANDLE FolderTable::Find(HANDLE root, const wchar_t* path, size_t length) const
{
    if (m_nCount == 0)
        return INVALID_HANDLE_VALUE;
    const Slot& slot = Probe(m_pSlots, m_nCapacity, root, path, length);
    return slot.path != nullptr ? slot.folder : INVALID_HANDLE_VALUE;
}

void FolderTable::Add(HANDLE root, const wchar_t* path, size_t length, FileHandle&& folder)
{
    // At most half full, so that a lookup meets a free slot soon.
    if ((m_nCount + 1) * 2 > m_nCapacity) {
        size_t capacity = m_nCapacity == 0 ? 32 : m_nCapacity * 2;
        auto* slots = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
        if (slots == nullptr)
            OnOutOfMemory();
        for (size_t i = 0; i < m_nCapacity; ++i)
            if (m_pSlots[i].path != nullptr)
                Probe(slots, capacity, m_pSlots[i].root, m_pSlots[i].path, m_pSlots[i].length) = m_pSlots[i];
        free(m_pSlots);
        m_pSlots = slots;
        m_nCapacity = capacity;
    }
    // One more for an empty path, so that a used slot's path is never null.
    auto* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        OnOutOfMemory();
    memcpy(copy, path, length * sizeof(wchar_t));
    Probe(m_pSlots, m_nCapacity, root, path, length) = {root, folder.Release(), copy, length};
    ++m_nCount;
}

void FolderTable::Release()
{
    for (size_t i = 0; i < m_nCapacity; ++i) {
        if (m_pSlots[i].path != nullptr) {
            CloseHandle(m_pSlots[i].folder);
            free(m_pSlots[i].path);
        }
    }
    free(m_pSlots);
    *this = FolderTable();
}

FolderTable& HeldWorkFolders()
{
    return g_heldWorkFolders;
}

EntryFolders::EntryFolders(const WideString& destinationPath)
    : m_destinationPath(destinationPath), m_ownedDestination(HoldFolderAtPath(destinationPath.CStr()))
{
    m_hDestination = m_ownedDestination.Get();
}

EntryFolders::~EntryFolders()
{
    // A table of the caller's (the work directory's) stays as it is.
    m_ownTable.Release();
}

HANDLE EntryFolders::Destination(bool create)
{
    if (m_hDestination == INVALID_HANDLE_VALUE && create && !m_destinationPath.IsEmpty()) {
        MakeFolderPath(m_destinationPath);
        m_ownedDestination = HoldFolderAtPath(m_destinationPath.CStr());
        m_hDestination = m_ownedDestination.Get();
    }
    return m_hDestination;
}

void EntryFolders::Split(const EntryPath& relative, Names& names)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");
    // The entry-name rules have already dropped empty and "." names and the
    // dots and spaces at a name's end, as a path's lookup would: every name
    // here is made as it stands.
    names.count = 0;
    names.endsInFolder = relative.length != 0 && relative.text[relative.length - 1] == u'\\';
    size_t length = 0;
    for (size_t i = 0; i < relative.length; ++i) {
        names.text[length++] = static_cast<wchar_t>(relative.text[i]);
        if (relative.text[i] == u'\\')
            names.ends[names.count++] = length;
    }
    if (!names.endsInFolder && relative.length != 0) {
        names.text[length++] = L'\\';
        names.ends[names.count++] = length;
    }
    names.text[length] = 0;
}

HANDLE EntryFolders::Reach(Names& names, size_t count, bool create)
{
    HANDLE destination = Destination(create);
    if (destination == INVALID_HANDLE_VALUE || count == 0)
        return destination;
    // The deepest folder on the way that is held already; every folder is
    // found there by its whole path, so entries may come in any order and no
    // folder is ever looked up by name again.
    size_t held = count;
    HANDLE folder = INVALID_HANDLE_VALUE;
    while (held > 0 &&
           (folder = m_pTable->Find(destination, names.text, names.ends[held - 1] - 1)) == INVALID_HANDLE_VALUE)
        --held;
    if (held == 0)
        folder = destination;
    for (size_t i = held; i < count; ++i) {
        // The name ends where its "\" stands, for as long as it is opened.
        const wchar_t* name = names.text + (i == 0 ? 0 : names.ends[i - 1]);
        names.text[names.ends[i] - 1] = 0;
        FileHandle next;
        Opened opened = create ? CreateFolderBelow(folder, name, next) : HoldFolderBelow(folder, name, next);
        names.text[names.ends[i] - 1] = L'\\';
        if (opened != Opened::Entry)
            return INVALID_HANDLE_VALUE;
        folder = next.Get();
        m_pTable->Add(destination, names.text, names.ends[i] - 1, static_cast<FileHandle&&>(next));
    }
    return folder;
}

void EntryFolders::CreateEntryFolder(const EntryPath& relative)
{
    Names names;
    Split(relative, names);
    if (names.count == 0)
        return;
    // One level only, so nothing is made when the parent is missing; the files
    // below it make their folders themselves.
    HANDLE parent = Reach(names, names.count - 1, false);
    if (parent == INVALID_HANDLE_VALUE)
        return;
    Reach(names, names.count, true);
}

FileHandle EntryFolders::CreateEntryFile(const EntryPath& relative)
{
    FileHandle file;
    Names names;
    Split(relative, names);
    if (names.count == 0)
        return file;
    // A path that names a folder gets its folders, as for any file, but no
    // file can be made in a folder's place.
    HANDLE folder = Reach(names, names.endsInFolder ? names.count : names.count - 1, true);
    if (folder == INVALID_HANDLE_VALUE || names.endsInFolder)
        return file;
    names.text[names.ends[names.count - 1] - 1] = 0;
    CreateFileBelow(folder, names.text + (names.count == 1 ? 0 : names.ends[names.count - 2]), 0, file);
    return file;
}
