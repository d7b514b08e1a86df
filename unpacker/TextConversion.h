#pragma once
// Configuration text to UTF-16, in the system's ANSI code page: the one that
// the package name in Config.ini and the unflagged entry names are read in
// too, so that a user locale other than the system's cannot split the run
// over two code pages.

#include "LeanString.h"

/// `text` read in the system's ANSI code page (CP_ACP); "" when it cannot be converted.
WideString ToWide(const NarrowString& text);
