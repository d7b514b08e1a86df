#include "WorkDirectoryName.h"

bool IsUsableBaseName(const wchar_t* baseName)
{
    for (const wchar_t* p = baseName; *p != 0; ++p)
        if (*p != L'.' && *p != L' ')
            return true;
    return false;
}
