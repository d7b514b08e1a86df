// Decoding a compressed payload resource into its file, as the package does:
// its blocks on several threads, each written at its place. Runs under Wine.

#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>

#include "DecodeCompressedFile.h"
#include "ResourceCompression.h"
#include "TestSupport.h"

namespace {

using pack::Bytes;

// Calls and jumps between other instructions, so that the branch filter is
// taken and calls straddle the block boundaries.
Bytes Program(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        if (random() % 3 == 0) {
            bytes.push_back(0xE8);
            uint32_t relative = static_cast<uint32_t>(random() % size) - static_cast<uint32_t>(bytes.size() + 4);
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(relative >> (8 * i)));
        } else {
            bytes.push_back(static_cast<uint8_t>(0x50 + random() % 8));
        }
    }
    bytes.resize(size);
    return bytes;
}

constexpr int kBlockLog = 16;
constexpr size_t kBlock = size_t{1} << kBlockLog;

struct DecodeCase {
    const char* name;
    Bytes data;
    size_t flipAt;  // of the resource counted from its end, 0 for none
    bool readOnly;  // the file's handle may not write
    DecodeResult expected;
};

TEST(DecodeCompressedFile, BlocksGoToTheirPlacesOnSeveralThreads)
{
    const Bytes program = Program(10 * kBlock + kBlock / 2, 5);
    const DecodeCase cases[] = {
        {"eleven blocks", program, 0, false, DecodeResult::kWhole},
        {"one block", Program(kBlock / 3, 6), 0, false, DecodeResult::kWhole},
        {"no bytes at all", Bytes(), 0, false, DecodeResult::kWhole},
        {"a flipped byte in the last block", program, 100, false, DecodeResult::kDamaged},
        {"a file that cannot be written", program, 0, true, DecodeResult::kSinkFailed},
    };
    test::ScratchDirectory scratch(L"DecodeCompressedFile");
    for (const DecodeCase& c : cases) {
        Bytes resource = pack::CompressResource(c.data, kCompressedFilterX86, 3, kBlockLog);
        ASSERT_FALSE(resource.empty()) << c.name;
        if (c.flipAt != 0)
            resource[resource.size() - c.flipAt] ^= 0x10;
        std::wstring path = scratch / L"decoded.bin";
        test::WriteBytes(path, "");
        HANDLE file = CreateFileW(path.c_str(), c.readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
        DecodeResult result = DecodeCompressedFile(resource.data(), resource.size(), file);
        CloseHandle(file);
        EXPECT_EQ(result, c.expected) << c.name;
        if (c.expected == DecodeResult::kWhole)
            EXPECT_TRUE(test::ReadBytes(path) == std::string(c.data.begin(), c.data.end())) << c.name;
    }
}

}  // namespace
