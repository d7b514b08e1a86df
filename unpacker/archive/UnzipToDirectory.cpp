// Unpacking a zip archive: minizip reads and inflates the entries, this file
// decides where each one goes and how it is written.

#include "UnzipToDirectory.h"

#include <windows.h>

#include <unzip.h>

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

/// Entries up to this size are copied through one buffer of their own size: one
/// read and one write. Four times the largest entry of the shipped setup archive.
constexpr ZPOS64_T kWholeEntryLimit = 16 * 1024 * 1024;

/// Larger entries, and entries whose own buffer cannot be had, are copied in
/// chunks of this size, so that a huge entry, or a huge size that a hostile
/// archive merely declares, never costs more memory than this.
constexpr unsigned kChunkSize = 1024 * 1024;

/// Names stored without the UTF-8 flag, read in the system's ANSI code page:
/// that is how the narrow file calls read them, and archives made by Windows
/// tools in the user's locale rely on it.
size_t DecodeAnsiName(const char* bytes, size_t length, char16_t* out, size_t capacity)
{
    wchar_t wide[kEntryNameBufferSize] = {};
    int fits = static_cast<int>(capacity < kEntryNameBufferSize ? capacity : kEntryNameBufferSize);
    int count = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(length), wide, fits);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char16_t>(wide[i]);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

/// Copies the open entry's data into `file` in chunks of kChunkSize, on this
/// thread. The file stays empty when the data turns out damaged or cannot be
/// written whole.
void CopyInChunks(unzFile zip, HANDLE file, ZPOS64_T size, EntryWriters& writers)
{
    char* buffer = writers.AcquireBuffer(kChunkSize);
    if (buffer == nullptr)
        OnOutOfMemory();

    // Every chunk but the last is written as it comes; the last one waits until
    // the reader has checked the CRC-32.
    bool damaged = false;
    bool wroteBytes = false;
    unsigned lastChunk = 0;
    ZPOS64_T remaining = size;
    while (remaining > 0) {
        unsigned wanted = remaining < kChunkSize ? static_cast<unsigned>(remaining) : kChunkSize;
        // The reader stops short only at the end of the data or on an error.
        int delivered = unzReadCurrentFile(zip, buffer, wanted);
        if (delivered < 0 || static_cast<unsigned>(delivered) != wanted) {
            damaged = true;
            break;
        }
        remaining -= wanted;
        if (remaining == 0) {
            lastChunk = wanted;
            break;
        }
        // A write that fails may still have put some of its bytes there.
        wroteBytes = true;
        if (!WriteEntryBytes(file, buffer, wanted)) {
            damaged = true;
            break;
        }
    }
    // The reader checks the CRC-32 only when all of the entry's size was read.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        damaged = true;

    if (!damaged && lastChunk != 0) {
        wroteBytes = true;
        damaged = !WriteEntryBytes(file, buffer, lastChunk);
    }
    if (damaged && wroteBytes)
        CutToEmpty(file);
    writers.ReleaseBuffer(buffer, kChunkSize);
}

/// Copies the current entry's data into the new, empty `file`. The file stays
/// empty when the data turns out damaged (a read error, fewer bytes than the
/// entry's size, a CRC-32 that does not match) or cannot be written whole.
/// An entry up to kWholeEntryLimit is read and checked whole, so damaged bytes
/// never reach the disk, and handed to the writers with its file; a larger one,
/// or one whose buffer cannot be had, is copied here in chunks.
void CopyEntryData(unzFile zip, FileHandle file, ZPOS64_T size, EntryWriters& writers)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        writers.Hand(static_cast<FileHandle&&>(file), nullptr, 0);
        return;
    }
    if (size <= kWholeEntryLimit) {
        unsigned wholeSize = static_cast<unsigned>(size);
        char* buffer = wholeSize != 0 ? writers.AcquireBuffer(wholeSize) : nullptr;
        if (buffer != nullptr || wholeSize == 0) {
            // The reader stops short only at the end of the data or on an error,
            // and checks the CRC-32 only when all of the entry's size was read.
            int delivered = unzReadCurrentFile(zip, buffer, wholeSize);
            bool damaged = delivered < 0 || static_cast<unsigned>(delivered) != wholeSize;
            if (unzCloseCurrentFile(zip) != UNZ_OK)
                damaged = true;
            if (damaged) {
                writers.ReleaseBuffer(buffer, wholeSize);
                writers.Hand(static_cast<FileHandle&&>(file), nullptr, 0);
            } else {
                writers.Hand(static_cast<FileHandle&&>(file), buffer, wholeSize);
            }
            return;
        }
        if (wholeSize <= kChunkSize)
            OnOutOfMemory();
    }
    CopyInChunks(zip, file.Get(), size, writers);
}

/// Unpacks the entry that the reader stands on into `folders`; passes it over
/// when its information cannot be read or its name is refused.
void UnpackCurrentEntry(unzFile zip, EntryFolders& folders, EntryWriters& writers)
{
    unz_file_info64 info = {};
    char name[kEntryNameBufferSize] = {};
    char extra[kExtraBufferSize] = {};
    char comment[kCommentBufferSize] = {};
    if (unzGetCurrentFileInfo64(zip, &info, name, kEntryNameBufferSize, extra, kExtraBufferSize, comment,
                                kCommentBufferSize) != UNZ_OK)
        return;
    EntryPath path;
    if (DecideEntryName(name, info.size_filename, info.flag, DecodeAnsiName, path) != EntryNameVerdict::kUnpack)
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
        writers.Hand(static_cast<FileHandle&&>(file), nullptr, 0);
        return;
    }
    CopyEntryData(zip, static_cast<FileHandle&&>(file), info.uncompressed_size, writers);
}

/// The archive at `archivePath`, standing on its first entry; null when it
/// cannot be opened or has no first entry.
unzFile OpenArchive(const WideString& archivePath)
{
    // The wide file functions: the path reaches CreateFileW as it is, whatever
    // characters it holds.
    zlib_filefunc64_def files = {};
    FillBufferedWideFileFunctions(files);
    unzFile zip = unzOpen2_64(archivePath.CStr(), &files);
    if (zip != nullptr && unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        zip = nullptr;
    }
    return zip;
}

/// Unpacks every entry of the open archive into `folders` with `writerThreads`
/// writers (none for an archive of fewer than kEntriesForWriters entries),
/// then closes it.
void UnpackEntries(unzFile zip, EntryFolders& folders, unsigned writerThreads)
{
    // The count comes from the end of the central directory; an archive whose
    // count is wrong or cannot be read only gets unpacked at the other speed.
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry < kEntriesForWriters)
        writerThreads = 0;
    {
        // Every file is written and closed when the writers go, before the
        // caller can start anything from the destination.
        EntryWriters writers(writerThreads);
        // The loop ends after the last entry, or at an error in the central
        // directory: the entries not reached then are not unpacked.
        do {
            UnpackCurrentEntry(zip, folders, writers);
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }
    unzClose(zip);
}

}  // namespace

bool UnzipToDirectory(const WideString& archivePath, HANDLE destination, unsigned writerThreads)
{
    unzFile zip = OpenArchive(archivePath);
    if (zip == nullptr)
        return false;
    EntryFolders folders(destination);
    UnpackEntries(zip, folders, writerThreads);
    return true;
}

bool UnzipToDirectory(const WideString& archivePath, const WideString& destination, unsigned writerThreads)
{
    unzFile zip = OpenArchive(archivePath);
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
    UnpackEntries(zip, folders, writerThreads);
    return true;
}
