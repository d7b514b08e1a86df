#pragma once
// Payload resources stored compressed: the header that the packing tool puts
// before the stream, the stream's independent blocks, and decoding them,
// checked whole, into place or to a sink.
// Free of Windows: the packing tool, the tests and the fuzzer build it natively.

#include <stddef.h>
#include <stdint.h>

/// Language of a payload resource stored compressed; plain ones keep 101. The
/// language, not the data, tells the two apart: a plain file may begin with
/// any bytes, the header's included.
constexpr uint16_t kCompressedResourceLanguage = 102;

/// Bytes before the stream: a magic of 4 bytes, the codec (2, zstd in blocks),
/// the filters, 2 zero bytes, the declared size of the decoded file (64 bits,
/// little-endian). The stream's first frame holds a copy of these 16 bytes and
/// then the checksum (the last 4 bytes) of each block's frame, in order, so
/// that its own checksum covers the header too (a flipped filter bit, which
/// would change every output byte without touching the stream, is found like
/// any other damage) and each block is bound to its place.
constexpr size_t kCompressedHeaderSize = 16;

/// The codec number of zstd in independent blocks, the one layout there is.
/// (1 was one frame for the whole file; a stub reads only its own layout and
/// refuses the other as damaged.)
constexpr uint8_t kCompressedCodecZstdBlocks = 2;

/// Filter bit: each block went through FilterX86Branches (BranchFilter.h)
/// before compression, at its offset in the file. The block's checksum covers
/// the filtered bytes; the filter is a one-to-one map of the same length, so a
/// whole block gives its part of the file.
constexpr uint8_t kCompressedFilterX86 = 1;

/// Largest window a block's frame may declare, and largest block, as a power
/// of two: it bounds what decoding a block takes (the package holds a whole
/// block in memory, the chunked decoding of the tool's check a window and a
/// 1 MiB chunk).
constexpr int kCompressedWindowLog = 26;

/// One block of a compressed resource: a zstd frame with its checksum and its
/// size, decoded on its own into its part of the file.
struct CompressedBlock {
    const uint8_t* frame;  ///< the frame, inside the resource
    size_t frameSize;
    uint64_t offset;       ///< where its bytes go in the decoded file
    uint64_t size;         ///< how many bytes it gives, as its frame declares
};

/// Writes `declaredSize`, the magic, the codec and `filters` into `header`.
void WriteCompressedHeader(uint8_t (&header)[kCompressedHeaderSize], uint64_t declaredSize, uint8_t filters);

/// Reads the header at the start of `data`; false when there is no whole one
/// of a known codec and known filters.
bool ReadCompressedHeader(const void* data, size_t size, uint64_t& declaredSize, uint8_t& filters);

/// How decoding a compressed resource, or a block of it, ended.
enum class DecodeResult {
    kWhole,       ///< every declared byte decoded, every checksum matched
    kDamaged,     ///< bad header, damaged or cut stream, wrong size, bad checksum
    kNoMemory,    ///< the decoder could not get its memory
    kSinkFailed,  ///< the sink refused bytes
};

/// The blocks of a compressed resource, in the order of their bytes in the file.
struct CompressedLayout {
    uint64_t declaredSize = 0;
    uint8_t filters = 0;
    CompressedBlock* blocks = nullptr;  ///< `count` of them, owned
    size_t count = 0;
    CompressedLayout() = default;
    CompressedLayout(const CompressedLayout&) = delete;
    CompressedLayout& operator=(const CompressedLayout&) = delete;
    ~CompressedLayout();
};

/// Reads the header of the compressed resource `data`, checks the header's
/// copy and the blocks' checksums in the first frame, and lists the frames
/// after it as blocks: each with
/// its checksum, its size and a bounded window, adjoining in the file, their
/// sizes adding up to the declared size, none larger than 2^kCompressedWindowLog,
/// nothing after the last. kWhole when
/// all of that holds; the blocks' contents are not decoded yet.
DecodeResult ReadCompressedLayout(const void* data, size_t size, CompressedLayout& layout);

/// Decodes `block` in one call into the `block.size` bytes at `out` (which
/// serve as its window) and undoes the branch filter there when `filters`
/// names it; kWhole when it gives exactly those bytes and its checksum matches.
DecodeResult DecodeBlockInPlace(const CompressedBlock& block, uint8_t filters, void* out);

/// Takes decoded bytes in order; false stops the decoding.
using DecodedBytesSink = bool (*)(void* context, const void* bytes, size_t count);

/// Decodes the compressed resource `data` (header and stream) to `sink`, one
/// block after another in chunks of at most 1 MiB; the sink may have had bytes
/// when the result is not kWhole.
DecodeResult DecodeCompressedResource(const void* data, size_t size, DecodedBytesSink sink, void* context);
