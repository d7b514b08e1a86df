/*
 * Builds zip archives byte by byte. Each entry's local record (30 fixed header bytes, its name,
 * its stored data) is appended in order, while its central record is gathered alongside; the
 * central directory and the end record follow the last local record. StoredData and LocalRecord
 * call each other, so a run of insidePrevious entries nests each record inside the data before it,
 * and the outer entry's CRC and size cover those nested bytes. MakeZip keeps one Record per entry
 * so that a later entry can copy it through sharesRecordOf.
 */
#include "ZipWriter.h"

#include <stdint.h>

#include <zlib.h>

namespace test {

namespace {

// Little-endian, as zip stores numbers; bits above the low 16 are dropped.
void Append16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void Append32(std::string& s, uint32_t v)
{
    Append16(s, v & 0xFFFF);
    Append16(s, v >> 16);
}

// Where an entry's local record starts and what it declares, kept so its central record can repeat
// it or a later entry can share it.
struct Record {
    uint32_t offset = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

// Entry `i`'s data as stored: its own bytes, then the local record of the
// next entry when that one is written inside it.
std::string StoredData(const std::vector<ZipEntry>& entries, size_t i);

std::string LocalRecord(const std::vector<ZipEntry>& entries, size_t i, Record& r)
{
    const ZipEntry& e = entries[i];
    std::string data = StoredData(entries, i);
    // The CRC covers the stored data, nested record included; badCrc flips the lowest bit, so it
    // can never match.
    r.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    if (e.badCrc)
        r.crc ^= 1;
    r.size = static_cast<uint32_t>(data.size());
    r.flags = (e.encrypted ? 1u : 0u) | (e.utf8 ? 0x800u : 0u);
    std::string out;
    Append32(out, 0x04034B50);
    // Version needed 20, flags, method, time 0, date 0x21; both sizes below are the stored size,
    // as nothing is compressed.
    for (uint32_t v : {20u, r.flags, e.method, 0u, 0x21u})
        Append16(out, v);
    Append32(out, r.crc);
    Append32(out, r.size);
    Append32(out, r.size);
    Append16(out, static_cast<uint32_t>(e.name.size()));
    Append16(out, 0);
    return out + e.name + data;
}

std::string StoredData(const std::vector<ZipEntry>& entries, size_t i)
{
    Record ignored;
    bool nested = i + 1 < entries.size() && entries[i + 1].insidePrevious;
    return entries[i].data + (nested ? LocalRecord(entries, i + 1, ignored) : std::string());
}

}  // namespace

std::string MakeZip(const std::vector<ZipEntry>& entries)
{
    std::string out, central;
    std::vector<Record> records(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        Record& r = records[i];
        // Counts from 1 and must name an entry already handled; a larger value falls through to
        // the other cases.
        if (e.sharesRecordOf > 0 && static_cast<size_t>(e.sharesRecordOf) <= i) {
            r = records[e.sharesRecordOf - 1];
        } else if (e.insidePrevious && i > 0) {
            // Placed with the previous entry: its record follows that entry's own bytes.
            LocalRecord(entries, i, r);
            // The previous entry's LocalRecord already wrote this record, so only its offset is
            // found: e.g. previous at 0, named "a", data "xy", gives 0 + 30 + 1 + 2 = 33.
            r.offset = records[i - 1].offset + 30 + static_cast<uint32_t>(entries[i - 1].name.size() +
                                                                          entries[i - 1].data.size());
        } else {
            r.offset = static_cast<uint32_t>(out.size());
            out += LocalRecord(entries, i, r);
        }
        // A shared record keeps its flags, but the UTF-8 bit follows this entry.
        uint32_t flags = (r.flags & ~0x800u) | (e.utf8 ? 0x800u : 0u);

        Append32(central, 0x02014B50);
        for (uint32_t v : {e.madeBy, 20u, flags, e.method, 0u, 0x21u})
            Append16(central, v);
        Append32(central, r.crc);
        Append32(central, r.size);
        Append32(central, r.size);
        for (uint32_t v : {static_cast<uint32_t>(e.name.size()), 0u, 0u, 0u, 0u})
            Append16(central, v);
        Append32(central, e.directory ? 0x10 : 0x20);
        Append32(central, r.offset);
        central += e.name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Append32(out, 0x06054B50);
    // Disk numbers 0 and 0, then the entry count twice: on this disk and in total.
    for (uint32_t v : {0u, 0u, static_cast<uint32_t>(entries.size()), static_cast<uint32_t>(entries.size())})
        Append16(out, v);
    Append32(out, static_cast<uint32_t>(central.size()));
    Append32(out, centralOffset);
    Append16(out, 0);
    return out;
}

std::string SetupZip(const std::string& launcher)
{
    return MakeZip({{"Setup/", "", true}, {"Setup/Lumbra.exe", launcher}, {"Setup/Skin/layout.xml", "<skin/>"}});
}

}  // namespace test
