// Reads one value of a profile file as a Windows program reads it, with
// GetPrivateProfileStringW (which reads a file without a byte order mark in
// the system's ANSI code page), and writes it as UTF-8 to a file: the code
// page tests compare what the started setup would see of "ProName".
// usage: ReadProfileValue FILE SECTION KEY OUTPUT

#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    wchar_t value[1024] = {};
    DWORD length = GetPrivateProfileStringW(argv[2], argv[3], L"<missing>", value, 1024, argv[1]);
    char utf8[4096] = {};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), utf8, sizeof(utf8), nullptr, nullptr);
    FILE* out = _wfopen(argv[4], L"wb");
    if (out == nullptr)
        return 1;
    fwrite(utf8, 1, static_cast<size_t>(bytes > 0 ? bytes : 0), out);
    fclose(out);
    return 0;
}
