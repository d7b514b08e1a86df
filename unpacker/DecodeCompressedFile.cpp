#include "DecodeCompressedFile.h"

#include <stdlib.h>


namespace {

/// Most threads that decode blocks at once, the calling one included.
constexpr unsigned kMostDecoders = 8;

/// What the decoded blocks in memory may take at once: each thread holds the
/// block it decodes, which serves as its window. With the blocks the tool
/// makes (32 MiB), two threads; smaller blocks, more.
constexpr uint64_t kBlocksInMemoryBudget = 64u << 20;

/// A decoding thread needs little stack: zstd keeps its state on the heap.
constexpr SIZE_T kDecoderStackSize = 64 * 1024;

/// What the decoding threads share: the blocks, the file they go to, the
/// size of the largest, the next block to take and the first failure (0
/// while there is none).
struct SharedDecoding {
    const CompressedLayout* layout;
    HANDLE file;
    size_t largest;
    volatile LONG next;
    volatile LONG failure;
};
static_assert(static_cast<int>(DecodeResult::kWhole) == 0, "0 is no failure");

/// Takes blocks one after another, decodes each into `buffer` and writes it at
/// its place, until there are none left or one has failed.
void DecodeBlocksWith(SharedDecoding& shared, uint8_t* buffer)
{
    for (;;) {
        size_t b = static_cast<size_t>(InterlockedIncrement(&shared.next) - 1);
        if (b >= shared.layout->count || shared.failure != 0)
            return;
        const CompressedBlock& block = shared.layout->blocks[b];
        DecodeResult result = DecodeBlockInPlace(block, shared.layout->filters, buffer);
        if (result == DecodeResult::kWhole) {
            // Positioned: the threads write their blocks in any order.
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(block.offset);
            at.OffsetHigh = static_cast<DWORD>(block.offset >> 32);
            DWORD written = 0;
            DWORD size = static_cast<DWORD>(block.size);
            if (!WriteFile(shared.file, buffer, size, &written, &at) || written != size)
                result = DecodeResult::kSinkFailed;
        }
        if (result != DecodeResult::kWhole)
            InterlockedCompareExchange(&shared.failure, static_cast<LONG>(result), 0);
    }
}

/// A helper thread: a buffer of its own, then blocks; without the buffer it
/// leaves the blocks to the others.
DWORD WINAPI DecodeBlocks(void* parameter)
{
    SharedDecoding& shared = *static_cast<SharedDecoding*>(parameter);
    void* buffer = malloc(shared.largest);
    if (buffer != nullptr)
        DecodeBlocksWith(shared, static_cast<uint8_t*>(buffer));
    free(buffer);
    return 0;
}

}  // namespace

DecodeResult DecodeCompressedFile(const void* data, size_t size, HANDLE file)
{
    CompressedLayout layout;
    DecodeResult result = ReadCompressedLayout(data, size, layout);
    if (result != DecodeResult::kWhole)
        return result;
    uint64_t largest = 0;
    for (size_t b = 0; b < layout.count; ++b)
        largest = layout.blocks[b].size > largest ? layout.blocks[b].size : largest;
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    uint64_t threads = layout.count;
    if (threads > system.dwNumberOfProcessors)
        threads = system.dwNumberOfProcessors;
    if (threads > kMostDecoders)
        threads = kMostDecoders;
    if (largest != 0 && threads > kBlocksInMemoryBudget / largest)
        threads = kBlocksInMemoryBudget / largest;
    if (threads == 0)
        threads = 1;
    // Each block is at most 64 MiB (ReadCompressedLayout): one thread always
    // fits in the bound; without memory even for that, nothing is decoded.
    void* buffer = largest != 0 ? malloc(static_cast<size_t>(largest)) : nullptr;
    if (buffer == nullptr)
        return largest != 0 ? DecodeResult::kNoMemory : DecodeResult::kWhole;

    SharedDecoding shared = {&layout, file, static_cast<size_t>(largest), 0, 0};
    HANDLE helpers[kMostDecoders];
    DWORD started = 0;
    for (uint64_t i = 1; i < threads; ++i) {
        HANDLE helper = CreateThread(nullptr, kDecoderStackSize, DecodeBlocks, &shared,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        // Without it, the threads there are take its blocks too.
        if (helper == nullptr)
            break;
        helpers[started++] = helper;
    }
    DecodeBlocksWith(shared, static_cast<uint8_t*>(buffer));
    free(buffer);
    if (started != 0)
        WaitForMultipleObjects(started, helpers, TRUE, INFINITE);
    for (DWORD i = 0; i < started; ++i)
        CloseHandle(helpers[i]);
    return static_cast<DecodeResult>(shared.failure);
}
