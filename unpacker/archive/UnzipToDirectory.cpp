// Unpacking a zip archive: minizip reads the archive's directory, this file
// decides where each entry goes and hands its packed bytes to the threads that
// inflate and write it (EntryWriters.h).

#include "UnzipToDirectory.h"

#include <windows.h>

#include <unzip.h>
#include <zlib.h>

#include "BufferedArchiveFile.h"
#include "EntryFiles.h"
#include "EntryNames.h"
#include "EntryWriters.h"
#include "Handles.h"
#include "OutOfMemory.h"
#include "PathText.h"

namespace {

/// Buffers for an entry's extra field and comment, fetched with its name.
constexpr uLong kExtraBufferSize = 260;
constexpr uLong kCommentBufferSize = 512;

/// Entries up to this size, packed and inflated, are read packed in one piece
/// and inflated into one buffer of their own size by a worker: one read and
/// one write. Four times the largest entry of the shipped setup archive.
constexpr ZPOS64_T kWholeEntryLimit = 16 * 1024 * 1024;

/// Larger entries, and entries whose own buffer cannot be had, are copied in
/// chunks of this size, packed and inflated, so that a huge entry, or a huge
/// size that a hostile archive merely declares, never costs more memory than
/// twice this.
constexpr unsigned kChunkSize = 1024 * 1024;

/// `length` bytes of a name stored without the UTF-8 flag, read in
/// `codePage`; a name that does not fit `capacity` units is undecodable.
size_t DecodeName(UINT codePage, const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");
    int count = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(length), reinterpret_cast<wchar_t*>(out),
                                    static_cast<int>(capacity));
    return count > 0 ? static_cast<size_t>(count) : 0;
}

/// Names from archivers of other systems, read in the system's ANSI code page:
/// the one the configuration and the narrow file calls read.
size_t DecodeAnsiName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeName(CP_ACP, bytes, length, out, capacity);
}

/// Names from the archivers of Windows and DOS (Windows' own zip folder,
/// Info-ZIP's zip, most others), which store them in the OEM code page of the
/// author's locale: 866 beside 1251, 437 or 850 beside 1252.
size_t DecodeOemName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    return DecodeName(CP_OEMCP, bytes, length, out, capacity);
}

/// Where an entry's packed bytes lie in the archive, and how they are packed.
struct PackedEntry {
    BufferedFile* archive;
    ZPOS64_T offset;
    bool deflated;
};

/// Copies an entry's data into `file` in chunks of kChunkSize, on this thread:
/// the packed bytes are read and inflated a chunk at a time. The file stays
/// empty when the data turns out damaged or cannot be written whole.
void CopyInChunks(PackedEntry packed, const unz_file_info64& info, HANDLE file, EntryWriters& writers)
{
    char* buffer = writers.AcquireBuffer(2 * kChunkSize);
    if (buffer == nullptr)
        OnOutOfMemory();
    char* in = buffer;
    char* out = buffer + kChunkSize;
    z_stream stream = {};
    // Stored bytes are the file's bytes: there must be as many.
    bool damaged = packed.deflated ? inflateInit2(&stream, -MAX_WBITS) != Z_OK
                                   : info.compressed_size != info.uncompressed_size;

    // Every chunk but the last is written as it comes; the last one waits
    // until the CRC-32 of the whole entry is checked. Like the zip reader, the
    // copy stops at the entry's size and does not ask for the end of the data.
    bool wroteBytes = false;
    unsigned long crc = 0;
    unsigned filled = 0;
    ZPOS64_T packedLeft = info.compressed_size;
    ZPOS64_T remaining = info.uncompressed_size;
    while (!damaged && remaining != 0) {
        unsigned wanted = kChunkSize - filled;
        if (remaining < wanted)
            wanted = static_cast<unsigned>(remaining);
        unsigned got = wanted;
        if (!packed.deflated) {
            damaged = !ReadArchiveBytes(packed.archive, packed.offset, out + filled, wanted);
            packed.offset += wanted;
        } else {
            if (stream.avail_in == 0 && packedLeft != 0) {
                unsigned count = packedLeft < kChunkSize ? static_cast<unsigned>(packedLeft) : kChunkSize;
                if (!ReadArchiveBytes(packed.archive, packed.offset, in, count))
                    break;
                packed.offset += count;
                packedLeft -= count;
                stream.next_in = reinterpret_cast<Bytef*>(in);
                stream.avail_in = count;
            }
            stream.next_out = reinterpret_cast<Bytef*>(out + filled);
            stream.avail_out = wanted;
            int result = inflate(&stream, Z_NO_FLUSH);
            got = wanted - stream.avail_out;
            // Data that ends, or cannot go on, before the entry's size is damaged.
            damaged = result != Z_OK && (result != Z_STREAM_END || got != remaining);
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out + filled), got);
        filled += got;
        remaining -= got;
        if (filled == kChunkSize && remaining != 0 && !damaged) {
            // A write that fails may still have put some of its bytes there.
            wroteBytes = true;
            damaged = !WriteEntryBytes(file, out, filled);
            filled = 0;
        }
    }
    if (packed.deflated)
        inflateEnd(&stream);
    damaged = damaged || remaining != 0 || crc != info.crc;
    if (!damaged && filled != 0) {
        wroteBytes = true;
        damaged = !WriteEntryBytes(file, out, filled);
    }
    if (damaged && wroteBytes)
        CutToEmpty(file);
    writers.ReleaseBuffer(buffer, 2 * kChunkSize);
}

/// Copies the current entry's data into the new, empty `file`. The file stays
/// empty when the data turns out damaged (a read error, fewer bytes than the
/// entry's size, a CRC-32 that does not match) or cannot be written whole. With workers, an entry up to
/// kWholeEntryLimit is read packed and handed to them with its file, to be
/// inflated and checked whole, so damaged bytes never reach the disk; a larger
/// one, or one whose buffer cannot be had, is copied here in chunks. Without
/// workers every entry is copied in chunks: the memory then stays at two
/// chunks, where holding an entry whole would take its packed and its
/// inflated bytes at once.
void CopyEntryData(unzFile zip, BufferedFile* archive, FileHandle file, const unz_file_info64& info,
                   EntryWriters& writers)
{
    // Raw: the reader only finds the packed bytes; they are inflated here or
    // by a worker. The caller has passed over methods other than these two.
    if (info.uncompressed_size != 0 && unzOpenCurrentFile2(zip, nullptr, nullptr, 1) == UNZ_OK) {
        PackedEntry packed = {archive, unzGetCurrentFileZStreamPos64(zip), info.compression_method == Z_DEFLATED};
        // Nothing was read through the reader, so it has nothing to check.
        unzCloseCurrentFile(zip);
        size_t packedSize = static_cast<size_t>(info.compressed_size);
        size_t size = static_cast<size_t>(info.uncompressed_size);
        size_t whole = packedSize + (packed.deflated ? size : 0);
        bool fits = writers.Threads() != 0 && info.uncompressed_size <= kWholeEntryLimit &&
                    info.compressed_size <= kWholeEntryLimit;
        char* buffer = fits ? writers.AcquireBuffer(whole) : nullptr;
        if (buffer == nullptr) {
            CopyInChunks(packed, info, file.Get(), writers);
            return;
        }
        if (ReadArchiveBytes(archive, packed.offset, buffer, packedSize)) {
            writers.Hand(static_cast<FileHandle&&>(file), buffer, packedSize, size, info.crc, packed.deflated);
            return;
        }
        writers.ReleaseBuffer(buffer, whole);
    }
    writers.Hand(static_cast<FileHandle&&>(file));
}

/// Unpacks the entry that the reader stands on into `folders`; passes it over
/// when its information cannot be read or its name is refused.
void UnpackCurrentEntry(unzFile zip, BufferedFile* archive, EntryFolders& folders, EntryWriters& writers)
{
    unz_file_info64 info = {};
    char name[kStoredNameBufferSize] = {};
    // Filled by the reader and never looked at: no need to clear them first.
    char extra[kExtraBufferSize];
    char comment[kCommentBufferSize];
    if (unzGetCurrentFileInfo64(zip, &info, name, kStoredNameBufferSize, extra, kExtraBufferSize, comment,
                                kCommentBufferSize) != UNZ_OK)
        return;
    EntryPath path;
    CodePageDecoder decode = NameIsInOemCodePage(info.version) ? DecodeOemName : DecodeAnsiName;
    if (DecideEntryName(name, info.size_filename, info.flag, decode, path) != EntryNameVerdict::kUnpack)
        return;

    if ((info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folders.CreateEntryFolder(path);
        return;
    }
    // A file still open in a writer refuses to be created again (no sharing):
    // an earlier entry of the same name, in any spelling that names the same
    // file. Once every earlier entry is done, the creation meets the disk as
    // it would have after unpacking them one by one. The writer may close the
    // file while the creation fails, so what counts is whether any file was
    // open before it.
    bool othersOpen = writers.AnyInFlight();
    FileHandle file = folders.CreateEntryFile(path);
    if (!file.IsValid() && othersOpen) {
        writers.Drain();
        file = folders.CreateEntryFile(path);
    }
    if (!file.IsValid())
        return;
    // The reader hands out the stored bytes of a method it does not know, such
    // as bzip2, unchecked: only stored and deflated data is read, and any
    // other entry stays empty, like damaged data.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        writers.Hand(static_cast<FileHandle&&>(file));
        return;
    }
    CopyEntryData(zip, archive, static_cast<FileHandle&&>(file), info, writers);
}

/// The archive that `files` open from `source`, standing on its first entry
/// (its file where `files` store it); null when it cannot be opened or has no
/// first entry.
unzFile OpenArchive(zlib_filefunc64_def& files, const void* source)
{
    unzFile zip = unzOpen2_64(source, &files);
    if (zip != nullptr && unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        zip = nullptr;
    }
    return zip;
}

/// The archive at `archivePath`, as OpenArchive opens it.
unzFile OpenArchive(const WideString& archivePath, BufferedFile*& archive)
{
    // The wide file functions: the path reaches CreateFileW as it is, whatever
    // characters it holds.
    zlib_filefunc64_def files = {};
    FillBufferedWideFileFunctions(files, &archive);
    return OpenArchive(files, archivePath.CStr());
}

/// Unpacks every entry of the open archive, whose file is `archive`, into
/// `folders` with `writerThreads` workers (none for an archive of fewer than
/// kEntriesForWriters entries), then closes it.
void UnpackEntries(unzFile zip, BufferedFile* archive, EntryFolders& folders, unsigned writerThreads)
{
    // The count comes from the end of the central directory; an archive whose
    // count is wrong or cannot be read only gets unpacked at the other speed.
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry < kEntriesForWriters)
        writerThreads = 0;
    else if (writerThreads == kChooseWorkers)
        writerThreads = ChooseWorkers(unzGetOffset64(zip), global.number_entry);
    {
        // Every file is written and closed when the workers go, before the
        // caller can start anything from the destination.
        EntryWriters writers(writerThreads);
        // The loop ends after the last entry, or at an error in the central
        // directory: the entries not reached then are not unpacked.
        do {
            UnpackCurrentEntry(zip, archive, folders, writers);
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }
    unzClose(zip);
}

}  // namespace

bool UnzipToDirectory(HANDLE archiveFile, HANDLE destination, unsigned writerThreads)
{
    zlib_filefunc64_def files = {};
    BufferedFile* archive = nullptr;
    FillBufferedHandleFileFunctions(files, &archive);
    unzFile zip = OpenArchive(files, archiveFile);
    if (zip == nullptr)
        return false;
    EntryFolders folders(destination);
    UnpackEntries(zip, archive, folders, writerThreads);
    return true;
}

bool UnzipToDirectory(const WideString& archivePath, const WideString& destination, unsigned writerThreads)
{
    BufferedFile* archive = nullptr;
    unzFile zip = OpenArchive(archivePath, archive);
    if (zip == nullptr)
        return false;

    WideString prefix = destination;
    if (prefix.IsEmpty())
        prefix = WideString(archivePath.CStr(), FolderLength(archivePath.CStr(), static_cast<unsigned>(archivePath.Length())));
    // An archive path without a folder names a file in the current directory:
    // its entries go there, not to the root of the current drive that a lone
    // backslash would name.
    if (prefix.IsEmpty()) {
        prefix = L".";
    } else if (GetFileAttributesW(prefix.CStr()) == INVALID_FILE_ATTRIBUTES) {
        // One level only, and not checked: when it fails, the first file entry
        // makes the whole chain along with its own folders.
        CreateDirectoryW(prefix.CStr(), nullptr);
    }
    EntryFolders folders(prefix);
    UnpackEntries(zip, archive, folders, writerThreads);
    return true;
}
