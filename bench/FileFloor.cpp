// What making many files costs under Wine without any unpacking, with the
// fewest calls Windows offers (one create, one write, one close per file).
// The benchmark sets it beside a package that unpacks the same tree, so that
// the package's own share of the time can be told from the platform's.
//
// usage: FileFloor DIRECTORY FOLDERS FILES SIZE
//          FOLDERS folders of FILES files of SIZE bytes each below DIRECTORY
//        FileFloor DIRECTORY --tree LIST
//          the folders and files that LIST names, one a line, in its order:
//          "D path" for a folder, "F size path" for a file (paths relative,
//          with backslashes)
//        FileFloor DIRECTORY --twice NAME SOURCE
//          the file SOURCE written twice as NAME, in one write each from a
//          mapping of it, as a package writes its setup archive from its
//          mapped resources

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/// Creates `path` and writes `size` bytes of `data` into it; false when it cannot be created.
bool MakeFile(const char* path, const char* data, unsigned long size)
{
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(handle, data, size, &written, nullptr);
    CloseHandle(handle);
    return true;
}

int MakeTree(const char* root, const char* list)
{
    FILE* lines = fopen(list, "r");
    if (lines == nullptr)
        return 2;
    // The largest file first, so that one buffer serves every file.
    unsigned long largest = 1;
    char line[2 * MAX_PATH];
    while (fgets(line, sizeof(line), lines) != nullptr) {
        unsigned long size = 0;
        if (sscanf(line, "F %lu", &size) == 1 && size > largest)
            largest = size;
    }
    char* data = static_cast<char*>(calloc(largest, 1));
    if (data == nullptr)
        return 3;
    rewind(lines);
    char path[2 * MAX_PATH];
    while (fgets(line, sizeof(line), lines) != nullptr) {
        line[strcspn(line, "\r\n")] = 0;
        unsigned long size = 0;
        int name = 0;
        if (sscanf(line, "D %n", &name) == 0 && name != 0) {
            snprintf(path, sizeof(path), "%s\\%s", root, line + name);
            CreateDirectoryA(path, nullptr);
        } else if (sscanf(line, "F %lu %n", &size, &name) == 1 && name != 0) {
            snprintf(path, sizeof(path), "%s\\%s", root, line + name);
            if (!MakeFile(path, data, size))
                return 1;
        }
    }
    fclose(lines);
    free(data);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const char* root = argv[1];
    CreateDirectoryA(root, nullptr);
    if (argc == 4 && strcmp(argv[2], "--tree") == 0)
        return MakeTree(root, argv[3]);
    if (argc == 5 && strcmp(argv[2], "--twice") == 0) {
        HANDLE source = CreateFileA(argv[4], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (source == INVALID_HANDLE_VALUE)
            return 3;
        DWORD size = GetFileSize(source, nullptr);
        HANDLE mapping = CreateFileMappingA(source, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const char* data = mapping != nullptr ? static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))
                                              : nullptr;
        if (data == nullptr)
            return 3;
        char path[MAX_PATH];
        snprintf(path, sizeof(path), "%s\\%s", root, argv[3]);
        bool made = MakeFile(path, data, size) && MakeFile(path, data, size);
        UnmapViewOfFile(data);
        CloseHandle(mapping);
        CloseHandle(source);
        return made ? 0 : 1;
    }
    if (argc != 5)
        return 2;
    int folders = atoi(argv[2]);
    int files = atoi(argv[3]);
    int size = atoi(argv[4]);
    char* data = static_cast<char*>(calloc(size > 0 ? size : 1, 1));
    if (data == nullptr)
        return 3;
    char path[MAX_PATH];
    for (int folder = 0; folder < folders; ++folder) {
        snprintf(path, sizeof(path), "%s\\d%03d", root, folder);
        CreateDirectoryA(path, nullptr);
        for (int file = 0; file < files; ++file) {
            snprintf(path, sizeof(path), "%s\\d%03d\\f%03d.txt", root, folder, file);
            if (!MakeFile(path, data, size))
                return 1;
        }
    }
    free(data);
    return 0;
}
