// An entry of more than 4 GiB, deflated from a repeating pattern: it is copied
// whole, and the reader checks its CRC-32 at the end (a mismatch, or a size cut
// to 32 bits, would leave the file empty or short).

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UnzipToDirectory.h"

namespace {

/// The entry's size, as make_archives.py writes it: past 4 GiB, ending inside a chunk.
const ULONGLONG kLargeSize = (1ULL << 32) + 3 * 1024 * 1024 + 7;

/// The byte at `offset` of a file, or -1 when it cannot be read.
int ByteAt(HANDLE file, ULONGLONG offset)
{
    LARGE_INTEGER position = {};
    position.QuadPart = static_cast<LONGLONG>(offset);
    unsigned char byte = 0;
    DWORD read = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !ReadFile(file, &byte, 1, &read, nullptr) ||
        read != 1)
        return -1;
    return byte;
}

TEST(UnzipLargeEntry, EntryPastFourGiBIsUnpackedWhole)
{
    test::ScratchDirectory scratch(L"large");

    EXPECT_TRUE(UnzipToDirectory(LARGE_ARCHIVE, scratch.Path().c_str()));

    HANDLE file = CreateFileW((scratch / L"large.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    EXPECT_EQ(static_cast<ULONGLONG>(size.QuadPart), kLargeSize);
    // Each byte is its offset modulo 256: around 4 GiB and at the end too.
    const ULONGLONG offsets[] = {0, 1, 255, 256, (1ULL << 32) - 1, 1ULL << 32, (1ULL << 32) + 1, kLargeSize - 1};
    for (ULONGLONG offset : offsets)
        EXPECT_EQ(ByteAt(file, offset), static_cast<int>(offset % 256)) << "at " << offset;
    CloseHandle(file);

    // The entry after it is reached and unpacked.
    EXPECT_EQ(test::ReadBytes(scratch / L"after.txt"), "after");
}

}  // namespace
