// The stack recorded at a throw belongs to the throwing thread, names the code that threw,
// follows throws made inside the C++ runtime, and is replaced by the thread's next one.
#include "platform/exctrack/ExceptionTracking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kclog::exctrack;

// This program's operator new fails on a thread that asks for it: the thread has run out
// of memory, as far as C++ allocations go (the runtime's exception objects come from
// malloc and still work).
thread_local bool tNoMemory = false;

// The replacement pairs malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (tNoMemory)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

// Throws an exception that needs no allocation of ours.
__attribute__((noinline)) void KcTrackedIntThrower(int depth)
{
    if (depth > 0) {
        KcTrackedIntThrower(depth - 1);
        asm volatile("");
    } else {
        throw 7;
    }
}

// External linkage, no inlining and no tail calls, so every level is a frame carrying
// this name (the test target keeps throw paths out of separate cold sections).
__attribute__((noinline)) void KcTrackedThrower(int depth)
{
    if (depth > 0) {
        KcTrackedThrower(depth - 1);
        asm volatile("");
    } else {
        throw std::runtime_error("tracked");
    }
}

namespace {

[[maybe_unused]] std::size_t ThrowerFrames(const std::vector<std::string>& lines)
{
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.find("KcTrackedThrower") != std::string::npos;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

class ExceptionTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clear();
        Start();
    }
    void TearDown() override
    {
        Stop();
        Clear();
    }
};

} // namespace

TEST_F(ExceptionTracking, RecordsTheThrowingCode)
{
    try {
        KcTrackedThrower(3);
    } catch (const std::exception&) {
    }
    const auto stack = StackOf(CurrentThreadId());
    ASSERT_GE(stack.size(), 5u) << Joined(stack);
    for (const auto& line : stack)
        EXPECT_EQ('[', line.front()) << line;
#ifdef _WIN32
    // No symbols in a Windows build: module and offset instead, and the first frame lies
    // in the test program, not in the runtime.
    EXPECT_NE(std::string::npos, stack.front().find("test_exctrack.exe + 0x")) << Joined(stack);
#else
    EXPECT_NE(std::string::npos, stack.front().find(" KcTrackedThrower(int) + 0x")) << Joined(stack);
    EXPECT_EQ(4u, ThrowerFrames(stack)) << Joined(stack);
#endif
}

TEST_F(ExceptionTracking, NothingIsRecordedWhileStopped)
{
    Stop();
    try {
        KcTrackedThrower(0);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(StackOf(CurrentThreadId()).empty());
}

TEST_F(ExceptionTracking, ThrowsInsideTheRuntimeAreRecorded)
{
    std::vector<int> v;
    EXPECT_THROW(v.at(7), std::out_of_range);
    const auto stack = StackOf(CurrentThreadId());
    EXPECT_FALSE(stack.empty());
}

TEST_F(ExceptionTracking, EachThreadKeepsItsOwnLatestStack)
{
    try {
        KcTrackedThrower(0);
    } catch (const std::exception&) {
    }
    const auto mainStack = StackOf(CurrentThreadId());
    ASSERT_FALSE(mainStack.empty());

    ThreadId worker = 0;
    std::vector<std::string> seenByWorker;
    std::thread t([&] {
        worker = CurrentThreadId();
        try {
            KcTrackedThrower(5);
        } catch (const std::exception&) {
        }
        seenByWorker = StackOf(worker);
    });
    t.join();

    EXPECT_NE(worker, CurrentThreadId());
#ifndef _WIN32
    EXPECT_EQ(6u, ThrowerFrames(seenByWorker)) << Joined(seenByWorker);
#endif
    EXPECT_FALSE(seenByWorker.empty());
    EXPECT_TRUE(StackOf(worker).empty()) << "a finished thread's record is dropped";
    EXPECT_EQ(mainStack, StackOf(CurrentThreadId())) << "another thread's throw leaves ours alone";

    // The next throw on a thread replaces its record.
    try {
        KcTrackedThrower(8);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(mainStack.size() + 8, StackOf(CurrentThreadId()).size());
}

// Recording a throw allocates nothing and takes no lock that a throw could be waiting for:
// a thread without memory still throws, catches and records its stacks, the bad_alloc that
// operator new itself throws included.
TEST_F(ExceptionTracking, ThrowsAreRecordedWhenNoMemoryIsLeft)
{
    std::vector<std::string> afterInt, afterBadAlloc;
    bool caughtInt = false, caughtBadAlloc = false;
    std::thread t([&] {
        const ThreadId self = CurrentThreadId();
        tNoMemory = true; // before the thread's first throw: its record does not exist yet
        try {
            KcTrackedIntThrower(2);
        } catch (int) {
            caughtInt = true;
        }
        tNoMemory = false;
        afterInt = StackOf(self);
        tNoMemory = true;
        try {
            ::operator delete(::operator new(sizeof(int))); // a call the compiler keeps
        } catch (const std::bad_alloc&) {
            caughtBadAlloc = true;
        }
        tNoMemory = false;
        afterBadAlloc = StackOf(self);
    });
    t.join();
    EXPECT_TRUE(caughtInt);
    EXPECT_TRUE(caughtBadAlloc);
    ASSERT_FALSE(afterInt.empty());
    ASSERT_FALSE(afterBadAlloc.empty());
    EXPECT_NE(afterInt, afterBadAlloc) << "the second throw replaced the first record";
#ifndef _WIN32
    EXPECT_NE(std::string::npos, afterInt.front().find(" KcTrackedIntThrower(int) + 0x")) << Joined(afterInt);
    EXPECT_NE(std::string::npos, Joined(afterBadAlloc).find("operator new")) << Joined(afterBadAlloc);
#endif
}

// Threads throwing at once, and a thread reading their records meanwhile: every thread
// keeps the stack of its own latest throw (ThreadSanitizer checks the locking).
TEST_F(ExceptionTracking, ConcurrentThrowsKeepEachThreadsOwnStack)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 300;
    std::atomic<int> started{0};
    std::atomic<int> running{Threads};
    std::vector<ThreadId> ids(Threads);
    std::vector<std::size_t> finalFrames(Threads);
    std::vector<std::thread> threads;
    for (int n = 0; n < Threads; ++n)
        threads.emplace_back([&, n] {
            ids[n] = CurrentThreadId();
            started.fetch_add(1);
            for (int round = 0; round < Rounds; ++round) {
                try {
                    KcTrackedThrower(n + round % 3);
                } catch (const std::exception&) {
                }
            }
            finalFrames[n] = ThrowerFrames(StackOf(CurrentThreadId()));
            running.fetch_sub(1);
            while (running.load() > -1)
                std::this_thread::yield(); // stays alive until the reader is done
        });
    while (started.load() < Threads)
        std::this_thread::yield();
    bool wellFormed = true;
    while (running.load() > 0) {
        for (ThreadId id : ids)
            for (const std::string& line : StackOf(id))
                wellFormed = wellFormed && !line.empty() && line.front() == '[';
    }
    running.store(-1);
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(wellFormed);
#ifndef _WIN32
    // The last round of thread n threw at depth n + (Rounds - 1) % 3.
    for (int n = 0; n < Threads; ++n)
        EXPECT_EQ(finalFrames[n], static_cast<std::size_t>(n + (Rounds - 1) % 3 + 1)) << "thread " << n;
#endif
}
