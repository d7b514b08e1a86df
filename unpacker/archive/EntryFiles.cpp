#include "EntryFiles.h"

#include <string.h>

#include "HeldFolders.h"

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

}  // namespace

EntryFolders::EntryFolders(const WideString& destinationPath)
    : m_destinationPath(destinationPath), m_ownedDestination(HoldFolderAtPath(destinationPath.CStr()))
{
    m_hDestination = m_ownedDestination.Get();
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

HANDLE EntryFolders::Reach(const Names& names, size_t count, bool create)
{
    // The folders held for the last entry that this one shares stay held.
    size_t common = 0;
    while (common < count && common < m_nDepth && m_nEnds[common] == names.ends[common] &&
           memcmp(m_szHeld, names.text, names.ends[common] * sizeof(wchar_t)) == 0)
        ++common;
    while (m_nDepth > common)
        m_folders[--m_nDepth].Reset(INVALID_HANDLE_VALUE);

    for (size_t i = common; i < count; ++i) {
        size_t start = i == 0 ? 0 : names.ends[i - 1];
        wchar_t name[kEntryNameBufferSize] = {};
        memcpy(name, names.text + start, (names.ends[i] - 1 - start) * sizeof(wchar_t));
        HANDLE parent = i == 0 ? Destination(create) : m_folders[i - 1].Get();
        if (parent == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
        Opened opened =
            create ? CreateFolderBelow(parent, name, m_folders[i]) : HoldFolderBelow(parent, name, m_folders[i]);
        if (opened != Opened::Entry)
            return INVALID_HANDLE_VALUE;
        memcpy(m_szHeld + start, names.text + start, (names.ends[i] - start) * sizeof(wchar_t));
        m_nEnds[i] = names.ends[i];
        m_nDepth = i + 1;
    }
    return count == 0 ? Destination(create) : m_folders[count - 1].Get();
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
    size_t start = names.count == 1 ? 0 : names.ends[names.count - 2];
    wchar_t name[kEntryNameBufferSize] = {};
    memcpy(name, names.text + start, (names.ends[names.count - 1] - 1 - start) * sizeof(wchar_t));
    CreateFileBelow(folder, name, 0, file);
    return file;
}
