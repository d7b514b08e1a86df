// The writer threads hold the reading thread back by the bytes and the files
// in flight. Their "files" here are pipes that the test reads only when it
// chooses, so a writer stays inside its write for as long as the test wants.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EntryWriters.h"

namespace {

constexpr size_t MiB = 1024 * 1024;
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
    const InFlightCase cases[] = {
        {"1 MiB entries, two fit the budget", {MiB, MiB, MiB, MiB}, 2},
        {"half-MiB entries, four fit", {MiB / 2, MiB / 2, MiB / 2, MiB / 2, MiB / 2, MiB / 2}, 4},
        {"an entry above the budget waits until nothing is in flight", {MiB, 3 * MiB, MiB}, 1},
        {"nothing joins an entry above the budget", {3 * MiB, 1024}, 1},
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
                    writers.Hand(FileHandle(pipes[i].write), bytes, c.sizes[i]);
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
            writers.Hand(FileHandle(first.write), writers.AcquireBuffer(kStalling), kStalling);
            writers.Hand(FileHandle(second.write), nullptr, 0);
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
    writers.Hand(FileHandle(pipe.write), bytes, 100);
    EXPECT_FALSE(writers.AnyInFlight());
    EXPECT_EQ(ReadToEnd(pipe.read), 100u);  // written and closed before Hand returned
    CloseHandle(pipe.read);
}

}  // namespace
