/*
 * Path helpers that look only at the characters, with no file system calls. FindFileName and
 * FindExtension each scan forward once, keeping the last match; FolderLength scans backward from
 * the given length.
 */
#include "PathText.h"

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

}  // namespace

const wchar_t* FindFileName(const wchar_t* path)
{
    const wchar_t* name = path;
    // A trailing separator is not a split point, so "C:\dir\" gives "dir\".
    for (const wchar_t* p = path; *p != 0; ++p)
        if ((IsSeparator(*p) || *p == L':') && p[1] != 0 && !IsSeparator(p[1]))
            name = p + 1;
    return name;
}

const wchar_t* FindExtension(const wchar_t* path)
{
    const wchar_t* dot = nullptr;
    const wchar_t* p = path;
    for (; *p != 0; ++p) {
        if (*p == L'.')
            dot = p;
        else if (*p == L'\\' || *p == L' ')
            dot = nullptr;
    }
    // With no dot this is the terminator, so RemoveExtension then writes 0 over 0 and changes
    // nothing.
    return dot != nullptr ? dot : p;
}

void RemoveExtension(wchar_t* path)
{
    *const_cast<wchar_t*>(FindExtension(path)) = 0;
}

unsigned FolderLength(const wchar_t* path, unsigned length)
{
    unsigned end = length;
    while (end != 0 && !IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return 0;
    // "C:\x" keeps "C:\"; "\x" keeps "\".
    if (end == 1 || (end == 3 && path[1] == L':'))
        return end;
    // For "C:\a\b" (length 6), end stops at 5, giving 4, which is "C:\a".
    return end - 1;
}

bool IsNetworkPathForm(const wchar_t* path)
{
    if (path[0] != L'\\' || path[1] != L'\\')
        return false;
    // "\\?\" and "\\.\" lead to a device path: a network one only through UNC.
    if ((path[2] == L'?' || path[2] == L'.') && path[3] == L'\\')
        return (path[4] | 0x20) == L'u' && (path[5] | 0x20) == L'n' && (path[6] | 0x20) == L'c' &&
               path[7] == L'\\';
    return true;
}
