#include "EntryWriters.h"

#include <stdlib.h>

namespace {

/// A writer needs little stack: it only calls the file functions.
constexpr SIZE_T kWriterStackSize = 64 * 1024;

/// Small files wait in the queue until there are this many for an idle
/// writer, so that one wake-up serves several of them.
constexpr unsigned kWakeBatch = 8;

/// A file with at least this many bytes wakes an idle writer at once.
constexpr size_t kWakeBytes = 64 * 1024;

/// The reading thread, once it waits because the most files are in flight,
/// goes on only when the writers are down to this many: one wake-up for many
/// files.
constexpr unsigned kFilesToGoOn = kFilesInFlightLimit / 2;

/// Writes the bytes into the new, empty file and closes it; a write that fails
/// or stops short (a full disk) leaves the file empty, as damaged data does.
void WriteAndClose(HANDLE file, const char* bytes, size_t size)
{
    // Buffers from AcquireBuffer hold one entry in one piece, at most 16 MiB:
    // the size fits one write.
    if (size != 0 && !WriteEntryBytes(file, bytes, size))
        CutToEmpty(file);
    CloseHandle(file);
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

EntryWriters::EntryWriters(unsigned threads)
{
    InitializeCriticalSection(&m_lock);
    if (threads > kMostThreads)
        threads = kMostThreads;
    if (threads == 0)
        return;
    m_hWake.Reset(CreateSemaphoreW(nullptr, 0, kMostThreads, nullptr));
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
        m_hThreads[m_nThreads++].Reset(thread);
    }
}

EntryWriters::~EntryWriters()
{
    if (m_nThreads != 0) {
        Drain();
        // Busy writers see the flag before they would wait again; idle ones wake to it.
        EnterCriticalSection(&m_lock);
        m_bStopping = true;
        unsigned idle = TakeIdleWriters(m_nIdleWriters);
        LeaveCriticalSection(&m_lock);
        if (idle != 0)
            ReleaseSemaphore(m_hWake.Get(), static_cast<LONG>(idle), nullptr);
        for (unsigned i = 0; i < m_nThreads; ++i)
            WaitForSingleObject(m_hThreads[i].Get(), INFINITE);
    }
    DeleteCriticalSection(&m_lock);
}

char* EntryWriters::AcquireBuffer(size_t size)
{
    EnterCriticalSection(&m_lock);
    while (!BytesFit(size))
        WaitForRoom(kFilesInFlightLimit, size);
    m_nBytesInFlight += size;
    LeaveCriticalSection(&m_lock);

    char* buffer = static_cast<char*>(malloc(size));
    if (buffer == nullptr) {
        Drain();
        buffer = static_cast<char*>(malloc(size));  // the writers' buffers are free now
    }
    if (buffer == nullptr)
        Finish(size, false);
    return buffer;
}

void EntryWriters::ReleaseBuffer(char* bytes, size_t size)
{
    free(bytes);
    Finish(size, false);
}

void EntryWriters::Hand(FileHandle file, char* bytes, size_t size)
{
    if (m_nThreads == 0) {
        WriteAndClose(file.Release(), bytes, size);
        ReleaseBuffer(bytes, size);
        return;
    }
    EnterCriticalSection(&m_lock);
    while (m_nFilesInFlight >= kFilesInFlightLimit)
        WaitForRoom(kFilesToGoOn, 0);
    // Files in flight include those being written, so the queue has room too.
    Job& job = m_jobs[(m_nFirstJob + m_nJobCount) % kFilesInFlightLimit];
    job.hFile = file.Release();
    job.pBytes = bytes;
    job.nSize = size;
    ++m_nJobCount;
    ++m_nFilesInFlight;
    unsigned wake = m_nJobCount >= kWakeBatch || size >= kWakeBytes ? TakeIdleWriters(1) : 0;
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
        WriteAndClose(job.hFile, job.pBytes, job.nSize);
        free(job.pBytes);
        Finish(job.nSize, true);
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
        // Whoever queues work or stops the pool takes this writer off the idle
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

void EntryWriters::Finish(size_t size, bool fileDone)
{
    EnterCriticalSection(&m_lock);
    m_nBytesInFlight -= size;
    if (fileDone)
        --m_nFilesInFlight;
    bool wake = m_bReaderWaits && m_nFilesInFlight <= m_nReaderFiles && BytesFit(m_nReaderBytes);
    if (wake)
        m_bReaderWaits = false;
    LeaveCriticalSection(&m_lock);
    if (wake)
        SetEvent(m_hRoom.Get());
}

bool EntryWriters::BytesFit(size_t size) const
{
    // Without writers, the reading thread's own buffers are all there is; an
    // entry above the budget goes when nothing else is in flight.
    return size == 0 || m_nThreads == 0 || m_nBytesInFlight == 0 || m_nBytesInFlight + size <= kBytesInFlightBudget;
}

void EntryWriters::WaitForRoom(unsigned files, size_t bytes)
{
    m_bReaderWaits = true;
    m_nReaderFiles = files;
    m_nReaderBytes = bytes;
    // Queued jobs that no writer will take unasked would keep the room from coming.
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
