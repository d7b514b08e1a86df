#pragma once
// Configuration text and narrow paths to and from UTF-16, in the thread's ANSI code page.

#include "LeanString.h"

/// `text` read in the calling thread's ANSI code page; "" when it cannot be converted.
WideString ToWide(const NarrowString& text);

/// `text` in the calling thread's ANSI code page, missing characters replaced
/// by the code page's substitute; "" when it cannot be converted.
NarrowString ToNarrow(const WideString& text);
