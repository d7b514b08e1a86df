// Compressed payload resources: the tool's stream decodes back to the file,
// is the same on every run, and every kind of damage is refused whole, by the
// decoding that the package uses and by the check. Runs natively and under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "BranchFilter.h"
#include "CompressedResource.h"
#include "PackageCheck.h"
#include "ResourceCompression.h"
#include "ZipArchiveWriter.h"
#include "ZipWriter.h"

namespace {

using pack::Bytes;

// Copies each char as one byte with no terminator, so "x" gives a single byte.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Text that compresses well, with a random part that does not.
Bytes Payload(size_t size, unsigned seed)
{
    // std::mt19937 yields the same sequence for a given seed on every standard library, so a seed
    // always gives the same payload, natively and under Wine.
    std::mt19937 random(seed);
    Bytes bytes;
    const std::string words[] = {"kernel32.dll ", "GetProcAddress ", "\x90\x90\x90\xC3", "Skin/layout.xml "};
    while (bytes.size() < size) {
        // About one step in four adds a single random byte, which breaks up the repetition; the
        // other steps add one whole word.
        if (random() % 4 == 0) {
            bytes.push_back(static_cast<uint8_t>(random()));
            continue;
        }
        const std::string& word = words[random() % 4];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    // The last word can run past `size`, so the result is trimmed to exactly `size` bytes. For
    // `size` 0 the loop never runs and the result is empty.
    bytes.resize(size);
    return bytes;
}

// What the package's decoding gives: the bytes and the verdict.
struct Decoded {
    DecodeResult result;
    Bytes bytes;
};

Decoded DecodeAsThePackage(const Bytes& resource)
{
    // Starts as kDamaged and is then overwritten by whatever verdict DecodeCompressedResource
    // returns.
    Decoded decoded{DecodeResult::kDamaged, {}};
    // The decoder hands each decoded piece to the callback together with the context. The callback
    // appends the piece in order and always returns true, so the sink itself never stops decoding.
    decoded.result = DecodeCompressedResource(
        resource.data(), resource.size(),
        [](void* context, const void* bytes, size_t count) {
            const uint8_t* from = static_cast<const uint8_t*>(bytes);
            static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), from, from + count);
            return true;
        },
        &decoded.bytes);
    return decoded;
}

TEST(ResourceCompression, EveryFileComesBackByteForByteFromAReproducibleStream)
{
    // The cases are empty input, one byte, a short CRLF text, just over 1.3 MiB of mixed payload
    // with an odd 17-byte tail, and 5 MiB of zeros.
    const Bytes cases[] = {Bytes(), ToBytes("x"), ToBytes("[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n"),
                           Payload(1300 * 1024 + 17, 1), Bytes(5 * 1024 * 1024, 0)};
    for (const Bytes& data : cases) {
        Bytes resource = pack::CompressResource(data);
        // Every resource holds at least the header, even one made from empty input.
        ASSERT_GE(resource.size(), kCompressedHeaderSize) << data.size();
        // Compressing the same bytes a second time must give an identical resource.
        EXPECT_EQ(pack::CompressResource(data), resource) << "not reproducible, " << data.size() << " bytes";
        uint64_t declared = 0;
        // 0xFF is a value no valid header gives here, so a read that leaves `filters` unset fails
        // the check below.
        uint8_t filters = 0xFF;
        ASSERT_TRUE(ReadCompressedHeader(resource.data(), resource.size(), declared, filters));
        // None of these inputs is machine code, so the branch filter must not be chosen for any of
        // them.
        EXPECT_EQ(filters, 0) << "text went through the branch filter, " << data.size() << " bytes";
        EXPECT_EQ(declared, data.size());
        // Two decoders are checked: the package's streaming path and pack::DecodeResource. Each
        // must give back exactly the input.
        Decoded decoded = DecodeAsThePackage(resource);
        EXPECT_EQ(decoded.result, DecodeResult::kWhole) << data.size();
        EXPECT_TRUE(decoded.bytes == data) << data.size();
        Bytes checked;
        std::string error;
        EXPECT_TRUE(pack::DecodeResource(resource, checked, error)) << error;
        EXPECT_TRUE(checked == data);
    }
    // A payload resource is stored compressed only when that makes it smaller.
    pack::Resource media{pack::ResourceId::Text(u"FILE"), pack::ResourceId::Text(u"MEDIA.BIN"),
                         pack::kPayloadLanguage, 0, Payload(100000, 2)};
    // The payload is overwritten with uniformly random bytes, which cannot shrink.
    // CompressFileResource therefore returns false and leaves the language as it was.
    std::mt19937 random(3);
    for (uint8_t& b : media.data)
        b = static_cast<uint8_t>(random());
    EXPECT_FALSE(pack::CompressFileResource(media));
    EXPECT_EQ(media.language, pack::kPayloadLanguage);
    // The copy keeps the resource's type and name but gets compressible data. Compressing it
    // switches the language to the compressed one and brings it under half of the 100000 random
    // bytes.
    pack::Resource text = media;
    text.data = Payload(100000, 4);
    EXPECT_TRUE(pack::CompressFileResource(text));
    EXPECT_EQ(text.language, kCompressedResourceLanguage);
    EXPECT_LT(text.data.size(), media.data.size() / 2);
}

// Machine code as a compiler lays it out: calls and jumps (E8, E9) to a few
// hundred functions of the same file, between a few kinds of other instructions.
Bytes Program(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    // 300 call targets, each an offset somewhere inside the program.
    std::vector<uint32_t> functions(300);
    for (uint32_t& f : functions)
        f = random() % size;
    const std::string others[] = {"\x55\x89\xE5", "\x8B\x45\x08", "\x5D\xC3", "\x83\xEC\x10", "\x90",
                                  "\x48\x8B\x05", "\x31\xC0"};
    Bytes bytes;
    while (bytes.size() < size) {
        // About a third of the steps emit a 5-byte branch, and about one branch in eight uses E9
        // instead of E8.
        if (random() % 3 == 0) {
            bytes.push_back(random() % 8 == 0 ? 0xE9 : 0xE8);
            // The operand is relative to the end of the 4-byte operand. For example, target 100
            // from an operand ending at 200 wraps in uint32_t to 0xFFFFFF9C.
            uint32_t relative = functions[random() % functions.size()] - static_cast<uint32_t>(bytes.size() + 4);
            // The operand is written least significant byte first.
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(relative >> (8 * i)));
        } else {
            const std::string& other = others[random() % 7];
            bytes.insert(bytes.end(), other.begin(), other.end());
        }
    }
    // Trimming can cut the last branch inside its operand, so programs may end on a partial
    // instruction.
    bytes.resize(size);
    return bytes;
}

TEST(ResourceCompression, ProgramsGoThroughTheBranchFilterAndComeBackWhole)
{
    // Over 1 MiB, so that calls straddle the chunks that the package decodes.
    const Bytes program = Program(1536 * 1024 + 3, 11);
    // With default arguments the tool picks the filter itself; the header must show that it picked
    // the x86 one.
    Bytes resource = pack::CompressResource(program);
    uint64_t declared = 0;
    uint8_t filters = 0;
    ASSERT_TRUE(ReadCompressedHeader(resource.data(), resource.size(), declared, filters));
    EXPECT_EQ(filters, kCompressedFilterX86);
    // With filters 0 the same program must compress at least a tenth worse, so taking the filter
    // pays.
    EXPECT_LT(resource.size(), pack::CompressResource(program, 0).size() * 9 / 10);
    EXPECT_EQ(pack::CompressResource(program), resource);
    Decoded decoded = DecodeAsThePackage(resource);
    EXPECT_EQ(decoded.result, DecodeResult::kWhole);
    EXPECT_TRUE(decoded.bytes == program);

    // The filter alone, on the edges of its range and its input: every case
    // comes back byte for byte, undone whole or in two pieces at every split.
    const Bytes cases[] = {
        Bytes{0xE8},
        Bytes{0xE8, 0, 0, 0},
        Bytes{0xE8, 0xFF, 0xFF, 0xFF, 0x00},
        Bytes{0xE8, 0xFF, 0xFF, 0xFF, 0x01, 0xE9, 0x00, 0x00, 0x00, 0xFF},
        Bytes{0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8},
        Bytes{0x90, 0xE9, 0xFB, 0xFF, 0xFF, 0xFE, 0xE8, 0x00, 0x00, 0x00, 0x01, 0xE8},
        Program(4096, 12),
    };
    // The positions are zero, just below 2^32 (so operands cross the 32-bit boundary within a
    // case) and 5·2^32 (beyond 32 bits entirely).
    for (uint64_t position : {uint64_t{0}, uint64_t{0xFFFFFFF0}, uint64_t{5} << 32}) {
        for (const Bytes& data : cases) {
            Bytes filtered = data;
            FilterX86Branches(filtered.data(), filtered.size(), position);
            // Splits run from 0 up to the case's size or 40, whichever is smaller.
            for (size_t split = 0; split <= std::min<size_t>(data.size(), 40); ++split) {
                Bytes back = filtered;
                // Undoing the first `split` bytes returns how far it got. It may stop short of the
                // split when a branch's operand runs past it; the rest is then undone from
                // `first`, with the position advanced by the same amount.
                size_t first = UnfilterX86Branches(back.data(), split, position);
                // The difference is unsigned, so a `first` beyond the split would wrap to a huge
                // value and also fail here.
                ASSERT_LE(split - first, 4u);
                UnfilterX86Branches(back.data() + first, back.size() - first, position + first);
                EXPECT_TRUE(back == data) << data.size() << " bytes at " << position << ", split " << split;
            }
        }
    }
    // Near operands are converted, far ones are not.
    Bytes near{0xE8, 0x10, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x40};
    // The first call at offset 0 has operand 0x10, which becomes 0x10 + 5 = 0x15, the position
    // just past that instruction. The second call's operand has a top byte of 0x40 and is left
    // unchanged.
    FilterX86Branches(near.data(), near.size(), 0);
    EXPECT_EQ(near, (Bytes{0xE8, 0x15, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x40}));
}

TEST(ResourceCompression, TheFilterIsTakenOnlyWhereItSavesAHundredth)
{
    // Text with a little machine code: the filter saves bytes there, but too
    // few to pay for undoing it over every decoded byte.
    Bytes mostlyText = Payload(1024 * 1024, 21);
    const Bytes code = Program(4096, 22);
    mostlyText.insert(mostlyText.end(), code.begin(), code.end());
    struct Case {
        const char* name;
        Bytes data;
        uint8_t filters;
    };
    const Case cases[] = {
        {"machine code", Program(512 * 1024, 23), kCompressedFilterX86},
        {"text with a little code", mostlyText, 0},
        {"text alone", Payload(256 * 1024, 24), 0},
    };
    // Forcing the filter on the mixed input does save bytes, with all other arguments equal.
    // Choosing no filter for it below therefore shows a threshold at work, not a lack of gain.
    const Bytes& mixed = cases[1].data;
    ASSERT_LT(pack::CompressResource(mixed, kCompressedFilterX86, 3, pack::kCompressedBlockLog).size(),
              pack::CompressResource(mixed, 0, 3, pack::kCompressedBlockLog).size());
    for (const Case& c : cases) {
        Bytes resource = pack::CompressResource(c.data);
        uint64_t declared = 0;
        uint8_t filters = 0xFF;
        ASSERT_TRUE(ReadCompressedHeader(resource.data(), resource.size(), declared, filters)) << c.name;
        EXPECT_EQ(filters, c.filters) << c.name;
        EXPECT_TRUE(DecodeAsThePackage(resource).bytes == c.data) << c.name;
    }
}

// One zstd frame of `content` with the given flags.
Bytes FrameWith(const Bytes& content, int checksum, int contentSize)
{
    // The buffer is sized to ZSTD_compressBound so that one ZSTD_compress2 call fits, then shrunk
    // to the length that call returns.
    Bytes frame(ZSTD_compressBound(content.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // The checksum flag appends a 4-byte content checksum to the frame; the content-size flag
    // records the size in the frame header.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, contentSize);
    frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size()));
    ZSTD_freeCCtx(context);
    return frame;
}

// A resource in the tool's layout whose one block is made with other
// parameters than the tool's.
Bytes StreamWith(const Bytes& data, int checksum, int contentSize)
{
    uint8_t header[kCompressedHeaderSize];
    // The header declares the data's size and no filter.
    WriteCompressedHeader(header, data.size(), 0);
    Bytes block = FrameWith(data, checksum, contentSize);
    Bytes index(header, header + kCompressedHeaderSize);
    // The index frame holds the header's copy followed by the block frame's last four bytes. It is
    // itself checksummed and sized, and it comes before the single block.
    index.insert(index.end(), block.end() - 4, block.end());
    Bytes resource(header, header + kCompressedHeaderSize);
    Bytes indexFrame = FrameWith(index, 1, 1);
    resource.insert(resource.end(), indexFrame.begin(), indexFrame.end());
    resource.insert(resource.end(), block.begin(), block.end());
    return resource;
}

TEST(ResourceCompression, DamageOfEveryKindIsRefusedWhole)
{
    // Just over 2 MiB, so the stream spans several blocks.
    const Bytes data = Payload(2 * 1024 * 1024 + 5, 7);
    const Bytes good = pack::CompressResource(data);
    auto flipped = [&](size_t at) {
        Bytes b = good;
        // Flips one bit of the byte.
        b[at] ^= 0x20;
        return b;
    };
    auto cut = [&](size_t keep) { return Bytes(good.begin(), good.begin() + keep); };
    // Rewrites only the header, with another declared size and filters 0, which matches the
    // payload's real filters.
    auto declaring = [&](uint64_t size) {
        Bytes b = good;
        uint8_t header[kCompressedHeaderSize];
        WriteCompressedHeader(header, size, 0);
        std::copy(header, header + kCompressedHeaderSize, b.begin());
        return b;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes twoFrames = good;
    // Appends every frame of `good` a second time, so the stream holds twice the declared content.
    twoFrames.insert(twoFrames.end(), good.begin() + kCompressedHeaderSize, good.end());
    // The stream of the first layout: one frame of the header's copy and the file.
    Bytes oneFrame(good.begin(), good.begin() + kCompressedHeaderSize);
    // Byte 4 is the header's codec field, as the "codec 1" and "another codec" cases use it; byte
    // 5 is its filter field.
    oneFrame[4] = 1;
    Bytes content(oneFrame);
    content.insert(content.end(), data.begin(), data.end());
    Bytes whole = FrameWith(content, 1, 1);
    oneFrame.insert(oneFrame.end(), whole.begin(), whole.end());
    Bytes otherCodec = good;
    otherCodec[4] = 3;
    Bytes unknownFilter = good;
    unknownFilter[5] = 2;
    // A filter bit that the stream was not made with: the stream is whole,
    // only the header's copy inside it tells.
    Bytes filterAdded = good;
    filterAdded[5] = kCompressedFilterX86;
    const Bytes program = Program(64 * 1024, 8);
    // The program is compressed with the filter, and then the header's filter field is cleared.
    Bytes filterDropped = pack::CompressResource(program, kCompressedFilterX86);
    filterDropped[5] = 0;
    struct Case {
        const char* name;
        Bytes resource;
        // An empty string is found in any text, so those cases check only that the resource is
        // refused.
        const char* words;  // in the check's reason
    } cases[] = {
        {"a flipped byte in the middle", flipped(good.size() / 2), "damaged"},
        {"a flipped byte in the checksum", flipped(good.size() - 2), "damaged"},
        {"a flipped byte in the frame header", flipped(kCompressedHeaderSize + 5), ""},
        {"a flipped byte in the magic", flipped(1), "header"},
        {"another codec", otherCodec, "header"},
        {"an unknown filter", unknownFilter, "header"},
        {"the branch filter named, the stream made without it", filterAdded, "damaged"},
        {"the branch filter not named, the stream made with it", filterDropped, "damaged"},
        {"a stream cut in the middle", cut(good.size() / 2), "cut"},
        {"a stream cut before its checksum", cut(good.size() - 4), "cut"},
        {"only the header", cut(kCompressedHeaderSize), ""},
        {"a declared size one byte larger", declaring(data.size() + 1), "declares"},
        {"a declared size one byte smaller", declaring(data.size() - 1), "declares"},
        {"a declared size of nothing", declaring(0), "declares"},
        {"a byte after the stream", trailing, "damaged"},
        {"a second stream after the first", twoFrames, "declares"},
        {"the layout of one frame (codec 1)", oneFrame, "header"},
        {"a stream without its checksum", StreamWith(data, 0, 1), ""},
        {"a stream without its size", StreamWith(data, 1, 0), ""},
    };
    for (const Case& c : cases) {
        Decoded decoded = DecodeAsThePackage(c.resource);
        // The sink never fails, so a refusal must come from decoding, never from the sink.
        EXPECT_NE(decoded.result, DecodeResult::kWhole) << c.name;
        EXPECT_NE(decoded.result, DecodeResult::kSinkFailed) << c.name;
        Bytes checked;
        std::string error;
        EXPECT_FALSE(pack::DecodeResource(c.resource, checked, error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;

        // The check names it, and the run it describes ends there.
        std::vector<pack::Resource> resources;
        // The configuration names Setup.zip under AddFile, so the check reads the SETUP.ZIP
        // resource.
        std::string config = "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n";
        pack::SetFileResource(resources, u"CONFIG.INI", ToBytes(config));
        pack::SetFileResource(resources, u"SETUP.ZIP", c.resource);
        // Marks the resource as compressed, so that the check decodes it rather than reading it as
        // a plain zip.
        resources.back().language = kCompressedResourceLanguage;
        pack::PackageReport report = pack::CheckPackage(resources);
        bool named = false;
        for (const pack::Finding& f : report.findings)
            named = named || (f.error && f.code == "compressed-damaged" && f.name == "SETUP.ZIP");
        EXPECT_TRUE(named) << c.name;
    }
}

// What the package's threads give: every block decoded on its own into its
// place, the last one first.
Decoded DecodeBlocksInPlace(const Bytes& resource)
{
    Decoded decoded{DecodeResult::kDamaged, {}};
    CompressedLayout layout;
    // Reads and validates the header and the index. Any verdict other than kWhole returns before
    // any block is decoded.
    decoded.result = ReadCompressedLayout(resource.data(), resource.size(), layout);
    if (decoded.result != DecodeResult::kWhole)
        return decoded;
    // The output is sized to the declared size up front, so that each block can write straight
    // into its own offset.
    decoded.bytes.resize(layout.declaredSize);
    // `b-- > 0` visits blocks count−1 down to 0, and the loop stops at the first block that is not
    // whole.
    for (size_t b = layout.count; b-- > 0 && decoded.result == DecodeResult::kWhole;)
        decoded.result = DecodeBlockInPlace(layout.blocks[b], layout.filters, decoded.bytes.data() + layout.blocks[b].offset);
    return decoded;
}

// Where each frame after the header lies in `resource`: the header's copy, then the blocks.
std::vector<std::pair<size_t, size_t>> Frames(const Bytes& resource)
{
    std::vector<std::pair<size_t, size_t>> frames;
    // Walks the resource frame by frame from just past the header, using the compressed size of
    // each frame.
    for (size_t at = kCompressedHeaderSize; at < resource.size();) {
        size_t size = ZSTD_findFrameCompressedSize(resource.data() + at, resource.size() - at);
        EXPECT_FALSE(ZSTD_isError(size));
        frames.push_back({at, size});
        at += size;
    }
    return frames;
}

TEST(ResourceCompression, BlocksDecodeOnTheirOwnAndOnlyInTheirPlace)
{
    // Blocks of 2^16 = 65536 bytes.
    constexpr int kBlockLog = 16;
    constexpr size_t kBlock = size_t{1} << kBlockLog;
    // Calls straddle the block boundaries, where each block's filter starts afresh.
    for (size_t size : {kBlock, 4 * kBlock - 1, 4 * kBlock, 4 * kBlock + 1, 10 * kBlock + kBlock / 2}) {
        const Bytes program = Program(size, static_cast<unsigned>(size));
        Bytes resource = pack::CompressResource(program, kCompressedFilterX86, 3, kBlockLog);
        EXPECT_EQ(pack::CompressResource(program, kCompressedFilterX86, 3, kBlockLog), resource);
        // One index frame plus one frame per started block; for example, 4·kBlock+1 bytes gives 1
        // + 5 = 6 frames.
        EXPECT_EQ(Frames(resource).size(), 1 + (size + kBlock - 1) / kBlock) << size;
        Decoded streamed = DecodeAsThePackage(resource), placed = DecodeBlocksInPlace(resource);
        EXPECT_EQ(streamed.result, DecodeResult::kWhole) << size;
        EXPECT_TRUE(streamed.bytes == program) << size;
        EXPECT_EQ(placed.result, DecodeResult::kWhole) << size;
        EXPECT_TRUE(placed.bytes == program) << size;
    }

    // Blocks that each decode whole, in the wrong place or missing.
    const Bytes program = Program(6 * kBlock, 21);
    // Six full blocks give seven frames: the index frame and then frames 1 to 6.
    const Bytes good = pack::CompressResource(program, kCompressedFilterX86, 3, kBlockLog);
    const auto frames = Frames(good);
    ASSERT_EQ(frames.size(), 7u);
    auto frame = [&](size_t i) {
        return Bytes(good.begin() + frames[i].first, good.begin() + frames[i].first + frames[i].second);
    };
    // The resource with its blocks (frames 1 to 6) in the order `blocks` names them.
    auto withBlocks = [&](std::vector<size_t> blocks) {
        // Keeps the header and the index frame unchanged, so only the order and count of the
        // blocks differ from `good`.
        Bytes b(good.begin(), good.begin() + frames[1].first);
        for (size_t i : blocks) {
            Bytes f = frame(i);
            b.insert(b.end(), f.begin(), f.end());
        }
        return b;
    };
    Bytes flippedInBlock = good;
    // Flips the lowest bit in the middle of frame 4, which is the fourth block.
    flippedInBlock[frames[4].first + frames[4].second / 2] ^= 0x01;
    // Drops the last three bytes of the final block.
    Bytes lastCut(good.begin(), good.end() - 3);
    struct Case {
        const char* name;
        Bytes resource;
        const char* words;
    } cases[] = {
        {"two blocks swapped", withBlocks({1, 3, 2, 4, 5, 6}), "damaged"},
        {"a block in place of another", withBlocks({1, 2, 2, 4, 5, 6}), "damaged"},
        {"a block left out", withBlocks({1, 2, 4, 5, 6}), "declares"},
        {"a block added", withBlocks({1, 2, 3, 4, 5, 6, 6}), "declares"},
        {"a flipped byte in the fourth block", flippedInBlock, "damaged"},
        {"the last block cut", lastCut, "cut"},
    };
    // The original order reassembles whole, so each failure below comes from the change it names
    // and not from withBlocks itself.
    EXPECT_EQ(DecodeBlocksInPlace(withBlocks({1, 2, 3, 4, 5, 6})).result, DecodeResult::kWhole);
    for (const Case& c : cases) {
        EXPECT_NE(DecodeAsThePackage(c.resource).result, DecodeResult::kWhole) << c.name;
        EXPECT_NE(DecodeBlocksInPlace(c.resource).result, DecodeResult::kWhole) << c.name;
        Bytes checked;
        std::string error;
        EXPECT_FALSE(pack::DecodeResource(c.resource, checked, error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ResourceCompression, TheCheckReadsACompressedSetupZipAsThePackageWritesIt)
{
    // The zip holds one 300000-byte file of repeated 'L', which compresses well.
    const std::string setup = test::SetupZip(std::string(300000, 'L'));
    std::string config = "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n";
    std::vector<pack::Resource> plain;
    pack::SetFileResource(plain, u"CONFIG.INI", ToBytes(config));
    pack::SetFileResource(plain, u"SETUP.ZIP", ToBytes(setup));
    std::vector<pack::Resource> compressed = plain;
    // The last resource is SETUP.ZIP; compressing it must succeed and change its language.
    ASSERT_TRUE(pack::CompressFileResource(compressed.back()));
    // A plain resource of the same name beside it is not what the package writes.
    pack::SetFileResource(compressed, u"OTHER", ToBytes("x"));
    compressed.back().name = pack::ResourceId::Text(u"SETUP.ZIP");

    pack::PackageReport expected = pack::CheckPackage(plain), report = pack::CheckPackage(compressed);
    EXPECT_FALSE(pack::HasErrors(report.findings)) << (report.findings.empty() ? "" : report.findings[0].text);
    ASSERT_EQ(report.entries.size(), expected.entries.size());
    EXPECT_EQ(report.totals.unpackedBytes, expected.totals.unpackedBytes);
    // The payload total is the compressed SETUP.ZIP, plus the one byte of the extra resource, plus
    // the configuration.
    EXPECT_EQ(report.totals.payloadBytes, compressed[1].data.size() + 1 + config.size());

    // The configuration is read as it is stored: compressed, it is no configuration.
    std::vector<pack::Resource> config2 = plain;
    // Stored compressed, the configuration must be reported as an error instead of being decoded.
    config2[0].data = pack::CompressResource(config2[0].data);
    config2[0].language = kCompressedResourceLanguage;
    bool named = false;
    for (const pack::Finding& f : pack::CheckPackage(config2).findings)
        named = named || (f.error && f.code == "config-compressed");
    EXPECT_TRUE(named);
}

TEST(ResourceCompression, ACompressedSetupZipOfDeflatedFilesSaysWhatStoredOnesWouldSave)
{
    std::string config = "[Setting]\r\nRunFile=Setup\\Lumbra.exe\r\n[AddFile]\r\n0=..\\Setup.zip\r\n";
    auto packageOf = [&](bool store, bool compress) {
        // `store` decides whether entries are stored or deflated; the two identical 300000-byte
        // files show the difference only when stored.
        pack::ZipArchiveWriter writer(store);
        std::string error;
        writer.AddFolder("Setup/", error);
        writer.AddFile("Setup/Lumbra.exe", Payload(200000, 8), error);
        // The same bytes twice: stored, a solid stream keeps them once.
        writer.AddFile("Setup/a.dll", Payload(300000, 9), error);
        writer.AddFile("Setup/b.dll", Payload(300000, 9), error);
        Bytes archive;
        EXPECT_TRUE(writer.Finish(archive, error)) << error;
        std::vector<pack::Resource> resources;
        pack::SetFileResource(resources, u"CONFIG.INI", ToBytes(config));
        pack::SetFileResource(resources, u"SETUP.ZIP", archive);
        if (compress)
            EXPECT_TRUE(pack::CompressFileResource(resources.back()));
        return resources;
    };
    struct {
        bool store, compress, noted;
    } cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        std::vector<pack::Resource> resources = packageOf(c.store, c.compress);
        pack::PackageReport report = pack::CheckPackage(resources);
        // The note is added after CheckPackage, into its report.
        pack::AddStoredEntriesNote(resources, report);
        const pack::Finding* note = nullptr;
        for (const pack::Finding& f : report.findings)
            if (f.code == "deflated-entries")
                note = &f;
        ASSERT_EQ(note != nullptr, c.noted) << c.store << c.compress;
        if (note == nullptr)
            continue;
        EXPECT_FALSE(note->error);
        // What it names is what the stored archive, compressed, saves.
        uint64_t saving = resources[1].data.size() - packageOf(true, true)[1].data.size();
        EXPECT_NE(note->text.find("would be " + std::to_string(saving) + " bytes smaller"), std::string::npos)
            << note->text;
    }
}

}  // namespace
