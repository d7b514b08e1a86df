#include "LoadIniFile.h"

#include "ByteOrderMark.h"
#include "Handles.h"
#include "IniParser.h"

void ReadAnsiLeadBytes(LeadBytes& table)
{
    // IsDBCSLeadByte asks the system's ANSI code page, CP_ACP.
    for (unsigned byte = 0; byte < 256; ++byte)
        table.isLead[byte] = IsDBCSLeadByte(static_cast<BYTE>(byte)) != FALSE;
}

void LoadIniFile(CIniNode& root, const wchar_t* path)
{
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LoadIniFile(root, file.Get());
}

void LoadIniFile(CIniNode& root, HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE) {
        ParseIniText(root, "");
        return;
    }
    // Only the low part of the size: a configuration is a few hundred bytes. A
    // failed call answers INVALID_FILE_SIZE, and size + 1 would then wrap to a
    // zero-byte buffer; a size that cannot be had makes the file unreadable.
    // (A file of exactly that many bytes is no configuration either.)
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        ParseIniText(root, "");
        return;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr)
        return;
    // The result is not tested: a short or failed read parses what was read.
    // ReadFile reports the bytes it read (0 when it fails at once), at most size.
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0)
        ReadFile(file, text, size, &read, nullptr);
    text[read] = 0;
    LeadBytes leadBytes;
    ReadAnsiLeadBytes(leadBytes);
    // Past a UTF-8 byte order mark, which would swallow the first "[" where BF is a lead byte.
    ParseIniText(root, SkipUtf8ByteOrderMark(text), &leadBytes);
    free(text);
}
