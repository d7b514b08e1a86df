/*
 * Reads the resource tree of a Windows PE image into a flat list of resources, and rewrites an
 * image with a new resource section built from such a list. ReadLayout parses the headers into a
 * Layout that both directions use. TreeReader walks the type, name and language levels, checking
 * bounds at each step. WriteResources first checks that the image can be rewritten, then has
 * PlanSection lay the section out from sizes alone. It patches the headers up front, streams the
 * headers, directory and data through a ByteSink while ChecksumSum adds up every byte, and finally
 * writes the checksum back with WriteAt. HoldsFileResource asks the same question of a ByteSource,
 * reading only headers and directories.
 */
#include "PeResources.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace pack {

namespace {

// Indices into the optional header's data directory array.
constexpr uint32_t kDirectoryResource = 2;
constexpr uint32_t kDirectorySecurity = 4;
constexpr uint32_t kDirectoryBaseRelocation = 5;
// The high bit of a directory entry: in the key, a string name; in the target, a subdirectory.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kPageSize = 4096;

uint16_t Read16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Read32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void Write16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Write32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The alignment must be nonzero; AlignUp(13, 8) gives 16, and an aligned value stays as it is.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Checks that at + size lies within total without computing at + size, which could overflow.
bool Fits(size_t total, uint64_t at, uint64_t size) { return at <= total && size <= total - at; }

struct Section {
    // The file offset of this section's 40-byte header, so that its fields can be rewritten in
    // place.
    size_t header = 0;
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
};

// The parts of the headers that the rewrite reads or changes.
struct Layout {
    // File offsets of the COFF header, the optional header, its checksum field and its data
    // directories.
    size_t coff = 0;
    size_t optional = 0;
    size_t checksum = 0;
    size_t directories = 0;
    uint32_t directoryCount = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    size_t sectionTableEnd = 0;
    std::vector<Section> sections;

    // An index past the directory count reads as 0, the same as an absent directory.
    uint32_t DirectoryRva(uint32_t index, const Bytes& b) const
    {
        return index < directoryCount ? Read32(b, directories + 8 * index) : 0;
    }
    uint32_t DirectorySize(uint32_t index, const Bytes& b) const
    {
        return index < directoryCount ? Read32(b, directories + 8 * index + 4) : 0;
    }
};

bool ReadLayout(const Bytes& b, Layout& layout, std::string& error)
{
    // The DOS header must be at least 0x40 bytes long, since it holds the PE header's offset at
    // 0x3C.
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        error = "not a Windows executable (no DOS header)";
        return false;
    }
    uint32_t pe = Read32(b, 0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header.
    if (!Fits(b.size(), pe, 24) || Read32(b, pe) != 0x00004550u) {
        error = "not a Windows executable (no PE signature)";
        return false;
    }
    layout.coff = pe + 4;
    // NumberOfSections is at COFF + 2 and SizeOfOptionalHeader at COFF + 16.
    uint16_t sectionCount = Read16(b, layout.coff + 2);
    uint16_t optionalSize = Read16(b, layout.coff + 16);
    layout.optional = layout.coff + 20;
    if (!Fits(b.size(), layout.optional, optionalSize) || optionalSize < 2) {
        error = "truncated PE optional header";
        return false;
    }
    uint16_t magic = Read16(b, layout.optional);
    size_t countField;
    // The directory count is at 92 in a PE32 optional header and at 108 in PE32+, because PE32+
    // widens some fields to 64 bits.
    if (magic == kMagicPe32)
        countField = 92;
    else if (magic == kMagicPe32Plus)
        countField = 108;
    else {
        error = "unknown PE optional header kind";
        return false;
    }
    if (optionalSize < countField + 4) {
        error = "truncated PE optional header";
        return false;
    }
    // SectionAlignment, FileAlignment and CheckSum have the same offsets in both kinds.
    layout.sectionAlignment = Read32(b, layout.optional + 32);
    layout.fileAlignment = Read32(b, layout.optional + 36);
    layout.checksum = layout.optional + 64;
    layout.directoryCount = Read32(b, layout.optional + countField);
    layout.directories = layout.optional + countField + 4;
    // Each directory takes 8 bytes (RVA and size), and they must all fit in the declared optional
    // header size.
    if (layout.directoryCount > (optionalSize - countField - 4) / 8) {
        error = "data directories overrun the PE optional header";
        return false;
    }
    // Both alignments must be nonzero powers of two, because AlignUp divides by them.
    if (layout.sectionAlignment == 0 || layout.fileAlignment == 0 ||
        (layout.fileAlignment & (layout.fileAlignment - 1)) != 0 ||
        (layout.sectionAlignment & (layout.sectionAlignment - 1)) != 0) {
        error = "invalid section or file alignment";
        return false;
    }
    size_t table = layout.optional + optionalSize;
    if (!Fits(b.size(), table, 40ull * sectionCount)) {
        error = "truncated section table";
        return false;
    }
    for (uint16_t i = 0; i < sectionCount; ++i) {
        Section s;
        s.header = table + 40u * i;
        // A section name fills up to 8 bytes and has no terminating NUL when it is 8 long, hence
        // strnlen.
        const char* name = reinterpret_cast<const char*>(&b[s.header]);
        s.name.assign(name, strnlen(name, 8));
        s.virtualSize = Read32(b, s.header + 8);
        s.virtualAddress = Read32(b, s.header + 12);
        s.rawSize = Read32(b, s.header + 16);
        s.rawPointer = Read32(b, s.header + 20);
        // Sections without file data are not bounds-checked; the other helpers skip them through
        // their raw size.
        if (s.rawSize != 0 && !Fits(b.size(), s.rawPointer, s.rawSize)) {
            error = "section " + s.name + " lies beyond the end of the file";
            return false;
        }
        layout.sections.push_back(s);
    }
    layout.sectionTableEnd = table + 40u * sectionCount;
    return true;
}

// The file offset of `size` bytes at `rva`, when a section's file data holds them all.
bool RvaToOffset(const Layout& layout, uint32_t rva, uint32_t size, size_t& offset)
{
    for (const Section& s : layout.sections) {
        // Only the raw part counts, because a virtual-only tail has no bytes in the file; the
        // 64-bit sum keeps rva offset + size from wrapping.
        if (rva >= s.virtualAddress && uint64_t(rva) - s.virtualAddress + size <= s.rawSize) {
            offset = s.rawPointer + (rva - s.virtualAddress);
            return true;
        }
    }
    return false;
}

const Section* SectionAt(const Layout& layout, uint32_t rva)
{
    for (const Section& s : layout.sections) {
        // Unlike RvaToOffset, this matches the larger of the virtual and raw extents; callers
        // check the raw part themselves.
        uint32_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
            return &s;
    }
    return nullptr;
}

// Walks the three levels of the resource tree (type, name, language) with
// every offset checked against the part of the section that holds the tree.
class TreeReader {
public:
    // base is the file offset of the root directory, and end is the end of the section's file
    // data; offsets inside the tree are relative to base.
    TreeReader(const Bytes& b, const Layout& layout, size_t base, size_t end)
        : m_b(b), m_layout(layout), m_base(base), m_end(end)
    {
    }

    bool Read(std::vector<Resource>& out, std::string& error)
    {
        // The three vectors are reused: Directory clears its output, and each level's loop
        // finishes before that level's vector is refilled.
        std::vector<Entry> types, names, languages;
        if (!Directory(0, types, error))
            return false;
        for (const Entry& type : types) {
            if (!type.subdirectory)
                return Fail(error, "a resource type without a name directory");
            if (!Directory(type.target, names, error))
                return false;
            for (const Entry& name : names) {
                if (!name.subdirectory)
                    return Fail(error, "a resource name without a language directory");
                if (!Directory(name.target, languages, error))
                    return false;
                for (const Entry& language : languages) {
                    // The language level must hold numeric leaves that point to data entries.
                    if (language.subdirectory || language.id.isString)
                        return Fail(error, "a resource language entry that is not a plain data entry");
                    Resource r;
                    r.type = type.id;
                    r.name = name.id;
                    r.language = language.id.number;
                    if (!Data(language.target, r, error))
                        return false;
                    out.push_back(std::move(r));
                }
            }
        }
        return true;
    }

private:
    struct Entry {
        ResourceId id;
        bool subdirectory = false;
        uint32_t target = 0;
    };

    static bool Fail(std::string& error, const std::string& what)
    {
        error = "malformed resource section: " + what;
        return false;
    }

    bool InTree(uint64_t offset, uint64_t size) const
    {
        // Works in offsets from base; ReadResources guarantees base < end, so m_end - m_base does
        // not wrap.
        return offset <= m_end - m_base && size <= m_end - m_base - offset;
    }

    bool Directory(uint32_t offset, std::vector<Entry>& entries, std::string& error)
    {
        entries.clear();
        // A directory reached twice would make the tree a graph: refuse it,
        // which also bounds the work by the size of the section.
        if (!m_seen.insert(offset).second)
            return Fail(error, "a directory is shared or loops");
        if (!InTree(offset, 16))
            return Fail(error, "a directory lies outside the section");
        size_t at = m_base + offset;
        // The named-entry count is at 12 and the numeric count at 14; each entry is 8 bytes, and
        // the named entries come first.
        uint32_t count = uint32_t(Read16(m_b, at + 12)) + Read16(m_b, at + 14);
        if (!InTree(uint64_t(offset) + 16, 8ull * count))
            return Fail(error, "directory entries run past the section");
        for (uint32_t i = 0; i < count; ++i) {
            size_t e = at + 16 + 8 * i;
            uint32_t name = Read32(m_b, e);
            uint32_t target = Read32(m_b, e + 4);
            Entry entry;
            if (name & kSubdirectoryBit) {
                // A name is a 16-bit length followed by that many UTF-16 code units, with no
                // terminator, at an offset from base.
                uint32_t stringOffset = name & ~kSubdirectoryBit;
                if (!InTree(stringOffset, 2))
                    return Fail(error, "a name lies outside the section");
                uint16_t length = Read16(m_b, m_base + stringOffset);
                if (!InTree(uint64_t(stringOffset) + 2, 2ull * length))
                    return Fail(error, "a name runs past the section");
                std::u16string text;
                for (uint16_t c = 0; c < length; ++c)
                    text.push_back(static_cast<char16_t>(Read16(m_b, m_base + stringOffset + 2 + 2 * c)));
                entry.id = ResourceId::Text(std::move(text));
            } else {
                // Numeric keys are stored as 16 bits in ResourceId.
                if (name > 0xFFFF)
                    return Fail(error, "a numeric key above 65535");
                entry.id = ResourceId::Number(static_cast<uint16_t>(name));
            }
            entry.subdirectory = (target & kSubdirectoryBit) != 0;
            // Without the flag bit, the target is a subdirectory offset or a data entry offset,
            // both relative to base.
            entry.target = target & ~kSubdirectoryBit;
            entries.push_back(std::move(entry));
        }
        return true;
    }

    bool Data(uint32_t offset, Resource& r, std::string& error)
    {
        if (!m_seen.insert(offset).second)
            return Fail(error, "a data entry is shared");
        if (!InTree(offset, 16))
            return Fail(error, "a data entry lies outside the section");
        size_t at = m_base + offset;
        // A data entry holds the data's RVA, its size, a code page and a reserved word.
        uint32_t rva = Read32(m_b, at);
        uint32_t size = Read32(m_b, at + 4);
        r.codePage = Read32(m_b, at + 8);
        // Real resources never overlap, so their sizes add up to less than the
        // file; more means a crafted tree, which could ask for unbounded copies.
        m_total += size;
        if (m_total > m_b.size())
            return Fail(error, "resource data larger than the file");
        size_t dataOffset = 0;
        // Empty data needs no lookup and copies nothing from offset 0.
        if (size != 0 && !RvaToOffset(m_layout, rva, size, dataOffset))
            return Fail(error, "resource data lies outside the file");
        r.data.assign(m_b.begin() + static_cast<std::ptrdiff_t>(dataOffset),
                      m_b.begin() + static_cast<std::ptrdiff_t>(dataOffset + size));
        return true;
    }

    const Bytes& m_b;
    const Layout& m_layout;
    size_t m_base;
    size_t m_end;
    std::set<uint32_t> m_seen;
    uint64_t m_total = 0;
};

// Keys in the order the loader's binary search expects: strings first, by
// code unit, then numbers ascending.
bool KeyLess(const ResourceId& a, const ResourceId& b)
{
    // Every string key sorts before every number.
    if (a.isString != b.isString)
        return a.isString;
    if (a.isString)
        return a.text < b.text;
    return a.number < b.number;
}

struct KeyOrder {
    bool operator()(const ResourceId& a, const ResourceId& b) const { return KeyLess(a, b); }
};

// A resource section laid out from the resources' sizes alone, before any of
// their bytes is read: the directory part, and the data in the order it lies.
struct SectionPlan {
    /// The directory tables (root, types, names), the data entries and the
    /// name strings, padded to 8 bytes: everything before the first data.
    Bytes directory;
    /// The resources in the order their data follows, each aligned to 8 bytes.
    std::vector<const Resource*> data;
    /// The size of the whole section.
    uint64_t size = 0;
};

// The layout of a resource section at `sectionRva` holding `resources`.
bool PlanSection(const std::vector<Resource>& resources, uint32_t sectionRva, SectionPlan& plan, std::string& error)
{
    using Languages = std::map<uint16_t, const Resource*>;
    using Names = std::map<ResourceId, Languages, KeyOrder>;
    // The maps sort types and names with KeyOrder and languages ascending, so iterating them
    // writes every directory in loader order.
    std::map<ResourceId, Names, KeyOrder> tree;
    for (const Resource& r : resources) {
        if (r.type.isString && r.type.text.size() > 0xFFFF) {
            error = "a resource type name is too long";
            return false;
        }
        if (r.name.isString && r.name.text.size() > 0xFFFF) {
            error = "a resource name is too long";
            return false;
        }
        // Inserting into the language map fails on a repeated (type, name, language), which the
        // tree cannot hold.
        if (!tree[r.type][r.name].emplace(r.language, &r).second) {
            error = "two resources with the same type, name and language";
            return false;
        }
    }

    // First pass: where everything goes.
    uint64_t size = 16 + 8ull * tree.size();
    size_t dataEntries = 0;
    // Directory headers store counts in 16-bit fields.
    bool tooMany = tree.size() > 0xFFFF;
    for (const auto& type : tree) {
        size += 16 + 8ull * type.second.size();
        tooMany = tooMany || type.second.size() > 0xFFFF;
        for (const auto& name : type.second)
            dataEntries += name.second.size();
    }
    if (tooMany) {
        error = "more than 65535 resource types or names";
        return false;
    }
    // The name-level directories (one language list per name) follow all the type-level ones.
    for (const auto& type : tree)
        for (const auto& name : type.second)
            size += 16 + 8ull * name.second.size();
    // Order in the section: root, type directories, name directories, data entries, strings,
    // padding to 8, then the data.
    uint64_t dataEntryStart = size;
    size += 16ull * dataEntries;
    uint64_t stringStart = size;
    for (const auto& type : tree) {
        if (type.first.isString)
            size += 2 + 2ull * type.first.text.size();
        for (const auto& name : type.second)
            if (name.first.isString)
                size += 2 + 2ull * name.first.text.size();
    }
    size = AlignUp(size, 8);
    uint64_t dataStart = size;
    // This sums in input order while data is laid out in tree order; the total is the same, since
    // each item starts aligned and adds its size rounded up to 8.
    for (const Resource& r : resources)
        size = AlignUp(size + ResourceSize(r), 8);
    // Every RVA in the section must fit in 32 bits.
    if (size + sectionRva > 0xFFFFFFFFull) {
        error = "the resources do not fit into a 32-bit image";
        return false;
    }
    plan.size = size;
    Bytes& out = plan.directory;
    // The directory part starts zero-filled, so unwritten header fields and padding stay 0.
    out.assign(static_cast<size_t>(dataStart), 0);

    uint32_t stringAt = static_cast<uint32_t>(stringStart);
    // For a string key, writes the length-prefixed text at the next free string slot and returns
    // that offset with the high bit set; a number is returned as is.
    auto keyField = [&](const ResourceId& id) -> uint32_t {
        if (!id.isString)
            return id.number;
        uint32_t at = stringAt;
        Write16(out, at, static_cast<uint16_t>(id.text.size()));
        for (size_t i = 0; i < id.text.size(); ++i)
            Write16(out, at + 2 + 2 * i, static_cast<uint16_t>(id.text[i]));
        stringAt += 2 + 2 * static_cast<uint32_t>(id.text.size());
        return at | kSubdirectoryBit;
    };
    // Fills in only the two counts; because keys arrive sorted with strings first, the named count
    // covers exactly the leading entries.
    auto directoryHeader = [&](uint32_t at, const std::vector<const ResourceId*>& keys) {
        uint16_t named = 0;
        for (const ResourceId* k : keys)
            named += k->isString ? 1 : 0;
        Write16(out, at + 12, named);
        Write16(out, at + 14, static_cast<uint16_t>(keys.size() - named));
    };

    // typeAt and nameAt are cursors into the type-level and name-level directory areas, and each
    // advances by the size of the directory just written.
    uint32_t rootAt = 0;
    uint32_t typeAt = 16 + 8 * static_cast<uint32_t>(tree.size());
    uint32_t nameAt = typeAt;
    for (const auto& type : tree)
        nameAt += 16 + 8 * static_cast<uint32_t>(type.second.size());
    uint32_t entryAt = static_cast<uint32_t>(dataEntryStart);
    uint64_t dataAt = dataStart;

    std::vector<const ResourceId*> keys;
    for (const auto& type : tree)
        keys.push_back(&type.first);
    directoryHeader(rootAt, keys);
    uint32_t rootEntry = rootAt + 16;
    for (const auto& type : tree) {
        Write32(out, rootEntry, keyField(type.first));
        Write32(out, rootEntry + 4, typeAt | kSubdirectoryBit);
        rootEntry += 8;

        keys.clear();
        for (const auto& name : type.second)
            keys.push_back(&name.first);
        directoryHeader(typeAt, keys);
        uint32_t typeEntry = typeAt + 16;
        typeAt += 16 + 8 * static_cast<uint32_t>(type.second.size());
        for (const auto& name : type.second) {
            Write32(out, typeEntry, keyField(name.first));
            Write32(out, typeEntry + 4, nameAt | kSubdirectoryBit);
            typeEntry += 8;

            // A language directory holds only numeric keys, so only its ID count is set.
            Write16(out, nameAt + 14, static_cast<uint16_t>(name.second.size()));
            uint32_t nameEntry = nameAt + 16;
            nameAt += 16 + 8 * static_cast<uint32_t>(name.second.size());
            for (const auto& language : name.second) {
                Write32(out, nameEntry, language.first);
                // A language entry points to its data entry without the subdirectory bit, which
                // marks it as a leaf.
                Write32(out, nameEntry + 4, entryAt);
                nameEntry += 8;

                const Resource& r = *language.second;
                // The data entry's RVA is the section's RVA plus the data's offset within the
                // section.
                Write32(out, entryAt, sectionRva + static_cast<uint32_t>(dataAt));
                Write32(out, entryAt + 4, static_cast<uint32_t>(ResourceSize(r)));
                Write32(out, entryAt + 8, r.codePage);
                entryAt += 16;
                plan.data.push_back(&r);
                // dataAt advances exactly as EmitSection's position does, so each written RVA
                // matches where the bytes are emitted.
                dataAt = AlignUp(dataAt + ResourceSize(r), 8);
            }
        }
    }
    return true;
}

// Writes `size` bytes to `out` and adds them to the checksum.
bool Emit(ByteSink& out, ChecksumSum& sum, const uint8_t* data, size_t size, std::string& error)
{
    // The bytes go into the checksum even if the write then fails.
    sum.Add(data, size);
    return out.Write(data, size, error);
}

// Writes `count` zero bytes.
bool EmitZeros(ByteSink& out, ChecksumSum& sum, uint64_t count, std::string& error)
{
    // Zero runs are written in pieces of up to 4096 bytes from one static buffer.
    static const uint8_t zeros[4096] = {};
    while (count > 0) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(count, sizeof(zeros)));
        if (!Emit(out, sum, zeros, piece, error))
            return false;
        count -= piece;
    }
    return true;
}

// Writes the section that `plan` lays out: its directory part, then each
// resource's bytes, copied from memory or from its source a piece at a time.
bool EmitSection(const SectionPlan& plan, ByteSink& out, ChecksumSum& sum, std::string& error)
{
    // The directory part ends at an 8-byte boundary, so the first data starts aligned.
    if (!Emit(out, sum, plan.directory.data(), plan.directory.size(), error))
        return false;
    uint64_t at = plan.directory.size();
    // One piece of a payload file in memory at a time.
    Bytes piece;
    for (const Resource* r : plan.data) {
        uint64_t size = ResourceSize(*r);
        if (r->source == nullptr) {
            if (!Emit(out, sum, r->data.data(), r->data.size(), error))
                return false;
        } else {
            // The buffer holds at most 1 MiB and is resized for each streamed resource.
            piece.resize(static_cast<size_t>(std::min<uint64_t>(size, 1u << 20)));
            for (uint64_t done = 0; done < size;) {
                size_t count = static_cast<size_t>(std::min<uint64_t>(size - done, piece.size()));
                // ReadAt offsets are relative to the resource's own source.
                if (!r->source->ReadAt(done, piece.data(), count, error) ||
                    !Emit(out, sum, piece.data(), count, error))
                    return false;
                done += count;
            }
        }
        // Pads to the next multiple of 8: at 104 with 13 bytes, the data ends at 117 and 3 zeros
        // reach 120.
        if (!EmitZeros(out, sum, AlignUp(at + size, 8) - (at + size), error))
            return false;
        at = AlignUp(at + size, 8);
    }
    return true;
}

}  // namespace

ResourceId ResourceId::Number(uint16_t value)
{
    ResourceId id;
    id.number = value;
    return id;
}

ResourceId ResourceId::Text(std::u16string value)
{
    ResourceId id;
    id.isString = true;
    id.text = std::move(value);
    return id;
}

bool operator==(const ResourceId& a, const ResourceId& b)
{
    // Only the active field is compared: text for string keys, number otherwise.
    return a.isString == b.isString && (a.isString ? a.text == b.text : a.number == b.number);
}

bool ReadResources(const Bytes& image, std::vector<Resource>& resources, std::string& error)
{
    // On failure, resources may already hold the entries read before the error.
    resources.clear();
    Layout layout;
    if (!ReadLayout(image, layout, error))
        return false;
    uint32_t rva = layout.DirectoryRva(kDirectoryResource, image);
    // An image without a resource directory reads as an empty list, not as an error.
    if (rva == 0)
        return true;
    const Section* section = SectionAt(layout, rva);
    // The root must lie within its section's file data, which also ensures base < end for
    // TreeReader.
    if (section == nullptr || rva - section->virtualAddress >= section->rawSize) {
        error = "the resource directory lies outside the file";
        return false;
    }
    size_t base = section->rawPointer + (rva - section->virtualAddress);
    TreeReader reader(image, layout, base, size_t(section->rawPointer) + section->rawSize);
    return reader.Read(resources, error);
}

bool WriteResources(Bytes& image, const std::vector<Resource>& resources, std::string& error)
{
    // Built in memory and swapped in only on success, so image is unchanged when writing fails.
    MemorySink out;
    if (!WriteResources(image, resources, out, error))
        return false;
    image.swap(out.bytes);
    return true;
}

bool WriteResources(const Bytes& image, const std::vector<Resource>& resources, ByteSink& out, std::string& error)
{
    Layout layout;
    if (!ReadLayout(image, layout, error))
        return false;
    // Any certificate table refuses the rewrite: it would no longer match the changed image.
    if (layout.DirectoryRva(kDirectorySecurity, image) != 0 || layout.DirectorySize(kDirectorySecurity, image) != 0) {
        error = "the executable is signed; make the package from the unsigned executable and sign the package";
        return false;
    }
    // PointerToSymbolTable is at COFF + 8 and NumberOfSymbols at COFF + 12.
    if (Read32(image, layout.coff + 8) != 0 || Read32(image, layout.coff + 12) != 0) {
        error = "the executable has a symbol table; strip it first";
        return false;
    }
    uint32_t resourceRva = layout.DirectoryRva(kDirectoryResource, image);
    if (resourceRva == 0) {
        error = "the executable has no resource section";
        return false;
    }
    Section* rsrc = nullptr;
    // The resource directory must begin exactly at a section's start address.
    for (Section& s : layout.sections)
        if (s.virtualAddress == resourceRva)
            rsrc = &s;
    if (rsrc == nullptr || rsrc->rawPointer > image.size()) {
        error = "the resource directory does not start a section";
        return false;
    }
    // The new section is put where the old one starts in the file, and the
    // headers are then fixed in place: resources stored over the headers
    // would overwrite them.
    if (rsrc->rawPointer < layout.sectionTableEnd) {
        error = "the resource section overlaps the headers";
        return false;
    }

    // Only relocations may follow the resource section: they are found through
    // their data directory alone, so they can move. Anything else after it
    // could be addressed by code and must stay where it is.
    Section* reloc = nullptr;
    uint32_t relocRva = layout.DirectoryRva(kDirectoryBaseRelocation, image);
    for (Section& s : layout.sections) {
        if (&s == rsrc)
            continue;
        // A section counts as following when it lies after in memory, or when its file data
        // reaches past the resource section's start.
        bool after = s.virtualAddress > rsrc->virtualAddress;
        bool afterInFile = s.rawSize != 0 && uint64_t(s.rawPointer) + s.rawSize > rsrc->rawPointer;
        if (!after && !afterInFile)
            continue;
        // The only allowed follower is one .reloc section, named by the relocation directory, that
        // lies after in memory and starts in the file at or past the end of the old resource data.
        if (reloc != nullptr || s.name != ".reloc" || s.virtualAddress != relocRva || !after ||
            s.rawPointer < uint64_t(rsrc->rawPointer) + rsrc->rawSize) {
            error = "section " + s.name + " follows the resource section; the tool can only move relocations";
            return false;
        }
        reloc = &s;
    }
    // Every other directory must lie below the resource section, because nothing at or past it
    // keeps its address.
    for (uint32_t d = 0; d < layout.directoryCount; ++d) {
        uint32_t rva = layout.DirectoryRva(d, image);
        if (d == kDirectoryResource || d == kDirectoryBaseRelocation || rva == 0)
            continue;
        if (rva >= rsrc->virtualAddress) {
            error = "data directory " + std::to_string(d) + " points into or past the resource section";
            return false;
        }
    }
    // end is the furthest file byte that any section holds; zeros past it are dropped and anything
    // else is refused.
    uint64_t end = 0;
    for (const Section& s : layout.sections)
        if (s.rawSize != 0)
            end = std::max<uint64_t>(end, uint64_t(s.rawPointer) + s.rawSize);
    for (size_t i = end; i < image.size(); ++i) {
        if (image[i] != 0) {
            error = "the executable holds data after its last section, which the tool would lose";
            return false;
        }
    }
    if (reloc != nullptr) {
        // A fixup inside the resources would no longer find its target.
        size_t at = 0;
        uint32_t size = layout.DirectorySize(kDirectoryBaseRelocation, image);
        if (!RvaToOffset(layout, relocRva, size, at)) {
            error = "the relocations lie outside the file";
            return false;
        }
        for (uint32_t pos = 0; pos + 8 <= size;) {
            uint32_t page = Read32(image, at + pos);
            uint32_t blockSize = Read32(image, at + pos + 4);
            if (blockSize < 8 || blockSize > size - pos) {
                error = "malformed relocation block";
                return false;
            }
            for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
                uint16_t fixup = Read16(image, at + pos + e);
                // Any fixup at or past the resource section's start is refused, since that memory
                // is rewritten or moved.
                if ((fixup >> 12) != 0 && uint64_t(page) + (fixup & 0xFFF) >= rsrc->virtualAddress) {
                    error = "a relocation points into the resource section";
                    return false;
                }
            }
            pos += blockSize;
        }
    }

    SectionPlan section;
    if (!PlanSection(resources, rsrc->virtualAddress, section, error))
        return false;
    // The new section's file size is padded to the file alignment.
    uint64_t rawSize = AlignUp(section.size, layout.fileAlignment);
    // The payload starts on a page boundary of the file. Wine maps only
    // page-aligned sections straight from the file and copies any other into
    // private memory when the package loads: megabytes of payload that the
    // package then holds twice.
    uint64_t rsrcPointer = AlignUp(rsrc->rawPointer, std::max<uint32_t>(layout.fileAlignment, kPageSize));
    // The relocations follow directly in the file, and in memory at the next section boundary
    // after the new resources.
    uint64_t relocPointer = rsrcPointer + rawSize;
    uint64_t relocAddress = AlignUp(uint64_t(rsrc->virtualAddress) + section.size, layout.sectionAlignment);
    uint64_t newEnd = reloc != nullptr ? relocPointer + reloc->rawSize : relocPointer;
    // imageEnd is where the relocations end in memory, or where the resources end when there are
    // none.
    uint64_t imageEnd = reloc != nullptr ? relocAddress + std::max(reloc->virtualSize, reloc->rawSize)
                                         : relocAddress;
    if (newEnd > 0xFFFFFFFFull || imageEnd > 0xFFFFFFFFull) {
        error = "the package would exceed 4 GiB";
        return false;
    }

    // The headers and everything before the resources, fixed up front: the
    // layout is known from the sizes alone. Only the checksum waits for the end.
    Bytes head(image.begin(), image.begin() + rsrc->rawPointer);
    head.resize(static_cast<size_t>(rsrcPointer), 0);
    // VirtualSize is at +8, SizeOfRawData at +16 and PointerToRawData at +20 of the section
    // header; the directory's size is at +4, and the section's RVA stays the same.
    Write32(head, rsrc->header + 8, static_cast<uint32_t>(section.size));
    Write32(head, rsrc->header + 16, static_cast<uint32_t>(rawSize));
    Write32(head, rsrc->header + 20, static_cast<uint32_t>(rsrcPointer));
    Write32(head, layout.directories + 8 * kDirectoryResource + 4, static_cast<uint32_t>(section.size));
    if (reloc != nullptr) {
        // The relocation section's VirtualAddress is at +12, and its data directory RVA moves with
        // it.
        Write32(head, reloc->header + 12, static_cast<uint32_t>(relocAddress));
        Write32(head, reloc->header + 20, static_cast<uint32_t>(relocPointer));
        Write32(head, layout.directories + 8 * kDirectoryBaseRelocation, static_cast<uint32_t>(relocAddress));
    }
    // SizeOfImage is the largest section end rounded up to the section alignment, using the new
    // resource size and relocation address.
    uint32_t sizeOfImage = 0;
    for (const Section& s : layout.sections) {
        uint64_t va = s.virtualAddress, extent = std::max(s.virtualSize, s.rawSize);
        if (&s == rsrc)
            extent = section.size;
        if (&s == reloc)
            va = relocAddress;
        sizeOfImage = std::max(sizeOfImage, static_cast<uint32_t>(AlignUp(va + extent, layout.sectionAlignment)));
    }
    Write32(head, layout.optional + 56, sizeOfImage);
    // SizeOfInitializedData changes by the change in the resource section's raw size and is
    // clamped at 0.
    int64_t initialized = int64_t(Read32(head, layout.optional + 8)) + int64_t(rawSize) - int64_t(rsrc->rawSize);
    Write32(head, layout.optional + 8, static_cast<uint32_t>(std::max<int64_t>(initialized, 0)));
    // The field is zeroed so that the streamed sum counts it as zero; the real value is written
    // back at the end, which needs a sink that supports WriteAt.
    Write32(head, layout.checksum, 0);

    ChecksumSum sum;
    // The output order is headers, the section, padding to the file alignment, then the
    // relocations.
    if (!Emit(out, sum, head.data(), head.size(), error) || !EmitSection(section, out, sum, error) ||
        !EmitZeros(out, sum, rawSize - section.size, error))
        return false;
    // The relocation blocks are copied unchanged: their page RVAs all lie below the resources, as
    // checked above.
    if (reloc != nullptr && !Emit(out, sum, image.data() + reloc->rawPointer, reloc->rawSize, error))
        return false;
    Bytes checksum(4);
    Write32(checksum, 0, sum.Result());
    return out.WriteAt(layout.checksum, checksum.data(), checksum.size(), error);
}

void SetFileResource(std::vector<Resource>& resources, const std::u16string& upperName, Bytes data)
{
    // Removes every resource of this type and name in any language before adding the new one.
    ResourceId type = ResourceId::Text(u"FILE");
    ResourceId name = ResourceId::Text(upperName);
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) { return r.type == type && r.name == name; }),
                    resources.end());
    Resource r;
    r.type = type;
    r.name = name;
    r.language = kPayloadLanguage;
    r.data = std::move(data);
    resources.push_back(std::move(r));
}

// The pointers point into resources and become invalid when that vector changes.
std::vector<const Resource*> FindFileResources(const std::vector<Resource>& resources,
                                               const std::u16string& upperName)
{
    ResourceId type = ResourceId::Text(u"FILE");
    ResourceId name = ResourceId::Text(upperName);
    std::vector<const Resource*> found;
    for (const Resource& r : resources)
        if (r.type == type && r.name == name)
            found.push_back(&r);
    return found;
}

uint32_t ComputeChecksum(const Bytes& image)
{
    // Without a readable layout, skip is the whole size and the image is summed as it is.
    size_t skip = image.size();
    Layout layout;
    std::string ignored;
    if (ReadLayout(image, layout, ignored))
        skip = std::min(layout.checksum, image.size());
    // The checksum field counts as zero wherever it lies.
    static const uint8_t zeros[4] = {};
    // field is shorter than 4 when the image ends inside the checksum field.
    size_t field = std::min<size_t>(4, image.size() - skip);
    ChecksumSum sum;
    sum.Add(image.data(), skip);
    sum.Add(zeros, field);
    sum.Add(image.data() + skip + field, image.size() - skip - field);
    return sum.Result();
}

// Sums 16-bit little-endian words with the carry folded back in; pieces may split at odd lengths,
// and m_low keeps a pending low byte between calls.
void ChecksumSum::Add(const uint8_t* data, size_t size)
{
    size_t i = 0;
    // The high byte of a word that the last piece began.
    if ((m_length & 1) != 0 && size > 0) {
        // Completes the pending word, using this piece's first byte as its high byte.
        m_sum += m_low | (uint32_t(data[0]) << 8);
        m_sum = (m_sum & 0xFFFF) + (m_sum >> 16);
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        m_sum += data[i] | (uint32_t(data[i + 1]) << 8);
        m_sum = (m_sum & 0xFFFF) + (m_sum >> 16);
    }
    // An odd trailing byte waits in m_low, and an odd m_length marks it as pending.
    if (i < size)
        m_low = data[i];
    m_length += size;
}

uint32_t ChecksumSum::Result() const
{
    uint64_t sum = m_sum;
    // A final odd byte counts as a word whose high byte is zero.
    if ((m_length & 1) != 0) {
        sum += m_low;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // After a last fold, the file's length is added, as the PE checksum requires.
    return static_cast<uint32_t>(sum + m_length);
}

uint64_t ResourceSize(const Resource& resource)
{
    // A source, when set, takes precedence over the data bytes.
    return resource.source != nullptr ? resource.source->Size() : resource.data.size();
}

bool ReadResourceAt(const Resource& resource, uint64_t offset, uint8_t* buffer, size_t size, std::string& error)
{
    if (resource.source != nullptr)
        return resource.source->ReadAt(offset, buffer, size, error);
    // Checked so that offset + size is never computed past the data.
    if (offset > resource.data.size() || size > resource.data.size() - offset) {
        error = "read past the end of the resource";
        return false;
    }
    if (size != 0)
        memcpy(buffer, resource.data.data() + offset, size);
    return true;
}

bool MemorySink::Write(const uint8_t* data, size_t size, std::string&)
{
    bytes.insert(bytes.end(), data, data + size);
    return true;
}

bool MemorySink::WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error)
{
    // WriteAt only overwrites bytes already written; it never extends the buffer.
    if (offset > bytes.size() || size > bytes.size() - offset) {
        error = "a change past the end of what was written";
        return false;
    }
    if (size != 0)
        memcpy(bytes.data() + offset, data, size);
    return true;
}

uint16_t MachineOf(const Bytes& image)
{
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z')
        return 0;
    // The offset of the PE header, read as a little-endian 32-bit value at 0x3C.
    uint32_t header = image[0x3C] | image[0x3D] << 8 | image[0x3E] << 16 | static_cast<uint32_t>(image[0x3F]) << 24;
    // Needs 6 bytes at the header: the signature's first two bytes and the 2-byte Machine field
    // after the 4-byte signature; 0 means no machine found.
    if (header > image.size() - 6 || image[header] != 'P' || image[header + 1] != 'E')
        return 0;
    return static_cast<uint16_t>(image[header + 4] | image[header + 5] << 8);
}

}  // namespace pack

namespace pack {

namespace {

/// Reads little-endian numbers from a source; a read past its end gives false.
class SourceReader {
public:
    explicit SourceReader(const ByteSource& source) : m_source(source) {}
    // size is at most 4; the bytes are assembled little-endian from the last one down, and the
    // read's error text is dropped.
    bool Read(uint64_t offset, size_t size, uint32_t& value) const
    {
        uint8_t bytes[4] = {};
        std::string error;
        if (offset > m_source.Size() || size > m_source.Size() - offset ||
            !m_source.ReadAt(offset, bytes, size, error))
            return false;
        value = 0;
        for (size_t i = size; i > 0; --i)
            value = (value << 8) | bytes[i - 1];
        return true;
    }

private:
    const ByteSource& m_source;
};

/// In the resource directory at `directory` (an offset from the section's
/// start `base`), the entry named `name`: its data or subdirectory offset.
bool FindNamedEntry(const SourceReader& in, uint64_t base, uint32_t directory, const std::u16string& name,
                    uint32_t& target)
{
    // Only named entries are scanned; a directory lists them before its numeric ones.
    uint32_t named = 0;
    if (!in.Read(base + directory + 12, 2, named))
        return false;
    for (uint32_t i = 0; i < named; ++i) {
        uint32_t nameField = 0, dataField = 0;
        uint64_t entry = base + directory + 16 + 8 * uint64_t(i);
        // A named entry without the string bit ends the search as not found.
        if (!in.Read(entry, 4, nameField) || !in.Read(entry + 4, 4, dataField) || (nameField & 0x80000000u) == 0)
            return false;
        // The string's offset is relative to the section's base.
        uint64_t text = base + (nameField & 0x7FFFFFFFu);
        uint32_t length = 0;
        if (!in.Read(text, 2, length) || length != name.size())
            continue;
        bool same = true;
        for (uint32_t k = 0; k < length && same; ++k) {
            uint32_t unit = 0;
            same = in.Read(text + 2 + 2 * uint64_t(k), 2, unit) && unit == name[k];
        }
        if (same) {
            // target keeps its subdirectory bit for the caller to test.
            target = dataField;
            return true;
        }
    }
    return false;
}

}  // namespace

bool HoldsFileResource(const ByteSource& image, const std::u16string& upperName)
{
    // Only the headers and the resource directory are read, not the payload:
    // a package can be large.
    SourceReader in(image);
    uint32_t mz = 0, peOffset = 0, signature = 0, sections = 0, optionalSize = 0, magic = 0;
    if (!in.Read(0, 2, mz) || mz != 0x5A4D || !in.Read(0x3C, 4, peOffset) || !in.Read(peOffset, 4, signature) ||
        signature != 0x4550 || !in.Read(peOffset + 6, 2, sections) || !in.Read(peOffset + 20, 2, optionalSize))
        return false;
    uint64_t optional = uint64_t(peOffset) + 24;
    if (!in.Read(optional, 2, magic) || (magic != 0x10B && magic != 0x20B))
        return false;
    // The directories start right after the count field: at 96 in PE32 and 112 in PE32+, so the
    // count is read 4 bytes before them.
    uint64_t directories = optional + (magic == 0x10B ? 96 : 112);
    uint32_t count = 0, rva = 0;
    if (!in.Read(directories - 4, 4, count) || count <= kDirectoryResource ||
        !in.Read(directories + 8 * kDirectoryResource, 4, rva) || rva == 0)
        return false;
    uint64_t table = optional + optionalSize;
    for (uint32_t s = 0; s < sections; ++s) {
        uint32_t virtualAddress = 0, rawSize = 0, rawPointer = 0;
        uint64_t header = table + 40 * uint64_t(s);
        if (!in.Read(header + 12, 4, virtualAddress) || !in.Read(header + 16, 4, rawSize) ||
            !in.Read(header + 20, 4, rawPointer))
            return false;
        // Uses the first section whose file data holds the resource directory's RVA.
        if (rva < virtualAddress || rva - virtualAddress >= rawSize)
            continue;
        uint64_t base = uint64_t(rawPointer) + (rva - virtualAddress);
        uint32_t type = 0, name = 0;
        // The "FILE" type entry must lead to a subdirectory; the named entry found under it is not
        // checked further.
        return FindNamedEntry(in, base, 0, u"FILE", type) && (type & 0x80000000u) != 0 &&
               FindNamedEntry(in, base, type & 0x7FFFFFFFu, upperName, name);
    }
    return false;
}

}  // namespace pack
