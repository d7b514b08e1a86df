// Unpacking a zip archive: minizip reads and inflates the entries, this file
// decides where each one goes and how it is written.

#include "UnzipToDirectory.h"

#include <windows.h>
#include <shlwapi.h>

#include <unzip.h>

#include "EntryNames.h"
#include "Handles.h"
#include "OutOfMemory.h"
#include "SystemDebugHelp.h"

namespace {

/// Buffers for an entry's name, extra field and comment. The reader stores the
/// name's terminating zero only when the name is shorter than its buffer.
constexpr uLong kNameBufferSize = 260;
constexpr uLong kExtraBufferSize = 260;
constexpr uLong kCommentBufferSize = 512;

/// Entries up to this size are copied through one buffer of their own size: one
/// read and one write. Four times the largest entry of the shipped setup archive.
constexpr uLong kWholeEntryLimit = 16 * 1024 * 1024;

/// Larger entries, and entries whose own buffer cannot be had, are copied in
/// chunks of this size, so that a huge entry, or a huge size that a hostile
/// archive merely declares, never costs more memory than this.
constexpr unsigned kChunkSize = 1024 * 1024;

/// A copy of `path` with every "/" turned into "\\". The replacing is done in
/// UTF-16, where no character's bytes can be mistaken for a separator.
NarrowString BackslashedCopy(const NarrowString& path)
{
    NarrowString result;
    int pathLength = static_cast<int>(path.Length());
    int wideLength = MultiByteToWideChar(CP_THREAD_ACP, 0, path.CStr(), pathLength, nullptr, 0);
    if (wideLength <= 0)
        return result;
    WideString wide;
    wchar_t* characters = wide.Buffer(wideLength);
    MultiByteToWideChar(CP_THREAD_ACP, 0, path.CStr(), pathLength, characters, wideLength);
    for (int i = 0; i < wideLength; ++i) {
        if (characters[i] == L'/')
            characters[i] = L'\\';
    }
    int narrowLength = WideCharToMultiByte(CP_THREAD_ACP, 0, characters, wideLength, nullptr, 0, nullptr, nullptr);
    if (narrowLength <= 0)
        return result;
    char* bytes = result.Buffer(narrowLength);
    WideCharToMultiByte(CP_THREAD_ACP, 0, characters, wideLength, bytes, narrowLength, nullptr, nullptr);
    result.SetLength(narrowLength);
    return result;
}

/// Writes `size` bytes to `file`.
void WriteBytes(HANDLE file, const char* bytes, unsigned size)
{
    // The count written is not compared: a disk that is full leaves a short
    // file, and nobody would be told either way.
    DWORD written = 0;
    WriteFile(file, bytes, size, &written, nullptr);
}

/// Copies the current entry's data into the new, empty `file`. The file stays
/// empty when the data turns out damaged: a read error, fewer bytes than the
/// entry's size, or a CRC-32 that does not match.
void CopyEntryData(unzFile zip, HANDLE file, uLong size)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return;
    unsigned bufferSize = size <= kWholeEntryLimit ? size : kChunkSize;
    char* buffer = nullptr;
    if (bufferSize != 0) {
        buffer = static_cast<char*>(malloc(bufferSize));
        if (buffer == nullptr && bufferSize > kChunkSize) {
            bufferSize = kChunkSize;
            buffer = static_cast<char*>(malloc(bufferSize));
        }
        if (buffer == nullptr)
            OnOutOfMemory();
    }

    // Every chunk but the last is written as it comes; the last one waits until
    // the reader has checked the CRC-32, so an entry that fits one buffer never
    // puts damaged bytes on disk at all.
    bool damaged = false;
    bool wroteChunks = false;
    unsigned lastChunk = 0;
    uLong remaining = size;
    while (remaining > 0) {
        unsigned wanted = remaining < bufferSize ? remaining : bufferSize;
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
        WriteBytes(file, buffer, wanted);
        wroteChunks = true;
    }
    // The reader checks the CRC-32 only when all of the entry's size was read.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        damaged = true;

    if (!damaged) {
        if (lastChunk != 0)
            WriteBytes(file, buffer, lastChunk);
    } else if (wroteChunks) {
        // If this fails, the file keeps chunks that the reader delivered; there
        // is nothing else left to try.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    free(buffer);
}

/// A new, empty file at `path` for writing, replacing any file there.
HANDLE CreateOutputFile(const NarrowString& path)
{
    return CreateFileA(path.CStr(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Unpacks the entry that the reader stands on below `prefix` (the destination
/// and a backslash, or nothing for the current directory); passes it over when
/// its name cannot be read whole or leads out of the destination.
void UnpackCurrentEntry(unzFile zip, const NarrowString& prefix,
                        MakeSureDirectoryPathExistsFunction makeSureDirectoryPathExists)
{
    unz_file_info info = {};
    char name[kNameBufferSize] = {};
    char extra[kExtraBufferSize] = {};
    char comment[kCommentBufferSize] = {};
    if (unzGetCurrentFileInfo(zip, &info, name, kNameBufferSize, extra, kExtraBufferSize, comment,
                              kCommentBufferSize) != UNZ_OK)
        return;
    // A longer name arrives cut off and without its terminating zero.
    if (info.size_filename >= kNameBufferSize)
        return;
    if (EntryNameLeadsOutside(name, strlen(name)))
        return;

    NarrowString outputPath = prefix;
    outputPath += name;
    if ((info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // One level only, so this fails when the parent is missing; the files
        // below it make their directories themselves.
        CreateDirectoryA(outputPath.CStr(), nullptr);
        return;
    }

    // The directories are made only when the file cannot be created as it is:
    // most entries land in a folder that an earlier entry made, and asking for
    // every folder along the path again costs several file-system lookups per
    // entry, which dominates an archive of many small files. Names with ".."
    // never get here, so a file that can be created has every folder of its path.
    FileHandle file(CreateOutputFile(outputPath));
    if (!file.IsValid() && makeSureDirectoryPathExists != nullptr) {
        // Not checked: when the directories cannot be made, creating the file fails.
        makeSureDirectoryPathExists(BackslashedCopy(outputPath).CStr());
        file.Reset(CreateOutputFile(outputPath));
    }
    if (!file.IsValid())
        return;
    CopyEntryData(zip, file.Get(), info.uncompressed_size);
}

}  // namespace

bool UnzipToDirectory(const NarrowString& archivePath, const NarrowString& destination)
{
    unzFile zip = unzOpen(archivePath.CStr());
    if (zip == nullptr)
        return false;
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        return false;
    }

    NarrowString prefix = destination;
    if (prefix.IsEmpty()) {
        prefix = archivePath;
        PathRemoveFileSpecA(prefix.Buffer(prefix.Length()));
        prefix.SetLengthFromTerminator();
    }
    // An archive path without a folder names a file in the current directory:
    // its entries go there by relative paths, not to the root of the current
    // drive that a lone backslash would name.
    if (!prefix.IsEmpty()) {
        // One level only, and not checked: when it fails, the first file entry
        // makes the whole chain along with its own directories.
        if (!PathFileExistsA(prefix.CStr()))
            CreateDirectoryA(prefix.CStr(), nullptr);
        prefix += '\\';
    }

    ModuleHandle debugHelp = LoadSystemDebugHelp();
    MakeSureDirectoryPathExistsFunction makeSureDirectoryPathExists = FindMakeSureDirectoryPathExists(debugHelp);
    // The loop ends after the last entry, or at an error in the central
    // directory: the entries not reached then are not unpacked.
    do {
        UnpackCurrentEntry(zip, prefix, makeSureDirectoryPathExists);
    } while (unzGoToNextFile(zip) == UNZ_OK);
    unzClose(zip);
    return true;
}
