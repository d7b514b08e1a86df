#pragma once
// The archive file as the zip reader reads it: opened by its UTF-16 path with
// the wide Win32 calls, or an open handle, read through a buffer.

#include <ioapi.h>

#include <stddef.h>

/// The archive file as the functions below open it.
struct BufferedFile;

/// Fills `functions` for unzOpen2_64: the path is a zero-terminated UTF-16
/// file name, opened for reading with the wide Win32 calls, and reads smaller
/// than the buffer are served from it. The file that the reader opens is
/// stored at `opened` when that is given.
void FillBufferedWideFileFunctions(zlib_filefunc64_def& functions, BufferedFile** opened = nullptr);

/// Fills `functions` as FillBufferedWideFileFunctions does, except that the
/// "path" given to unzOpen2_64 is the HANDLE of an archive file open for
/// reading: the reader reads that very file, never one looked up by a name.
void FillBufferedHandleFileFunctions(zlib_filefunc64_def& functions, BufferedFile** opened = nullptr);

/// Reads `size` bytes at `offset` of the archive that the reader opened, from
/// the buffer when they are there, else straight into `out`; false when they
/// cannot all be read. The reader's position is left anywhere: it seeks
/// before each of its reads.
bool ReadArchiveBytes(BufferedFile* file, ZPOS64_T offset, void* out, size_t size);
