// A disk that fills up: the destination lies on a 3 MiB tmpfs that the test
// fixture mounts. An entry that does not fit is cut back to an empty file, as
// damaged data is, and the unpacking goes on with the next entry, whether the
// reading thread writes the files or the writer threads do.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UnzipToDirectory.h"

#include <string>

namespace {

/// Removes a folder tree on the small disk when the test ends, however it ends.
/// (The fixture mounts the disk afresh, empty, for every run.)
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(const std::wstring& path) : m_path(path) {}
    ~RemovedAtEnd() { test::RemoveTree(m_path); }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::wstring m_path;
};

struct FileCase {
    const wchar_t* name;
    std::string content;
};

TEST(UnzipDiskFull, EntryThatDoesNotFitIsLeftEmpty)
{
    const std::wstring destination = std::wstring(SMALL_DISK) + L"\\dest";
    RemovedAtEnd cleanup(destination);
    // The disk must be small, or nothing here is tested.
    ULARGE_INTEGER total = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(SMALL_DISK L"\\", nullptr, &total, nullptr));
    ASSERT_LE(total.QuadPart, 4ULL * 1024 * 1024);

    EXPECT_TRUE(UnzipToDirectory(DISK_FULL_ARCHIVE, destination.c_str()));

    const FileCase cases[] = {
        {L"big.bin", ""},    // 4 MiB, written in one piece
        {L"huge.bin", ""},   // 24 MiB, written in chunks until the disk is full
        {L"small.txt", "fits"},
    };
    for (const FileCase& c : cases) {
        std::wstring path = destination + L"\\" + c.name;
        EXPECT_TRUE(test::Exists(path)) << test::Wide2Utf8(c.name);
        EXPECT_EQ(test::ReadBytes(path), c.content) << test::Wide2Utf8(c.name);
    }
}

TEST(UnzipDiskFull, WritersLeaveEveryFileWholeOrEmpty)
{
    const std::wstring destination = std::wstring(SMALL_DISK) + L"\\writers";
    RemovedAtEnd cleanup(destination);

    // The disk holds exactly six entries of half a MiB; a file of 100 KiB
    // first, so that the disk fills up in the middle of an entry's write.
    ASSERT_TRUE(CreateDirectoryW(destination.c_str(), nullptr));
    test::WriteBytes(destination + L"\\filler.bin", std::string(100 * 1024, 'f'));

    // 300 entries of half a MiB, 150 MiB in all, enough for the writer threads:
    // the writers' writes fail once the disk is full.
    EXPECT_TRUE(UnzipToDirectory(MANY_HALVES_ARCHIVE, destination.c_str(), 2));

    size_t whole = 0, empty = 0;
    for (int i = 0; i < 300; ++i) {
        wchar_t name[16] = {};
        swprintf(name, 16, L"\\h%03d.bin", i);
        SCOPED_TRACE(test::Wide2Utf8(name));
        ASSERT_TRUE(test::Exists(destination + name));
        size_t size = test::ReadBytes(destination + name).size();
        EXPECT_TRUE(size == 0 || size == 512 * 1024) << size << " bytes";
        (size == 0 ? empty : whole) += 1;
    }
    EXPECT_GT(whole, 0u);
    EXPECT_GT(empty, 250u);
}

}  // namespace
