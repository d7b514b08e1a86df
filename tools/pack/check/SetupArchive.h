#pragma once
// Setup.zip as the unpacker meets it: each entry of the central directory in
// order, read through the same zip reader from the resource's bytes, with the
// unpacker's decision on its name and what its data would give.

#include <stdint.h>

#include <string>
#include <vector>

#include "EntryNames.h"
#include "PeResources.h"

namespace pack {

/// Why the unpacker passes over an entry without writing anything for it: its
/// record cannot be read, or the name rules that the unpacker and the check
/// share (EntryNames.h) refuse its name.
enum class PassOver {
    None,          ///< not passed over
    Unreadable,    ///< its record in the central directory cannot be read
    NameTooLong,   ///< its name has 260 UTF-16 units or more, or a part of more than 255
    InvalidUtf8,   ///< flagged as UTF-8, but not valid UTF-8
    Undecodable,   ///< not readable in the code page it is read in
    LeadsOutside,  ///< its name is rooted, names a drive or climbs with ".."
    DeviceName,    ///< a component of its name is a DOS device (CON, NUL, COM1, ...)
    EmptyName,     ///< a component of its name is made only of dots and spaces
    Stream,        ///< its name holds a ":", which names an alternate data stream
    InvalidCharacter,  ///< its name holds < > " | ? * or a character from 1 to 31
};

/// What reading an entry's data gives, for a file entry the unpacker would open.
enum class EntryData {
    NotRead,    ///< not a file entry, passed over, or sharing stored data (not inflated)
    Whole,      ///< all of its bytes, with a matching CRC-32
    Encrypted,  ///< encrypted, and its bytes do not read back: the unpacker has no password, the file stays empty
    Damaged,    ///< short, unreadable or a CRC-32 mismatch: the file stays empty
    Unsupported,  ///< compressed with a method other than stored (0) or deflate (8): the file stays empty
};

/// The name of the compression method `method` ("bzip2" for 12), or "unknown".
const char* CompressionMethodName(unsigned method);

/// One entry of the central directory.
struct ArchiveEntry {
    /// Position in the central directory, from 1.
    int number = 0;
    /// The stored name's bytes, at most as many as the unpacker's buffer takes.
    std::string storedName;
    /// The stored name's length in the central directory.
    uint64_t storedLength = 0;
    /// Whether the name is flagged as UTF-8 (general-purpose bit 11).
    bool utf8 = false;
    /// Whether a name without that flag is read in the OEM code page (the
    /// archive was made on Windows or DOS) rather than the ANSI one.
    bool oemName = false;
    /// The name as a relative path below the work directory, decoded as the
    /// unpacker decodes it, "\\" between its folders; meaningful when
    /// `passOver` is None.
    std::u16string path;
    PassOver passOver = PassOver::None;
    /// Whether the directory attribute (0x10) is set: the unpacker makes a folder.
    bool folder = false;
    /// Size after decompression, as the central directory declares it.
    uint64_t size = 0;
    EntryData data = EntryData::NotRead;
    /// The compression method of its central record.
    unsigned method = 0;
    /// The number of an earlier-listed entry whose stored data this entry's
    /// data overlaps; 0 when none does.
    int sharesDataWith = 0;
};

/// Setup.zip read entry by entry.
struct SetupArchive {
    /// False when the archive cannot be opened or holds no entry: nothing is unpacked.
    bool readable = false;
    /// The entries in the order of the central directory, up to a damaged record.
    std::vector<ArchiveEntry> entries;
    /// Whether the central directory breaks off after the last listed entry,
    /// so that the unpacker stops there.
    bool directoryDamaged = false;
};

/// Reads the archive whose bytes are `archive`; names without the UTF-8 flag
/// are decoded as the package decodes them on its customers' machines: with
/// `decodeOem` when NameIsInOemCodePage says so, with `decodeAnsi` otherwise.
SetupArchive ReadSetupArchive(const Bytes& archive, CodePageDecoder decodeAnsi, CodePageDecoder decodeOem);

/// The same for the archive that the resource `archive` holds, read a piece
/// at a time from its source when it has one.
SetupArchive ReadSetupArchive(const Resource& archive, CodePageDecoder decodeAnsi, CodePageDecoder decodeOem);

/// `archive` again with the same names in the same order, every file stored
/// as it is (as "OstrelPack zip --store" makes it); false when an entry cannot
/// be read whole. `deflated` says whether any file entry of `archive` was deflated.
bool StoredCopyOfArchive(const Bytes& archive, Bytes& stored, bool& deflated);

}  // namespace pack
