#pragma once
// Reading and rewriting the resource section of a PE image, in portable code.
//
// The packing tool rebuilds the whole resource section instead of calling the
// Windows resource-update functions: those cannot add an empty resource under
// Wine, delete single resources unreliably there, and the result then depends
// on the platform the tool ran on. Here the same input always gives the same
// bytes, on any system.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

/// Bytes read in pieces where they are needed, so that a payload of any size
/// is never held whole: a file opened by the tool, or a test's stand-in.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// The number of bytes, fixed when the source was opened.
    virtual uint64_t Size() const = 0;
    /// Reads `size` bytes at `offset` into `buffer`; false with a one-line
    /// reason in `error` when they cannot all be read (a file that shrank).
    virtual bool ReadAt(uint64_t offset, uint8_t* buffer, size_t size, std::string& error) const = 0;
};

/// Where a package or an archive is written: bytes appended in order, and
/// bytes already written changed in place (a checksum, a record's sizes).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    /// Appends `size` bytes; false with a one-line reason in `error`.
    virtual bool Write(const uint8_t* data, size_t size, std::string& error) = 0;
    /// Overwrites `size` bytes at `offset`, which lie within what was
    /// written; false with a one-line reason in `error`.
    virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) = 0;
    /// The number of bytes written so far.
    virtual uint64_t Size() const = 0;
};

/// A sink that keeps what is written in memory, for tests and small archives.
class MemorySink : public ByteSink {
public:
    bool Write(const uint8_t* data, size_t size, std::string& error) override;
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) override;
    uint64_t Size() const override { return bytes.size(); }

    /// What was written.
    std::vector<uint8_t> bytes;
};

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
    /// The bytes, unless `source` holds them.
    Bytes data;
    /// Where the bytes are read from when the package is written, `data`
    /// left empty: a payload file, which is never read into memory whole.
    std::shared_ptr<const ByteSource> source;
};

/// The number of bytes of `resource`, held in memory or in its source.
uint64_t ResourceSize(const Resource& resource);

/// Reads `size` bytes at `offset` of `resource`, from memory or from its
/// source; false with a one-line reason in `error` when they are not there.
bool ReadResourceAt(const Resource& resource, uint64_t offset, uint8_t* buffer, size_t size, std::string& error);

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

/// The same image written in order to `out`, each resource's bytes copied
/// from its source in pieces, and the checksum, summed on the way, put into
/// the headers at the end: the same bytes as the call above, in a bounded
/// amount of memory whatever the resources' size.
bool WriteResources(const Bytes& image, const std::vector<Resource>& resources, ByteSink& out, std::string& error);

/// Puts a payload resource of type "FILE" under `upperName` with the payload
/// language, after removing every "FILE" resource of that name.
void SetFileResource(std::vector<Resource>& resources, const std::u16string& upperName, Bytes data);

/// The "FILE" resources named `upperName`, in any language.
std::vector<const Resource*> FindFileResources(const std::vector<Resource>& resources,
                                               const std::u16string& upperName);

/// Whether the PE image `image` holds a "FILE" resource named `upperName`,
/// read from its headers and resource directory alone; false for anything
/// that is no PE image or whose directory cannot be read.
bool HoldsFileResource(const ByteSource& image, const std::u16string& upperName);

/// The PE checksum of `image`, skipping the checksum field itself.
uint32_t ComputeChecksum(const Bytes& image);

/// The PE checksum summed over an image's bytes as they are written, in
/// pieces of any size; the checksum field must be zero in what is added.
class ChecksumSum {
public:
    /// Adds the next `size` bytes of the image.
    void Add(const uint8_t* data, size_t size);
    /// The checksum of everything added.
    uint32_t Result() const;

private:
    uint64_t m_sum = 0;
    uint64_t m_length = 0;
    uint8_t m_low = 0;
};

/// The machine types of the two stubs' builds.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;

/// The machine type that the PE header of `image` names; 0 when it has none.
uint16_t MachineOf(const Bytes& image);

}  // namespace pack
