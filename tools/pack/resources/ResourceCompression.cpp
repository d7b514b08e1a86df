#include "ResourceCompression.h"

#include <zstd.h>

#include "BranchFilter.h"
#include "CompressedResource.h"

namespace pack {

namespace {

/// The level of the trial that decides the filter.
constexpr int kTrialLevel = 3;

bool AppendDecoded(void* context, const void* bytes, size_t count)
{
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), from, from + count);
    return true;
}

}  // namespace

Bytes CompressResource(const Bytes& data, uint8_t filters, int level)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr)
        return {};
    // No workers: the stream must not depend on the machine that made it.
    bool set = !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, kCompressedWindowLog)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, 0));
    // The content: the header's copy, which the checksum then covers, and the file.
    uint8_t header[kCompressedHeaderSize];
    WriteCompressedHeader(header, data.size(), filters);
    Bytes content(header, header + kCompressedHeaderSize);
    content.insert(content.end(), data.begin(), data.end());
    if ((filters & kCompressedFilterX86) != 0)
        FilterX86Branches(content.data() + kCompressedHeaderSize, data.size(), 0);
    Bytes stream(kCompressedHeaderSize + ZSTD_compressBound(content.size()));
    size_t written = set ? ZSTD_compress2(context, stream.data() + kCompressedHeaderSize,
                                          stream.size() - kCompressedHeaderSize, content.data(), content.size())
                         : 0;
    ZSTD_freeCCtx(context);
    if (!set || ZSTD_isError(written))
        return {};
    std::copy(header, header + kCompressedHeaderSize, stream.begin());
    stream.resize(kCompressedHeaderSize + written);
    return stream;
}

Bytes CompressResource(const Bytes& data, uint8_t filters)
{
    return CompressResource(data, filters, kCompressionLevel);
}

Bytes CompressResource(const Bytes& data)
{
    // The filter is chosen by a trial at a fast level, with and without it:
    // trying both at the final level would double the packing time of every
    // compressed resource. Strictly smaller: on a tie the stream without the
    // filter is the one, so the choice depends on the bytes alone.
    Bytes plainTrial = CompressResource(data, 0, kTrialLevel);
    Bytes filteredTrial = CompressResource(data, kCompressedFilterX86, kTrialLevel);
    bool filter = !filteredTrial.empty() && !plainTrial.empty() && filteredTrial.size() < plainTrial.size();
    return CompressResource(data, filter ? kCompressedFilterX86 : 0, kCompressionLevel);
}

bool CompressFileResource(Resource& resource)
{
    Bytes compressed = CompressResource(resource.data);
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
    unsigned long long inStream = ZSTD_getFrameContentSize(data.data() + kCompressedHeaderSize,
                                                           data.size() - kCompressedHeaderSize);
    // The stream's content holds the header's copy before the file.
    if (inStream != ZSTD_CONTENTSIZE_UNKNOWN && inStream != ZSTD_CONTENTSIZE_ERROR &&
        inStream != declared + kCompressedHeaderSize)
        error = "it declares " + std::to_string(declared) + " bytes, but its stream gives " +
                std::to_string(inStream < kCompressedHeaderSize ? 0 : inStream - kCompressedHeaderSize);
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
