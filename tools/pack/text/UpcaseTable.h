#pragma once
// The system's upper-case mapping of UTF-16 code units, carried as a table for
// the native build of the packing tool (generated: see UpcaseTable.cpp).

#include <stddef.h>

namespace pack {

/// `unit` upper-cased as RtlUpcaseUnicodeString upper-cases it; unchanged when
/// it has no upper-case form.
char16_t UpcaseUnit(char16_t unit);

}  // namespace pack
