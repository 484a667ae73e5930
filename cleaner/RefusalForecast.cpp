/*
 * Checks files for refusal on one worker thread. Add queues a path and counts it as pending. Work
 * takes each path from the queue, runs the check with the lock released and stores the answer.
 * Find and WaitUntilDone read the shared map and count under the same mutex.
 */
#include "cleaner/RefusalForecast.h"

#include <utility>

namespace kc::cleaner {

TRefusalForecast::TRefusalForecast(TCheck ACheck)
    : FCheck(std::move(ACheck))
    , FWorker([this] { Work(); })
{
}

TRefusalForecast::~TRefusalForecast()
{
    {
        // FStop is set under the lock, so the worker cannot test it and then miss this wake-up.
        const std::lock_guard Hold(FLock);
        FStop = true;
    }
    FWorkArrived.notify_one();
    FWorker.join();
}

void TRefusalForecast::Add(const std::wstring& APath)
{
    {
        const std::lock_guard Hold(FLock);
        if (!FFiles.try_emplace(APath).second)
            return;
        FQueue.push_back(APath);
        ++FPending;
    }
    FWorkArrived.notify_one();
}

std::optional<TRefusal> TRefusalForecast::Find(const std::wstring& APath) const
{
    const std::lock_guard Hold(FLock);
    const auto Found = FFiles.find(APath);
    // A path never added and a path added but not answered yet both give nothing.
    return Found == FFiles.end() ? std::nullopt : Found->second;
}

bool TRefusalForecast::WaitUntilDone(std::chrono::milliseconds ATimeout) const
{
    std::unique_lock Hold(FLock);
    return FAnswered.wait_for(Hold, ATimeout, [this] { return FPending == 0; });
}

void TRefusalForecast::Work()
{
    std::unique_lock Hold(FLock);
    for (;;) {
        FWorkArrived.wait(Hold, [this] { return FStop || !FQueue.empty(); });
        if (FStop)
            return;
        const std::wstring Path = std::move(FQueue.front());
        FQueue.pop_front();
        // The check runs without the lock: the page adds and reads meanwhile.
        Hold.unlock();
        TRefusal Answer;
        try {
            Answer = FCheck(Path);
        } catch (...) {
            Answer = {TRefusalKind::Untrusted, L"the check of " + Path + L" failed"};
        }
        Hold.lock();
        FFiles[Path] = std::move(Answer);
        --FPending;
        FAnswered.notify_all();
    }
}

} // namespace kc::cleaner
