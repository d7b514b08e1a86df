#pragma once
// The x86 branch filter of compressed payload resources: the 32-bit
// displacement of every near call (E8) and jump (E9) is made absolute before
// compression, so that the many calls of a program to one function become the
// same bytes wherever they sit, and relative again after decoding. It works on
// i386 and x86-64 code alike, and on any other bytes it is merely useless.
// Free of Windows.

#include <stddef.h>
#include <stdint.h>

/// Makes the displacements in `bytes` absolute; `position` is the offset of
/// `bytes[0]` in the file. Filters all of `bytes` (the last 4 bytes never
/// begin an operand that is converted).
void FilterX86Branches(uint8_t* bytes, size_t size, uint64_t position);

/// Undoes FilterX86Branches on `bytes`, at file offset `position`; returns how
/// many leading bytes are final. The rest (at most 4 bytes) may begin an
/// instruction whose operand has not all arrived: pass them again at the front
/// of the next bytes, or, at the end of the file, take them as they are.
size_t UnfilterX86Branches(uint8_t* bytes, size_t size, uint64_t position);
