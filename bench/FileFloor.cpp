// What making many small files costs under Wine without any unpacking: creates
// FOLDERS folders of FILES files of SIZE bytes each below DIRECTORY with the
// fewest calls Windows offers (one create, one write, one close per file).
// The benchmark sets it beside a package that unpacks the same tree, so that
// the package's own share of the time can be told from the platform's.
//
// usage: FileFloor DIRECTORY FOLDERS FILES SIZE

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* root = argv[1];
    int folders = atoi(argv[2]);
    int files = atoi(argv[3]);
    int size = atoi(argv[4]);
    char* data = static_cast<char*>(calloc(size > 0 ? size : 1, 1));
    if (data == nullptr)
        return 3;
    CreateDirectoryA(root, nullptr);
    char path[MAX_PATH];
    for (int folder = 0; folder < folders; ++folder) {
        snprintf(path, sizeof(path), "%s\\d%03d", root, folder);
        CreateDirectoryA(path, nullptr);
        for (int file = 0; file < files; ++file) {
            snprintf(path, sizeof(path), "%s\\d%03d\\f%03d.txt", root, folder, file);
            HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                return 1;
            DWORD written = 0;
            WriteFile(handle, data, size, &written, nullptr);
            CloseHandle(handle);
        }
    }
    free(data);
    return 0;
}
