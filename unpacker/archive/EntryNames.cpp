#include "EntryNames.h"

namespace {

/// Both separators count: the file calls accept "/" as well as "\\".
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool EntryNameLeadsOutside(const char* name, size_t length)
{
    if (length == 0)
        return false;
    if (IsSeparator(name[0]))
        return true;
    if (length >= 2 && IsAsciiLetter(name[0]) && name[1] == ':')
        return true;
    // A byte-wise scan holds in the double-byte code pages too: "." and "/" are
    // never trail bytes there, and a trail byte equal to "\\" only makes the
    // check stricter.
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || IsSeparator(name[i])) {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
                return true;
            start = i + 1;
        }
    }
    return false;
}
