// The worker threads inflate, check and write what the reading thread hands
// them, and hold it back by the bytes and the files in flight. Their "files"
// here are pipes that the test reads only when it chooses, so a worker stays
// inside its write for as long as the test wants.

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EntryWriters.h"
#include "TestSupport.h"

namespace {

/// Hands `size` bytes at `bytes` over as a stored entry with their own CRC-32.
void HandStored(EntryWriters& writers, HANDLE file, char* bytes, size_t size)
{
    unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size));
    writers.Hand(FileHandle(file), bytes, size, size, crc);
}

/// More than a pipe holds: a writer of this many bytes waits for the test to read.
constexpr size_t kStalling = 64 * 1024;

/// A pipe standing in for a file: the writers get its write end.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

/// Reads the pipe until its write end is closed; the count of bytes read.
size_t ReadToEnd(HANDLE pipe)
{
    std::vector<char> buffer(64 * 1024);
    size_t total = 0;
    DWORD got = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
        total += got;
    return total;
}

/// Waits up to 20 s for `count` to reach `wanted`, then a moment more to see
/// that it goes no further.
size_t SettledCount(const std::atomic<size_t>& count, size_t wanted)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(20000));
    while (count < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return count;
}

struct InFlightCase {
    const char* what;
    std::vector<size_t> sizes;  // bytes handed with each file, in order
    size_t handedBeforeReading; // how many the reading side gets to hand over while no file is read
};

TEST(EntryWriters, ReadingWaitsForRoomInFlight)
{
    std::vector<size_t> manyEmpty = {kStalling, kStalling};
    manyEmpty.resize(kFilesInFlightLimit + 4, 0);
    constexpr size_t kBudget = kBytesInFlightBudget;
    const InFlightCase cases[] = {
        {"half-budget entries, two fit the budget", {kBudget / 2, kBudget / 2, kBudget / 2, kBudget / 2}, 2},
        {"quarter-budget entries, four fit",
         {kBudget / 4, kBudget / 4, kBudget / 4, kBudget / 4, kBudget / 4, kBudget / 4},
         4},
        {"an entry above the budget waits until nothing is in flight", {kBudget / 2, kBudget * 3 / 2, kBudget / 2}, 1},
        {"nothing joins an entry above the budget", {kBudget * 3 / 2, 1024}, 1},
        {"empty files behind two busy writers, up to the file limit", manyEmpty, kFilesInFlightLimit},
    };
    for (const InFlightCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Pipe> pipes(c.sizes.size());
        for (Pipe& pipe : pipes)
            ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 4096));

        std::atomic<size_t> handed{0};
        {
            EntryWriters writers(2);
            // The reading side, on a thread of its own since it is the one that waits.
            std::thread reading([&] {
                for (size_t i = 0; i < c.sizes.size(); ++i) {
                    char* bytes = c.sizes[i] != 0 ? writers.AcquireBuffer(c.sizes[i]) : nullptr;
                    if (bytes != nullptr)
                        memset(bytes, 'x', c.sizes[i]);
                    HandStored(writers, pipes[i].write, bytes, c.sizes[i]);
                    ++handed;
                }
                // As the unpacking ends: small files may wait in the queue until then.
                writers.Drain();
            });
            EXPECT_EQ(SettledCount(handed, c.handedBeforeReading), c.handedBeforeReading);

            // Every file, read to its end, had its bytes and was closed.
            for (size_t i = 0; i < pipes.size(); ++i) {
                EXPECT_EQ(ReadToEnd(pipes[i].read), c.sizes[i]) << "file " << i;
                CloseHandle(pipes[i].read);
            }
            reading.join();
        }
        EXPECT_EQ(handed, c.sizes.size());
    }
}

TEST(EntryWriters, DrainWaitsForEveryFileAndTheEndClosesThem)
{
    Pipe first, second;
    ASSERT_TRUE(CreatePipe(&first.read, &first.write, nullptr, 4096));
    ASSERT_TRUE(CreatePipe(&second.read, &second.write, nullptr, 4096));
    std::atomic<bool> drained{false};
    std::thread reading;
    {
        EntryWriters writers(2);
        reading = std::thread([&] {
            char* bytes = writers.AcquireBuffer(kStalling);
            memset(bytes, 's', kStalling);
            HandStored(writers, first.write, bytes, kStalling);
            writers.Hand(FileHandle(second.write));
            EXPECT_TRUE(writers.AnyInFlight());
            writers.Drain();
            drained = true;
            EXPECT_FALSE(writers.AnyInFlight());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(drained);
        EXPECT_EQ(ReadToEnd(second.read), 0u);  // the empty one is closed meanwhile
        EXPECT_EQ(ReadToEnd(first.read), kStalling);
        reading.join();
        EXPECT_TRUE(drained);
    }
    CloseHandle(first.read);
    CloseHandle(second.read);
}

TEST(EntryWriters, WithoutThreadsEachFileIsWrittenAtOnce)
{
    EntryWriters writers(0);
    Pipe pipe;
    ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 4096));
    char* bytes = writers.AcquireBuffer(100);
    memcpy(bytes, std::string(100, 'y').data(), 100);
    HandStored(writers, pipe.write, bytes, 100);
    EXPECT_FALSE(writers.AnyInFlight());
    EXPECT_EQ(ReadToEnd(pipe.read), 100u);  // written and closed before Hand returned
    CloseHandle(pipe.read);
}

TEST(EntryWriters, BuffersInFlightNeverOverlap)
{
    // Buffers of many sizes, given back out of order (each pair of files is
    // read second first), so that the ring's blocks wrap around its end and
    // leave holes behind its oldest one. Each buffer holds a byte of its own,
    // checked against its CRC-32 when it is written: a block given out twice
    // would spoil one of them.
    const size_t sizes[] = {kBytesInFlightBudget / 3, 100 * 1024, kBytesInFlightBudget / 5, 70 * 1024,
                            kBytesInFlightBudget / 4, kBytesInFlightBudget / 3, 300 * 1024, kBytesInFlightBudget / 7};
    const size_t count = 48;
    std::vector<Pipe> pipes(count);
    for (Pipe& pipe : pipes)
        ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 64 * 1024));
    {
        EntryWriters writers(2);
        std::thread reading([&] {
            for (size_t i = 0; i < count; ++i) {
                size_t size = sizes[i % std::size(sizes)];
                char* bytes = writers.AcquireBuffer(size);
                memset(bytes, static_cast<int>(i), size);
                HandStored(writers, pipes[i].write, bytes, size);
            }
        });
        for (size_t i = 0; i < count; ++i) {
            size_t pick = i ^ 1;  // 1, 0, 3, 2, ...
            std::string expected(sizes[pick % std::size(sizes)], static_cast<char>(pick));
            std::string written(expected.size() + 1, 0);
            DWORD got = 0, total = 0;
            while (ReadFile(pipes[pick].read, &written[total], static_cast<DWORD>(written.size() - total), &got,
                            nullptr))
                total += got;
            written.resize(total);
            EXPECT_TRUE(written == expected) << "file " << pick << ": " << total << " bytes";
            CloseHandle(pipes[pick].read);
        }
        reading.join();
    }
}

TEST(EntryWriters, EqualEntriesThatFillTheRingExactlyComeOutWhole)
{
    // The ring holds the budget and a 16-byte header for each of the most
    // files in flight and the reading thread's buffer: 16,778,256 bytes,
    // 11 blocks of 1,525,296 bytes (header and buffer) exactly. The 12th
    // entry then waits at the ring's end until the oldest blocks are given
    // back, and goes to its start: the ring's tail meets its head. Each entry
    // holds bytes of its own, checked against its CRC-32 when written.
    constexpr size_t kRingBytes = kBytesInFlightBudget + (kFilesInFlightLimit + 1) * 16;
    constexpr size_t kEntries = 11;
    static_assert(kRingBytes % kEntries == 0 && (kRingBytes / kEntries) % 16 == 0, "the entries fill the ring");
    constexpr size_t kSize = kRingBytes / kEntries - 16;
    const size_t count = 3 * kEntries + 1;
    std::vector<Pipe> pipes(count);
    for (Pipe& pipe : pipes)
        ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 64 * 1024));
    auto bytesOf = [](size_t i) {
        std::string bytes(kSize, static_cast<char>(i));
        for (size_t at = 0; at < kSize; at += 4096)
            bytes[at] = static_cast<char>(at / 4096 + i);
        return bytes;
    };
    {
        // One worker, and a pause after the first file: the reading thread
        // then finds exactly one block given back at the ring's start.
        EntryWriters writers(1);
        std::thread reading([&] {
            for (size_t i = 0; i < count; ++i) {
                char* bytes = writers.AcquireBuffer(kSize);
                std::string expected = bytesOf(i);
                memcpy(bytes, expected.data(), kSize);
                HandStored(writers, pipes[i].write, bytes, kSize);
            }
        });
        for (size_t i = 0; i < count; ++i) {
            std::string written(kSize + 1, 0);
            DWORD got = 0, total = 0;
            while (ReadFile(pipes[i].read, &written[total], static_cast<DWORD>(written.size() - total), &got,
                            nullptr))
                total += got;
            written.resize(total);
            EXPECT_TRUE(written == bytesOf(i)) << "file " << i << ": " << total << " bytes";
            CloseHandle(pipes[i].read);
            if (i == 0)
                Sleep(500);
        }
        reading.join();
    }
}

/// Raw deflate data of kInflated, as a zip writer stores it.
const unsigned char kDeflated[] = {0xcb, 0xcc, 0x4b, 0xcb, 0x49, 0x2c, 0x49, 0x4d, 0x51, 0x48,
                                   0xaa, 0x54, 0x48, 0x54, 0x28, 0xcf, 0x2f, 0xca, 0x4e, 0x2d,
                                   0xd2, 0x51, 0xc8, 0x1c, 0x15, 0x1d, 0xe4, 0xa2, 0x00};
const std::string kInflated = [] {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "inflated by a worker, ";
    return text;
}();
constexpr unsigned long kInflatedCrc = 0xcd4aeb64;

struct CompleteCase {
    const char* what;
    std::string packed;
    size_t size;          // the entry's declared size
    unsigned long crc;    // its declared CRC-32
    bool deflated;
    std::string written;  // what the file holds at the end
};

TEST(EntryWriters, EachFileIsTheCheckedEntryOrEmpty)
{
    const std::string deflated(reinterpret_cast<const char*>(kDeflated), sizeof kDeflated);
    const std::string oneMore = kInflated + "z";
    const unsigned long oneMoreCrc = crc32(0, reinterpret_cast<const Bytef*>(oneMore.data()),
                                           static_cast<uInt>(oneMore.size()));
    std::string flipped = deflated;
    flipped[12] ^= 0x10;
    const CompleteCase cases[] = {
        {"deflated", deflated, kInflated.size(), kInflatedCrc, true, kInflated},
        {"stored", kInflated, kInflated.size(), kInflatedCrc, false, kInflated},
        {"deflated, a CRC-32 that does not match", deflated, kInflated.size(), kInflatedCrc ^ 1, true, ""},
        {"stored, a CRC-32 that does not match", kInflated, kInflated.size(), kInflatedCrc ^ 1, false, ""},
        {"deflated, a bit flipped", flipped, kInflated.size(), kInflatedCrc, true, ""},
        {"deflated, cut short", deflated.substr(0, 15), kInflated.size(), kInflatedCrc, true, ""},
        {"deflated, more bytes declared than it gives", deflated, kInflated.size() + 1, kInflatedCrc, true, ""},
        // The buffer's room beyond what the data gives holds 'z' (below), so
        // only the count can tell.
        {"deflated, more bytes declared, with their CRC-32", deflated, kInflated.size() + 1, oneMoreCrc, true, ""},
        {"stored, fewer bytes than declared", kInflated.substr(1), kInflated.size(), kInflatedCrc, false, ""},
        // The declared bytes alone would pass their CRC-32; the one-by-one
        // unpacking leaves such an entry empty, and so do the workers.
        {"stored, more bytes than declared, the declared ones with their CRC-32", kInflated + "extra",
         kInflated.size(), kInflatedCrc, false, ""},
    };
    for (unsigned threads : {0u, 2u}) {
        for (const CompleteCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " workers");
            Pipe pipe;
            ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 64 * 1024));
            {
                EntryWriters writers(threads);
                size_t whole = c.packed.size() + (c.deflated ? c.size : 0);
                char* bytes = writers.AcquireBuffer(whole);
                ASSERT_NE(bytes, nullptr);
                memset(bytes, 'z', whole);
                memcpy(bytes, c.packed.data(), c.packed.size());
                writers.Hand(FileHandle(pipe.write), bytes, c.packed.size(), c.size, c.crc, c.deflated);
            }
            std::string written(64 * 1024, 0);
            DWORD got = 0, total = 0;
            while (ReadFile(pipe.read, &written[total], static_cast<DWORD>(written.size() - total), &got, nullptr))
                total += got;
            written.resize(total);
            EXPECT_EQ(written, c.written);
            CloseHandle(pipe.read);
        }
    }
}

TEST(EntryWriters, SmallEntriesGetNoMoreThanTwoWorkers)
{
    // Where there is little to inflate, workers beyond two only wait on Wine's
    // server; larger entries get every worker that the build asks for.
    const struct {
        unsigned long long localBytes;
        unsigned long long entries;
        bool small;
    } cases[] = {
        {10000ull * 300, 10000, true},
        {1000ull * 16383, 1000, true},
        {0, 1000, true},
        {1000ull * 16384, 1000, false},
        {2377ull * 49000, 2377, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.localBytes) + " bytes, " + std::to_string(c.entries) + " entries");
        unsigned expected = c.small && kWriterThreads > kWorkersForSmallEntries ? kWorkersForSmallEntries : kWriterThreads;
        EXPECT_EQ(ChooseWorkers(c.localBytes, c.entries), expected);
    }
}

}  // namespace
