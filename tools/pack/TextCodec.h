#pragma once
// Text conversions of the packing tool that need no system: UTF-8 and UTF-16,
// and the Western European ANSI code page that the native tool assumes.

#include <string>

namespace pack {

/// The ANSI code page that the native tool reads configuration values and
/// entry names without the UTF-8 flag in: Windows' Western European code page.
constexpr unsigned kNativeAnsiCodePage = 1252;

/// UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(const std::u16string& text);

/// UTF-8 text as UTF-16; each byte that does not begin a valid sequence becomes U+FFFD.
std::u16string Utf16(const std::string& text);

/// Bytes in code page 1252 as UTF-16, mapped as Windows maps them (the five
/// bytes that the code page leaves undefined become the C1 controls of the same value).
std::u16string WidenCp1252(const std::string& bytes);

}  // namespace pack
