#pragma once
// Zip archives written byte by byte in the tests, so that each test can make
// exactly the entries it needs: broken, hostile and overlapping ones included.

#include <stdint.h>

#include <string>
#include <vector>

namespace test {

/// One entry: stored (not compressed) unless it shares another's record.
struct ZipEntry {
    /// The stored name's bytes, zero bytes and all.
    std::string name;
    std::string data;
    /// Sets the directory attribute (0x10).
    bool directory = false;
    /// Sets the encryption flag (bit 0); the data stays as given.
    bool encrypted = false;
    /// Stores a CRC-32 that does not match the data.
    bool badCrc = false;
    /// Sets the UTF-8 name flag (bit 11).
    bool utf8 = false;
    /// From 1: the earlier entry whose local record and data this entry's
    /// central record points at, instead of a record of its own; 0 for none.
    /// The reader insists that both names be of the same length.
    int sharesRecordOf = 0;
    /// Writes this entry's local record and data inside the previous entry's
    /// data, which grows by that much: the two entries' data overlap in part.
    bool insidePrevious = false;
    /// The compression method recorded; the data is stored as given whatever it says.
    uint32_t method = 0;
    /// "Version made by": the host in the high byte (0 MS-DOS, 3 Unix, 11
    /// NTFS), the zip version in the low one.
    uint32_t madeBy = 20;
};

/// A zip archive holding `entries` in this order.
std::string MakeZip(const std::vector<ZipEntry>& entries);

/// A setup archive that a package can work with: the run file in its folder.
std::string SetupZip(const std::string& launcher = "MZ launcher");

}  // namespace test
