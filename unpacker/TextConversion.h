#pragma once
// Configuration text to UTF-16, in the thread's ANSI code page.

#include "LeanString.h"

/// `text` read in the calling thread's ANSI code page; "" when it cannot be converted.
WideString ToWide(const NarrowString& text);
