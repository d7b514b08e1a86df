#pragma once
// A small 64-bit PE image made by hand, as the linker lays one out, for the
// tests of the resource rewrite and of the packing tool where no Windows
// linker runs: .text, an empty .rsrc and .reloc with one fixup in .text.

#include <cstdint>
#include <cstring>
#include <algorithm>

#include "PeResources.h"

namespace test {
namespace pe {

using pack::Bytes;

constexpr uint32_t kPe = 0x40, kCoff = kPe + 4, kOptional = kCoff + 20;
constexpr uint32_t kDirectories = kOptional + 112;
constexpr uint32_t kSectionTable = kOptional + 240;
constexpr uint32_t kRsrcHeader = kSectionTable + 40, kRelocHeader = kSectionTable + 80;

inline uint32_t Get32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, &b[at], 4);
    return v;
}

inline void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
inline void Put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }

inline void PutSection(Bytes& b, uint32_t header, const char* name, uint32_t va, uint32_t size, uint32_t raw)
{
    memcpy(&b[header], name, strlen(name));
    Put32(b, header + 8, size);
    Put32(b, header + 12, va);
    Put32(b, header + 16, 0x200);
    Put32(b, header + 20, raw);
}

// A 64-bit image as the linker lays one out: .text, an empty .rsrc (a root
// directory without entries) and .reloc with one fixup in .text.
inline Bytes MakeImage()
{
    Bytes b(0x800, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    Put32(b, kPe, 0x00004550);
    Put16(b, kCoff, 0x8664);
    Put16(b, kCoff + 2, 3);
    Put16(b, kCoff + 16, 240);
    Put16(b, kOptional, 0x20B);
    Put32(b, kOptional + 8, 0x400);      // SizeOfInitializedData
    Put32(b, kOptional + 32, 0x1000);    // SectionAlignment
    Put32(b, kOptional + 36, 0x200);     // FileAlignment
    Put32(b, kOptional + 56, 0x4000);    // SizeOfImage
    Put32(b, kOptional + 60, 0x200);     // SizeOfHeaders
    Put32(b, kOptional + 108, 16);       // NumberOfRvaAndSizes
    Put32(b, kDirectories + 2 * 8, 0x2000);
    Put32(b, kDirectories + 2 * 8 + 4, 16);
    Put32(b, kDirectories + 5 * 8, 0x3000);
    Put32(b, kDirectories + 5 * 8 + 4, 12);
    PutSection(b, kSectionTable, ".text", 0x1000, 0x10, 0x200);
    PutSection(b, kRsrcHeader, ".rsrc", 0x2000, 16, 0x400);
    PutSection(b, kRelocHeader, ".reloc", 0x3000, 12, 0x600);
    std::fill(b.begin() + 0x200, b.begin() + 0x210, 0xCC);
    Put32(b, 0x600, 0x1000);
    Put32(b, 0x604, 12);
    Put16(b, 0x608, 0xA008);
    return b;
}

}  // namespace pe
}  // namespace test
