#pragma once
// Reading a process's command line the way the C runtime splits off the program name.

/// The part of `commandLine` after the program's own name (quoted or not) and
/// the blanks that follow it: what wWinMain receives as its command line.
inline wchar_t* ArgumentsOf(wchar_t* commandLine)
{
    wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != 0 && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p > L' ')
            ++p;
    }
    while (*p != 0 && *p <= L' ')
        ++p;
    return p;
}
