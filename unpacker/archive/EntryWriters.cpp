#include "EntryWriters.h"

#include <stdlib.h>

#include <zlib.h>

namespace {

/// A worker needs little stack: zlib inflates in its own state on the heap.
constexpr SIZE_T kWriterStackSize = 64 * 1024;

/// Small files wait in the queue until there are this many for an idle
/// worker, so that one wake-up serves several of them.
constexpr unsigned kWakeBatch = 8;

/// A file with at least this many bytes wakes an idle worker at once.
constexpr size_t kWakeBytes = 64 * 1024;

/// Each block of the ring starts with its span and whether it is given back;
/// the buffer follows, at the alignment that malloc gives.
struct RingBlock {
    size_t nSpan;
    bool bFree;
};
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(RingBlock) <= kBlockHeader, "a ring block's header fits");

/// The ring: the budget, and a header for each file in flight and the reading thread's buffer.
constexpr size_t kRingSize = kBytesInFlightBudget + (kFilesInFlightLimit + 1) * kBlockHeader;

/// No room in the ring.
constexpr size_t kNoRoom = ~static_cast<size_t>(0);

/// The span of a block for a buffer of `size` bytes.
size_t Span(size_t size)
{
    return kBlockHeader + ((size + kBlockHeader - 1) & ~(kBlockHeader - 1));
}

/// The reading thread, once it waits because the most files are in flight,
/// goes on only when the workers are down to this many: one wake-up for many
/// files.
constexpr unsigned kFilesToGoOn = kFilesInFlightLimit / 2;

/// Inflates the `packedSize` raw deflate bytes at `packed` into the `size`
/// bytes at `out`; false when they do not give that many. Like the zip reader,
/// it stops at the entry's size and does not ask for the end of the data.
bool InflateWhole(const char* packed, size_t packedSize, char* out, size_t size)
{
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // One call for the whole entry: zlib then copies nothing into a window.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed));
    stream.avail_in = static_cast<uInt>(packedSize);
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(size);
    int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // With Z_FINISH, data that goes on past the room left reports Z_BUF_ERROR.
    return stream.avail_out == 0 && (result == Z_STREAM_END || result == Z_BUF_ERROR);
}

/// zlib makes its fixed Huffman tables at first use and without a lock
/// (cmake/Minizip.cmake): made here, on the reading thread, before any worker
/// starts. (It makes its CRC-32 tables under a lock of its own.)
void MakeTablesBeforeWorkers()
{
    // An empty block with the fixed codes, as deflate writes an empty input.
    static const char kEmptyFixedBlock[] = {0x03, 0x00};
    char none[1];
    InflateWhole(kEmptyFixedBlock, sizeof kEmptyFixedBlock, none, sizeof none);
}

}  // namespace

bool WriteEntryBytes(HANDLE file, const char* bytes, size_t size)
{
    DWORD written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void CutToEmpty(HANDLE file)
{
    // If this fails, the file keeps what was written; there is nothing else
    // left to try.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
}

unsigned ChooseWorkers(unsigned long long localBytes, unsigned long long entries)
{
    // A shift, not a division: no 64-bit division routine in the 32-bit stub.
    if (kWriterThreads > kWorkersForSmallEntries && (localBytes >> kSmallEntryShift) < entries)
        return kWorkersForSmallEntries;
    return kWriterThreads;
}

EntryWriters::EntryWriters(unsigned threads)
{
    InitializeCriticalSection(&m_lock);
    if (threads > kMostWorkers)
        threads = kMostWorkers;
    // A block this large is memory of its own, mapped but not touched: the
    // ring costs no memory until it is used. Without it every buffer is memory
    // of its own and goes alone.
    m_pRing = static_cast<char*>(malloc(kRingSize));
    if (threads == 0)
        return;
    MakeTablesBeforeWorkers();
    m_hWake.Reset(CreateSemaphoreW(nullptr, 0, kMostWorkers, nullptr));
    m_hRoom.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_hWake.IsValid() || !m_hRoom.IsValid())
        return;
    // Without a thread to spare, the files are written on the reading thread:
    // the result is the same, only slower.
    for (unsigned i = 0; i < threads; ++i) {
        HANDLE thread =
            CreateThread(nullptr, kWriterStackSize, WriterMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr)
            break;
        m_hThreads[m_nThreads++] = thread;
    }
}

EntryWriters::~EntryWriters()
{
    if (m_nThreads != 0) {
        Drain();
        // Busy workers see the flag before they would wait again; idle ones wake to it.
        EnterCriticalSection(&m_lock);
        m_bStopping = true;
        unsigned idle = TakeIdleWriters(m_nIdleWriters);
        LeaveCriticalSection(&m_lock);
        if (idle != 0)
            ReleaseSemaphore(m_hWake.Get(), static_cast<LONG>(idle), nullptr);
        for (unsigned i = 0; i < m_nThreads; ++i) {
            WaitForSingleObject(m_hThreads[i], INFINITE);
            CloseHandle(m_hThreads[i]);
        }
    }
    free(m_pRing);
    DeleteCriticalSection(&m_lock);
}

char* EntryWriters::AcquireBuffer(size_t size)
{
    EnterCriticalSection(&m_lock);
    while (!BytesFit(size))
        WaitForRoom(kFilesInFlightLimit, size);
    m_nBytesInFlight += size;
    char* buffer = nullptr;
    size_t span = Span(size);
    size_t offset = m_pRing != nullptr ? RingOffset(span) : kNoRoom;
    if (offset != kNoRoom) {
        if (m_nRingHead == m_nRingTail) {
            m_nRingTail = 0;
        } else if (offset == 0 && m_nRingHead != kRingSize) {
            // The rest of the ring is passed over: a block given back already.
            RingBlock* rest = reinterpret_cast<RingBlock*>(m_pRing + m_nRingHead);
            rest->nSpan = kRingSize - m_nRingHead;
            rest->bFree = true;
        }
        RingBlock* block = reinterpret_cast<RingBlock*>(m_pRing + offset);
        block->nSpan = span;
        block->bFree = false;
        m_nRingHead = offset + span;
        buffer = m_pRing + offset + kBlockHeader;
    } else {
        m_bAloneInFlight = true;
    }
    LeaveCriticalSection(&m_lock);

    if (buffer == nullptr) {
        buffer = static_cast<char*>(malloc(size));
        if (buffer == nullptr) {
            Drain();
            buffer = static_cast<char*>(malloc(size));  // the workers' buffers are free now
        }
        if (buffer == nullptr)
            Finish(nullptr, size, false);
    }
    return buffer;
}

void EntryWriters::Complete(const Job& job)
{
    // Stored bytes are the file's bytes: there must be as many.
    const char* data = job.pBytes;
    bool whole = job.nPacked == job.nSize;
    if (job.bDeflated) {
        char* inflated = job.pBytes + job.nPacked;
        whole = InflateWhole(job.pBytes, job.nPacked, inflated, job.nSize);
        data = inflated;
    }
    if (whole)
        whole = crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(job.nSize)) == job.nCrc;
    // Buffers from AcquireBuffer hold one entry in one piece, at most 16 MiB:
    // the size fits one write. A write that fails or stops short (a full disk)
    // may have left part of the bytes there.
    if (whole && job.nSize != 0 && !WriteEntryBytes(job.hFile, data, job.nSize))
        CutToEmpty(job.hFile);
    CloseHandle(job.hFile);
}

void EntryWriters::Hand(FileHandle file, char* bytes, size_t packedSize, size_t size, unsigned long crc,
                        bool deflated)
{
    Job job = {file.Release(), bytes, packedSize, size, crc, deflated, packedSize + (deflated ? size : 0)};
    if (m_nThreads == 0) {
        Complete(job);
        Finish(job.pBytes, job.nCounted, false);
        return;
    }
    EnterCriticalSection(&m_lock);
    while (m_nFilesInFlight >= kFilesInFlightLimit)
        WaitForRoom(kFilesToGoOn, 0);
    // Files in flight include those being completed, so the queue has room too.
    m_jobs[(m_nFirstJob + m_nJobCount) % kFilesInFlightLimit] = job;
    ++m_nJobCount;
    ++m_nFilesInFlight;
    unsigned wake = m_nJobCount >= kWakeBatch || job.nSize >= kWakeBytes ? TakeIdleWriters(1) : 0;
    LeaveCriticalSection(&m_lock);
    if (wake != 0)
        ReleaseSemaphore(m_hWake.Get(), 1, nullptr);
}

bool EntryWriters::AnyInFlight()
{
    EnterCriticalSection(&m_lock);
    bool any = m_nFilesInFlight != 0;
    LeaveCriticalSection(&m_lock);
    return any;
}

void EntryWriters::Drain()
{
    EnterCriticalSection(&m_lock);
    while (m_nFilesInFlight != 0)
        WaitForRoom(0, 0);
    LeaveCriticalSection(&m_lock);
}

DWORD WINAPI EntryWriters::WriterMain(void* parameter)
{
    static_cast<EntryWriters*>(parameter)->RunWriter();
    return 0;
}

void EntryWriters::RunWriter()
{
    Job job = {};
    while (NextJob(job)) {
        Complete(job);
        Finish(job.pBytes, job.nCounted, true);
    }
}

bool EntryWriters::NextJob(Job& job)
{
    EnterCriticalSection(&m_lock);
    while (m_nJobCount == 0) {
        if (m_bStopping) {
            LeaveCriticalSection(&m_lock);
            return false;
        }
        // Whoever queues work or stops the pool takes this worker off the idle
        // count and releases the semaphore once for it.
        ++m_nIdleWriters;
        LeaveCriticalSection(&m_lock);
        WaitForSingleObject(m_hWake.Get(), INFINITE);
        EnterCriticalSection(&m_lock);
    }
    job = m_jobs[m_nFirstJob];
    m_nFirstJob = (m_nFirstJob + 1) % kFilesInFlightLimit;
    --m_nJobCount;
    LeaveCriticalSection(&m_lock);
    return true;
}

void EntryWriters::Finish(char* bytes, size_t size, bool fileDone)
{
    bool own = false;
    EnterCriticalSection(&m_lock);
    if (m_pRing != nullptr && bytes > m_pRing && bytes < m_pRing + kRingSize) {
        reinterpret_cast<RingBlock*>(bytes - kBlockHeader)->bFree = true;
        // The oldest blocks that are given back make room.
        while (m_nRingTail != m_nRingHead) {
            if (m_nRingTail == kRingSize) {
                m_nRingTail = 0;
                continue;
            }
            RingBlock* oldest = reinterpret_cast<RingBlock*>(m_pRing + m_nRingTail);
            if (!oldest->bFree)
                break;
            m_nRingTail += oldest->nSpan;
        }
    } else if (size != 0) {
        own = true;
        m_bAloneInFlight = false;
    }
    m_nBytesInFlight -= size;
    if (fileDone)
        --m_nFilesInFlight;
    bool wake = m_bReaderWaits && m_nFilesInFlight <= m_nReaderFiles && BytesFit(m_nReaderBytes);
    if (wake)
        m_bReaderWaits = false;
    LeaveCriticalSection(&m_lock);
    if (own)
        free(bytes);
    if (wake)
        SetEvent(m_hRoom.Get());
}

bool EntryWriters::BytesFit(size_t size) const
{
    // Without workers the reading thread gives each buffer back before it
    // takes the next, so this holds at once.
    if (size == 0)
        return true;
    if (m_bAloneInFlight)
        return false;
    // An entry above the budget goes when nothing else is in flight.
    if (m_pRing == nullptr || Span(size) > kRingSize)
        return m_nBytesInFlight == 0;
    return RingOffset(Span(size)) != kNoRoom;
}

size_t EntryWriters::RingOffset(size_t span) const
{
    // Blocks are taken at the head and given back in any order; the tail
    // follows the oldest block in use. The head never catches up with the
    // tail, so that the two meet only when the ring is empty.
    if (m_nRingHead == m_nRingTail)
        return span <= kRingSize ? 0 : kNoRoom;
    if (m_nRingHead > m_nRingTail) {
        if (kRingSize - m_nRingHead >= span)
            return m_nRingHead;
        return m_nRingTail > span ? 0 : kNoRoom;
    }
    return m_nRingTail - m_nRingHead > span ? m_nRingHead : kNoRoom;
}

void EntryWriters::WaitForRoom(unsigned files, size_t bytes)
{
    m_bReaderWaits = true;
    m_nReaderFiles = files;
    m_nReaderBytes = bytes;
    // Queued jobs that no worker will take unasked would keep the room from coming.
    unsigned wake = TakeIdleWriters(m_nJobCount);
    LeaveCriticalSection(&m_lock);
    if (wake != 0)
        ReleaseSemaphore(m_hWake.Get(), static_cast<LONG>(wake), nullptr);
    WaitForSingleObject(m_hRoom.Get(), INFINITE);
    EnterCriticalSection(&m_lock);
}

unsigned EntryWriters::TakeIdleWriters(unsigned count)
{
    unsigned taken = count < m_nIdleWriters ? count : m_nIdleWriters;
    m_nIdleWriters -= taken;
    return taken;
}
