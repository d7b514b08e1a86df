#pragma once
// The archive file as the zip reader reads it: opened by its UTF-16 path with
// the wide Win32 calls, read through a buffer.

#include <ioapi.h>

/// Fills `functions` for unzOpen2_64: the path is a zero-terminated UTF-16
/// file name, opened for reading with the wide Win32 calls, and reads smaller
/// than the buffer are served from it.
void FillBufferedWideFileFunctions(zlib_filefunc64_def& functions);
