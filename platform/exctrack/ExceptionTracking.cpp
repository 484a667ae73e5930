#include "platform/exctrack/ExceptionTracking.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <typeinfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <execinfo.h>
#include <unistd.h>
#include <sys/syscall.h>
#endif

namespace kclog::exctrack {
namespace {

constexpr int kMaxFrames = 62;
constexpr int kKeptThrows = 4;

// One recorded throw: the exception object it raised and the frames at the throw.
struct Throw {
    const void* object = nullptr;
    std::uint64_t sequence = 0; // the order of throws across threads
    int count = 0;
    void* frames[kMaxFrames];
};

// A thread's record: its latest throws, so that an exception logged while another one was
// thrown and caught in between (in its handler, say) still finds its own stack. A thread
// gets its record at its first throw while tracking is on, from malloc, before the table is
// locked; the records of live threads are linked into one list, through which StackOf finds
// a thread's record. Frames are written and read under the table's lock, which is held only
// to copy them or to link and unlink a record: nothing allocates, and nothing throws, while
// it is held.
struct Slot {
    ThreadId id = 0;
    Throw throws[kKeptThrows];
    int latest = -1; // index of the latest throw, -1 before the first
    Slot* prev = nullptr;
    Slot* next = nullptr;
};

std::atomic<std::uint64_t> gThrowSequence{0};

// The table's lock: needs no construction, cannot fail and never allocates. It is held only
// to copy one thread's frames or to link or unlink a slot, so a thread that finds it taken
// yields until it is free.
class SpinLock {
public:
    void lock() noexcept
    {
        while (flag_.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_; // clear
};

struct Table {
    SpinLock lock;
    Slot* head = nullptr;
};

// Initialised before anything runs and trivially destructible: throws may happen during
// static initialisation and destruction, on any thread.
constinit Table gTable;

Table& Records()
{
    return gTable;
}

std::atomic<bool> gTracking{false};

// Guards against a throw made while the thread is recording (nothing in the recording
// throws, but a sanitizer or a future change might), which would otherwise wait for the
// lock its own thread holds.
thread_local bool tRecording = false;

void Unlink(Table& t, Slot& s)
{
    (s.prev ? s.prev->next : t.head) = s.next;
    if (s.next)
        s.next->prev = s.prev;
    s.prev = s.next = nullptr;
}

// The calling thread's record, unlinked and freed when the thread ends, so the list holds
// only live threads (and the main thread until the process ends). The record is kept in an
// operating-system thread key, not in a thread_local object: the key's clean-up receives
// the record itself and touches no thread-local storage. (In the Windows build a
// thread_local object's destructor can run after the thread's thread-local memory has been
// released, and would then read a freed record pointer.) A throw made after the clean-up,
// late in the thread's end, finds no record and gets a new one.
void ReleaseSlot(void* record)
{
    Slot* slot = static_cast<Slot*>(record);
    if (!slot)
        return;
    {
        Table& t = Records();
        std::lock_guard<SpinLock> g(t.lock);
        Unlink(t, *slot);
    }
    std::free(slot);
}

#ifdef _WIN32
void NTAPI ReleaseSlotAtThreadEnd(void* record)
{
    ReleaseSlot(record);
}

// The fiber-local key (its callback runs on the ending thread, with the value); FLS_OUT_OF_INDEXES
// when the system has none left, and then no thread is tracked.
DWORD SlotKey()
{
    static const DWORD key = FlsAlloc(ReleaseSlotAtThreadEnd);
    return key;
}
Slot* CurrentSlot()
{
    const DWORD key = SlotKey();
    return key == FLS_OUT_OF_INDEXES ? nullptr : static_cast<Slot*>(FlsGetValue(key));
}
bool KeepSlot(Slot* slot)
{
    const DWORD key = SlotKey();
    return key != FLS_OUT_OF_INDEXES && FlsSetValue(key, slot);
}
#else
struct SlotKeyHolder {
    pthread_key_t key{};
    bool ok = pthread_key_create(&key, ReleaseSlot) == 0;
};
SlotKeyHolder& SlotKey()
{
    static SlotKeyHolder holder;
    return holder;
}
Slot* CurrentSlot()
{
    SlotKeyHolder& k = SlotKey();
    return k.ok ? static_cast<Slot*>(pthread_getspecific(k.key)) : nullptr;
}
bool KeepSlot(Slot* slot)
{
    SlotKeyHolder& k = SlotKey();
    return k.ok && pthread_setspecific(k.key, slot) == 0;
}
#endif

// Clears tRecording on every way out of the recording.
struct RecordingScope {
    RecordingScope() { tRecording = true; }
    ~RecordingScope() { tRecording = false; }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;
};

// An address, padded to the pointer's width, or an offset, unpadded.
std::string Hex(std::uintptr_t v, bool padded = false)
{
    char buf[2 + sizeof(v) * 2 + 1];
    std::snprintf(buf, sizeof buf, "0x%0*llx", padded ? static_cast<int>(sizeof(void*) * 2) : 1,
        static_cast<unsigned long long>(v));
    return buf;
}

std::string BaseName(const std::string& path)
{
    const auto p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

#ifndef _WIN32
std::string Demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(name);
}
#endif

// One frame as text. Return addresses point just past the call; step back one byte so
// the symbol is the caller's even when the call is a function's last instruction.
std::string DescribeFrame(void* frame)
{
    const auto addr = reinterpret_cast<std::uintptr_t>(frame);
    const auto lookup = reinterpret_cast<const void*>(addr > 0 ? addr - 1 : addr);
    std::string line = "[" + Hex(addr, true) + "]";
#ifdef _WIN32
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(lookup), &module) &&
        module) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(module, path, MAX_PATH);
        line += " " + BaseName(path) + " + " + Hex(addr - reinterpret_cast<std::uintptr_t>(module));
    } else {
        line += " ?";
    }
#else
    Dl_info info{};
    if (dladdr(lookup, &info) && info.dli_fname) {
        line += " " + BaseName(info.dli_fname);
        if (info.dli_sname && info.dli_saddr)
            line +=
                " " + Demangle(info.dli_sname) + " + " + Hex(addr - reinterpret_cast<std::uintptr_t>(info.dli_saddr));
        else if (info.dli_fbase)
            line += " + " + Hex(addr - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
        line += " ?";
    }
#endif
    return line;
}

__attribute__((noinline)) int Capture(void** frames, int max)
{
#ifdef _WIN32
    const int n = RtlCaptureStackBackTrace(0, static_cast<DWORD>(max), frames, nullptr);
#else
    const int n = backtrace(frames, max);
#endif
    asm volatile(""); // keeps the call above from becoming a tail call (its frame would vanish)
    return n;
}

} // namespace

ThreadId CurrentThreadId()
{
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<ThreadId>(syscall(SYS_gettid));
#endif
}

void Start()
{
    gTracking.store(true, std::memory_order_release);
}
void Stop()
{
    gTracking.store(false, std::memory_order_release);
}
bool IsTracking()
{
    return gTracking.load(std::memory_order_acquire);
}

namespace {
// The text of ACount frames.
std::vector<std::string> Describe(void* const* frames, int count)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        lines.push_back(DescribeFrame(frames[i]));
    return lines;
}
} // namespace

std::vector<std::string> StackOf(ThreadId thread)
{
    void* frames[kMaxFrames];
    int count = 0;
    {
        Table& t = Records();
        std::lock_guard<SpinLock> g(t.lock);
        for (Slot* s = t.head; s; s = s->next) {
            if (s->id == thread) {
                if (s->latest >= 0) {
                    const Throw& latest = s->throws[s->latest];
                    count = latest.count;
                    std::memcpy(frames, latest.frames, sizeof(void*) * static_cast<std::size_t>(count));
                }
                break;
            }
        }
    }
    return Describe(frames, count);
}

std::vector<std::string> StackOfException(const void* object)
{
    void* frames[kMaxFrames];
    int count = 0;
    if (object != nullptr) {
        Table& t = Records();
        std::lock_guard<SpinLock> g(t.lock);
        // An address may have served several exceptions, one after another: the latest
        // throw of that object is its own.
        const Throw* found = nullptr;
        for (Slot* s = t.head; s; s = s->next)
            for (const Throw& thrown : s->throws)
                if (thrown.object == object && thrown.count > 0 && (!found || thrown.sequence > found->sequence))
                    found = &thrown;
        if (found) {
            count = found->count;
            std::memcpy(frames, found->frames, sizeof(void*) * static_cast<std::size_t>(count));
        }
    }
    return Describe(frames, count);
}

void Clear()
{
    Table& t = Records();
    std::lock_guard<SpinLock> g(t.lock);
    for (Slot* s = t.head; s; s = s->next) {
        for (Throw& thrown : s->throws) {
            thrown.object = nullptr;
            thrown.count = 0;
        }
        s->latest = -1;
    }
}

// Called at every throw before the exception is raised, from the throw entry point
// `entry`. The frames up to and including the entry point's are the tracking's own (how
// many depends on inlining and on sanitizer interceptors), so the record starts after them,
// at the code that threw.
__attribute__((noinline)) void RecordThrow(std::uintptr_t entry, const void* object)
{
    if (!IsTracking() || tRecording)
        return;
    RecordingScope scope;
    constexpr int kSlack = 8;
    constexpr std::uintptr_t kEntrySize = 256; // the entry point is a few instructions long
    void* frames[kMaxFrames + kSlack];
    const int n = Capture(frames, kMaxFrames + kSlack);
    int skip = 0;
    for (int i = 0; i < n && i < kSlack; ++i) {
        const auto f = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (f > entry && f < entry + kEntrySize) {
            skip = i + 1;
            break;
        }
    }
    const int count = n - skip > kMaxFrames ? kMaxFrames : n - skip;
    Slot* record = CurrentSlot();
    const bool fresh = record == nullptr;
    if (fresh) {
        void* memory = std::calloc(1, sizeof(Slot));
        if (!memory)
            return; // no memory for the thread's record: this throw goes unrecorded
        record = new (memory) Slot;
        record->id = CurrentThreadId();
        if (!KeepSlot(record)) {
            std::free(memory);
            return; // no thread key to be had: this throw goes unrecorded
        }
    }
    Slot& slot = *record;
    Table& t = Records();
    std::lock_guard<SpinLock> g(t.lock);
    if (fresh) {
        slot.next = t.head;
        if (t.head)
            t.head->prev = &slot;
        t.head = &slot;
    }
    // The object thrown again (an address reused) takes its old place; otherwise the oldest
    // of the kept throws makes room.
    int index = (slot.latest + 1) % kKeptThrows;
    for (int i = 0; i < kKeptThrows; ++i)
        if (slot.throws[i].object == object)
            index = i;
    Throw& thrown = slot.throws[index];
    thrown.object = object;
    thrown.sequence = gThrowSequence.fetch_add(1, std::memory_order_relaxed) + 1;
    thrown.count = count > 0 ? count : 0;
    if (thrown.count > 0)
        std::memcpy(thrown.frames, frames + skip, sizeof(void*) * static_cast<std::size_t>(thrown.count));
    slot.latest = index;
}

} // namespace kclog::exctrack

// The C++ throw entry point. Windows (static runtime): the link wraps it
// (-Wl,--wrap=__cxa_throw). Linux (shared runtime): this definition interposes the
// runtime's own, which is then called through the dynamic linker.
#ifdef _WIN32
extern "C" [[noreturn]] void __real___cxa_throw(void* object, void* type, void* destructor);
extern "C" [[noreturn]] __attribute__((noinline)) void __wrap___cxa_throw(void* object, void* type, void* destructor);
extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, void* type, void* destructor)
{
    kclog::exctrack::RecordThrow(reinterpret_cast<std::uintptr_t>(&__wrap___cxa_throw), object);
    __real___cxa_throw(object, type, destructor);
}
#else
namespace {
using ThrowFn = void (*)(void*, void*, void (*)(void*));
ThrowFn RealThrow()
{
    static ThrowFn real = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}
} // namespace

extern "C" [[noreturn]] __attribute__((noinline)) void __cxa_throw(void* object, void* type, void (*destructor)(void*))
{
    kclog::exctrack::RecordThrow(reinterpret_cast<std::uintptr_t>(&__cxa_throw), object);
    RealThrow()(object, type, destructor);
    std::abort(); // the runtime's __cxa_throw never returns
}
#endif
