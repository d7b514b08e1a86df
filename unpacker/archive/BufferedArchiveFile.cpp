#include "BufferedArchiveFile.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "OutOfMemory.h"

namespace {

/// The reader fetches every header field a byte at a time, and under Wine each
/// ReadFile is a trip through the kernel: with 10,000 entries that doubles the
/// time of the whole unpacking. The size is the reader's own chunk of entry
/// data, so those chunks go straight to the file while a small entry's data
/// comes with the buffer that its header filled.
constexpr uLong kBufferSize = 16 * 1024;

/// Where the file underneath stands when that is not known.
constexpr ZPOS64_T kUnknownPosition = static_cast<ZPOS64_T>(-1);

}  // namespace

struct BufferedFile {
    HANDLE handle;             // the file underneath
    bool failed;               // a call on it failed
    ZPOS64_T position;         // where the reader stands
    ZPOS64_T filePosition;     // where the file underneath stands
    ZPOS64_T bufferStart;      // the file offset of buffer[0]
    uLong bufferLength;        // how many bytes of the buffer hold file data
    unsigned char buffer[kBufferSize];
};

namespace {

/// The reader's file over the open `handle`, which it closes, standing at
/// `filePosition` of it; stored at `opened` when that is given.
BufferedFile* NewBufferedFile(voidpf opened, HANDLE handle, ZPOS64_T filePosition)
{
    BufferedFile* file = static_cast<BufferedFile*>(malloc(sizeof(BufferedFile)));
    if (file == nullptr)
        OnOutOfMemory();
    file->handle = handle;
    file->failed = false;
    file->position = 0;
    file->filePosition = filePosition;
    file->bufferStart = 0;
    file->bufferLength = 0;
    if (opened != nullptr)
        *static_cast<BufferedFile**>(opened) = file;
    return file;
}

voidpf ZCALLBACK OpenBuffered(voidpf opened, const void* path, int mode)
{
    // The zip reader only reads; the archive is shared for reading, as
    // minizip's own Win32 functions share it.
    if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    HANDLE handle = CreateFileW(static_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return NewBufferedFile(opened, handle, 0);
}

voidpf ZCALLBACK OpenBufferedHandle(voidpf opened, const void* archive, int mode)
{
    if (archive == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // A handle of the reader's own, closed with it; the caller keeps its own.
    // Both share one file position, which the writer left at the end: the
    // first read seeks.
    HANDLE handle = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), const_cast<void*>(archive), GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return NewBufferedFile(opened, handle, kUnknownPosition);
}

/// Reads up to `size` bytes at `offset` of the file underneath; returns the count read.
uLong ReadAt(BufferedFile* file, ZPOS64_T offset, void* out, uLong size)
{
    if (offset != file->filePosition) {
        LARGE_INTEGER to = {};
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN)) {
            file->failed = true;
            file->filePosition = kUnknownPosition;
            return 0;
        }
    }
    DWORD count = 0;
    if (!ReadFile(file->handle, out, size, &count, nullptr)) {
        file->failed = true;
        file->filePosition = kUnknownPosition;
        return 0;
    }
    file->filePosition = offset + count;
    return count;
}

uLong ZCALLBACK ReadBuffered(voidpf, voidpf stream, void* out, uLong size)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    unsigned char* target = static_cast<unsigned char*>(out);
    uLong done = 0;
    while (done < size) {
        ZPOS64_T at = file->position;
        if (at >= file->bufferStart && at - file->bufferStart < file->bufferLength) {
            uLong offset = static_cast<uLong>(at - file->bufferStart);
            uLong count = file->bufferLength - offset;
            if (count > size - done)
                count = size - done;
            memcpy(target + done, file->buffer + offset, count);
            done += count;
            file->position += count;
            continue;
        }
        if (size - done >= kBufferSize) {
            uLong count = ReadAt(file, at, target + done, size - done);
            done += count;
            file->position += count;
            break;
        }
        file->bufferStart = at;
        file->bufferLength = ReadAt(file, at, file->buffer, kBufferSize);
        if (file->bufferLength == 0)
            break;
    }
    return done;
}

ZPOS64_T ZCALLBACK TellBuffered(voidpf, voidpf stream)
{
    return static_cast<BufferedFile*>(stream)->position;
}

long ZCALLBACK SeekBuffered(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        file->position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        file->position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END: {
        LARGE_INTEGER end = {};
        if (!GetFileSizeEx(file->handle, &end)) {
            file->failed = true;
            return -1;
        }
        // The reader passes backward moves wrapped around: the sum wraps back.
        file->position = static_cast<ZPOS64_T>(end.QuadPart) + offset;
        return 0;
    }
    default:
        return -1;
    }
}

int ZCALLBACK CloseBuffered(voidpf, voidpf stream)
{
    BufferedFile* file = static_cast<BufferedFile*>(stream);
    int result = CloseHandle(file->handle) ? 0 : -1;
    free(file);
    return result;
}

int ZCALLBACK ErrorBuffered(voidpf, voidpf stream)
{
    return static_cast<BufferedFile*>(stream)->failed ? -1 : 0;
}

}  // namespace

bool ReadArchiveBytes(BufferedFile* file, ZPOS64_T offset, void* out, size_t size)
{
    // The reader seeks before each of its own reads, so where this leaves it does not matter.
    file->position = offset;
    return ReadBuffered(nullptr, file, out, static_cast<uLong>(size)) == size;
}

void FillBufferedWideFileFunctions(zlib_filefunc64_def& functions, BufferedFile** opened)
{
    FillBufferedHandleFileFunctions(functions, opened);
    functions.zopen64_file = OpenBuffered;
}

void FillBufferedHandleFileFunctions(zlib_filefunc64_def& functions, BufferedFile** opened)
{
    functions = {};
    functions.zopen64_file = OpenBufferedHandle;
    functions.zread_file = ReadBuffered;
    // None: the zip reader never writes.
    functions.zwrite_file = nullptr;
    functions.ztell64_file = TellBuffered;
    functions.zseek64_file = SeekBuffered;
    functions.zclose_file = CloseBuffered;
    functions.zerror_file = ErrorBuffered;
    functions.opaque = opened;
}
