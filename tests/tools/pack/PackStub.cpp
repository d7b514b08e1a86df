// A stand-in unpacker for the packing tool's tests: a small executable with
// resources of its own that reads one of its "FILE" resources back.
//
//   PackStub <resource name> <output file>
//
// Writes the resource's bytes to the output file; exit code 0 when it was
// found and written, 3 when there is no such resource, 4 when the file fails.

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    HRSRC resource = FindResourceW(nullptr, argv[1], L"FILE");
    if (resource == nullptr)
        return 3;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const void* data = LockResource(loaded);
    DWORD size = SizeofResource(nullptr, resource);
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    BOOL ok = size == 0 || WriteFile(file, data, size, &written, nullptr);
    CloseHandle(file);
    return ok && written == size ? 0 : 4;
}
