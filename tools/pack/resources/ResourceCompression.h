#pragma once
// Payload resources stored compressed: made by the packing tool with fixed
// parameters (the same bytes from the Linux and the Windows tool, on any
// machine), and decoded whole for the check.

#include <string>
#include <vector>

#include "PeResources.h"

namespace pack {

/// The compression level: the smallest stream whose decoding keeps to the
/// package's window (CompressedResource.h).
constexpr int kCompressionLevel = 19;

/// `data` as a compressed resource with `filters` (CompressedResource.h): the
/// header, then one zstd frame of the header's copy and the filtered file, with
/// its checksum, its size and a window of at most 64 MiB; empty when the
/// encoder fails.
Bytes CompressResource(const Bytes& data, uint8_t filters);

/// The same at the compression level `level`, as the filter's trial makes it.
Bytes CompressResource(const Bytes& data, uint8_t filters, int level);

/// `data` as a compressed resource, through the x86 branch filter when that
/// makes the stream of a fast trial smaller (programs), else without it.
Bytes CompressResource(const Bytes& data);

/// Stores the payload resource `resource` compressed when that makes it
/// smaller (media hardly shrink; a resource stays as it is then); whether it did.
bool CompressFileResource(Resource& resource);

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
