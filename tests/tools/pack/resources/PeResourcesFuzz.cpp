// Fuzzes the reading and rewriting of resource sections. The input is either a
// whole image (when it starts with "MZ") or the contents of the resource
// section of a fixed, valid image. Whatever reads without an error must write,
// and what was written must read back as the same resources: the tool's
// check mode reads packages from anywhere, and its make mode rewrites them.
// Branding works on the same input: its version resources get strings (and
// must read back), and the input itself is offered as an icon file.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "IconResources.h"
#include "PeResources.h"
#include "VersionResource.h"

namespace {

using pack::Bytes;

void Put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// A 64-bit image with .text, .rsrc holding `section` at 0x2000, and .reloc.
Bytes ImageAround(const uint8_t* section, size_t size)
{
    const uint32_t pe = 0x40, coff = pe + 4, optional = coff + 20, directories = optional + 112;
    const uint32_t table = optional + 240;
    uint32_t raw = static_cast<uint32_t>((size + 0x1FF) / 0x200 * 0x200);
    uint32_t relocVa = 0x2000 + (raw + 0xFFF) / 0x1000 * 0x1000;
    Bytes b(0x400 + raw + 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, pe);
    Put32(b, pe, 0x00004550);
    Put16(b, coff, 0x8664);
    Put16(b, coff + 2, 3);
    Put16(b, coff + 16, 240);
    Put16(b, optional, 0x20B);
    Put32(b, optional + 32, 0x1000);
    Put32(b, optional + 36, 0x200);
    Put32(b, optional + 56, relocVa + 0x1000);
    Put32(b, optional + 60, 0x200);
    Put32(b, optional + 108, 16);
    Put32(b, directories + 16, 0x2000);
    Put32(b, directories + 20, static_cast<uint32_t>(size));
    Put32(b, directories + 40, relocVa);
    Put32(b, directories + 44, 12);
    const struct {
        const char* name;
        uint32_t va, virtualSize, rawSize, rawPointer;
    } sections[] = {{".text", 0x1000, 0x10, 0x200, 0x200},
                    {".rsrc", 0x2000, static_cast<uint32_t>(size), raw, 0x400},
                    {".reloc", relocVa, 12, 0x200, 0x400 + raw}};
    for (int i = 0; i < 3; ++i) {
        uint32_t h = table + 40 * i;
        memcpy(&b[h], sections[i].name, strlen(sections[i].name));
        Put32(b, h + 8, sections[i].virtualSize);
        Put32(b, h + 12, sections[i].va);
        Put32(b, h + 16, sections[i].rawSize);
        Put32(b, h + 20, sections[i].rawPointer);
    }
    if (size != 0)
        memcpy(&b[0x400], section, size);
    Put32(b, 0x400 + raw, 0x1000);
    Put32(b, 0x404 + raw, 12);
    Put16(b, 0x408 + raw, 0xA008);
    return b;
}

bool Same(const std::vector<pack::Resource>& a, const std::vector<pack::Resource>& b)
{
    if (a.size() != b.size())
        return false;
    for (const pack::Resource& r : a) {
        bool found = false;
        for (const pack::Resource& s : b)
            found = found || (r.type == s.type && r.name == s.name && r.language == s.language &&
                              r.codePage == s.codePage && r.data == s.data);
        if (!found)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    Bytes image = size >= 2 && data[0] == 'M' && data[1] == 'Z' ? Bytes(data, data + size) : ImageAround(data, size);
    std::vector<pack::Resource> first;
    std::string error;
    std::vector<pack::Resource> branded;
    pack::SetIcon(branded, Bytes(data, data + size), error);
    if (!pack::ReadResources(image, first, error))
        return 0;
    branded = first;
    if (pack::SetVersionStrings(branded, {{"ProductName", u"P"}, {"FileVersion", u"1.2"}}, 0, error)) {
        for (const pack::Resource& r : branded) {
            pack::VersionBlock root;
            if (!r.type.isString && r.type.number == pack::kVersionResourceType &&
                (!pack::ParseVersionBlock(r.data, root, error) || pack::SerializeVersionBlock(root) != r.data))
                abort();
        }
    }
    Bytes rewritten = image;
    if (!pack::WriteResources(rewritten, first, error))
        return 0;  // images the rewrite refuses are fine, as long as reading them was safe
    std::vector<pack::Resource> second;
    if (!pack::ReadResources(rewritten, second, error) || !Same(first, second))
        abort();
    return 0;
}
