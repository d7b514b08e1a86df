#pragma once
// Reading and rewriting the resource section of a PE image, in portable code.
//
// The packing tool rebuilds the whole resource section instead of calling the
// Windows resource-update functions: those cannot add an empty resource under
// Wine, delete single resources unreliably there, and the result then depends
// on the platform the tool ran on. Here the same input always gives the same
// bytes, on any system.

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

/// A resource type, name or language key: a number or a UTF-16 string.
struct ResourceId {
    bool isString = false;
    uint16_t number = 0;
    std::u16string text;

    /// A numeric key.
    static ResourceId Number(uint16_t value);
    /// A string key, stored exactly as given (the caller upper-cases it).
    static ResourceId Text(std::u16string value);
};

/// Whether two keys are the same key, strings compared code unit by code unit.
bool operator==(const ResourceId& a, const ResourceId& b);

/// One resource: type, name, language and its bytes.
struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

/// The language of every payload resource.
constexpr uint16_t kPayloadLanguage = 101;

/// The resources of a PE image in file order; false with a one-line reason in
/// `error` when the image is not a PE file or its resource tree is malformed.
bool ReadResources(const Bytes& image, std::vector<Resource>& resources, std::string& error);

/// Replaces the image's resource section with one that holds `resources`, and
/// fixes the section table, the image size, the resource directory and the
/// checksum. Refuses, with a one-line reason, images it cannot rewrite safely:
/// signed images, images with a symbol table or data after the last section,
/// and images whose resource section is followed by anything but relocations.
bool WriteResources(Bytes& image, const std::vector<Resource>& resources, std::string& error);

/// Puts a payload resource of type "FILE" under `upperName` with the payload
/// language, after removing every "FILE" resource of that name.
void SetFileResource(std::vector<Resource>& resources, const std::u16string& upperName, Bytes data);

/// The "FILE" resources named `upperName`, in any language.
std::vector<const Resource*> FindFileResources(const std::vector<Resource>& resources,
                                               const std::u16string& upperName);

/// The PE checksum of `image`, skipping the checksum field itself.
uint32_t ComputeChecksum(const Bytes& image);

/// The machine types of the two stubs' builds.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;

/// The machine type that the PE header of `image` names; 0 when it has none.
uint16_t MachineOf(const Bytes& image);

}  // namespace pack
