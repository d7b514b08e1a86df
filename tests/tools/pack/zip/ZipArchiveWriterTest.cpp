// The zip writer fed a piece at a time: an archive written straight into its
// file, each file read in pieces, holds exactly the bytes of one made whole
// in memory, deflated or stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "PieceSource.h"
#include "SetupArchive.h"
#include "ZipArchiveWriter.h"

namespace {

using test::PieceSource;

// Text with pseudo-random runs: it deflates, but not to nothing, over several pieces.
pack::Bytes Sample(size_t size)
{
    pack::Bytes bytes(size);
    uint32_t state = 27;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>('a' + i % 26);
    }
    return bytes;
}

TEST(ZipArchiveWriter, FilesReadInPiecesGiveTheBytesOfFilesReadWhole)
{
    const pack::Bytes big = Sample((3u << 20) + 7), small = Sample(1000);
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "stored" : "deflated");
        std::string error;
        pack::ZipArchiveWriter whole(store);
        ASSERT_TRUE(whole.AddFolder("Setup/", error)) << error;
        ASSERT_TRUE(whole.AddFile("Setup/big.bin", big, error)) << error;
        ASSERT_TRUE(whole.AddFile("Setup/small.txt", small, error)) << error;
        pack::Bytes expected;
        ASSERT_TRUE(whole.Finish(expected, error)) << error;

        pack::MemorySink out;
        pack::ZipArchiveWriter streamed(out, store);
        PieceSource bigSource(big, big.size()), smallSource(small, small.size());
        ASSERT_TRUE(streamed.AddFolder("Setup/", error)) << error;
        ASSERT_TRUE(streamed.AddFile("Setup/big.bin", bigSource, error)) << error;
        ASSERT_TRUE(streamed.AddFile("Setup/small.txt", smallSource, error)) << error;
        ASSERT_TRUE(streamed.Finish(error)) << error;
        EXPECT_TRUE(out.bytes == expected) << out.bytes.size() << " bytes against " << expected.size();
        // And the archive reads back, each file whole with its CRC-32, as the package reads it.
        pack::SetupArchive back = pack::ReadSetupArchive(out.bytes, nullptr, nullptr);
        ASSERT_TRUE(back.readable);
        ASSERT_EQ(back.entries.size(), 3u);
        EXPECT_EQ(back.entries[1].size, big.size());
        EXPECT_EQ(back.entries[1].data, pack::EntryData::Whole);
        EXPECT_EQ(back.entries[2].data, pack::EntryData::Whole);
        EXPECT_LE(bigSource.largest, size_t(1) << 20);
        EXPECT_GT(bigSource.largest, 0u);
    }
}

TEST(ZipArchiveWriter, AFileThatShrinksFailsItsEntry)
{
    const pack::Bytes data = Sample(5000);
    PieceSource shrunk(data, 4000);
    pack::MemorySink out;
    pack::ZipArchiveWriter writer(out, false);
    std::string error;
    EXPECT_FALSE(writer.AddFile("Setup/data.bin", shrunk, error));
    EXPECT_EQ(error, "cannot read Setup/data.bin: the file shrank");
}

}  // namespace
