/*
 * Tests and trims package base names in place, checking only for dots, spaces and "%".
 */
#include "WorkDirectoryName.h"

bool IsUsableBaseName(const wchar_t* baseName)
{
    for (const wchar_t* p = baseName; *p != 0; ++p)
        if (*p != L'.' && *p != L' ')
            return true;
    return false;
}

void MakeWorkDirectoryName(wchar_t* baseName)
{
    wchar_t* end = baseName;
    while (*end != 0)
        ++end;
    // Trims from the end, never past the start: "Setup. ." becomes "Setup", and ". ." becomes
    // empty.
    while (end != baseName && (end[-1] == L'.' || end[-1] == L' '))
        *--end = 0;
    for (wchar_t* p = baseName; *p != 0; ++p)
        if (*p == L'%')
            *p = L'_';
}
