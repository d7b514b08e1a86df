#pragma once
// The threads that inflate, check and write unpacked files.
//
// The reading thread keeps everything that decides the tree, in archive order:
// the entry names, the folders, the creation of each file, the link checks.
// It then hands the open, still empty file with the entry's packed bytes to a
// worker thread, which inflates them, checks the CRC-32, writes the file, cuts
// it back to empty on any failure and closes it. Inflating is most of the CPU
// time of a large payload, and under Windows most of the cost of a small file
// lies in writing and closing it (the scan that runs when a new file is closed
// above all): both overlap across threads. Creating in archive order on one
// thread keeps every result of unpacking the entries one by one: a later entry
// of the same name (in whatever spelling the file system takes for the same
// file) fails to create it while the earlier one is open, and tries again once
// the workers are drained; a directory entry finds exactly the folders that the
// entries before it made.

#include <stddef.h>

#include "Handles.h"

/// How many threads inflate and write files besides the reading thread; 0 is
/// the sequential unpacking, in which the reading thread does it all itself.
/// Set by the build (the CMake cache variable OSTREL_WRITER_THREADS).
constexpr unsigned kWriterThreads = OSTREL_WRITER_THREADS;

/// The most worker threads.
constexpr unsigned kMostWorkers = 8;

/// Asks UnzipToDirectory to choose the worker count from the archive (ChooseWorkers).
constexpr unsigned kChooseWorkers = ~0u;

/// Archives whose entries take fewer than 2^kSmallEntryShift bytes (16 KiB) on
/// average, local headers included, get at most kWorkersForSmallEntries
/// workers. Under Wine every file made goes through its one server, and with
/// little to inflate more workers only wait on each other: on 10,000 tiny
/// entries four took 1.12 times as long as two (medians of 15 runs each,
/// alternating), and two took 0.94 of the time of the writer threads before.
constexpr unsigned kSmallEntryShift = 14;
constexpr unsigned kWorkersForSmallEntries = 2;

/// The workers for an archive whose entries, `entries` of them (at least
/// kEntriesForWriters), take `localBytes` bytes before its central directory:
/// kWriterThreads, lowered to kWorkersForSmallEntries for small entries.
unsigned ChooseWorkers(unsigned long long localBytes, unsigned long long entries);

/// Archives with fewer entries are unpacked without worker threads. On a
/// hundred small files the threads saved nothing under Wine (175.8 against
/// 176.0 ms, 100 runs each), while each costs Wine 1 MiB and the bytes in
/// flight take up to the budget more; on a thousand they save about a fifth.
constexpr unsigned long long kEntriesForWriters = 256;

/// The most entry data in flight: the packed bytes and the room for the
/// inflated ones of every entry handed over and not yet done, and the reading
/// thread's own buffer for an entry that it copies in chunks. They are cut
/// from one ring of this size (and a small header each), made once, so that
/// the pages of a buffer are made once and used again, not faulted in afresh
/// for every entry: under Wine that cost a third more system time than the
/// unpacking itself. An entry larger than this waits until nothing else is in
/// flight and then goes alone, in memory of its own.
constexpr size_t kBytesInFlightBudget = 16 * 1024 * 1024;

/// The most files that are open between the reading thread and the workers.
constexpr unsigned kFilesInFlightLimit = 64;

/// Writes `size` bytes (at most 4 GiB - 1) to `file`; false when the write
/// fails or stops short, as it does on a full disk.
bool WriteEntryBytes(HANDLE file, const char* bytes, size_t size);

/// Cuts an entry's file back to empty after its data turned out damaged or
/// could not be written whole.
void CutToEmpty(HANDLE file);

/// A pool of worker threads (at most kMostWorkers), used by the one thread that reads the archive.
class EntryWriters {
public:
    /// Starts up to `threads` workers (at most kMostWorkers; fewer when the
    /// system cannot start them; with none, each file is completed at once on
    /// the calling thread).
    explicit EntryWriters(unsigned threads);
    /// Waits until every file handed over is written and closed, then ends the threads.
    ~EntryWriters();
    EntryWriters(const EntryWriters&) = delete;
    EntryWriters& operator=(const EntryWriters&) = delete;

    /// A buffer for `size` (> 0) bytes of entry data, counted against the
    /// budget: waits while the bytes in flight leave no room for it. Null when
    /// the memory cannot be had even with nothing else in flight.
    char* AcquireBuffer(size_t size);

    /// Frees a buffer from AcquireBuffer that is not handed over.
    void ReleaseBuffer(char* bytes, size_t size) { Finish(bytes, size, false); }

    /// Hands over a new, empty `file` with an entry's `packedSize` packed
    /// bytes at the start of `bytes`, a buffer from AcquireBuffer of
    /// `packedSize` bytes, and `size` more when `deflated`. By the time Drain
    /// or the destructor returns at the latest (small files wait in the queue
    /// for company), they are inflated into the rest of the buffer (or taken
    /// as they are when stored), checked against the entry's `size` and `crc`,
    /// written, the file is cut back to empty when the write fails or stops
    /// short (a full disk), the file is closed and the buffer freed; the file
    /// stays empty when the check fails, and when no bytes are given. Waits
    /// while the most files are in flight.
    void Hand(FileHandle file, char* bytes = nullptr, size_t packedSize = 0, size_t size = 0, unsigned long crc = 0,
              bool deflated = false);

    /// How many workers run; 0 when the calling thread completes each file itself.
    unsigned Threads() const { return m_nThreads; }

    /// Whether any file handed over is still being written or waits for a worker.
    bool AnyInFlight();

    /// Waits until every file handed over so far is written and closed.
    void Drain();

private:
    struct Job {
        HANDLE hFile;
        char* pBytes;
        size_t nPacked;    // the bytes at pBytes; when deflated the inflated ones follow
        size_t nSize;      // the file's size
        unsigned long nCrc;
        bool bDeflated;
        size_t nCounted;   // the bytes counted against the budget
    };

    /// Inflates, checks and writes the job's bytes, closes its file and frees its buffer.
    static void Complete(const Job& job);

    static DWORD WINAPI WriterMain(void* parameter);
    /// Takes jobs until the pool stops.
    void RunWriter();
    /// Waits for the next job; false when the pool stops.
    bool NextJob(Job& job);
    /// Gives back the buffer at `bytes` that counted `size` bytes (or counts
    /// them off, for a buffer that could not be had) and, for a job done,
    /// counts one file out of flight; wakes the reading thread when it waits
    /// for what is now there.
    void Finish(char* bytes, size_t size, bool fileDone);
    /// With the lock held: whether a buffer of `size` bytes can be had now (0 always can).
    bool BytesFit(size_t size) const;
    /// With the lock held: where a block of `span` bytes goes in the ring, or kNoRoom.
    size_t RingOffset(size_t span) const;
    /// With the lock held: waits (and lets the lock go meanwhile) until at most
    /// `files` are in flight and `bytes` more fit, after waking the idle
    /// workers that queued jobs need.
    void WaitForRoom(unsigned files, size_t bytes);
    /// With the lock held: takes up to `count` idle workers off the idle count;
    /// the caller releases the semaphore that many times once the lock is gone.
    unsigned TakeIdleWriters(unsigned count);

    // Under Wine every wait and every wake-up is a round trip to the server that
    // all threads share, costing about as much as a tenth of a small file. So a
    // thread is woken only when it waits for what has just come: a worker when
    // jobs are queued for it, the reading thread when what it waits for is there.
    unsigned m_nThreads = 0;
    HANDLE m_hThreads[kMostWorkers];  // the first m_nThreads run, closed by the destructor
    KernelHandle m_hWake;        // semaphore: one release per idle worker woken
    KernelHandle m_hRoom;        // auto-reset event: what the reading thread waits for is there
    CRITICAL_SECTION m_lock;
    Job m_jobs[kFilesInFlightLimit];
    unsigned m_nFirstJob = 0;
    unsigned m_nJobCount = 0;        // jobs waiting for a worker
    unsigned m_nFilesInFlight = 0;   // jobs waiting or being completed
    size_t m_nBytesInFlight = 0;     // their bytes, and the reading thread's buffers
    unsigned m_nIdleWriters = 0;     // workers waiting on m_hWake and not yet woken
    char* m_pRing = nullptr;         // the buffers, blocks in the order they were taken:
    size_t m_nRingHead = 0;          //   where the next block goes
    size_t m_nRingTail = 0;          //   the oldest block in use; the ring is empty when it is at the head
    bool m_bAloneInFlight = false;   // a buffer of its own, above the budget, is in flight
    bool m_bStopping = false;
    bool m_bReaderWaits = false;     // the reading thread waits on m_hRoom for:
    unsigned m_nReaderFiles = 0;     //   at most this many files in flight
    size_t m_nReaderBytes = 0;       //   and room for this many more bytes
};
