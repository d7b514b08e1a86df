#pragma once
// Text conversions of the packing tool that need no system: UTF-8 and UTF-16,
// the Western European ANSI code page that the native tool assumes, and what
// the tool knows of the code pages of Windows (their lead bytes, their OEM
// partners) whichever system it runs on.

#include <string>

#include "LeadBytes.h"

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

/// The lead bytes of `codePage` as Windows reports them (GetCPInfo): the
/// double-byte code pages 932, 936, 949 and 950; none for any other.
LeadBytes LeadBytesOf(unsigned codePage);

/// The OEM code page that Windows pairs with the ANSI code page `ansi` in the
/// locales that use it most: 437 beside 1252 (US English; 850 in the rest of
/// Western Europe), 866 beside 1251, 852 beside 1250, and the double-byte code
/// pages beside themselves. `ansi` itself when no partner is known.
unsigned OemCodePageFor(unsigned ansi);

/// The bytes of `bytes` in hexadecimal, separated by spaces ("83 66 81 5B").
std::string HexBytes(const std::string& bytes);

/// Whether `bytes` hold a byte above 0x7F and are well-formed UTF-8 throughout.
bool IsUtf8BeyondAscii(const std::string& bytes);

}  // namespace pack
