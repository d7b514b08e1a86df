// The file functions that the zip reader reads the archive through: a file of
// random bytes at a path outside the ANSI code page, read with small and large
// reads, seeks of every origin, and reads across the buffer's edges and the
// file's end, each compared with the bytes written.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "BufferedArchiveFile.h"
#include "TestSupport.h"

namespace {

enum class Move { kNone, kSet, kCurrent, kEnd };

struct Step {
    const char* what;
    Move move;
    long long offset;    // for kSet: from the start; kCurrent: from here; kEnd: from the end (<= 0)
    uLong read;          // bytes asked for
    uLong expectedRead;  // bytes delivered
};

TEST(BufferedArchiveFile, ReadsWhatTheFileHoldsWhereverTheReaderSeeks)
{
    const uLong size = 100000;
    std::string bytes(size, '\0');
    std::mt19937 random(7);
    for (char& c : bytes)
        c = static_cast<char>(random());
    test::ScratchDirectory scratch(L"buffered");
    std::wstring path = scratch / L"\u5F20\u4F1F \U0001F600.zip";
    test::WriteBytes(path, bytes);

    const Step steps[] = {
        {"first byte", Move::kNone, 0, 1, 1},
        {"the next three, from the buffer", Move::kNone, 0, 3, 3},
        {"across the buffer's end", Move::kSet, 16383, 2, 2},
        {"forward from here", Move::kCurrent, 10, 4, 4},
        {"back to the start", Move::kSet, 0, 8, 8},
        {"more than the buffer at once", Move::kSet, 100, 40000, 40000},
        {"right after the large read", Move::kNone, 0, 5, 5},
        {"exactly the buffer's size", Move::kSet, 5, 16384, 16384},
        {"one less than the buffer's size", Move::kSet, 70000, 16383, 16383},
        {"the last bytes, asked for more", Move::kEnd, -3, 10, 3},
        {"at the end", Move::kNone, 0, 1, 0},
        {"past the end", Move::kSet, size + 100, 1, 0},
        {"a large read over the end", Move::kSet, size - 20000, 30000, 20000},
        {"back again after the end", Move::kSet, 50, 4, 4},
    };

    zlib_filefunc64_def functions = {};
    FillBufferedWideFileFunctions(functions);
    voidpf file = functions.zopen64_file(functions.opaque, path.c_str(),
                                         ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    ASSERT_NE(file, nullptr);
    long long position = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.move == Move::kSet)
            position = step.offset;
        else if (step.move == Move::kCurrent)
            position += step.offset;
        else if (step.move == Move::kEnd)
            position = size + step.offset;
        if (step.move != Move::kNone) {
            int origin = step.move == Move::kSet       ? ZLIB_FILEFUNC_SEEK_SET
                         : step.move == Move::kCurrent ? ZLIB_FILEFUNC_SEEK_CUR
                                                       : ZLIB_FILEFUNC_SEEK_END;
            ZPOS64_T offset = static_cast<ZPOS64_T>(step.offset);  // the reader passes backward moves wrapped
            ASSERT_EQ(functions.zseek64_file(functions.opaque, file, offset, origin), 0);
        }
        ASSERT_EQ(functions.ztell64_file(functions.opaque, file), static_cast<ZPOS64_T>(position));

        std::string got(step.read, '\0');
        uLong count = functions.zread_file(functions.opaque, file, got.data(), step.read);

        ASSERT_EQ(count, step.expectedRead);
        got.resize(count);
        size_t start = position < static_cast<long long>(size) ? static_cast<size_t>(position) : size;
        EXPECT_TRUE(got == bytes.substr(start, count));
        position += count;
        EXPECT_EQ(functions.ztell64_file(functions.opaque, file), static_cast<ZPOS64_T>(position));
    }
    EXPECT_EQ(functions.zerror_file(functions.opaque, file), 0);
    EXPECT_EQ(functions.zclose_file(functions.opaque, file), 0);

    // A file that is not there cannot be opened.
    EXPECT_EQ(functions.zopen64_file(functions.opaque, (scratch / L"missing.zip").c_str(),
                                     ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING),
              nullptr);
}

}  // namespace
