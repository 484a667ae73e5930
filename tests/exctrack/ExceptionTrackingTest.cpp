// The stack recorded at a throw belongs to the throwing thread, names the code that threw,
// follows throws made inside the C++ runtime, and is replaced by the thread's next one.
#include "exctrack/ExceptionTracking.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kc::exctrack;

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
    void SetUp() override { Clear(); Start(); }
    void TearDown() override { Stop(); Clear(); }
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
