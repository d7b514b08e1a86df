#include "CompressedResource.h"

#include "BranchFilter.h"

#include <stdlib.h>
#include <string.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>
#include <zstd_errors.h>

namespace {

const uint8_t kMagic[4] = {'O', 's', 't', 'z'};
constexpr size_t kChunkSize = 1u << 20;

/// The decoder's context and the chunk it decodes into, released together.
struct Decoder {
    ZSTD_DCtx* context = nullptr;
    void* chunk = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        ZSTD_freeDCtx(context);
        free(chunk);
    }
};

}  // namespace

void WriteCompressedHeader(uint8_t (&header)[kCompressedHeaderSize], uint64_t declaredSize, uint8_t filters)
{
    memset(header, 0, sizeof header);
    memcpy(header, kMagic, sizeof kMagic);
    header[4] = kCompressedCodecZstd;
    header[5] = filters;
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<uint8_t>(declaredSize >> (8 * i));
}

bool ReadCompressedHeader(const void* data, size_t size, uint64_t& declaredSize, uint8_t& filters)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < kCompressedHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        bytes[4] != kCompressedCodecZstd || (bytes[5] & ~kCompressedFilterX86) != 0 || bytes[6] != 0 ||
        bytes[7] != 0)
        return false;
    filters = bytes[5];
    declaredSize = 0;
    for (int i = 7; i >= 0; --i)
        declaredSize = (declaredSize << 8) | bytes[8 + i];
    return true;
}

DecodeResult DecodeCompressedResource(const void* data, size_t size, DecodedBytesSink sink, void* context)
{
    uint64_t declared = 0;
    uint8_t filters = 0;
    if (!ReadCompressedHeader(data, size, declared, filters))
        return DecodeResult::kDamaged;
    const uint8_t* header = static_cast<const uint8_t*>(data);
    const uint8_t* stream = header + kCompressedHeaderSize;
    size_t streamSize = size - kCompressedHeaderSize;
    // The content: the copy of the header, then the (filtered) file.
    const uint64_t content = declared + kCompressedHeaderSize;
    if (content < declared)
        return DecodeResult::kDamaged;

    // One frame that carries its checksum, declares the size the header
    // declares and keeps to the bounded window: the packing tool writes no
    // other, and a frame without a checksum would let a flipped byte through.
    ZSTD_frameHeader frame = {};
    if (ZSTD_getFrameHeader(&frame, stream, streamSize) != 0 || frame.frameType != ZSTD_frame ||
        !frame.checksumFlag || frame.frameContentSize != content ||
        frame.windowSize > (1ull << kCompressedWindowLog))
        return DecodeResult::kDamaged;

    Decoder decoder;
    decoder.context = ZSTD_createDCtx();
    decoder.chunk = malloc(kChunkSize);
    if (decoder.context == nullptr || decoder.chunk == nullptr)
        return DecodeResult::kNoMemory;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(decoder.context, ZSTD_d_windowLogMax, kCompressedWindowLog)))
        return DecodeResult::kNoMemory;
    uint8_t* chunk = static_cast<uint8_t*>(decoder.chunk);

    ZSTD_inBuffer in = {stream, streamSize, 0};
    uint64_t total = 0;        // content bytes decoded
    uint64_t headerSeen = 0;   // of the header's copy, compared so far
    uint64_t position = 0;     // file offset of the first byte held
    size_t held = 0;           // bytes at the chunk's front whose branch is not yet decided
    for (;;) {
        ZSTD_outBuffer out = {chunk, kChunkSize, held};
        size_t left = ZSTD_decompressStream(decoder.context, &out, &in);
        if (ZSTD_isError(left))
            return ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? DecodeResult::kNoMemory
                                                                          : DecodeResult::kDamaged;
        total += out.pos - held;
        if (total > content)
            return DecodeResult::kDamaged;
        size_t start = 0;
        if (headerSeen < kCompressedHeaderSize) {
            size_t n = out.pos < kCompressedHeaderSize - headerSeen ? out.pos : kCompressedHeaderSize - headerSeen;
            if (memcmp(chunk, header + headerSeen, n) != 0)
                return DecodeResult::kDamaged;
            headerSeen += n;
            start = n;
        }
        // 0: the frame ended and its checksum matched.
        bool ended = left == 0;
        size_t ready = out.pos - start;
        if ((filters & kCompressedFilterX86) != 0) {
            // At the end, the undecided tail is too short to hold an operand.
            size_t decided = UnfilterX86Branches(chunk + start, ready, position);
            if (!ended)
                ready = decided;
        }
        if (ready != 0 && !sink(context, chunk + start, ready))
            return DecodeResult::kSinkFailed;
        if (ended)
            break;
        position += ready;
        held = out.pos - start - ready;
        memmove(chunk, chunk + start + ready, held);
        // All input taken and room left in the chunk: the stream was cut.
        if (in.pos == in.size && out.pos < out.size)
            return DecodeResult::kDamaged;
    }
    // Bytes after the frame are not part of any file the tool writes.
    if (in.pos != in.size || total != content)
        return DecodeResult::kDamaged;
    return DecodeResult::kWhole;
}
