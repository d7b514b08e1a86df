#pragma once
// Payload resources stored compressed: made by the packing tool with fixed
// parameters (the same bytes from the Linux and the Windows tool, on any
// machine), and decoded whole for the check.

#include <functional>
#include <string>
#include <vector>

#include "CompressedResource.h"
#include "PeResources.h"

namespace pack {

/// The compression level: the strongest zstd has. The package holds each
/// block whole whatever the level, so the level costs it no memory; the
/// tool's encoder takes about 650 MiB a block (README).
constexpr int kCompressionLevel = 22;

/// Blocks of 2^kCompressedBlockLog bytes (the last one shorter), each an
/// independent frame with a window of its own size, so that the package
/// decodes them side by side; within the package's bounded window.
constexpr int kCompressedBlockLog = 25;
constexpr size_t kCompressedBlockSize = size_t{1} << kCompressedBlockLog;
static_assert(kCompressedBlockLog <= kCompressedWindowLog, "a block's window keeps to the package's bound");

/// Most blocks compressed at once: each encoder at level 22 takes about 650 MiB.
constexpr unsigned kMostEncoderThreads = 2;

/// `data` as a compressed resource with `filters` (CompressedResource.h): the
/// header, a zstd frame of the header's copy, then one frame for each block of
/// the file, filtered on its own at its offset, each with its checksum and its
/// size; the same bytes however many threads compress them; empty when the
/// encoder fails.
Bytes CompressResource(const Bytes& data, uint8_t filters);

/// Told the plain bytes of each block as it is compressed, from the thread
/// that compressed it.
using BlockDone = std::function<void(uint64_t plainBytes)>;

/// The same at the compression level `level`, in blocks of 2^`blockLog` bytes
/// (the filter's trial; the tests, with small blocks); `blockDone`, when
/// given, is told of each block.
Bytes CompressResource(const Bytes& data, uint8_t filters, int level, int blockLog, const BlockDone& blockDone = {});

/// `data` as a compressed resource, through the x86 branch filter when that
/// makes the stream of a fast trial at least 1 % smaller (programs), else
/// without it; `blockDone` is told of each block of the final compression.
Bytes CompressResource(const Bytes& data, const BlockDone& blockDone = {});

/// Stores the payload resource `resource` compressed when that makes it
/// smaller (media hardly shrink; a resource stays as it is then); whether it
/// did. `blockDone` is told of each block as it is compressed.
bool CompressFileResource(Resource& resource, const BlockDone& blockDone = {});

/// Whether `resource` is a payload resource stored compressed (by its language).
bool IsCompressedResource(const Resource& resource);

/// Decodes the compressed resource `data` whole into `decoded`; false with a
/// reason for people in `error` when it does not decode whole to its declared size.
bool DecodeResource(const Bytes& data, Bytes& decoded, std::string& error);

/// The payload resources as the package writes them: each compressed one
/// replaced by its decoded bytes (it takes the place of any plain one of its
/// name, as in the package), empty when it does not decode whole, each of
/// those named with the reason in `damaged`. The configuration stays as it is
/// stored, as the package reads it.
std::vector<Resource> DecodedResources(const std::vector<Resource>& resources,
                                       std::vector<std::pair<std::u16string, std::string>>& damaged);

}  // namespace pack
