// The results page's refusal forecast: its worker answers every file handed to it with the
// check's own answer, once per file, while files keep coming; the page can tell when the
// last answer is in; a check that throws does not promise the file will run. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cleaner/RefusalForecast.h"

using namespace kc::cleaner;
using namespace std::chrono_literals;

namespace {

// The answer the test's check gives for a path: files under C:\open are refused.
TRefusal Answer(const std::wstring& APath)
{
    if (APath.starts_with(L"C:\\open\\"))
        return {TRefusalKind::OthersMayChange, L"Everyone may write C:\\open"};
    return {};
}

// A gate the check waits at until the test opens it.
class TGate {
public:
    void Open()
    {
        {
            const std::lock_guard Hold(FLock);
            FOpen = true;
        }
        FOpened.notify_all();
    }
    void Pass()
    {
        std::unique_lock Hold(FLock);
        FOpened.wait(Hold, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FOpened;
    bool FOpen = false;
};

} // namespace

TEST(RefusalForecast, AnswersEveryFileOnceWithTheChecksAnswer)
{
    std::mutex CallsLock;
    std::map<std::wstring, int> Calls;
    TRefusalForecast Forecast([&](const std::wstring& APath) {
        {
            const std::lock_guard Hold(CallsLock);
            ++Calls[APath];
        }
        return Answer(APath);
    });
    // Files come from the search while the worker answers; some are listed twice (the
    // system folder under both its names leads to the same list entries).
    std::vector<std::wstring> Files;
    for (int Index = 0; Index < 200; ++Index)
        Files.push_back(
            (Index % 3 == 0 ? L"C:\\open\\" : L"C:\\Windows\\System32\\") + std::to_wstring(Index) + L".ocx");
    for (const std::wstring& File : Files)
        Forecast.Add(File);
    for (int Index = 0; Index < 200; Index += 7)
        Forecast.Add(Files[Index]);

    ASSERT_TRUE(Forecast.WaitUntilDone(60s));
    for (const std::wstring& File : Files) {
        const auto Found = Forecast.Find(File);
        ASSERT_TRUE(Found.has_value()) << testing::PrintToString(File);
        EXPECT_EQ(*Found, Answer(File));
    }
    EXPECT_FALSE(Forecast.Find(L"C:\\never\\given.ocx").has_value());
    const std::lock_guard Hold(CallsLock);
    EXPECT_EQ(Calls.size(), Files.size());
    for (const auto& [File, Count] : Calls)
        EXPECT_EQ(Count, 1) << testing::PrintToString(File);
}

TEST(RefusalForecast, TellsWhetherTheLastAnswerIsInAndRefusesWhatItCannotCheck)
{
    TGate Gate;
    std::atomic<bool> Waiting = false;
    TRefusalForecast Forecast([&](const std::wstring& APath) {
        Waiting = true;
        Gate.Pass();
        if (APath == L"C:\\broken.ocx")
            throw std::runtime_error("no access list");
        return Answer(APath);
    });
    EXPECT_TRUE(Forecast.WaitUntilDone(0ms)) << "nothing given, nothing to wait for";
    Forecast.Add(L"C:\\open\\unins000.exe");
    Forecast.Add(L"C:\\broken.ocx");
    while (!Waiting)
        std::this_thread::yield();
    // The worker holds the first file at the gate: no answer yet, and the wait says so.
    EXPECT_FALSE(Forecast.WaitUntilDone(20ms));
    EXPECT_FALSE(Forecast.Find(L"C:\\open\\unins000.exe").has_value());
    Gate.Open();
    ASSERT_TRUE(Forecast.WaitUntilDone(60s));
    EXPECT_EQ(Forecast.Find(L"C:\\open\\unins000.exe"), Answer(L"C:\\open\\unins000.exe"));
    const auto Broken = Forecast.Find(L"C:\\broken.ocx");
    ASSERT_TRUE(Broken.has_value());
    EXPECT_EQ(Broken->Kind, TRefusalKind::Untrusted);
    EXPECT_NE(Broken->Detail.find(L"C:\\broken.ocx"), std::wstring::npos);
}
