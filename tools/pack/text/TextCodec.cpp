/*
 * Converts text between UTF-8, UTF-16 and code page 1252 without calling the system, and answers
 * fixed questions about Windows code pages. Utf8 and Utf16 build on AppendUtf8 and AppendUtf16 and
 * turn malformed input into U+FFFD, and IsUtf8BeyondAscii reuses Utf16 and looks for that
 * replacement.
 */
#include "TextCodec.h"

#include <stdint.h>

namespace pack {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the one- to four-byte form by range: U+20AC is below 0x10000, so it becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points from 0x10000 up become a pair: U+1F600 minus 0x10000 is 0xF600, which gives D83D and
// then DE00.
void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Code page 1252 at 0x80 to 0x9F; every other byte is the code point of its value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string Utf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins only a low one that directly follows it; D83D DE00 gives 0x1F600
        // and uses up both units.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF get length 0 and are never valid; C0 and C1
        // could only start overlong two-byte forms.
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            // Each byte after the lead must have the form 10xxxxxx.
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        valid = valid && !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                !(c >= 0xD800 && c <= 0xDFFF);
        if (valid) {
            AppendUtf16(out, c);
            i += length;
        } else {
            out += static_cast<char16_t>(kReplacement);
            ++i;
        }
    }
    return out;
}

std::u16string WidenCp1252(const std::string& bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        uint8_t byte = static_cast<uint8_t>(b);
        // Subtracting 0x80 keeps the lookup within the table's 32 entries.
        out += byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
    return out;
}

LeadBytes LeadBytesOf(unsigned codePage)
{
    // Starts value-initialized and is returned unchanged for any code page not listed below.
    LeadBytes table = {};
    switch (codePage) {
    case 932:  // Shift-JIS: 0xA1 to 0xDF are the single-byte katakana
        AddLeadByteRange(table, 0x81, 0x9F);
        AddLeadByteRange(table, 0xE0, 0xFC);
        break;
    case 936:  // GBK
    case 949:  // Unified Hangul Code
    case 950:  // Big5
        AddLeadByteRange(table, 0x81, 0xFE);
        break;
    default:
        break;
    }
    return table;
}

unsigned OemCodePageFor(unsigned ansi)
{
    switch (ansi) {
    case 1250: return 852;
    case 1251: return 866;
    case 1252: return 437;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    default: return ansi;
    }
}

std::string HexBytes(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        // A space goes before every byte but the first, so the bytes 83 66 give "83 66".
        if (!out.empty())
            out += ' ';
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

bool IsUtf8BeyondAscii(const std::string& bytes)
{
    bool beyond = false;
    // Text with no byte above 0x7F returns false at once, without decoding.
    for (char c : bytes)
        beyond = beyond || (static_cast<uint8_t>(c) & 0x80) != 0;
    if (!beyond)
        return false;
    std::u16string wide = Utf16(bytes);
    return wide.find(static_cast<char16_t>(kReplacement)) == std::u16string::npos;
}

}  // namespace pack
