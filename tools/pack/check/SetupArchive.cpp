#include "SetupArchive.h"

#include <string.h>

#include <algorithm>

#include "ZipArchiveWriter.h"
#include "unzip.h"

namespace pack {

namespace {

constexpr uLong kDirectoryAttribute = 0x10;
constexpr uLong kEncryptedFlag = 1;

// The archive read straight from the resource's bytes through minizip's file
// function table, so that it is parsed exactly as the unpacker's reader
// parses the file it writes: from memory, or a piece at a time from the
// payload file that the resource is made from.
struct MemoryFile {
    const Bytes* data = nullptr;
    const Resource* resource = nullptr;
    uint64_t position = 0;

    uint64_t Size() const { return resource != nullptr ? ResourceSize(*resource) : data->size(); }
};

voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int)
{
    static_cast<MemoryFile*>(opaque)->position = 0;
    return opaque;
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    uint64_t available = file->Size() - file->position;
    uLong count = static_cast<uLong>(std::min<uint64_t>(size, available));
    std::string ignored;  // a file that cannot be read is an archive that breaks off, as minizip sees it
    if (count != 0 && file->resource != nullptr &&
        !ReadResourceAt(*file->resource, file->position, static_cast<uint8_t*>(buffer), count, ignored))
        return 0;
    if (count != 0 && file->resource == nullptr)
        memcpy(buffer, file->data->data() + file->position, count);
    file->position += count;
    return count;
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryFile* file = static_cast<MemoryFile*>(stream);
    uint64_t size = file->Size();
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position : origin == ZLIB_FILEFUNC_SEEK_END ? size : 0;
    if (offset > size || base > size - offset)
        return -1;
    file->position = base + offset;
    return 0;
}

int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

// The unpacker's decision on the name, by the rules it shares with the check.
void DecideName(ArchiveEntry& entry, const char* buffer, uLong flags, CodePageDecoder decodeCodePage)
{
    EntryPath path;
    switch (DecideEntryName(buffer, entry.storedLength, flags, decodeCodePage, path)) {
    case EntryNameVerdict::kUnpack:
        entry.path.assign(path.text, path.length);
        return;
    case EntryNameVerdict::kTooLong:
        entry.passOver = PassOver::NameTooLong;
        return;
    case EntryNameVerdict::kInvalidUtf8:
        entry.passOver = PassOver::InvalidUtf8;
        return;
    case EntryNameVerdict::kUndecodable:
        entry.passOver = PassOver::Undecodable;
        return;
    case EntryNameVerdict::kLeadsOutside:
        entry.passOver = PassOver::LeadsOutside;
        return;
    case EntryNameVerdict::kDeviceName:
        entry.passOver = PassOver::DeviceName;
        return;
    case EntryNameVerdict::kEmptyName:
        entry.passOver = PassOver::EmptyName;
        return;
    case EntryNameVerdict::kStream:
        entry.passOver = PassOver::Stream;
        return;
    case EntryNameVerdict::kInvalidCharacter:
        entry.passOver = PassOver::InvalidCharacter;
        return;
    }
}

// Whether the current entry's data reads back whole with a matching CRC-32.
bool DataReadsWhole(unzFile zip, uint64_t size)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    uint64_t total = 0;
    int count = 0;
    while ((count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        total += static_cast<unsigned>(count);
    bool crcMatches = unzCloseCurrentFile(zip) == UNZ_OK;
    return count == 0 && total == size && crcMatches;
}

// Where the current entry's stored data starts in the archive; false when its
// local record cannot be opened (the unpacker then writes nothing of it).
bool StoredDataStart(unzFile zip, uint64_t& start)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    start = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);  // nothing was read, so there is no CRC-32 to compare
    return true;
}

bool WouldOpenData(const ArchiveEntry& entry) { return entry.passOver == PassOver::None && !entry.folder; }

// Marks each entry whose stored data overlaps the data of another entry: the
// later-listed one of each overlapping pair, with the earlier one's number.
// Several entries can point at one stored record, so that a small archive
// unpacks to many times its size.
void MarkSharedData(std::vector<ArchiveEntry>& entries, const std::vector<std::pair<uint64_t, uint64_t>>& spans)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < entries.size(); ++i)
        if (spans[i].second > spans[i].first)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return spans[a].first != spans[b].first ? spans[a].first < spans[b].first : a < b;
    });
    // Sweep by start: whatever began earlier and still reaches past this start overlaps it.
    size_t reaching = SIZE_MAX;
    for (size_t i : order) {
        if (reaching != SIZE_MAX && spans[i].first < spans[reaching].second) {
            size_t later = std::max(i, reaching), earlier = std::min(i, reaching);
            if (entries[later].sharesDataWith == 0)
                entries[later].sharesDataWith = entries[earlier].number;
        }
        if (reaching == SIZE_MAX || spans[i].second > spans[reaching].second)
            reaching = i;
    }
}

}  // namespace

const char* CompressionMethodName(unsigned method)
{
    switch (method) {
    case 0:
        return "stored";
    case 1:
        return "shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
        return "reduced";
    case 6:
        return "imploded";
    case 8:
        return "deflate";
    case 9:
        return "deflate64";
    case 10:
        return "PKWARE implode";
    case 12:
        return "bzip2";
    case 14:
        return "LZMA";
    case 18:
        return "IBM TERSE";
    case 19:
        return "IBM LZ77";
    case 20:
    case 93:
        return "Zstandard";
    case 95:
        return "XZ";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case 98:
        return "PPMd";
    case 99:
        return "AES encryption";
    default:
        return "unknown";
    }
}

/// Opens the archive of `file`, read straight from memory; null when minizip cannot.
unzFile OpenInMemory(MemoryFile& file)
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = &file;
    return unzOpen2_64("Setup.zip", &functions);
}

namespace {

SetupArchive ReadArchive(MemoryFile& file, CodePageDecoder decodeAnsi, CodePageDecoder decodeOem)
{
    SetupArchive result;
    unzFile zip = OpenInMemory(file);
    if (zip == nullptr)
        return result;
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        return result;
    }
    result.readable = true;

    // First pass: each entry's record, its name, and where its stored data lies.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    std::vector<bool> encrypted;
    int next = UNZ_OK;
    do {
        ArchiveEntry entry;
        entry.number = static_cast<int>(result.entries.size()) + 1;
        unz_file_info64 info = {};
        char name[kStoredNameBufferSize] = {};
        uint64_t start = 0;
        std::pair<uint64_t, uint64_t> span(0, 0);
        if (unzGetCurrentFileInfo64(zip, &info, name, kStoredNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
            entry.passOver = PassOver::Unreadable;
        } else {
            entry.storedLength = info.size_filename;
            entry.storedName.assign(name, std::min<uLong>(info.size_filename, kStoredNameBufferSize));
            entry.utf8 = (info.flag & kUtf8NameFlag) != 0;
            entry.oemName = !entry.utf8 && NameIsInOemCodePage(static_cast<uint32_t>(info.version));
            entry.folder = (info.external_fa & kDirectoryAttribute) != 0;
            entry.size = info.uncompressed_size;
            entry.method = static_cast<unsigned>(info.compression_method);
            DecideName(entry, name, info.flag, entry.oemName ? decodeOem : decodeAnsi);
            if (WouldOpenData(entry) && StoredDataStart(zip, start))
                span = {start, start + info.compressed_size};
        }
        encrypted.push_back((info.flag & kEncryptedFlag) != 0);
        spans.push_back(span);
        result.entries.push_back(std::move(entry));
        next = unzGoToNextFile(zip);
    } while (next == UNZ_OK);
    result.directoryDamaged = next != UNZ_END_OF_LIST_OF_FILE;
    MarkSharedData(result.entries, spans);

    // Second pass: the data of each file entry the unpacker would open. Entries
    // that share stored data are not inflated: a few kilobytes of them can
    // stand for gigabytes.
    unzGoToFirstFile(zip);
    for (size_t i = 0; i < result.entries.size(); ++i) {
        ArchiveEntry& entry = result.entries[i];
        if (i != 0 && unzGoToNextFile(zip) != UNZ_OK)
            break;
        if (!WouldOpenData(entry) || entry.sharesDataWith != 0)
            continue;
        // As the unpacker: other methods are never read (the reader would hand
        // out bzip2's stored bytes as they are).
        if (entry.method != 0 && entry.method != Z_DEFLATED) {
            entry.data = EntryData::Unsupported;
            continue;
        }
        // The reader has no password and ignores the encryption flag: an entry
        // whose bytes read back whole is written whole, flag or not.
        if (DataReadsWhole(zip, entry.size))
            entry.data = EntryData::Whole;
        else
            entry.data = encrypted[i] ? EntryData::Encrypted : EntryData::Damaged;
    }
    unzClose(zip);
    return result;
}

}  // namespace

SetupArchive ReadSetupArchive(const Bytes& archive, CodePageDecoder decodeAnsi, CodePageDecoder decodeOem)
{
    MemoryFile file;
    file.data = &archive;
    return ReadArchive(file, decodeAnsi, decodeOem);
}

SetupArchive ReadSetupArchive(const Resource& archive, CodePageDecoder decodeAnsi, CodePageDecoder decodeOem)
{
    MemoryFile file;
    file.resource = &archive;
    return ReadArchive(file, decodeAnsi, decodeOem);
}

bool StoredCopyOfArchive(const Bytes& archive, Bytes& stored, bool& deflated)
{
    deflated = false;
    MemoryFile file;
    file.data = &archive;
    unzFile zip = OpenInMemory(file);
    if (zip == nullptr)
        return false;
    ZipArchiveWriter writer(true);
    bool whole = unzGoToFirstFile(zip) == UNZ_OK;
    std::string error;
    for (int next = UNZ_OK; whole && next == UNZ_OK; next = unzGoToNextFile(zip)) {
        unz_file_info64 info = {};
        char name[kEntryNameBufferSize] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, kEntryNameBufferSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
            whole = false;
            break;
        }
        if ((info.external_fa & kDirectoryAttribute) != 0) {
            whole = writer.AddFolder(name, error);
            continue;
        }
        deflated = deflated || info.compression_method == Z_DEFLATED;
        Bytes data(info.uncompressed_size);
        int read = 0;
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            whole = false;
            break;
        }
        size_t done = 0;
        while (done < data.size() &&
               (read = unzReadCurrentFile(zip, data.data() + done,
                                          static_cast<unsigned>(std::min<size_t>(data.size() - done, 1u << 24)))) > 0)
            done += static_cast<size_t>(read);
        whole = unzCloseCurrentFile(zip) == UNZ_OK && done == data.size() && writer.AddFile(name, data, error);
    }
    unzClose(zip);
    return whole && writer.Finish(stored, error);
}

}  // namespace pack
