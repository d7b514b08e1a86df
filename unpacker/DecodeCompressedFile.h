#pragma once
// Decoding a compressed payload resource into its file: its blocks side by
// side on several threads, each decoded whole in memory and written at its
// place in the file.

#include <windows.h>

#include "CompressedResource.h"

/// Decodes the compressed resource `data` into `file` (open for reading and
/// writing, synchronous, empty): its blocks on up to 8 threads, as many as
/// there are processors and as 64 MiB of blocks in memory allow, at least
/// one. kWhole when every block decoded whole and was written; otherwise the
/// file may hold anything and the caller empties it.
DecodeResult DecodeCompressedFile(const void* data, size_t size, HANDLE file);
