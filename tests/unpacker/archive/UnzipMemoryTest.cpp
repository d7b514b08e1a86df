// The memory that unpacking costs stays bounded for an entry larger than the
// size up to which entries are copied in one piece. A process of its own, so
// that no earlier test has raised the peak already.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UnzipToDirectory.h"

#include <psapi.h>

namespace {

/// The most memory the process has had in use; under Wine commits count only once touched.
SIZE_T PeakUse()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

TEST(UnzipMemory, LargeEntryIsCopiedThroughABoundedBuffer)
{
    const SIZE_T MiB = 1024 * 1024;
    test::ScratchDirectory scratch(L"memory");
    SIZE_T before = PeakUse();

    // One entry of 24 MiB, deflated to little.
    EXPECT_TRUE(UnzipToDirectory(HUGE_ARCHIVE, scratch.Path().c_str()));
    SIZE_T rise = PeakUse() - before;

    EXPECT_LT(rise, 4 * MiB);
    // The counter sees memory of the entry's size in use, or the bound above proves nothing.
    void* probe = VirtualAlloc(nullptr, 32 * MiB, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(probe, nullptr);
    memset(probe, 1, 32 * MiB);
    EXPECT_GE(PeakUse() - before, 32 * MiB);
    VirtualFree(probe, 0, MEM_RELEASE);

    EXPECT_EQ(test::ReadBytes(scratch / L"huge.bin").size(), 24 * MiB);
}

}  // namespace
