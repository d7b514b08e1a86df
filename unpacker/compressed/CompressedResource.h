#pragma once
// Payload resources stored compressed: the header that the packing tool puts
// before the stream, and decoding the stream, checked whole, to a sink.
// Free of Windows: the packing tool, the tests and the fuzzer build it natively.

#include <stddef.h>
#include <stdint.h>

/// Language of a payload resource stored compressed; plain ones keep 101. The
/// language, not the data, tells the two apart: a plain file may begin with
/// any bytes, the header's included.
constexpr uint16_t kCompressedResourceLanguage = 102;

/// Bytes before the stream: a magic of 4 bytes, the codec (1, zstd), the
/// filters, 2 zero bytes, the declared size of the decoded file (64 bits,
/// little-endian). The stream's content begins with a copy of these 16 bytes,
/// so that its checksum covers them too: a flipped filter bit, which would
/// change every output byte without touching the stream, is found like any
/// other damage.
constexpr size_t kCompressedHeaderSize = 16;

/// The codec number of zstd, the one codec there is.
constexpr uint8_t kCompressedCodecZstd = 1;

/// Filter bit: the file went through FilterX86Branches (BranchFilter.h) before
/// compression. The stream's checksum covers the filtered bytes; the filter is
/// a one-to-one map of the same length, so a whole stream gives the file.
constexpr uint8_t kCompressedFilterX86 = 1;

/// Largest window a stream may use, as a power of two: it bounds what
/// decoding takes (64 MiB for the window, 1 MiB for the chunk).
constexpr int kCompressedWindowLog = 26;

/// Writes `declaredSize`, the magic, the codec and `filters` into `header`.
void WriteCompressedHeader(uint8_t (&header)[kCompressedHeaderSize], uint64_t declaredSize, uint8_t filters);

/// Reads the header at the start of `data`; false when there is no whole one
/// of a known codec and known filters.
bool ReadCompressedHeader(const void* data, size_t size, uint64_t& declaredSize, uint8_t& filters);

/// Takes decoded bytes in order; false stops the decoding.
using DecodedBytesSink = bool (*)(void* context, const void* bytes, size_t count);

/// How decoding a compressed resource ended.
enum class DecodeResult {
    kWhole,       ///< every declared byte went to the sink, the checksum matched
    kDamaged,     ///< bad header, damaged or cut stream, wrong size, bad checksum
    kNoMemory,    ///< the decoder could not get its memory
    kSinkFailed,  ///< the sink refused bytes
};

/// Decodes the compressed resource `data` (header and stream) to `sink`, in
/// chunks of at most 1 MiB; the sink may have had bytes when the result is
/// not kWhole.
DecodeResult DecodeCompressedResource(const void* data, size_t size, DecodedBytesSink sink, void* context);
