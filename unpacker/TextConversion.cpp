/*
 * Converts ANSI code page text to wide text: the system is asked for the length first, then
 * converts into a buffer of that size.
 */
#include "TextConversion.h"

#include <windows.h>

WideString ToWide(const NarrowString& text)
{
    WideString wide;
    // Lengths beyond int range cannot be passed to the system, so they give empty text.
    if (text.IsEmpty() || text.Length() > 0x7FFFFFFF)
        return wide;
    int length = static_cast<int>(text.Length());
    int count = MultiByteToWideChar(CP_ACP, 0, text.CStr(), length, nullptr, 0);
    if (count <= 0)
        return wide;
    count = MultiByteToWideChar(CP_ACP, 0, text.CStr(), length, wide.Buffer(static_cast<size_t>(count)), count);
    wide.SetLength(count > 0 ? static_cast<size_t>(count) : 0);
    return wide;
}
