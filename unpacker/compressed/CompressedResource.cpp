#include "CompressedResource.h"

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

void WriteCompressedHeader(uint8_t (&header)[kCompressedHeaderSize], uint64_t declaredSize)
{
    memset(header, 0, sizeof header);
    memcpy(header, kMagic, sizeof kMagic);
    header[4] = kCompressedCodecZstd;
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<uint8_t>(declaredSize >> (8 * i));
}

bool ReadCompressedHeader(const void* data, size_t size, uint64_t& declaredSize)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < kCompressedHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        bytes[4] != kCompressedCodecZstd || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0)
        return false;
    declaredSize = 0;
    for (int i = 7; i >= 0; --i)
        declaredSize = (declaredSize << 8) | bytes[8 + i];
    return true;
}

DecodeResult DecodeCompressedResource(const void* data, size_t size, DecodedBytesSink sink, void* context)
{
    uint64_t declared = 0;
    if (!ReadCompressedHeader(data, size, declared))
        return DecodeResult::kDamaged;
    const uint8_t* stream = static_cast<const uint8_t*>(data) + kCompressedHeaderSize;
    size_t streamSize = size - kCompressedHeaderSize;

    // One frame that carries its checksum, declares the size the header
    // declares and keeps to the bounded window: the packing tool writes no
    // other, and a frame without a checksum would let a flipped byte through.
    ZSTD_frameHeader frame = {};
    if (ZSTD_getFrameHeader(&frame, stream, streamSize) != 0 || frame.frameType != ZSTD_frame ||
        !frame.checksumFlag || frame.frameContentSize != declared ||
        frame.windowSize > (1ull << kCompressedWindowLog))
        return DecodeResult::kDamaged;

    Decoder decoder;
    decoder.context = ZSTD_createDCtx();
    decoder.chunk = malloc(kChunkSize);
    if (decoder.context == nullptr || decoder.chunk == nullptr)
        return DecodeResult::kNoMemory;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(decoder.context, ZSTD_d_windowLogMax, kCompressedWindowLog)))
        return DecodeResult::kNoMemory;

    ZSTD_inBuffer in = {stream, streamSize, 0};
    uint64_t total = 0;
    for (;;) {
        ZSTD_outBuffer out = {decoder.chunk, kChunkSize, 0};
        size_t left = ZSTD_decompressStream(decoder.context, &out, &in);
        if (ZSTD_isError(left))
            return ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? DecodeResult::kNoMemory
                                                                          : DecodeResult::kDamaged;
        total += out.pos;
        if (total > declared)
            return DecodeResult::kDamaged;
        if (out.pos != 0 && !sink(context, decoder.chunk, out.pos))
            return DecodeResult::kSinkFailed;
        // 0: the frame ended and its checksum matched.
        if (left == 0)
            break;
        // All input taken and room left in the chunk: the stream was cut.
        if (in.pos == in.size && out.pos < out.size)
            return DecodeResult::kDamaged;
    }
    // Bytes after the frame are not part of any file the tool writes.
    if (in.pos != in.size || total != declared)
        return DecodeResult::kDamaged;
    return DecodeResult::kWhole;
}
