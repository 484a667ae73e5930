// The shared thread appender and its worker thread.
#include "logging/output/SharedThreadAppender.h"

#include "base/EventClock.h"
#include "base/ThreadLocal.h"
#include "logging/event/LogLog.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <mutex>
#include <new>
#include <vector>

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kclog {

// ---------------------------------------------------------------------------------------
// The table of running workers, for the two endings a worker does not see coming.
//
// A crash: the handler waits, within the deadline, for every worker to write what was
// queued when the crash came. It runs on the crashing thread, at any point of its work, so
// it uses nothing but atomics, the monotonic clock and short sleeps: no lock, no allocation.
//
// A fork (Linux): the child gets a copy of every worker without its thread. The fork waits
// for each worker to finish the run it is writing, and the child's copies then start again
// on their first event (StartAgainAfterFork).

struct TWorkerTable {
    static constexpr std::size_t Slots = 256; // workers beyond these are not covered
    static inline std::atomic<TActualAppenderThread*> Workers[Slots]{};
    static inline std::atomic<std::int64_t> DeadlineMs{5000};
    static inline std::atomic<int> Waiting{0}; // handlers between looking at a worker and done
    // Registering and leaving, and a fork from its start to its end in both processes.
    static inline std::mutex Lock;
    // Counts the forks this process descends from: a worker of an older generation has no
    // thread.
    static inline std::atomic<unsigned> ProcessGeneration{0};

    static std::int64_t NowMs() noexcept
    {
#ifdef _WIN32
        return static_cast<std::int64_t>(GetTickCount64());
#else
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
    }
    static void SleepMs(unsigned AMs) noexcept
    {
#ifdef _WIN32
        Sleep(AMs);
#else
        timespec pause{0, static_cast<long>(AMs) * 1000000L};
        nanosleep(&pause, nullptr);
#endif
    }

    static void Register(TActualAppenderThread* AWorker) noexcept
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& slot : Workers) {
            TActualAppenderThread* empty = nullptr;
            if (slot.compare_exchange_strong(empty, AWorker)) {
                AWorker->FInTable = true;
                return;
            }
        }
    }
    static void Unregister(TActualAppenderThread* AWorker) noexcept
    {
        if (!AWorker->FInTable)
            return;
        {
            std::lock_guard<std::mutex> guard(Lock);
            for (auto& slot : Workers) {
                TActualAppenderThread* self = AWorker;
                if (slot.compare_exchange_strong(self, nullptr))
                    break;
            }
        }
        // A crash handler may have taken this worker before it left its slot: it is not
        // destroyed under the handler (which ends within the deadline).
        while (Waiting.load() != 0)
            SleepMs(1);
    }
    static void WaitForWorkers() noexcept
    {
        const std::int64_t deadline = DeadlineMs.load();
        if (deadline <= 0)
            return;
        Waiting.fetch_add(1);
        const std::int64_t end = NowMs() + deadline;
        const auto self = std::this_thread::get_id();
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker == nullptr || worker->FWorkerId.load() == self)
                continue;
            const std::uint64_t accepted = worker->AcceptedCount();
            while (worker->SettledCount() < accepted && NowMs() < end)
                SleepMs(1);
        }
        Waiting.fetch_sub(1);
    }
    static void Install() noexcept;

#ifndef _WIN32
    // pthread_atfork's three handlers.
    static void BeforeFork() noexcept
    {
        Lock.lock();
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            // A run that is not written within two seconds (a database that hangs) is not
            // waited for longer: that worker then does nothing in the child.
            if (worker != nullptr)
                worker->FRunLockHeldForFork = worker->FRunLock.try_lock_for(std::chrono::seconds(2));
        }
    }
    static void AfterForkInParent() noexcept
    {
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker != nullptr && worker->FRunLockHeldForFork) {
                worker->FRunLockHeldForFork = false;
                worker->FRunLock.unlock();
            }
        }
        Lock.unlock();
    }
    static void AfterForkInChild() noexcept
    {
        ProcessGeneration.fetch_add(1);
        for (auto& slot : Workers) {
            TActualAppenderThread* worker = slot.load();
            if (worker != nullptr)
                worker->ForgetParentAfterFork();
        }
        Lock.unlock();
    }
#endif
};

namespace {

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER GPreviousFilter = nullptr;
void (*GPreviousAbort)(int) = SIG_DFL;

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* AInfo)
{
    TWorkerTable::WaitForWorkers();
    return GPreviousFilter ? GPreviousFilter(AInfo) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int ASignal)
{
    TWorkerTable::WaitForWorkers();
    // The runtime reset the handler before calling it; abort ends the process on return.
    if (GPreviousAbort != SIG_DFL && GPreviousAbort != SIG_IGN && GPreviousAbort != SIG_ERR)
        GPreviousAbort(ASignal);
}
#else
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction GPrevious[NSIG];

void OnCrashSignal(int ASignal, siginfo_t* AInfo, void*)
{
    TWorkerTable::WaitForWorkers();
    // Passed on to what was there before. A fault of the processor (a code above zero)
    // comes again when the faulting instruction runs again on return, with its own details;
    // a signal sent (raise, kill, abort) is sent again, and arrives once this handler returns.
    sigaction(ASignal, &GPrevious[ASignal], nullptr);
    if (AInfo == nullptr || AInfo->si_code <= 0)
        raise(ASignal);
}
#endif

} // namespace

void TWorkerTable::Install() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] {
#ifndef _WIN32
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
#endif
        if (DeadlineMs.load() <= 0)
            return;
#ifdef _WIN32
        GPreviousFilter = SetUnhandledExceptionFilter(OnUnhandledException);
        GPreviousAbort = std::signal(SIGABRT, OnAbort);
#else
        for (int signal : CrashSignals) {
            struct sigaction previous {};
            if (sigaction(signal, nullptr, &previous) != 0)
                continue;
            // A signal the program ignores stays ignored.
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
                continue;
            GPrevious[signal] = previous;
            struct sigaction crash {};
            crash.sa_sigaction = OnCrashSignal;
            crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&crash.sa_mask);
            sigaction(signal, &crash, nullptr);
        }
#endif
    });
}

void SetCrashFlushDeadline(std::chrono::milliseconds ADeadline)
{
    TWorkerTable::DeadlineMs.store(ADeadline.count() > 0 ? ADeadline.count() : 0);
}

std::chrono::milliseconds GetCrashFlushDeadline()
{
    return std::chrono::milliseconds(TWorkerTable::DeadlineMs.load());
}

// ---------------------------------------------------------------------------------------
// TActualAppenderThread

namespace {
// How long the worker waits, after writing a run, before it looks at the queue again and,
// when it is empty, goes to sleep until woken.
constexpr std::chrono::microseconds NapTime(200);
} // namespace

bool TryQueueFullPolicyFromName(std::string_view AName, TQueueFullPolicy& APolicy)
{
    if (SameText(AName, "Block")) {
        APolicy = TQueueFullPolicy::Block;
        return true;
    }
    if (SameText(AName, "DropNewest")) {
        APolicy = TQueueFullPolicy::DropNewest;
        return true;
    }
    if (SameText(AName, "DropOldest")) {
        APolicy = TQueueFullPolicy::DropOldest;
        return true;
    }
    return false;
}

std::string_view QueueFullPolicyName(TQueueFullPolicy APolicy)
{
    switch (APolicy) {
    case TQueueFullPolicy::DropNewest: return "DropNewest";
    case TQueueFullPolicy::DropOldest: return "DropOldest";
    default: return "Block";
    }
}

// ---------------------------------------------------------------------------------------
// The queues
//
// Every thread that logs into a worker has a queue of its own there: a chain of chunks of
// memory into which the thread writes one record per event, and from which the worker alone
// reads. A record holds the event's level, time, thread, place and message; the texts of
// its logger (name, user, type, program, computer) travel once, in the first record after
// they change, and the worker keeps them for the records that follow. An event with an
// exception, a call stack or a context travels as a whole copy behind a pointer.
//
// The thread publishes a record by storing its chunk's committed length (release); the
// worker reads up to it (acquire). A full chunk is followed by a new one (the chunk the
// worker last emptied, when it is large enough): the thread stores the last committed
// length of the old chunk before linking the new one, so the worker, once it sees the link,
// knows that the old chunk's length is final.

namespace {

// The clock that orders events across threads: monotonic and one for all threads. Where
// the processor's time-stamp counter is fit to keep time (it runs at one rate and in step
// on every processor: TimeStampCounterKeepsTime, which the event clock uses too), the
// counter itself, read after every earlier instruction has completed and before any later
// one begins (lfence): half the price of the system's monotonic clock on Linux, and a
// fraction of it on Windows. Chosen once per process, so that all stamps are comparable.
#if defined(__x86_64__) || defined(__i386__)
const bool gCounterOrdersEvents = TimeStampCounterKeepsTime();
// The instruction itself: the 32-bit Windows build targets processors without SSE2, whose
// intrinsic the compiler then refuses; every processor with an invariant counter has it.
inline void LoadFence() noexcept
{
    asm volatile("lfence" ::: "memory");
}
#endif

// ABarrierAfter: no later instruction begins before the clock is read (the worker, whose
// later looks at the queues must come after it). A caller needs none: its stamp goes into
// the record it publishes, so the publication cannot come before the read.
std::uint64_t OrderStamp(bool ABarrierAfter = false) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (gCounterOrdersEvents) {
        LoadFence();
        const std::uint64_t ticks = __rdtsc();
        if (ABarrierAfter)
            LoadFence();
        return ticks;
    }
#else
    (void)ABarrierAfter;
#endif
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::atomic<std::uint64_t> gNextWorkerSerial{1};
std::atomic<unsigned> gRoundBarrier{0};

constexpr std::size_t FirstChunkBytes = 16 * 1024;
constexpr std::size_t LargestChunkBytes = 256 * 1024;

struct alignas(16) TChunk {
    std::atomic<std::size_t> Committed{0};
    std::atomic<TChunk*> Next{nullptr};
    std::size_t Capacity = 0;

    char* Data() { return reinterpret_cast<char*>(this + 1); }
    static TChunk* Make(std::size_t ACapacity)
    {
        void* memory = ::operator new(sizeof(TChunk) + ACapacity);
        TChunk* chunk = new (memory) TChunk();
        chunk->Capacity = ACapacity;
        return chunk;
    }
    static void Free(TChunk* AChunk) noexcept
    {
        if (!AChunk)
            return;
        AChunk->~TChunk();
        ::operator delete(AChunk);
    }
};

// The head of a record; then, as its flags say, the logger's texts (a pointer the worker
// takes over), the whole event (a pointer the worker takes over), the place of the call,
// and the message's bytes. Records start at multiples of 8 bytes.
struct TRecord {
    std::uint64_t Stamp; // OrderStamp when the event was queued
    TDateTime Time;
    const TLevel* Level;
    std::int32_t ThreadId;
    std::uint32_t MsgLen;
    std::uint32_t Size; // of the whole record, padding included
    std::uint32_t Flags;
};
static_assert(std::is_trivially_copyable_v<TRecord>);
static_assert(std::is_trivially_copyable_v<TSourceLocation>);
enum : std::uint32_t {
    RecordSource = 1,
    RecordWhole = 2,
    RecordWhere = 4
};

// The texts of a logger, as the records of one queue share them.
struct TSourceTexts {
    std::string Logger, User, Type, Program, Computer;

    explicit TSourceTexts(const TLoggingEvent& AEvent)
        : Logger(AEvent.GetLogger())
        , User(AEvent.GetUser())
        , Type(AEvent.GetType())
        , Program(AEvent.GetProgramName())
        , Computer(AEvent.GetComputerNameText())
    {
    }
    bool Matches(const TLoggingEvent& AEvent) const
    {
        return Logger == AEvent.GetLogger() && User == AEvent.GetUser() && Type == AEvent.GetType() &&
            Program == AEvent.GetProgramName() && Computer == AEvent.GetComputerNameText();
    }
};

// Whether an event carries parts that a record does not hold.
bool NeedsWholeCopy(const TLoggingEvent& AEvent)
{
    return !AEvent.GetExceptionMsg().empty() || !AEvent.GetExceptionClassName().empty() ||
        !AEvent.GetStackTrace().empty() || !AEvent.GetContext().empty();
}

// Whether a thread has ended (Linux: set by the thread's own thread-local destructor).
struct TThreadLife {
    std::atomic<bool> Ended{false};
};

} // namespace

struct TProducerQueue {
    // The worker's list of queues.
    std::atomic<TProducerQueue*> NextQueue{nullptr};
    // Whose queue it is, under the worker's FQueuesLock: the queue of a thread's life
    // (Linux), or of a thread identifier where a thread cannot say that it ends (Windows,
    // whose runtime frees a thread's storage before its thread-local destructors run, and a
    // thread logging after its own end on Linux); a free queue waits for a new thread.
    std::shared_ptr<TThreadLife> Life;
    std::thread::id Owner;
    bool InUse = false;
    // The first chunk, handed to the worker through this pointer.
    std::atomic<TChunk*> FirstChunk{nullptr};

    // The worker's side.
    std::atomic<std::uint64_t> Taken{0};   // records taken by the worker
    std::atomic<std::uint64_t> Settled{0}; // records written, failed or dropped
    TChunk* ReadChunk = nullptr;
    std::size_t ReadOffset = 0;
    // The committed length last read: the worker reads the thread's line again only when it
    // has taken everything up to it, so the two do not pass that line back and forth for
    // every record.
    std::size_t ReadLimit = 0;
    TSourceTexts* Current = nullptr; // owned

    // The thread's side, on a line of its own.
    alignas(64) std::atomic<std::uint64_t> Pushed{0};
    TChunk* WriteChunk = nullptr;
    std::size_t WriteOffset = 0;
    std::size_t NextCapacity = FirstChunkBytes;
    TSourceTexts* LastSource = nullptr; // the texts the worker will hold after the last record
    // A chunk the worker has emptied, handed back for the thread's next one.
    alignas(64) std::atomic<TChunk*> SpareChunk{nullptr};

    // Room for ASize bytes at the end of the queue (the thread's side).
    char* Reserve(std::size_t ASize)
    {
        if (WriteOffset + ASize <= WriteChunk->Capacity)
            return WriteChunk->Data() + WriteOffset;
        TChunk* next = SpareChunk.exchange(nullptr, std::memory_order_acquire);
        if (next && next->Capacity < ASize) {
            TChunk::Free(next);
            next = nullptr;
        }
        if (next) {
            next->Committed.store(0, std::memory_order_relaxed);
            next->Next.store(nullptr, std::memory_order_relaxed);
        } else {
            std::size_t capacity = NextCapacity;
            if (NextCapacity < LargestChunkBytes)
                NextCapacity *= 2;
            next = TChunk::Make(capacity < ASize ? ASize : capacity);
        }
        WriteChunk->Next.store(next, std::memory_order_release);
        WriteChunk = next;
        WriteOffset = 0;
        return next->Data();
    }

    // Queues AEvent stamped AStamp (the thread's side).
    void Push(const TLoggingEvent& AEvent, std::uint64_t AStamp)
    {
        TRecord head{AStamp, AEvent.GetStartTime(), AEvent.GetLevel(), AEvent.GetThreadId(), 0, sizeof(TRecord), 0};
        std::unique_ptr<TLoggingEvent> whole;
        std::unique_ptr<TSourceTexts> source;
        std::string_view message;
        const TSourceLocation& where = AEvent.GetSourceLocation();
        if (NeedsWholeCopy(AEvent)) {
            whole = std::make_unique<TLoggingEvent>(AEvent);
            head.Flags |= RecordWhole;
            head.Size += sizeof(TLoggingEvent*);
        } else {
            if (!LastSource || !LastSource->Matches(AEvent)) {
                source = std::make_unique<TSourceTexts>(AEvent);
                head.Flags |= RecordSource;
                head.Size += sizeof(TSourceTexts*);
            }
            if (where.Line != 0 || *where.File != '\0' || *where.Function != '\0') {
                head.Flags |= RecordWhere;
                head.Size += sizeof(TSourceLocation);
            }
            message = AEvent.GetMessageText();
            head.MsgLen = static_cast<std::uint32_t>(message.size());
            head.Size += head.MsgLen;
        }
        head.Size = (head.Size + 7u) & ~7u;
        char* at = Reserve(head.Size);
        std::memcpy(at, &head, sizeof head);
        at += sizeof head;
        if (source) {
            TSourceTexts* texts = source.release();
            std::memcpy(at, &texts, sizeof texts);
            at += sizeof texts;
            LastSource = texts;
        }
        if (whole) {
            TLoggingEvent* event = whole.release();
            std::memcpy(at, &event, sizeof event);
            at += sizeof event;
        }
        if (head.Flags & RecordWhere) {
            std::memcpy(at, &where, sizeof where);
            at += sizeof where;
        }
        if (!message.empty())
            std::memcpy(at, message.data(), message.size());
        WriteOffset += head.Size;
        WriteChunk->Committed.store(WriteOffset, std::memory_order_release);
        // Sequentially consistent: ordered before the caller's look at the worker's sleep
        // flag, as the worker's announcement of its sleep is before its last look here.
        Pushed.exchange(Pushed.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }

    // The first record not taken yet, or null (the worker's side). Passes emptied chunks
    // back to the thread.
    const char* Peek()
    {
        if (ReadOffset < ReadLimit)
            return ReadChunk->Data() + ReadOffset;
        if (!ReadChunk) {
            ReadChunk = FirstChunk.exchange(nullptr, std::memory_order_acquire);
            ReadOffset = 0;
            ReadLimit = 0;
            if (!ReadChunk)
                return nullptr;
        }
        for (;;) {
            ReadLimit = ReadChunk->Committed.load(std::memory_order_acquire);
            if (ReadOffset < ReadLimit)
                return ReadChunk->Data() + ReadOffset;
            TChunk* next = ReadChunk->Next.load(std::memory_order_acquire);
            if (!next)
                return nullptr;
            // The link was stored after the chunk's last record: its length is final now.
            if (ReadOffset < ReadChunk->Committed.load(std::memory_order_acquire))
                continue;
            TChunk* emptied = ReadChunk;
            ReadChunk = next;
            ReadOffset = 0;
            ReadLimit = 0;
            TChunk* none = nullptr;
            if (!SpareChunk.compare_exchange_strong(
                    none, emptied, std::memory_order_release, std::memory_order_relaxed))
                TChunk::Free(emptied);
        }
    }

    static std::uint64_t StampAt(const char* AAt)
    {
        std::uint64_t stamp;
        std::memcpy(&stamp, AAt, sizeof stamp);
        return stamp;
    }

    // Steps past the record at AAt (the one Peek gave): its head into AHead, the logger's
    // texts it carries made the current ones, the whole copy it carries (or null) into
    // AWhole. Returns where the record's remaining parts start (the worker's side).
    const char* TakeRecord(const char* AAt, TRecord& AHead, TLoggingEvent*& AWhole)
    {
        std::memcpy(&AHead, AAt, sizeof AHead);
        const char* at = AAt + sizeof AHead;
        ReadOffset += AHead.Size;
        Taken.store(Taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (AHead.Flags & RecordSource) {
            TSourceTexts* texts;
            std::memcpy(&texts, at, sizeof texts);
            at += sizeof texts;
            delete Current;
            Current = texts;
        }
        AWhole = nullptr;
        if (AHead.Flags & RecordWhole)
            std::memcpy(&AWhole, at, sizeof AWhole);
        return at;
    }

    // Takes the record at AAt (the one Peek gave) into an event: ASpare refilled, or the
    // whole copy the record carried (the worker's side).
    std::unique_ptr<TLoggingEvent> Take(const char* AAt, std::unique_ptr<TLoggingEvent>& ASpare)
    {
        TRecord head;
        TLoggingEvent* whole;
        const char* at = TakeRecord(AAt, head, whole);
        if (whole)
            return std::unique_ptr<TLoggingEvent>(whole);
        TSourceLocation where;
        if (head.Flags & RecordWhere) {
            std::memcpy(&where, at, sizeof where);
            at += sizeof where;
        }
        std::unique_ptr<TLoggingEvent> event = std::move(ASpare);
        if (!event)
            event = std::make_unique<TLoggingEvent>(head.Level, std::string_view(), std::string_view(),
                std::string_view(), std::string_view(), std::string_view(), std::string_view());
        event->AssignParts(head.Level, std::string_view(at, head.MsgLen), head.Time, head.ThreadId, where,
            Current->Logger, Current->User, Current->Type, Current->Program, Current->Computer);
        return event;
    }

    // Lets go of the chunks and texts (the worker's side, with no thread writing): the queue
    // is free for a new thread, or about to be destroyed. What is still queued is destroyed.
    void Release() noexcept
    {
        for (const char* at = Peek(); at; at = Peek()) {
            TRecord head;
            TLoggingEvent* whole;
            TakeRecord(at, head, whole);
            delete whole;
            Settled.store(Settled.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        for (TChunk* chunk = ReadChunk; chunk;) {
            TChunk* next = chunk->Next.load(std::memory_order_acquire);
            TChunk::Free(chunk);
            chunk = next;
        }
        TChunk::Free(SpareChunk.exchange(nullptr));
        ReadChunk = nullptr;
        ReadOffset = 0;
        ReadLimit = 0;
        WriteChunk = nullptr;
        WriteOffset = 0;
        NextCapacity = FirstChunkBytes;
        delete Current;
        Current = nullptr;
        LastSource = nullptr;
    }
};

namespace {

// The calling thread's cache of its queues, by worker serial. Trivially destructible, so
// that it stays usable while a thread ends on every platform.
struct TQueueCacheEntry {
    std::uint64_t Serial;
    TProducerQueue* Queue;
};
constexpr unsigned QueueCacheSize = 4;
struct TQueueCache {
    TQueueCacheEntry Entries[QueueCacheSize]{};
    unsigned Next = 0;
};
// Where the platform reaches a thread's value fastest (ThreadLocal: a fiber-local slot on
// Windows, whose thread_local costs a lock per access).
TQueueCache& QueueCacheOfThread()
{
    return ThreadLocal<TQueueCache>();
}

#ifndef _WIN32
// The calling thread's life: its end lets the workers take its queues back once they are
// empty. A message logged on the thread after this ends (from another thread-local's
// destructor) goes to a queue kept by the thread's identifier instead.
struct TThreadLifeHolder {
    std::shared_ptr<TThreadLife> Life;
    bool Gone = false;
    ~TThreadLifeHolder()
    {
        Gone = true;
        for (auto& entry : QueueCacheOfThread().Entries)
            entry = {};
        if (Life)
            Life->Ended.store(true, std::memory_order_release);
    }
};
thread_local TThreadLifeHolder tThreadLife;
#endif

} // namespace

TActualAppenderThread::TActualAppenderThread(TAppender* AActualAppender)
    : FActualAppender(AActualAppender)
    , FSerial(gNextWorkerSerial.fetch_add(1))
{
    Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
}

TActualAppenderThread::~TActualAppenderThread()
{
    TWorkerTable::Unregister(this);
    Terminate();
    WaitFor();
    // Nobody makes room any more: a caller still waiting goes ahead, and its event is
    // destroyed with the queues.
    {
        std::lock_guard<std::mutex> lock(FBoundLock);
        FUnbounded = true;
    }
    FRoom.notify_all();
    ReportDropped(FDropStreak.exchange(0));
    TProducerQueue* queue = FQueues.exchange(nullptr);
    while (queue) {
        TProducerQueue* next = queue->NextQueue.load();
        queue->Release();
        delete queue;
        queue = next;
    }
}

void TActualAppenderThread::SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy)
{
    FQueueLimit = ALimit;
    FQueueFullPolicy = APolicy;
}

void TActualAppenderThread::Start()
{
    if (FThread.joinable())
        return;
    TWorkerTable::Install();
    TWorkerTable::Register(this);
    FProcessGeneration.store(TWorkerTable::ProcessGeneration.load());
    FThread = std::thread([this] { Execute(); });
}

void TActualAppenderThread::ForgetParentAfterFork() noexcept
{
    // Only the forking thread exists here. Whatever a thread of the parent held is held for
    // good in this copy, so every lock is made anew and the old ones let go of without being
    // destroyed; the parent's queues are let go of too (the parent writes what they hold).
    // The worker takes and writes each run under FRunLock, so when the fork got that lock
    // the run and the spare events are as the worker leaves them between runs.
    FAbandonedByFork = !FRunLockHeldForFork;
    if (FRunLockHeldForFork) {
        FRunLockHeldForFork = false;
        FRunLock.unlock();
    }
    new (&FThread) std::thread();
    new (&FWakeLock) std::mutex();
    new (&FWake) std::condition_variable();
    new (&FQueuesLock) std::mutex();
    new (&FBoundLock) std::mutex();
    new (&FRoom) std::condition_variable();
    new (&FRestartLock) std::mutex();
    FQueues.store(nullptr);
    // A new number: the forking thread's cache no longer finds the parent's queues.
    FSerial = gNextWorkerSerial.fetch_add(1);
    FRequests = 0;
    FSleeping.store(false);
    FWorkerId.store(std::thread::id());
    FHeld = 0;
    FQueuedBounded = 0;
    FDropDebt = 0;
    FWaitingForRoom = 0;
    FDropStreak.store(0);
}

void TActualAppenderThread::StartAgainAfterFork()
{
    std::lock_guard<std::mutex> lock(FRestartLock);
    const unsigned generation = TWorkerTable::ProcessGeneration.load();
    if (FProcessGeneration.load() == generation)
        return;
    if (!FAbandonedByFork && !FTerminated.load())
        FThread = std::thread([this] { Execute(); });
    FProcessGeneration.store(generation);
}

TProducerQueue* TActualAppenderThread::QueueOfThisThread()
{
    const std::uint64_t serial = FSerial;
    TQueueCache& cache = QueueCacheOfThread();
    for (const TQueueCacheEntry& entry : cache.Entries)
        if (entry.Serial == serial)
            return entry.Queue;
    TProducerQueue* queue = FindOrMakeQueue();
    cache.Entries[cache.Next++ % QueueCacheSize] = {serial, queue};
    return queue;
}

TProducerQueue* TActualAppenderThread::FindOrMakeQueue()
{
    std::shared_ptr<TThreadLife> life;
#ifndef _WIN32
    if (!tThreadLife.Gone) {
        if (!tThreadLife.Life)
            tThreadLife.Life = std::make_shared<TThreadLife>();
        life = tThreadLife.Life;
    }
#endif
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(FQueuesLock);
    TProducerQueue* free = nullptr;
    for (TProducerQueue* queue = FQueues.load(std::memory_order_relaxed); queue;
         queue = queue->NextQueue.load(std::memory_order_relaxed)) {
        if (queue->InUse && (life ? queue->Life == life : (!queue->Life && queue->Owner == self)))
            return queue;
        if (!queue->InUse && !free)
            free = queue;
    }
    std::unique_ptr<TProducerQueue> made;
    TProducerQueue* queue = free;
    if (!queue) {
        made = std::make_unique<TProducerQueue>();
        queue = made.get();
    }
    TChunk* first = TChunk::Make(FirstChunkBytes);
    queue->WriteChunk = first;
    queue->WriteOffset = 0;
    queue->NextCapacity = FirstChunkBytes * 2;
    queue->LastSource = nullptr;
    queue->FirstChunk.store(first, std::memory_order_release);
    queue->Life = std::move(life);
    queue->Owner = self;
    queue->InUse = true;
    if (made) {
        made->NextQueue.store(FQueues.load(std::memory_order_relaxed), std::memory_order_relaxed);
        FQueues.store(made.release(), std::memory_order_release);
    }
    return queue;
}

void TActualAppenderThread::ReclaimEndedQueues()
{
    std::lock_guard<std::mutex> lock(FQueuesLock);
    for (TProducerQueue* queue = FQueues.load(std::memory_order_relaxed); queue;
         queue = queue->NextQueue.load(std::memory_order_relaxed)) {
        if (!queue->InUse || !queue->Life || !queue->Life->Ended.load(std::memory_order_acquire))
            continue;
        // The thread has ended: nothing more comes; once its last record is taken the queue
        // is free.
        if (queue->Pushed.load(std::memory_order_acquire) != queue->Taken.load(std::memory_order_relaxed))
            continue;
        queue->Release();
        queue->Life.reset();
        queue->Owner = std::thread::id();
        queue->InUse = false;
    }
}

bool TActualAppenderThread::TakeRoom()
{
    // The worker never waits for itself: an event it logs into its own queue goes in.
    const bool worker = std::this_thread::get_id() == FWorkerId.load(std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(FBoundLock);
    bool displaced = false; // DropOldest: a queued event made room for this one
    if (!worker && !FUnbounded && FHeld >= FQueueLimit) {
        switch (FQueueFullPolicy) {
        case TQueueFullPolicy::Block:
            ++FWaitingForRoom;
            FRoom.wait(lock, [&] { return FUnbounded || FHeld < FQueueLimit; });
            --FWaitingForRoom;
            break;
        case TQueueFullPolicy::DropNewest:
            lock.unlock();
            CountDropped();
            return false;
        case TQueueFullPolicy::DropOldest:
            // Events being written cannot be called back: only a queued one can make room.
            if (FQueuedBounded <= FDropDebt) {
                lock.unlock();
                CountDropped();
                return false;
            }
            ++FDropDebt;
            displaced = true;
            break;
        }
    }
    if (!displaced)
        ++FHeld;
    ++FQueuedBounded;
    lock.unlock();
    if (displaced)
        CountDropped();
    // The first event accepted without a drop ends the streak of drops, reported once.
    else if (FDropStreak.load(std::memory_order_relaxed) != 0)
        ReportDropped(FDropStreak.exchange(0));
    return true;
}

void TActualAppenderThread::RequestLogging(const TLoggingEvent* AEvent)
{
    Assert(AEvent != nullptr, "AEvent non assegnato");
    // The first event in a forked child starts the child's own worker.
    if (FProcessGeneration.load(std::memory_order_relaxed) !=
        TWorkerTable::ProcessGeneration.load(std::memory_order_relaxed))
        StartAgainAfterFork();
    if (FAbandonedByFork) {
        CountDropped();
        return;
    }
    TProducerQueue* queue = QueueOfThisThread();
    if (FQueueLimit != 0 && !TakeRoom())
        return; // nothing new to write: no need to wake the worker
    // Stamped after the call began (after any wait for room) and before the record is
    // published: see Drain for the order this gives.
    queue->Push(*AEvent, OrderStamp());
    // The worker announces its sleep before its last look at the queues; the push above and
    // this load are sequentially consistent, so either that look sees the record or this
    // load sees the flag.
    if (!FSleeping.load())
        return;
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        ++FRequests;
    }
    FWake.notify_one();
}

int TActualAppenderThread::QueueCount() const
{
    std::uint64_t waiting = 0;
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire))
        waiting += queue->Pushed.load(std::memory_order_acquire) - queue->Taken.load(std::memory_order_acquire);
    return static_cast<int>(waiting);
}

std::size_t TActualAppenderThread::ThreadQueueCount() const
{
    std::size_t count = 0;
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire))
        ++count;
    return count;
}

std::size_t TActualAppenderThread::Backlog() const
{
    if (FQueueLimit != 0) {
        std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(FBoundLock));
        return FHeld;
    }
    return static_cast<std::size_t>(AcceptedCount() - SettledCount());
}

std::uint64_t TActualAppenderThread::AcceptedCount() const
{
    std::uint64_t accepted = 0;
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire))
        accepted += queue->Pushed.load(std::memory_order_acquire);
    return accepted;
}

std::uint64_t TActualAppenderThread::SettledCount() const
{
    std::uint64_t settled = 0;
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire))
        settled += queue->Settled.load(std::memory_order_acquire);
    return settled;
}

bool TActualAppenderThread::AnythingQueued() const
{
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire))
        if (queue->Pushed.load() != queue->Taken.load(std::memory_order_relaxed))
            return true;
    return false;
}

std::unique_ptr<TLoggingEvent> TActualAppenderThread::SpareEvent()
{
    if (FSpare.empty())
        return nullptr;
    std::unique_ptr<TLoggingEvent> event = std::move(FSpare.back());
    FSpare.pop_back();
    return event;
}

std::size_t TActualAppenderThread::TakeRun(std::uint64_t ABefore, std::size_t AMax)
{
    FHeads.clear();
    for (TProducerQueue* queue = FQueues.load(std::memory_order_acquire); queue;
         queue = queue->NextQueue.load(std::memory_order_acquire)) {
        const char* at = queue->Peek();
        if (!at)
            continue;
        const std::uint64_t stamp = TProducerQueue::StampAt(at);
        if (stamp < ABefore)
            FHeads.push_back({queue, at, stamp});
    }
    std::size_t taken = 0;
    while (taken < AMax && !FHeads.empty()) {
        std::size_t first = 0;
        for (std::size_t i = 1; i < FHeads.size(); ++i)
            if (FHeads[i].Stamp < FHeads[first].Stamp)
                first = i;
        TRunHead& head = FHeads[first];
        std::unique_ptr<TLoggingEvent> spare = SpareEvent();
        std::unique_ptr<TLoggingEvent> event = head.Queue->Take(head.At, spare);
        if (spare)
            FSpare.push_back(std::move(spare));
        FRun.push_back(std::move(event));
        FRunQueues.push_back(head.Queue);
        ++taken;
        const char* at = head.Queue->Peek();
        const std::uint64_t stamp = at ? TProducerQueue::StampAt(at) : 0;
        if (at && stamp < ABefore) {
            head.At = at;
            head.Stamp = stamp;
        } else {
            FHeads[first] = FHeads.back();
            FHeads.pop_back();
        }
    }
    return taken;
}

void TActualAppenderThread::CountDropped() noexcept
{
    FDropped.fetch_add(1, std::memory_order_relaxed);
    FDropStreak.fetch_add(1, std::memory_order_relaxed);
}

void TActualAppenderThread::Terminate()
{
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        FTerminated.store(true);
    }
    FWake.notify_one();
}

void TActualAppenderThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TActualAppenderThread::ReportFailure(std::exception_ptr AError) noexcept
{
    if (FFailing)
        return;
    FFailing = true;
    // The report itself may fail (no memory left for its text): the worker goes on anyway.
    try {
        try {
            std::rethrow_exception(AError);
        } catch (const std::exception& e) {
            TLogLog::Error("TActualAppenderThread#Execute: Error writing an event: " + ExceptionClassName(e) + ": " +
                ExceptionMessage(e));
        }
    } catch (...) {
        try {
            TLogLog::Error("TActualAppenderThread#Execute: Error writing an event");
        } catch (...) {
        }
    }
}

void TActualAppenderThread::ReportDropped(std::uint64_t ACount) noexcept
{
    if (ACount == 0)
        return;
    try {
        TLogLog::Warn("TActualAppenderThread#RequestLogging: queue of '" + FActualAppender->GetName() +
            "' full (QueueLimit=" + std::to_string(FQueueLimit) + "): " + std::to_string(ACount) + " events dropped");
    } catch (...) {
    }
}

// The order of the file. A call that returned before another one began is written before
// it, whichever threads made them:
//   - each call reads the ordering clock (monotonic, one for all threads) after it began and
//     publishes its record after that read; a thread's records are stamped in its order;
//   - each round of the worker reads the clock first (T0), then looks at the queues, and
//     takes only records stamped before T0, the oldest stamp first across all queues.
// Take calls A and B, A returning before B begins. Then A's stamp was read before its
// record was published, which was before B began, before B's stamp was read: A's stamp is
// at most B's. When B is taken in a round, B's stamp is below that round's T0, so B's clock
// read came before the worker's; A's record was published before that (and the worker's
// barrier after reading T0 orders its looks after it), so the round sees A's record, and A's
// stamp is below T0 as well: A is taken in that round or an earlier one, and within a round
// the smaller stamp goes first. Two calls with equal stamps (within the clock's resolution)
// overlapped as far as the clock can tell, and are written in either order. A record pushed
// after the worker looked at its queue has not returned yet: it has no order to keep with
// the records of that round and is taken in a later one. One thread's records keep their
// order because each queue is taken from its front.
void TActualAppenderThread::Drain()
{
    for (;;) {
        const std::uint64_t before = OrderStamp(true);
        // A full barrier (a fence that ThreadSanitizer understands): the looks at the queues
        // come after the clock was read.
        gRoundBarrier.fetch_add(1, std::memory_order_seq_cst);
        bool any = false;
        for (;;) {
            // A fork waits until the run is taken and written (see BeforeFork).
            std::unique_lock<std::timed_mutex> run(FRunLock);
            if (TakeRun(before, MaxRun) == 0)
                break;
            any = true;
            WriteRun();
        }
        if (!any)
            return;
    }
}

void TActualAppenderThread::WriteRun()
{
    const std::size_t count = FRun.size();
    // DropOldest gave up the oldest queued events: they are the first of the runs taken
    // from now on.
    std::size_t skipped = 0;
    if (FQueueLimit != 0) {
        std::lock_guard<std::mutex> lock(FBoundLock);
        skipped = FDropDebt < count ? FDropDebt : count;
        FDropDebt -= skipped;
        FQueuedBounded -= FQueuedBounded < count ? FQueuedBounded : count;
    }
    for (std::size_t i = 0; i < skipped; ++i) {
        TProducerQueue* queue = FRunQueues[i];
        queue->Settled.store(queue->Settled.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        if (FSpare.size() < MaxRun && !FRun.front()->IsOversized())
            FSpare.push_back(std::move(FRun.front()));
        FRun.pop_front();
    }
    const std::size_t written = count - skipped;
    // A failed event is lost, the worker goes on; one report per streak of failing events. A
    // streak ends with an event that was written: a gap between failed indexes, or written
    // events after the last failure of a run.
    std::ptrdiff_t lastFailed = -1;
    const TEventFailure onFailure = [this, &lastFailed](std::size_t AIndex, std::exception_ptr AError) noexcept {
        if (static_cast<std::ptrdiff_t>(AIndex) != lastFailed + 1)
            FFailing = false;
        lastFailed = static_cast<std::ptrdiff_t>(AIndex);
        FFailed.fetch_add(1, std::memory_order_relaxed);
        ReportFailure(AError);
    };
    if (written != 0) {
        try {
            FActualAppender->AppendBatch(FRun, onFailure);
        } catch (...) {
            // An appender that broke off the run: what it wrote stays, the rest counts as failed.
            const std::size_t first = static_cast<std::size_t>(lastFailed + 1);
            FFailed.fetch_add(written - first, std::memory_order_relaxed);
            ReportFailure(std::current_exception());
            lastFailed = static_cast<std::ptrdiff_t>(written) - 1;
        }
        if (lastFailed != static_cast<std::ptrdiff_t>(written) - 1)
            FFailing = false;
    }
    for (std::size_t i = skipped; i < count; ++i) {
        TProducerQueue* queue = FRunQueues[i];
        queue->Settled.store(queue->Settled.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    FRunQueues.clear();
    // Written events carry later messages: as many as a run takes, or the bound when that is
    // smaller.
    const std::size_t keep = FQueueLimit != 0 && FQueueLimit < MaxRun ? FQueueLimit : MaxRun;
    for (auto& event : FRun)
        if (FSpare.size() < keep && event && !event->IsOversized())
            FSpare.push_back(std::move(event));
    FRun.clear();
    if (FQueueLimit != 0) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(FBoundLock);
            FHeld -= FHeld < written ? FHeld : written;
            wake = FWaitingForRoom != 0;
        }
        if (wake)
            FRoom.notify_all();
    }
}

void TActualAppenderThread::DrainSafely() noexcept
{
    // Only taking a run out of the queues can still raise here (no memory for it); the
    // events stay queued for the next round, and the worker lives on.
    try {
        Drain();
    } catch (...) {
        ReportFailure(std::current_exception());
    }
}

void TActualAppenderThread::Execute()
{
#ifdef _WIN32
    // A real appender that works through COM (a database reached through ADO) needs an
    // apartment on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#else
    pthread_setname_np(pthread_self(), "TActualAppender"); // 15 characters at most
#endif
    FWorkerId.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::uint64_t seen = 0;
    for (;;) {
        DrainSafely();
        if (FTerminated.load())
            break;
        try {
            ReclaimEndedQueues();
        } catch (...) {
        }
        // While threads log steadily the queues refill within microseconds. The worker first
        // naps briefly, unannounced (nobody wakes it but a stop request), and looks again: the
        // logging threads seldom pay for a wake-up, the worker writes bigger runs, and an event
        // waits at most one nap longer than it would have.
        {
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait_for(lock, NapTime, [&] { return FTerminated.load(); });
        }
        if (AnythingQueued())
            continue;
        // Announce the sleep, then look at the queues once more: a record pushed before this
        // look is seen here, one pushed after it finds FSleeping set and wakes the worker.
        FSleeping.store(true);
        if (!AnythingQueued()) {
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait(lock, [&] { return FTerminated.load() || FRequests != seen; });
            seen = FRequests;
        }
        FSleeping.store(false);
    }
    // Everything queued before the stop request is written: the stop is only seen after a
    // drain, and an event racing with it is written here rather than dropped.
    DrainSafely();
#ifdef _WIN32
    if (SUCCEEDED(com))
        CoUninitialize();
#endif
}

// ---------------------------------------------------------------------------------------
// TSharedThreadAppender

TSharedThreadAppender::TSharedThreadAppender()
    : TAppender("TSharedThreadAppender")
{
    throw EAssertionFailed("Questo costruttore non deve essere chiamato");
}

TSharedThreadAppender::TSharedThreadAppender(std::unique_ptr<TAppender> AActualAppender, bool AAsynchronousLogging)
    : TAppender("TSharedThreadAppender")
{
    Assert(AActualAppender != nullptr, "AActualAppender non assegnato");
    FActualAppender = std::move(AActualAppender);
    FAsynchronousLogging = AAsynchronousLogging;
    if (FAsynchronousLogging) {
        FLoggingThread = std::make_unique<TActualAppenderThread>(FActualAppender.get());
        FLoggingThread->Start();
    }
}

TSharedThreadAppender::~TSharedThreadAppender()
{
    // The worker writes what is queued and ends before the real appender, and with it the
    // footer, goes away.
    FLoggingThread.reset();
    FActualAppender.reset();
}

void TSharedThreadAppender::SetQueueLimit(std::size_t ALimit, TQueueFullPolicy APolicy)
{
    if (FLoggingThread)
        FLoggingThread->SetQueueLimit(ALimit, APolicy);
}

std::size_t TSharedThreadAppender::GetQueueCount() const
{
    return FLoggingThread ? FLoggingThread->Backlog() : 0;
}
std::uint64_t TSharedThreadAppender::GetDroppedCount() const
{
    return FLoggingThread ? FLoggingThread->DroppedCount() : 0;
}
std::uint64_t TSharedThreadAppender::GetFailedCount() const
{
    return FLoggingThread ? FLoggingThread->FailedCount() : FActualAppender->GetFailedCount();
}

void TSharedThreadAppender::Append(const TLoggingEvent& AEvent)
{
    if (FAsynchronousLogging) {
        FLoggingThread->RequestLogging(&AEvent);
        return;
    }
    std::lock_guard<std::mutex> lock(FSyncLock);
    FActualAppender->Append(AEvent);
}

bool TSharedThreadAppender::RequiresLayout() const
{
    return FActualAppender->RequiresLayout();
}

TAppenderDestinationInfo TSharedThreadAppender::GetDestinationInfo()
{
    return FActualAppender->GetDestinationInfo();
}

} // namespace kclog
