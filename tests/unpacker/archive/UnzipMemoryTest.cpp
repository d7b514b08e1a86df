// The memory that unpacking costs stays bounded: for an entry larger than the
// size up to which entries are copied in one piece, and for many entries on
// their way to the writer threads. Each case runs in a process of its own
// (CMake picks it with GTEST_FILTER), since the peak only ever rises.

#include <gtest/gtest.h>

#include "EntryWriters.h"
#include "TestSupport.h"
#include "UnzipToDirectory.h"

#include <psapi.h>

namespace {

constexpr SIZE_T MiB = 1024 * 1024;

/// The most memory the process has had in use; under Wine commits count only once touched.
SIZE_T PeakUse()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

/// The memory that the process has in use now.
SIZE_T CurrentUse()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

/// Checks that the peak counter sees memory of `size` taken into use, or a
/// bound on the rise would prove nothing. Measured from what is in use now,
/// not from the peak: under the emulated 32-bit Wine the emulator's own
/// memory counts too, and what it gave back leaves the use below the peak.
void ExpectCounterSees(SIZE_T size)
{
    SIZE_T now = CurrentUse();
    void* probe = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(probe, nullptr);
    memset(probe, 1, size);
    EXPECT_GE(PeakUse(), now + size);
    VirtualFree(probe, 0, MEM_RELEASE);
}

TEST(UnzipMemory, LargeEntryIsCopiedThroughABoundedBuffer)
{
    test::ScratchDirectory scratch(L"memory");
    SIZE_T before = PeakUse();

    // One entry of 24 MiB, deflated to little.
    EXPECT_TRUE(UnzipToDirectory(HUGE_ARCHIVE, scratch.Path().c_str()));
    SIZE_T rise = PeakUse() - before;

    EXPECT_LT(rise, 4 * MiB);
    ExpectCounterSees(32 * MiB);
    EXPECT_EQ(test::ReadBytes(scratch / L"huge.bin").size(), 24 * MiB);
}

TEST(UnzipMemory, WritersHoldNoMoreThanTheBudget)
{
    test::ScratchDirectory scratch(L"memory");
    SIZE_T before = PeakUse();

    // 300 entries of half a MiB (150 MiB) with two writers, which write more
    // slowly than the reading thread inflates: without the budget, the bytes
    // of up to kFilesInFlightLimit entries (32 MiB) would pile up.
    EXPECT_TRUE(UnzipToDirectory(MANY_HALVES_ARCHIVE, scratch.Path().c_str(), 2));
    SIZE_T rise = PeakUse() - before;

    // The largest entry and the budget, plus what Wine itself commits for a
    // thread (1 MiB, whatever stack the thread asks for), with half a MiB to
    // spare for the inflating. Seen here: 18.0 MiB, the buffers' ring touched
    // whole as it goes round and two threads.
    const SIZE_T wineThreadCost = MiB;
    EXPECT_LT(rise, MiB / 2 + kBytesInFlightBudget + 2 * wineThreadCost + MiB / 2);
    ExpectCounterSees(32 * MiB);
    EXPECT_EQ(test::ReadBytes(scratch / L"h299.bin").size(), MiB / 2);
}

}  // namespace
