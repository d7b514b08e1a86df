#pragma once
// Which bytes begin a double-byte character in a code page. The configuration
// is text in the ANSI code page, and in the double-byte ones (932, 936, 949,
// 950) the second byte of a character may be any byte from 0x40 up, "[", "]"
// and "\\" included: a reader that goes byte by byte must know where
// characters begin. Free of Windows: the package fills it from the system,
// the packing tool from the code page it is told.

#include <stdint.h>

/// For each byte value, whether it begins a double-byte character; all false
/// in a single-byte code page.
struct LeadBytes {
    bool isLead[256];
};

/// Marks the bytes from `low` to `high`, both included, as lead bytes.
inline void AddLeadByteRange(LeadBytes& table, uint8_t low, uint8_t high)
{
    for (unsigned b = low; b <= high; ++b)
        table.isLead[b] = true;
}
