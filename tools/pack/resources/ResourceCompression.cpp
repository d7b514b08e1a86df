#include "ResourceCompression.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <zstd.h>

#include "BranchFilter.h"
#include "CompressedResource.h"

namespace pack {

namespace {

/// The level of the trial that decides the filter.
constexpr int kTrialLevel = 3;

/// The filter is taken when it saves at least one part in this many of the
/// trial's stream without it.
constexpr size_t kFilterLeastSaving = 100;

bool AppendDecoded(void* context, const void* bytes, size_t count)
{
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), from, from + count);
    return true;
}

/// Adds up the sizes that the frames after the header's copy declare; false
/// when not every frame's size can be read (a cut or damaged stream).
bool SizeTheBlocksGive(const Bytes& data, uint64_t& total)
{
    const uint8_t* stream = data.data() + kCompressedHeaderSize;
    size_t left = data.size() - kCompressedHeaderSize;
    total = 0;
    for (bool first = true; left != 0; first = false) {
        size_t frameSize = ZSTD_findFrameCompressedSize(stream, left);
        unsigned long long content = ZSTD_getFrameContentSize(stream, left);
        if (ZSTD_isError(frameSize) || content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR)
            return false;
        if (!first)
            total += content;
        stream += frameSize;
        left -= frameSize;
    }
    return true;
}

/// One frame of `content`, as the tool makes every frame of a compressed
/// resource, with a window of 2^`windowLog` bytes; empty when the encoder fails.
Bytes CompressFrame(const uint8_t* content, size_t size, int level, int windowLog)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr)
        return {};
    // No workers: the stream must not depend on the machine that made it.
    // The window is as large as a block: every match a block has lies in it.
    bool set = !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, 0));
    Bytes frame(ZSTD_compressBound(size));
    size_t written = set ? ZSTD_compress2(context, frame.data(), frame.size(), content, size) : 0;
    ZSTD_freeCCtx(context);
    if (!set || ZSTD_isError(written))
        return {};
    frame.resize(written);
    return frame;
}

}  // namespace

Bytes CompressResource(const Bytes& data, uint8_t filters, int level, int blockLog, const BlockDone& blockDone)
{
    const size_t blockSize = size_t{1} << blockLog;
    const int windowLog = std::min(blockLog, kCompressedWindowLog);
    // The blocks, each filtered and compressed on its own; the threads only
    // share out the blocks, so the bytes do not depend on how many there are.
    const size_t count = (data.size() + blockSize - 1) / blockSize;
    std::vector<Bytes> frames(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t b = next++; b < count && !failed; b = next++) {
            size_t offset = b * blockSize;
            size_t size = std::min(blockSize, data.size() - offset);
            Bytes block(data.begin() + offset, data.begin() + offset + size);
            if ((filters & kCompressedFilterX86) != 0)
                FilterX86Branches(block.data(), block.size(), offset);
            frames[b] = CompressFrame(block.data(), block.size(), level, windowLog);
            if (frames[b].empty())
                failed = true;
            else if (blockDone)
                blockDone(size);
        }
    };
    unsigned threads = std::min<size_t>({count, kMostEncoderThreads, std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failed)
        return {};

    // The first frame: the header's copy, then each block frame's checksum
    // (its last 4 bytes), which bind the blocks to their places.
    uint8_t header[kCompressedHeaderSize];
    WriteCompressedHeader(header, data.size(), filters);
    Bytes index(header, header + kCompressedHeaderSize);
    for (const Bytes& frame : frames)
        index.insert(index.end(), frame.end() - 4, frame.end());
    Bytes indexFrame = CompressFrame(index.data(), index.size(), level, windowLog);
    if (indexFrame.empty())
        return {};
    Bytes stream(header, header + kCompressedHeaderSize);
    stream.insert(stream.end(), indexFrame.begin(), indexFrame.end());
    for (const Bytes& frame : frames)
        stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

Bytes CompressResource(const Bytes& data, uint8_t filters)
{
    return CompressResource(data, filters, kCompressionLevel, kCompressedBlockLog);
}

Bytes CompressResource(const Bytes& data, const BlockDone& blockDone)
{
    // The filter is chosen by a trial at a fast level, with and without it:
    // trying both at the final level would double the packing time of every
    // compressed resource. The package undoes the filter over every byte it
    // decodes, whatever it saved (0.29 s of one thread for 221 MB of mostly
    // media on the stub's build, for 1,700 bytes less), so it has to save at
    // least kFilterLeastSaving of the stream; the choice depends on the bytes
    // alone.
    Bytes plainTrial = CompressResource(data, 0, kTrialLevel, kCompressedBlockLog);
    Bytes filteredTrial = CompressResource(data, kCompressedFilterX86, kTrialLevel, kCompressedBlockLog);
    bool filter = !filteredTrial.empty() && !plainTrial.empty() &&
                  filteredTrial.size() < plainTrial.size() - plainTrial.size() / kFilterLeastSaving;
    return CompressResource(data, filter ? kCompressedFilterX86 : 0, kCompressionLevel, kCompressedBlockLog,
                            blockDone);
}

bool CompressFileResource(Resource& resource, const BlockDone& blockDone)
{
    Bytes compressed = CompressResource(resource.data, blockDone);
    if (compressed.empty() || compressed.size() >= resource.data.size())
        return false;
    resource.data = std::move(compressed);
    resource.language = kCompressedResourceLanguage;
    return true;
}

bool IsCompressedResource(const Resource& resource)
{
    return resource.type == ResourceId::Text(u"FILE") && resource.language == kCompressedResourceLanguage;
}

bool DecodeResource(const Bytes& data, Bytes& decoded, std::string& error)
{
    decoded.clear();
    uint64_t declared = 0;
    uint8_t filters = 0;
    if (!ReadCompressedHeader(data.data(), data.size(), declared, filters)) {
        error = "it does not begin with the header of a compressed resource";
        return false;
    }
    switch (DecodeCompressedResource(data.data(), data.size(), AppendDecoded, &decoded)) {
    case DecodeResult::kWhole:
        return true;
    case DecodeResult::kNoMemory:
        error = "its stream needs more memory than the package may take (a window above 64 MiB)";
        return false;
    case DecodeResult::kDamaged:
    case DecodeResult::kSinkFailed:
        break;
    }
    uint64_t inStream = 0;
    if (SizeTheBlocksGive(data, inStream) && inStream != declared)
        error = "it declares " + std::to_string(declared) + " bytes, but its stream gives " + std::to_string(inStream);
    else if (decoded.size() < declared)
        error = "its stream is cut or damaged: it gives " + std::to_string(decoded.size()) + " of its " +
                std::to_string(declared) + " bytes";
    else
        error = "its stream is cut or damaged: its checksum is missing or does not match, or bytes follow it";
    return false;
}

std::vector<Resource> DecodedResources(const std::vector<Resource>& resources,
                                       std::vector<std::pair<std::u16string, std::string>>& damaged)
{
    std::vector<Resource> decoded;
    for (const Resource& r : resources) {
        if (!(r.type == ResourceId::Text(u"FILE")) || !r.name.isString) {
            decoded.push_back(r);
            continue;
        }
        // The package takes the compressed resource of a name when it has one.
        bool hasCompressed = false;
        for (const Resource& other : resources)
            hasCompressed = hasCompressed || (IsCompressedResource(other) && other.name == r.name);
        if (hasCompressed && !IsCompressedResource(r))
            continue;
        if (!hasCompressed) {
            decoded.push_back(r);
            continue;
        }
        // The configuration is read as it is stored (the tool never compresses it).
        if (r.name.text == u"CONFIG.INI") {
            decoded.push_back(r);
            continue;
        }
        Resource plain;
        plain.type = r.type;
        plain.name = r.name;
        plain.language = kPayloadLanguage;
        plain.codePage = r.codePage;
        std::string error;
        // A damaged one stays as an empty file, so that it is not also
        // reported missing: the run ends where it is written.
        if (!DecodeResource(r.data, plain.data, error)) {
            plain.data.clear();
            damaged.push_back({r.name.text, error});
        }
        decoded.push_back(std::move(plain));
    }
    return decoded;
}

}  // namespace pack
