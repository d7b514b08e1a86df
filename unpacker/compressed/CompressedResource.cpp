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

/// What a failed zstd call means for the package.
DecodeResult Failure(size_t code)
{
    return ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? DecodeResult::kNoMemory : DecodeResult::kDamaged;
}

/// Decodes the one frame at `frame` into exactly `size` bytes at `out`.
DecodeResult DecodeFrameInto(const uint8_t* frame, size_t frameSize, void* out, size_t size)
{
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr)
        return DecodeResult::kNoMemory;
    size_t decoded = ZSTD_decompressDCtx(context, out, size, frame, frameSize);
    ZSTD_freeDCtx(context);
    if (ZSTD_isError(decoded))
        return Failure(decoded);
    return decoded == size ? DecodeResult::kWhole : DecodeResult::kDamaged;
}

/// The size of the frame at the start of `stream` when it is one the packing
/// tool writes: a zstd frame that carries its checksum, declares its content
/// size (`content`) and keeps to the bounded window; 0 when it is not.
size_t CheckedFrameSize(const uint8_t* stream, size_t size, uint64_t& content)
{
    ZSTD_frameHeader frame = {};
    if (ZSTD_getFrameHeader(&frame, stream, size) != 0 || frame.frameType != ZSTD_frame || !frame.checksumFlag ||
        frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN ||
        frame.windowSize > (1ull << kCompressedWindowLog))
        return 0;
    size_t frameSize = ZSTD_findFrameCompressedSize(stream, size);
    if (ZSTD_isError(frameSize))
        return 0;
    content = frame.frameContentSize;
    return frameSize;
}

/// Walks the block frames in `stream`, filling `blocks` when it is given;
/// how many there are, or SIZE_MAX when they are not what the tool writes
/// or do not add up to `declared` bytes.
size_t WalkBlocks(const uint8_t* stream, size_t size, uint64_t declared, CompressedBlock* blocks)
{
    size_t count = 0;
    uint64_t offset = 0;
    while (size != 0) {
        uint64_t content = 0;
        size_t frameSize = CheckedFrameSize(stream, size, content);
        // A block of no bytes, or of more than a window's, is not written by
        // the tool; the package holds a whole block in memory.
        if (frameSize == 0 || content == 0 || content > declared - offset ||
            content > (uint64_t{1} << kCompressedWindowLog))
            return SIZE_MAX;
        if (blocks != nullptr)
            blocks[count] = {stream, frameSize, offset, content};
        ++count;
        offset += content;
        stream += frameSize;
        size -= frameSize;
    }
    return offset == declared ? count : SIZE_MAX;
}

}  // namespace

CompressedLayout::~CompressedLayout() { free(blocks); }

void WriteCompressedHeader(uint8_t (&header)[kCompressedHeaderSize], uint64_t declaredSize, uint8_t filters)
{
    memset(header, 0, sizeof header);
    memcpy(header, kMagic, sizeof kMagic);
    header[4] = kCompressedCodecZstdBlocks;
    header[5] = filters;
    for (int i = 0; i < 8; ++i)
        header[8 + i] = static_cast<uint8_t>(declaredSize >> (8 * i));
}

bool ReadCompressedHeader(const void* data, size_t size, uint64_t& declaredSize, uint8_t& filters)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < kCompressedHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        bytes[4] != kCompressedCodecZstdBlocks || (bytes[5] & ~kCompressedFilterX86) != 0 || bytes[6] != 0 ||
        bytes[7] != 0)
        return false;
    filters = bytes[5];
    declaredSize = 0;
    for (int i = 7; i >= 0; --i)
        declaredSize = (declaredSize << 8) | bytes[8 + i];
    return true;
}

DecodeResult ReadCompressedLayout(const void* data, size_t size, CompressedLayout& layout)
{
    if (!ReadCompressedHeader(data, size, layout.declaredSize, layout.filters))
        return DecodeResult::kDamaged;
    const uint8_t* header = static_cast<const uint8_t*>(data);
    const uint8_t* stream = header + kCompressedHeaderSize;
    size_t streamSize = size - kCompressedHeaderSize;

    // The first frame: the header's copy and the checksum of each block's
    // frame in order, which its own checksum covers.
    uint64_t content = 0;
    size_t frameSize = CheckedFrameSize(stream, streamSize, content);
    if (frameSize == 0)
        return DecodeResult::kDamaged;
    const uint8_t* blocksStream = stream + frameSize;
    size_t blocksSize = streamSize - frameSize;
    size_t count = WalkBlocks(blocksStream, blocksSize, layout.declaredSize, nullptr);
    if (count == SIZE_MAX || content != kCompressedHeaderSize + 4 * static_cast<uint64_t>(count))
        return DecodeResult::kDamaged;
    // A block's frame is at least 4 bytes, so the table is no larger than the resource.
    uint8_t* index = static_cast<uint8_t*>(malloc(static_cast<size_t>(content)));
    layout.blocks = static_cast<CompressedBlock*>(malloc((count + 1) * sizeof(CompressedBlock)));
    DecodeResult result = index == nullptr || layout.blocks == nullptr
                              ? DecodeResult::kNoMemory
                              : DecodeFrameInto(stream, frameSize, index, static_cast<size_t>(content));
    if (result == DecodeResult::kWhole) {
        WalkBlocks(blocksStream, blocksSize, layout.declaredSize, layout.blocks);
        // Each frame's checksum ends it: a frame moved, repeated or left out
        // is found here, where each on its own would decode whole.
        bool same = memcmp(index, header, kCompressedHeaderSize) == 0;
        for (size_t b = 0; b < count && same; ++b) {
            const CompressedBlock& block = layout.blocks[b];
            same = memcmp(index + kCompressedHeaderSize + 4 * b, block.frame + block.frameSize - 4, 4) == 0;
        }
        if (!same)
            result = DecodeResult::kDamaged;
    }
    free(index);
    if (result == DecodeResult::kWhole)
        layout.count = count;
    return result;
}

DecodeResult DecodeBlockInPlace(const CompressedBlock& block, uint8_t filters, void* out)
{
    DecodeResult result = DecodeFrameInto(block.frame, block.frameSize, out, static_cast<size_t>(block.size));
    // The tool filters each block on its own, so its last bytes, too short to
    // hold an operand, are final as they are.
    if (result == DecodeResult::kWhole && (filters & kCompressedFilterX86) != 0)
        UnfilterX86Branches(static_cast<uint8_t*>(out), static_cast<size_t>(block.size), block.offset);
    return result;
}

DecodeResult DecodeCompressedResource(const void* data, size_t size, DecodedBytesSink sink, void* context)
{
    CompressedLayout layout;
    DecodeResult result = ReadCompressedLayout(data, size, layout);
    if (result != DecodeResult::kWhole)
        return result;

    Decoder decoder;
    decoder.context = ZSTD_createDCtx();
    decoder.chunk = malloc(kChunkSize);
    if (decoder.context == nullptr || decoder.chunk == nullptr)
        return DecodeResult::kNoMemory;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(decoder.context, ZSTD_d_windowLogMax, kCompressedWindowLog)))
        return DecodeResult::kNoMemory;
    uint8_t* chunk = static_cast<uint8_t*>(decoder.chunk);

    for (size_t b = 0; b < layout.count; ++b) {
        const CompressedBlock& block = layout.blocks[b];
        // The previous frame ended whole, so the context is ready for the next.
        ZSTD_inBuffer in = {block.frame, block.frameSize, 0};
        uint64_t position = block.offset;  // file offset of the first byte held
        uint64_t total = 0;                // bytes of this block decoded
        size_t held = 0;  // bytes at the chunk's front whose branch is not yet decided
        for (;;) {
            ZSTD_outBuffer out = {chunk, kChunkSize, held};
            size_t left = ZSTD_decompressStream(decoder.context, &out, &in);
            if (ZSTD_isError(left))
                return Failure(left);
            total += out.pos - held;
            if (total > block.size)
                return DecodeResult::kDamaged;
            // 0: the frame ended and its checksum matched.
            bool ended = left == 0;
            size_t ready = out.pos;
            if ((layout.filters & kCompressedFilterX86) != 0) {
                // At the block's end, the undecided tail is too short to hold an operand.
                size_t decided = UnfilterX86Branches(chunk, ready, position);
                if (!ended)
                    ready = decided;
            }
            if (ready != 0 && !sink(context, chunk, ready))
                return DecodeResult::kSinkFailed;
            if (ended)
                break;
            position += ready;
            held = out.pos - ready;
            memmove(chunk, chunk + ready, held);
            // All input taken and room left in the chunk: the stream was cut.
            if (in.pos == in.size && out.pos < out.size)
                return DecodeResult::kDamaged;
        }
        if (in.pos != in.size || total != block.size)
            return DecodeResult::kDamaged;
    }
    return DecodeResult::kWhole;
}
