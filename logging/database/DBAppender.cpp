// The database appender.
#include "logging/database/DBAppender.h"

#include "logging/event/LogLog.h"
#include "logging/database/ADOLogInserter.h"

namespace kclog {

TDbAppender::TDbAppender()
    : TAppender("TDbAppender")
{
    TLogLog::Debug("TDBAppender#Create");
}

TDbAppender::TDbAppender(std::unique_ptr<TDbLogInserter> ADBLogInserter)
    : TDbAppender()
{
    FDBLogInserter = std::move(ADBLogInserter);
}

TDbAppender::~TDbAppender()
{
    if (!FClosed) {
        try {
            Close();
        } catch (const std::exception& e) {
            TLogLog::Error("TDBAppender#Destroy: " + ExceptionMessage(e));
            FClosed = true;
        }
    }
    WaitForExecThreads();
    FDBLogInserter.reset();
    FEventListToFlush.Clear();
    TLogLog::Debug("TDBAppender#Destroy");
}

void TDbAppender::SetDbLogInserter(std::unique_ptr<TDbLogInserter> ADBLogInserter)
{
    FDBLogInserter = std::move(ADBLogInserter);
    if (FDBLogInserter)
        FDBLogInserter->SetClearLogWhen(FClearLogWhen);
}

void TDbAppender::Append(const TLoggingEvent& AEvent)
{
    if (FClosed) {
        ReportError(ClosedAppenderMessage);
        return;
    }
    if (!FDBLogInserter)
        return;
    if (FDBLogInserter->Synchronous()) {
        FDBLogInserter->SingleInsert(AEvent); // failures are already in the diagnostics
        return;
    }
    FEventListToFlush.Add(std::make_unique<TLoggingEvent>(AEvent));
    if (FEventListToFlush.Count() >= BatchSize)
        FlushEventsQueue();
}

void TDbAppender::FlushEventsQueue()
{
    if (FEventListToFlush.Count() == 0)
        return;
    if (!FDBLogInserter) { // the inserter was taken away: nothing can write these
        FEventListToFlush.Clear();
        return;
    }
    ReapFinishedThreads();
    auto thread = std::make_unique<TDBLogInserterExecThread>(true);
    try {
        thread->SetOriginalDBLogInserter(FDBLogInserter.get());
    } catch (...) {
        // No thread can write this batch; dropping it keeps the queue from growing without end.
        FEventListToFlush.Clear();
        throw;
    }
    for (int i = 0; i < FEventListToFlush.Count(); ++i)
        thread->GetEventInCharge(*FEventListToFlush.GetItems(i));
    FEventListToFlush.Clear();
    {
        std::unique_lock<std::mutex> lock(FSlotLock);
        FSlotFreed.wait(lock, [this] { return FBusySlots < MaxExecThreads; });
        ++FBusySlots;
    }
    thread->SetOnFinished([this] {
        {
            std::lock_guard<std::mutex> lock(FSlotLock);
            --FBusySlots;
        }
        FSlotFreed.notify_one();
    });
    thread->Start();
    FExecThreads.push_back(std::move(thread));
}

void TDbAppender::CheckWhetherClearOlderLogs()
{
    if (FClearLogWhen == clOnRequest && FDBLogInserter)
        FDBLogInserter->ClearAllLogs();
}

void TDbAppender::Close()
{
    if (FClosed)
        return;
    try {
        FlushEventsQueue();
    } catch (...) {
        FClosed = true;
        throw;
    }
    FClosed = true;
}

TAppenderDestinationInfo TDbAppender::GetDestinationInfo()
{
    if (FDBLogInserter && FDBLogInserter->ClassName() == "TADOLogInserter") {
        return {dtDBAdo, static_cast<const TADOLogInserter&>(*FDBLogInserter).GetConnectionString()};
    }
    throw Exception("Caso non contemplato");
}

void TDbAppender::WaitForExecThreads()
{
    for (auto& thread : FExecThreads)
        thread->WaitFor();
    FExecThreads.clear();
}

void TDbAppender::ReapFinishedThreads()
{
    std::erase_if(FExecThreads, [](const std::unique_ptr<TDBLogInserterExecThread>& t) { return t->Finished(); });
}

} // namespace kclog
