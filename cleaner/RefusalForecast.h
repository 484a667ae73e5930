// The results page shows, beside each found control and uninstaller, whether the removal
// will refuse to execute it and why (Refusal.h). Finding out reads the owner and access list
// of the file and of every folder on its path, which is slow enough to notice when many
// files are found, so it is done here, on a worker thread of its own, while the search
// goes on walking and the window stays alive: the page hands over each file as the search
// lists it and reads the answers as they come.
//
// The check itself is the caller's (the program gives the removal's own, FoundFileRefusal),
// so this is portable and tested with a check of the test's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cleaner/Refusal.h"

namespace kc::cleaner {

class TRefusalForecast {
public:
    using TCheck = std::function<TRefusal(const std::wstring& APath)>;

    // Starts the worker, which waits for files without spinning.
    explicit TRefusalForecast(TCheck ACheck);
    // Stops the worker: the file it is checking is finished, those still queued are not.
    ~TRefusalForecast();
    TRefusalForecast(const TRefusalForecast&) = delete;
    TRefusalForecast& operator=(const TRefusalForecast&) = delete;

    // Queues the file for the check, unless it was given before (a file listed twice is
    // checked once).
    void Add(const std::wstring& APath);
    // The check's answer for the file, once the worker has it. A check that throws answers
    // with a refusal of kind Untrusted: what cannot be checked is not promised to run.
    std::optional<TRefusal> Find(const std::wstring& APath) const;
    // Waits at most ATimeout for every file given so far to be checked; true when they are.
    bool WaitUntilDone(std::chrono::milliseconds ATimeout) const;

private:
    void Work();

    TCheck FCheck;
    mutable std::mutex FLock;
    std::condition_variable FWorkArrived;      // a file was queued, or the worker is to stop
    mutable std::condition_variable FAnswered; // the worker answered one
    std::deque<std::wstring> FQueue;
    std::map<std::wstring, std::optional<TRefusal>> FFiles; // every file given; the answer once there
    std::size_t FPending = 0;                               // files given and not answered yet
    bool FStop = false;
    std::thread FWorker; // last: started once everything it uses is there
};

} // namespace kc::cleaner
