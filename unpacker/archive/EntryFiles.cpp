#include "EntryFiles.h"

namespace {

/// `prefix` followed by the relative path.
WideString JoinEntryPath(const WideString& prefix, const EntryPath& relative)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");
    WideString path = prefix;
    size_t start = prefix.Length();
    wchar_t* text = path.Buffer(start + relative.length);
    for (size_t i = 0; i < relative.length; ++i)
        text[start + i] = static_cast<wchar_t>(relative.text[i]);
    path.SetLength(start + relative.length);
    return path;
}

HANDLE CreateOutputFile(const WideString& path)
{
    return CreateFileW(path.CStr(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Makes every folder along `path` up to its last backslash. It climbs from the
/// file's own folder to the nearest one that exists, then makes each one below
/// it, so a single missing folder costs a single call. The results are not
/// checked: when a folder cannot be made, creating the file fails.
void CreateFolderChain(WideString& path)
{
    // The text is cut at a backslash for each call and mended right after.
    wchar_t* text = path.Buffer(path.Length());
    size_t end = path.Length();
    while (end > 0 && text[end - 1] != L'\\')
        --end;
    if (end == 0)
        return;
    size_t made = end - 1;
    for (;;) {
        text[made] = 0;
        BOOL created = CreateDirectoryW(text, nullptr);
        DWORD error = GetLastError();
        text[made] = L'\\';
        if (created || error != ERROR_PATH_NOT_FOUND)
            break;
        size_t parent = made;
        while (parent > 0 && text[parent - 1] != L'\\')
            --parent;
        if (parent == 0)
            break;
        made = parent - 1;
    }
    for (size_t i = made + 1; i < end; ++i) {
        if (text[i] == L'\\') {
            text[i] = 0;
            CreateDirectoryW(text, nullptr);
            text[i] = L'\\';
        }
    }
}

}  // namespace

void CreateEntryFolder(const WideString& prefix, const EntryPath& relative)
{
    // One level only, so this fails when the parent is missing; the files below
    // it make their folders themselves.
    CreateDirectoryW(JoinEntryPath(prefix, relative).CStr(), nullptr);
}

FileHandle CreateEntryFile(const WideString& prefix, const EntryPath& relative)
{
    WideString path = JoinEntryPath(prefix, relative);
    // The folders are made only when the file cannot be created as it is: most
    // entries land in a folder that an earlier entry made, and asking for every
    // folder along the path again costs file-system lookups per entry, which
    // dominates an archive of many small files. Names with ".." never get here,
    // so a file that can be created has every folder of its path.
    FileHandle file(CreateOutputFile(path));
    if (!file.IsValid()) {
        CreateFolderChain(path);
        file.Reset(CreateOutputFile(path));
    }
    return file;
}
