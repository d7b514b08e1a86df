#pragma once
// The UTF-8 byte order mark that Notepad and Visual Studio put before a file
// they save as UTF-8. The configuration is read byte by byte in the ANSI code
// page, and in 936, 949 and 950 the mark's last byte (BF) is a lead byte: it
// would take the "[" of the first header as its second byte. The mark is
// therefore dropped before anything reads the text, so that it has no effect
// in any code page.

#include <stddef.h>

/// The bytes EF BB BF.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

/// The length of the UTF-8 byte order mark at the very start of the `length`
/// bytes at `text`: 3 when they begin with it, 0 otherwise.
inline size_t Utf8ByteOrderMarkLength(const char* text, size_t length)
{
    return length >= 3 && text[0] == kUtf8ByteOrderMark[0] && text[1] == kUtf8ByteOrderMark[1] &&
                   text[2] == kUtf8ByteOrderMark[2]
               ? 3
               : 0;
}

/// The zero-terminated `text` past a UTF-8 byte order mark at its very start.
inline const char* SkipUtf8ByteOrderMark(const char* text)
{
    size_t length = 0;
    while (length < 3 && text[length] != 0)
        ++length;
    return text + Utf8ByteOrderMarkLength(text, length);
}
