#pragma once
// What becomes of a zip entry by its stored name: the relative path it is
// unpacked to, or the reason it is passed over. Kept free of Windows so that it
// builds natively for the sanitizers and the fuzzer, and so that the packing
// tool's check can judge names exactly as the unpacker does.

#include <stddef.h>
#include <stdint.h>

/// Size of a decoded entry path in UTF-16 units, terminator included: the whole
/// relative path has at most 259 units.
constexpr size_t kEntryNameBufferSize = 260;

/// Size of the buffer an entry's stored name is fetched into: room for a path
/// of 259 units in UTF-8 (three bytes a unit at most; in a double-byte code
/// page two) and its terminator. The reader stores the terminating zero only
/// when the name is shorter, so names of this many stored bytes or more are
/// passed over.
constexpr size_t kStoredNameBufferSize = 3 * (kEntryNameBufferSize - 1) + 1;

/// The most UTF-16 units that Windows allows in one part of a path.
constexpr size_t kMaxNamePartLength = 255;

/// General-purpose flag bit 11: the entry's name is stored as UTF-8.
constexpr uint32_t kUtf8NameFlag = 0x800;

/// Why an entry is passed over, or kUnpack when it is not.
enum class EntryNameVerdict {
    kUnpack,        ///< the relative path is good to use
    kTooLong,       ///< decoded, 260 UTF-16 units or more, or a part of more than 255
    kInvalidUtf8,   ///< flagged as UTF-8, but not well-formed UTF-8
    kUndecodable,   ///< the code page decoder could not read the name
    kLeadsOutside,  ///< rooted, starting with a drive, or with a ".." component
    kDeviceName,    ///< a component names a DOS device (CON, NUL, COM1, ...)
    kEmptyName,     ///< a component is made only of dots and spaces, so it names nothing
    kStream,        ///< holds a ":", which names an alternate data stream (of a folder, even)
    kInvalidCharacter,  ///< holds one of < > " | ? * or a character from 1 to 31, which no file name may
};

/// A decoded relative path: UTF-16, "\\" its only separator, zero-terminated;
/// no empty or "." components, no dots or spaces at a component's end, and a
/// final "\\" when the stored name ended in a separator or ".".
struct EntryPath {
    /// Room for a whole stored name decoded (one unit a byte at most); a path
    /// that is kept has fewer than kEntryNameBufferSize units.
    char16_t text[kStoredNameBufferSize];
    size_t length;
};

/// Decodes `length` bytes of a name stored without the UTF-8 flag into at most
/// `capacity` UTF-16 units at `out`; returns the count written, 0 on failure.
using CodePageDecoder = size_t (*)(const char* bytes, size_t length, char16_t* out, size_t capacity);

/// Whether a name stored without the UTF-8 flag is read in the OEM code page
/// (the one of the console, 437 or 850 beside 1252, 866 beside 1251) rather
/// than the ANSI one, by the host in the archive's "version made by"
/// (`versionMadeBy`, its high byte): MS-DOS (0) and NTFS (11) name the
/// archivers of Windows and DOS, which store OEM names, as the zip format's
/// note intends; archives made elsewhere are read in ANSI.
inline bool NameIsInOemCodePage(uint32_t versionMadeBy)
{
    const uint32_t host = (versionMadeBy >> 8) & 0xFF;
    return host == 0 || host == 11;
}

/// Decides what becomes of an entry: `name` holds the bytes the reader stored
/// for it (the name is taken up to its first zero byte), `storedLength` is the
/// name's length in the archive, `flags` its general-purpose flags. Names with
/// the UTF-8 flag are decoded as UTF-8, others with `decodeCodePage`. Lengths
/// count as Windows counts them, in UTF-16 units of the decoded name. On
/// kUnpack, `path` holds the decoded relative path.
EntryNameVerdict DecideEntryName(const char* name, size_t storedLength, uint32_t flags,
                                 CodePageDecoder decodeCodePage, EntryPath& path);

/// Decides the path below the work directory that a configuration names for
/// its run file (`length` UTF-16 units at `text`), by the rules of entry names:
/// separators of either kind, empty and "." parts dropped (a leading separator
/// too), dots and spaces at a part's end dropped. Refused: a ".." part or a
/// drive ("C:...") (kLeadsOutside), a device name, a part of dots and spaces
/// only, a path that ends in a separator or names nothing (kEmptyName), and
/// kEntryNameBufferSize units or more, or a part of more than
/// kMaxNamePartLength (kTooLong). On kUnpack, `path` holds the
/// path, "\\" between its parts, with no final separator.
EntryNameVerdict DecideRunFilePath(const char16_t* text, size_t length, EntryPath& path);

/// DecodeUtf8's result for input that is not well-formed UTF-8.
constexpr size_t kNotUtf8 = static_cast<size_t>(-1);

/// Decodes well-formed UTF-8 into at most `capacity` UTF-16 units at `out`
/// (characters above U+FFFF as surrogate pairs); returns the count written, or
/// kNotUtf8 for overlong forms, encoded surrogates, values above U+10FFFF,
/// stray or missing continuation bytes, or output that does not fit.
size_t DecodeUtf8(const char* bytes, size_t length, char16_t* out, size_t capacity);

/// Whether undecoded name bytes, appended to the destination prefix, could
/// reach a place outside the destination: they start with "/" or "\\", start
/// with a drive letter and ":", or have a ".." component between separators of
/// either kind (the start and the end of the name count as separators).
bool EntryNameLeadsOutside(const char* name, size_t length);
