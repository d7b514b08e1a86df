/*
 * Turns an icon file's bytes into one icon image resource per picture plus one icon group resource
 * that lists them, and swaps these into a resource list; it also reads back the sizes that the
 * first group lists. SetIcon checks the icon directory and copies each image out. For each image
 * it builds a group entry from the file's entry, with the image's number in place of its offset.
 * It then removes every existing image and group and appends the new images, with the group last.
 * All numbers are read and written little-endian through the small helpers here.
 */
#include "IconResources.h"

#include <algorithm>

namespace pack {

namespace {

// Sizes in bytes: the file's directory header, one entry of the file's directory, one entry of the
// group (its 4-byte offset becomes a 2-byte number), and a bitmap info header, whose first field
// holds its own size of 40.
constexpr size_t kFileHeader = 6;
constexpr size_t kFileEntry = 16;
constexpr size_t kGroupEntry = 14;
constexpr size_t kBitmapHeader = 40;
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (uint32_t(Get16(b, at + 2)) << 16); }

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

bool IsType(const Resource& r, uint16_t type) { return !r.type.isString && r.type.number == type; }

}  // namespace

bool SetIcon(std::vector<Resource>& resources, const Bytes& ico, std::string& error)
{
    // An icon directory starts with reserved 0, type 1 and a nonzero image count.
    if (ico.size() < kFileHeader || Get16(ico, 0) != 0 || Get16(ico, 2) != 1 || Get16(ico, 4) == 0) {
        error = "not an icon file (no icon directory at its start)";
        return false;
    }
    uint16_t count = Get16(ico, 4);
    // The count is at most 65535, so this product cannot overflow; for example, 3 images need at
    // least 6 + 48 = 54 bytes.
    if (ico.size() < kFileHeader + kFileEntry * count) {
        error = "not an icon file (its directory is cut short)";
        return false;
    }
    // The group reuses the file's 6-byte header layout; its reserved field stays 0 from the zero
    // fill.
    Bytes group(kFileHeader + kGroupEntry * count, 0);
    Put16(group, 2, 1);
    Put16(group, 4, count);
    std::vector<Resource> images;
    for (uint16_t i = 0; i < count; ++i) {
        size_t entry = kFileHeader + kFileEntry * i;
        uint32_t size = Get32(ico, entry + 8);
        uint32_t offset = Get32(ico, entry + 12);
        std::string which = "image " + std::to_string(i + 1) + " of the icon file";
        // Comparing size with what remains past offset avoids computing offset + size, which could
        // wrap.
        if (size == 0 || offset > ico.size() || size > ico.size() - offset) {
            error = which + " lies outside the file";
            return false;
        }
        Resource image;
        image.type = ResourceId::Number(kIconResourceType);
        image.name = ResourceId::Number(static_cast<uint16_t>(i + 1));
        image.data.assign(ico.begin() + offset, ico.begin() + offset + size);
        bool png = size >= sizeof(kPngSignature) && std::equal(kPngSignature, kPngSignature + 8, image.data.begin());
        // A bitmap image is recognised only by its header's size field being 40.
        bool bitmap = size >= kBitmapHeader && Get32(image.data, 0) == kBitmapHeader;
        if (!png && !bitmap) {
            error = which + " is neither a bitmap nor a PNG image";
            return false;
        }
        // The group entry is the file's entry with the image's number in
        // place of its offset. Icon files often leave planes and bit depth
        // 0; Windows picks the image for a display by them, so a bitmap's
        // own header fills them in.
        size_t g = kFileHeader + kGroupEntry * i;
        // The first 12 bytes of a file entry are width, height, colour count, reserved, planes (at
        // 4), bit count (at 6) and byte size (at 8), and the group entry keeps them all.
        std::copy(ico.begin() + entry, ico.begin() + entry + 12, group.begin() + g);
        if (bitmap && Get16(group, g + 4) == 0 && Get16(group, g + 6) == 0) {
            // Planes and bit count sit at offsets 12 and 14 of the bitmap info header.
            Put16(group, g + 4, Get16(image.data, 12));
            Put16(group, g + 6, Get16(image.data, 14));
        }
        Put16(group, g + 12, static_cast<uint16_t>(i + 1));
        images.push_back(std::move(image));
    }

    Resource groupResource;
    groupResource.type = ResourceId::Number(kIconGroupResourceType);
    groupResource.name = ResourceId::Number(1);
    groupResource.language = 0;
    // The first group is looked up before the erase below removes it, so the new group keeps its
    // name and language.
    auto first = std::find_if(resources.begin(), resources.end(),
                              [](const Resource& r) { return IsType(r, kIconGroupResourceType); });
    if (first != resources.end()) {
        groupResource.name = first->name;
        groupResource.language = first->language;
    }
    groupResource.data = std::move(group);
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) {
                                       return IsType(r, kIconResourceType) || IsType(r, kIconGroupResourceType);
                                   }),
                    resources.end());
    // Images take the group's language and go in before the group, so the group ends up last in
    // the list.
    for (Resource& image : images) {
        image.language = groupResource.language;
        resources.push_back(std::move(image));
    }
    resources.push_back(std::move(groupResource));
    return true;
}

std::vector<IconSize> IconSizes(const std::vector<Resource>& resources)
{
    std::vector<IconSize> sizes;
    for (const Resource& r : resources) {
        if (!IsType(r, kIconGroupResourceType))
            continue;
        // Only the first group is read: if it is shorter than a header, the result is empty even
        // when later groups exist.
        if (r.data.size() < kFileHeader)
            return sizes;
        uint16_t count = Get16(r.data, 4);
        // Stops at the last whole entry the data holds, even if the count claims more.
        for (size_t i = 0; i < count && kFileHeader + kGroupEntry * (i + 1) <= r.data.size(); ++i) {
            size_t at = kFileHeader + kGroupEntry * i;
            IconSize size;
            // A width or height of 0 stands for 256.
            size.width = r.data[at] == 0 ? 256 : r.data[at];
            size.height = r.data[at + 1] == 0 ? 256 : r.data[at + 1];
            size.bits = Get16(r.data, at + 6);
            sizes.push_back(size);
        }
        return sizes;
    }
    return sizes;
}

}  // namespace pack
