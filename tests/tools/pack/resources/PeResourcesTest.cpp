// The resource section rewrite on small hand-made images: what goes in comes
// back out, the headers around the section stay consistent, and images the
// rewrite cannot handle safely are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "PeResources.h"
#include "PieceSource.h"
#include "PeTestImage.h"

using pack::Bytes;
using pack::Resource;
using pack::ResourceId;
using namespace test::pe;

namespace {

// Tests the rewrite of a PE image's resource section on images from MakeImage. It builds resource
// lists with Make and compares them as Describe strings. The tests write a list with
// WriteResources and read it back with ReadResources in a fixed order. They check the header
// fields, the moved relocation section and the checksum after the section grows, and they stream
// large payloads through PieceSource to a MemorySink against the in-memory write. Images or trees
// the rewrite cannot handle must be refused with a reason and leave the buffer untouched.
Resource Make(ResourceId type, ResourceId name, uint16_t language, const std::string& data, uint32_t codePage = 0)
{
    Resource r;
    r.type = std::move(type);
    r.name = std::move(name);
    r.language = language;
    r.codePage = codePage;
    r.data.assign(data.begin(), data.end());
    return r;
}

std::string Describe(const Resource& r)
{
    // Each id becomes its text, or "#" plus its number. Text keeps only the low byte of each
    // UTF-16 code unit.
    auto key = [](const ResourceId& id) {
        return id.isString ? std::string(id.text.begin(), id.text.end()) : "#" + std::to_string(id.number);
    };
    // The form is type/name/language/codePage=data, so a whole resource compares as one string and
    // a mismatch prints readably.
    return key(r.type) + "/" + key(r.name) + "/" + std::to_string(r.language) + "/" + std::to_string(r.codePage) +
           "=" + std::string(r.data.begin(), r.data.end());
}

std::vector<std::string> Described(const std::vector<Resource>& list)
{
    std::vector<std::string> out;
    for (const Resource& r : list)
        out.push_back(Describe(r));
    return out;
}

std::vector<Resource> SampleResources()
{
    // The list covers two languages of one name, an empty payload, a name that is a prefix of
    // another, a non-ASCII type and a nonzero code page. Its order differs from the order the
    // reader returns.
    std::vector<Resource> list;
    list.push_back(Make(ResourceId::Number(24), ResourceId::Number(1), 1033, "<assembly/>", 1252));
    list.push_back(Make(ResourceId::Number(16), ResourceId::Number(1), 2052, "version cn"));
    list.push_back(Make(ResourceId::Number(16), ResourceId::Number(1), 0, "version neutral"));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"SETUP.ZIP"), 101, std::string(5000, 'z')));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"CONFIG.INI"), 101, "[Setting]\r\n"));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"EMPTY.BIN"), 101, ""));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"SETUP"), 101, "prefix of another name"));
    list.push_back(Make(ResourceId::Text(u"\u00c9T\u00c9"), ResourceId::Number(7), 101, "non-ASCII type"));
    return list;
}

TEST(PeResources, WhatIsWrittenReadsBackInLoaderOrder)
{
    Bytes image = MakeImage();
    std::string error;
    ASSERT_TRUE(pack::WriteResources(image, SampleResources(), error)) << error;
    std::vector<Resource> back;
    ASSERT_TRUE(pack::ReadResources(image, back, error)) << error;
    // Named keys first, by code unit (shorter prefix first), then numbers ascending.
    std::vector<std::string> expected = {
        "FILE/CONFIG.INI/101/0=[Setting]\r\n",
        "FILE/EMPTY.BIN/101/0=",
        "FILE/SETUP/101/0=prefix of another name",
        "FILE/SETUP.ZIP/101/0=" + std::string(5000, 'z'),
        "\xc9T\xc9/#7/101/0=non-ASCII type",
        "#16/#1/0/0=version neutral",
        "#16/#1/2052/0=version cn",
        "#24/#1/1033/1252=<assembly/>",
    };
    // (Described() keeps the low byte of each code unit: \xc9 is "\u00c9".)
    EXPECT_EQ(Described(back), expected);

    // Writing what was read gives the same bytes again.
    Bytes again = image;
    ASSERT_TRUE(pack::WriteResources(again, back, error)) << error;
    // Writing what was read must give identical bytes, so the layout depends only on the
    // resources.
    EXPECT_TRUE(again == image);
}

TEST(PeResources, HeadersFollowTheNewSectionAndRelocationsMove)
{
    Bytes image = MakeImage();
    const Bytes original = image;
    std::string error;
    std::vector<Resource> list = SampleResources();
    // The extra 9000 bytes make the section larger than the room it had, so the section after it
    // must move.
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"BIG.BIN"), 101, std::string(9000, 'b')));
    ASSERT_TRUE(pack::WriteResources(image, list, error)) << error;

    // From the section header: +8 is the virtual size, +16 the raw size and +20 the raw file
    // offset.
    uint32_t rsrcSize = Get32(image, kRsrcHeader + 8);
    uint32_t rsrcRaw = Get32(image, kRsrcHeader + 16);
    EXPECT_GT(rsrcSize, 14000u);
    EXPECT_EQ(Get32(image, kDirectories + 2 * 8), 0x2000u);
    EXPECT_EQ(Get32(image, kDirectories + 2 * 8 + 4), rsrcSize);
    // The raw size is the virtual size rounded up to the next multiple of 0x200, so the difference
    // is under 0x200.
    EXPECT_EQ(rsrcRaw % 0x200, 0u);
    EXPECT_GE(rsrcRaw, rsrcSize);
    EXPECT_LT(rsrcRaw - rsrcSize, 0x200u);

    uint32_t relocVa = Get32(image, kRelocHeader + 12), relocRaw = Get32(image, kRelocHeader + 20);
    // The relocations start at the first page after the resources end. For a 14500-byte section,
    // 0x2000 + 14500 = 0x58A4, which rounds up to 0x6000.
    EXPECT_EQ(relocVa, (0x2000 + rsrcSize + 0xFFF) / 0x1000 * 0x1000);
    // The resources move from 0x400 to the next page boundary of the file.
    EXPECT_EQ(Get32(image, kRsrcHeader + 20), 0x1000u);
    // The gap between the old and the new start of the resources is zero-filled.
    EXPECT_TRUE(std::all_of(image.begin() + 0x400, image.begin() + 0x1000, [](uint8_t c) { return c == 0; }));
    EXPECT_EQ(relocRaw, 0x1000 + rsrcRaw);
    EXPECT_EQ(Get32(image, kDirectories + 5 * 8), relocVa);
    EXPECT_EQ(Get32(image, kDirectories + 5 * 8 + 4), 12u);
    // The relocation section's bytes are copied unchanged to their new file offset.
    EXPECT_TRUE(std::equal(original.begin() + 0x600, original.begin() + 0x800, image.begin() + relocRaw));
    EXPECT_EQ(image.size(), relocRaw + 0x200u);
    // The image size covers the moved relocations plus one page.
    EXPECT_EQ(Get32(image, kOptional + 56), relocVa + 0x1000);
    EXPECT_EQ(Get32(image, kOptional + 8), 0x400u - 0x200u + rsrcRaw);
    // Everything before the resource section is untouched but the header fields above.
    EXPECT_TRUE(std::equal(original.begin() + 0x200, original.begin() + 0x400, image.begin() + 0x200));

    // The checksum is recomputed after the rewrite. Flipping one bit changes it, so it depends on
    // the content.
    uint32_t checksum = Get32(image, kOptional + 64);
    EXPECT_NE(checksum, 0u);
    EXPECT_EQ(checksum, pack::ComputeChecksum(image));
    image[0x200] ^= 1;
    EXPECT_NE(pack::ComputeChecksum(image), checksum);
}

using test::PieceSource;

// Pseudo-random bytes of an odd length, so that pieces and the checksum's
// 16-bit words do not line up.
std::string Noise(size_t size)
{
    // A fixed seed and a linear congruential step give the same bytes on every run. Each byte
    // takes bits 23 to 30 of the state.
    std::string bytes(size, '\0');
    uint32_t state = 27;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return bytes;
}

// The checksum word by word, as written down for the format, for comparison.
uint32_t PlainChecksum(Bytes image, size_t field)
{
    // The checksum field is zeroed, and one zero byte is appended so that an odd length still
    // makes whole 16-bit words.
    std::fill(image.begin() + field, image.begin() + field + 4, 0);
    image.push_back(0);
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2)
        sum += image[i] | (image[i + 1] << 8);
    // Carries above 16 bits are folded back until the sum fits in 16 bits.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The file length is added at the end; size() - 1 undoes the padding byte.
    return static_cast<uint32_t>(sum + image.size() - 1);
}

TEST(PeResources, PayloadFromItsSourceIsWrittenInPiecesWithTheSameBytes)
{
    // Both sizes are odd: 3 MiB + 3 and 4097.
    const std::string big = Noise((3u << 20) + 3), small = Noise(4097);
    std::vector<Resource> held = SampleResources();
    held.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"BIG.BIN"), 101, big));
    held.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"ODD.BIN"), 101, small));
    Bytes whole = MakeImage();
    std::string error;
    ASSERT_TRUE(pack::WriteResources(whole, held, error)) << error;

    std::vector<Resource> streamed = SampleResources();
    auto bigSource = std::make_shared<PieceSource>(big, big.size());
    auto smallSource = std::make_shared<PieceSource>(small, small.size());
    streamed.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"BIG.BIN"), 101, ""));
    streamed.back().source = bigSource;
    streamed.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"ODD.BIN"), 101, ""));
    streamed.back().source = smallSource;
    pack::MemorySink out;
    // The streaming overload reads payloads from their sources and writes to a sink. Its output
    // must match the in-memory write byte for byte.
    ASSERT_TRUE(pack::WriteResources(MakeImage(), streamed, out, error)) << error;
    EXPECT_TRUE(out.bytes == whole);
    // Never more than a piece of a payload file in memory.
    EXPECT_LE(bigSource->largest, size_t(1) << 20);
    EXPECT_GT(bigSource->largest, 0u);
    EXPECT_EQ(Get32(whole, kOptional + 64), PlainChecksum(whole, kOptional + 64));
    EXPECT_EQ(pack::ComputeChecksum(whole), PlainChecksum(whole, kOptional + 64));

    // The checksum summed in uneven pieces is the checksum of the whole.
    pack::ChecksumSum sum;
    Bytes zeroed = whole;
    std::fill(zeroed.begin() + kOptional + 64, zeroed.begin() + kOptional + 68, 0);
    // Piece sizes go 1, 3, 5, 7, 2, 4, 6, 8, 3, …, so pieces often split a 16-bit word. The last
    // piece is clamped to what is left.
    for (size_t at = 0, piece = 1; at < zeroed.size(); at += piece, piece = piece % 7 + 2)
        sum.Add(zeroed.data() + at, std::min(piece, zeroed.size() - at));
    EXPECT_EQ(sum.Result(), Get32(whole, kOptional + 64));

    // A file that shrank after it was opened fails the package, with its reason.
    streamed.back().source = std::make_shared<PieceSource>(small, small.size() - 1);
    pack::MemorySink failed;
    EXPECT_FALSE(pack::WriteResources(MakeImage(), streamed, failed, error));
    EXPECT_EQ(error, "the file shrank");
}

TEST(PeResources, SetFileResourceReplacesEveryLanguageOfTheName)
{
    std::vector<Resource> list;
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"SETUP.ZIP"), 1033, "old"));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"SETUP.ZIP"), 101, "old too"));
    list.push_back(Make(ResourceId::Text(u"FILE"), ResourceId::Text(u"OTHER.ZIP"), 1033, "other"));
    list.push_back(Make(ResourceId::Number(10), ResourceId::Text(u"SETUP.ZIP"), 1033, "raw data"));
    // Every language of SETUP.ZIP under the FILE type is removed and one new entry is appended
    // with language 101. The same name under type 10 and the other FILE names stay.
    pack::SetFileResource(list, u"SETUP.ZIP", Bytes{'n', 'e', 'w'});
    EXPECT_EQ(Described(list), (std::vector<std::string>{"FILE/OTHER.ZIP/1033/0=other",
                                                         "#10/SETUP.ZIP/1033/0=raw data",
                                                         "FILE/SETUP.ZIP/101/0=new"}));
    EXPECT_EQ(pack::FindFileResources(list, u"SETUP.ZIP").size(), 1u);
    // Lookup by name is case-sensitive.
    EXPECT_TRUE(pack::FindFileResources(list, u"setup.zip").empty());
}

TEST(PeResources, ImagesThatCannotBeRewrittenSafelyAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        const char* message;
    };
    // Directory 4 is the certificate table and directory 6 the debug data. Offset 8 of the file
    // header points to the symbol table, and 0x600 is inside the relocation data.
    const Case cases[] = {
        {"not an executable", [](Bytes& b) { b[0] = 'X'; }, "not a Windows executable"},
        {"too short", [](Bytes& b) { b.resize(0x30); }, "not a Windows executable"},
        {"no PE signature", [](Bytes& b) { b[kPe] = 'X'; }, "no PE signature"},
        {"section table cut off", [](Bytes& b) { b.resize(kSectionTable + 50); }, "truncated section table"},
        {"signed", [](Bytes& b) { Put32(b, kDirectories + 4 * 8, 0x800); Put32(b, kDirectories + 4 * 8 + 4, 8); },
         "is signed"},
        {"symbol table", [](Bytes& b) { Put32(b, kCoff + 8, 0x700); }, "symbol table"},
        {"no resources", [](Bytes& b) { Put32(b, kDirectories + 2 * 8, 0); }, "no resource section"},
        {"section after the resources",
         [](Bytes& b) { memcpy(&b[kRelocHeader], ".data\0\0", 8); }, "follows the resource section"},
        {"debug data after the resources", [](Bytes& b) { Put32(b, kDirectories + 6 * 8, 0x3000); },
         "data directory 6"},
        {"overlay", [](Bytes& b) { b.push_back(1); }, "after its last section"},
        {"fixup inside the resources", [](Bytes& b) { Put32(b, 0x600, 0x2000); }, "relocation points into"},
        {"resource directory inside a section", [](Bytes& b) { Put32(b, kDirectories + 2 * 8, 0x2008); },
         "does not start a section"},
        {"resources stored over the headers", [](Bytes& b) { Put32(b, kRsrcHeader + 20, 0); }, "overlaps the headers"},
        {"resources stored inside the section table", [](Bytes& b) { Put32(b, kRsrcHeader + 20, kRelocHeader); },
         "overlaps the headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = MakeImage();
        c.change(image);
        const Bytes before = image;
        std::string error;
        EXPECT_FALSE(pack::WriteResources(image, SampleResources(), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Refusal happens before any write: the buffer equals what it was before the call.
        EXPECT_TRUE(image == before);
    }

    // Zero padding after the last section is no data: it is dropped.
    Bytes padded = MakeImage();
    // Trailing zero bytes, unlike the single nonzero byte in the overlay case, do not block the
    // rewrite.
    padded.resize(padded.size() + 0x200, 0);
    std::string error;
    EXPECT_TRUE(pack::WriteResources(padded, SampleResources(), error)) << error;
}

TEST(PeResources, MalformedResourceTreesAreReportedNotFollowed)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&, uint32_t)> change;  // given the section's file offset
    };
    // Offsets below are into the section written from one resource: root at 0,
    // its entry at 16, the name directory at 24 (entry at 40), the language
    // directory at 48 (entry at 64), the data entry at 72, the type's name at 88.
    const Case cases[] = {
        {"a directory pointing back at the root", [](Bytes& b, uint32_t at) { Put32(b, at + 20, 0x80000000u); }},
        {"a directory beyond the section", [](Bytes& b, uint32_t at) { Put32(b, at + 20, 0x80000000u | 0x7000); }},
        {"a name beyond the section", [](Bytes& b, uint32_t at) { Put32(b, at + 16, 0x80000000u | 0x7000); }},
        {"an entry count beyond the section", [](Bytes& b, uint32_t at) { Put16(b, at + 14, 0x4000); }},
        {"data beyond the file", [](Bytes& b, uint32_t at) { Put32(b, at + 72 + 4, 0x100000); }},
        {"data outside every section", [](Bytes& b, uint32_t at) { Put32(b, at + 72, 0x9000); }},
        {"a language level that is a directory", [](Bytes& b, uint32_t at) { Put32(b, at + 68, 0x80000000u | 24); }},
    };
    Bytes good = MakeImage();
    std::string error;
    std::vector<Resource> one = {Make(ResourceId::Text(u"FILE"), ResourceId::Number(1), 101, "data")};
    ASSERT_TRUE(pack::WriteResources(good, one, error)) << error;
    std::vector<Resource> back;
    ASSERT_TRUE(pack::ReadResources(good, back, error)) << error;
    ASSERT_EQ(Described(back), std::vector<std::string>{"FILE/#1/101/0=data"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = good;
        // Each change is made relative to the section's file offset, read from the good image's
        // section header.
        c.change(image, Get32(good, kRsrcHeader + 20));
        error.clear();
        EXPECT_FALSE(pack::ReadResources(image, back, error));
        EXPECT_NE(error.find("malformed resource section"), std::string::npos) << error;
    }
}

}  // namespace
