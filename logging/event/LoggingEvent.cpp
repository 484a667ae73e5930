// The logging event and the event lists.
#include "logging/event/LoggingEvent.h"

namespace kclog {

// The prefix is chosen by value: 60000 (FATAL), 50000 (ERROR) and 40000 (WARN) get one; every
// other level, and null, get none.
std::string_view TLoggingEvent::SeverityPrefix(const TLevel* ALevel)
{
    if (!ALevel)
        return {};
    switch (ALevel->IntValue()) {
    case 60000: return "###### ";
    case 50000: return "#### ";
    case 40000: return "## ";
    default: return {};
    }
}

// Splits at CR, LF or a CR LF pair counted as one break. Empty lines between breaks are kept, and
// a break at the end adds no empty line: "a\r\nb\n\nc\n" gives "a", "b", "", "c".
std::vector<std::string> TLoggingEvent::SplitLines(std::string_view AText)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < AText.size(); ++i) {
        char c = AText[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(AText.substr(start, i - start));
        // Skips the LF of a CR LF pair so that it does not produce a second, empty line.
        if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < AText.size())
        lines.emplace_back(AText.substr(start));
    return lines;
}

TLoggingEvent::TLoggingEvent(const TLevel* ALevel, std::string_view AMsg, std::string_view ALoggerName,
    std::string_view AUser, std::string_view AType, std::string_view AProgramName, std::string_view AComputerName)
    : TLoggingEvent(ALevel, AMsg, ALoggerName, AUser, AType, AProgramName, AComputerName, nullptr, {})
{
}

// The message is stored with the level's prefix: WARN with "disk low" gives "## disk low". The
// time, thread and thread context are taken at construction.
TLoggingEvent::TLoggingEvent(const TLevel* ALevel, std::string_view AMsg, std::string_view ALoggerName,
    std::string_view AUser, std::string_view AType, std::string_view AProgramName, std::string_view AComputerName,
    const std::exception* AEx, std::string_view ACallStack)
    : FLevel(ALevel)
    , FStartTime(TDateTime::Now())
    , FLoggerName(ALoggerName)
    , FThreadId(GetThreadIdentifier())
    , FUser(AUser)
    , FType(AType)
    , FProgramName(AProgramName)
    , FComputerName(AComputerName)
    , FContext(TThreadContext::Current())
{
    // Every consumer of an event (thresholds, layouts) reads its level.
    if (!ALevel)
        throw Exception("Level is Nil");
    std::string_view prefix = SeverityPrefix(ALevel);
    FMsg.reserve(prefix.size() + AMsg.size());
    FMsg.append(prefix).append(AMsg);
    // An empty call stack leaves the trace empty.
    if (!ACallStack.empty())
        FStackTrace = SplitLines(ACallStack);
    if (AEx) {
        FExceptionMsg = ExceptionMessage(*AEx);
        FExceptionClassName = ExceptionClassName(*AEx);
    }
}

// Reuses this record for a new event. The logger, user, program and computer names are kept from
// before; the location is reset and the other fields are rebuilt as in the constructor.
void TLoggingEvent::Refill(const TLevel* ALevel, std::string_view AMsg, std::string_view AType,
    const std::exception* AEx, std::string_view ACallStack)
{
    if (!ALevel)
        throw Exception("Level is Nil");
    FLevel = ALevel;
    FWhere = {};
    FStartTime = TDateTime::Now();
    FThreadId = GetThreadIdentifier();
    const std::string_view prefix = SeverityPrefix(ALevel);
    if (prefix.empty()) {
        FMsg.assign(AMsg);
    } else {
        FMsg.assign(prefix);
        FMsg.append(AMsg);
    }
    // Assigning only when one side is non-empty leaves an already empty type untouched.
    if (!FType.empty() || !AType.empty())
        FType.assign(AType);
    if (AEx) {
        FExceptionMsg = ExceptionMessage(*AEx);
        FExceptionClassName = ExceptionClassName(*AEx);
    } else if (!FExceptionClassName.empty() || !FExceptionMsg.empty()) {
        FExceptionMsg.clear();
        FExceptionClassName.clear();
    }
    // An empty stack clears the old trace, so frames from the previous event do not stay on this
    // one.
    if (!ACallStack.empty())
        FStackTrace = SplitLines(ACallStack);
    else if (!FStackTrace.empty())
        FStackTrace.clear();
    // Without a context on either side nothing is touched; otherwise the assignment reuses
    // the strings this record already holds.
    const TContextEntries& context = TThreadContext::Current();
    if (!context.empty() || !FContext.empty())
        FContext = context;
}

// Overwrites every field from parts saved earlier. The message is taken as given, with no prefix
// added. The exception, trace and context are cleared, so nothing from the previous event remains.
void TLoggingEvent::AssignParts(const TLevel* ALevel, std::string_view AStoredMsg, TDateTime AStartTime,
    std::int32_t AThreadId, const TSourceLocation& AWhere, std::string_view ALoggerName, std::string_view AUser,
    std::string_view AType, std::string_view AProgramName, std::string_view AComputerName)
{
    FLevel = ALevel;
    FMsg.assign(AStoredMsg);
    FStartTime = AStartTime;
    FThreadId = AThreadId;
    FWhere = AWhere;
    FLoggerName.assign(ALoggerName);
    FUser.assign(AUser);
    FType.assign(AType);
    FProgramName.assign(AProgramName);
    FComputerName.assign(AComputerName);
    FExceptionMsg.clear();
    FExceptionClassName.clear();
    FStackTrace.clear();
    FContext.clear();
}

std::string_view TSourceLocation::FileName() const
{
    // Keeps the part after the last slash or backslash: "src\\log/Event.cpp" gives "Event.cpp". A
    // path with neither comes back whole. The view points into File.
    const std::string_view path = File;
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void TLoggingEvent::TrimSlow()
{
    constexpr std::size_t Keep = 4096;
    // Swapping with an empty object releases the capacity, which clear would keep. A reused record
    // then does not hold on to one very large message or trace.
    if (FMsg.capacity() > Keep)
        std::string().swap(FMsg);
    if (FExceptionMsg.capacity() > Keep)
        std::string().swap(FExceptionMsg);
    if (FStackTrace.capacity() > 64)
        std::vector<std::string>().swap(FStackTrace);
    if (FContext.capacity() > 64)
        TContextEntries().swap(FContext);
}

TLoggingEvent::TLoggingEvent(const TLoggingEvent& AEvent, TDateTime AStartTime)
    : TLoggingEvent(AEvent)
{
    // The result is a copy of AEvent with only the start time replaced.
    FStartTime = AStartTime;
}

void TLoggingEvent::AssignFrom(const TLoggingEvent& AEvent)
{
    // String and vector assignment keep the storage they have when it is large enough.
    if (this != &AEvent)
        *this = AEvent;
}

// ---------------------------------------------------------------------------------------

void TLoggingEventList::CheckIndex(int AIndex) const
{
    // Valid indexes run from 0 to Count()-1. With 3 items, both 3 and -1 throw.
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FItems.size())
        throw EListError::IndexOutOfBounds(AIndex);
}

int TLoggingEventList::Add(std::unique_ptr<TLoggingEvent> AEvent)
{
    Assert(AEvent != nullptr, "AEvent non assegnato");
    FItems.push_back(std::move(AEvent));
    // This is the new item's index, which is Count()-1 after the add.
    return static_cast<int>(FItems.size()) - 1;
}

int TLoggingEventList::Count() const
{
    return static_cast<int>(FItems.size());
}

void TLoggingEventList::Delete(int AIndex)
{
    CheckIndex(AIndex);
    // Later items shift down by one.
    FItems.erase(FItems.begin() + AIndex);
}

std::unique_ptr<TLoggingEvent> TLoggingEventList::Extract(int AIndex)
{
    CheckIndex(AIndex);
    // Ownership passes to the caller, and the slot is erased so that the list holds no null entry.
    std::unique_ptr<TLoggingEvent> event = std::move(FItems[static_cast<std::size_t>(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    return event;
}

void TLoggingEventList::Clear()
{
    FItems.clear();
}

TLoggingEvent* TLoggingEventList::GetItems(int AIndex) const
{
    CheckIndex(AIndex);
    return FItems[static_cast<std::size_t>(AIndex)].get();
}

void TLoggingEventList::SetItems(int AIndex, std::unique_ptr<TLoggingEvent> AEvent)
{
    CheckIndex(AIndex);
    Assert(AEvent != nullptr, "AEvent non assegnato");
    // The event previously at that index is destroyed.
    FItems[static_cast<std::size_t>(AIndex)] = std::move(AEvent);
}

// ---------------------------------------------------------------------------------------

int TLoggingEventThreadsafeList::Add(std::unique_ptr<TLoggingEvent> AEvent)
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return TLoggingEventList::Add(std::move(AEvent));
}

int TLoggingEventThreadsafeList::Count() const
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return TLoggingEventList::Count();
}

// Takes every queued event in one swap under the lock. The taken events stay counted in FTaken
// until Release, so Held still includes them. They are moved into ABatch after the lock is
// released. The return value is the number taken, not ABatch's size.
int TLoggingEventThreadsafeList::ExtractAll(TLoggingEventBatch& ABatch)
{
    TLoggingEventBatch taken;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        taken.swap(FItems);
        FTaken += taken.size();
    }
    const int count = static_cast<int>(taken.size());
    // An empty batch takes over the storage in one swap; otherwise the events are appended after
    // what ABatch already holds.
    if (ABatch.empty())
        ABatch.swap(taken);
    else
        for (auto& event : taken)
            ABatch.push_back(std::move(event));
    return count;
}

// AEvent is moved from only when it is added, so after false the caller still owns it. With AWait
// the call blocks on FRoom until Release or StopBounding wakes it.
bool TLoggingEventThreadsafeList::AddWithin(std::unique_ptr<TLoggingEvent>& AEvent, std::size_t ALimit, bool AWait)
{
    Assert(AEvent != nullptr, "AEvent non assegnato");
    std::unique_lock<std::mutex> lock(FCriticalSection);
    while (IsFull(ALimit)) {
        if (!AWait)
            return false;
        // FWaiting lets Release skip the notify when nobody waits; the loop rechecks IsFull after
        // every wake.
        ++FWaiting;
        FRoom.wait(lock);
        --FWaiting;
    }
    FItems.push_back(std::move(AEvent));
    return true;
}

// When the list is full, the oldest queued event is moved into AOldest for the caller and AEvent
// is queued. The call fails when the list is full but nothing is queued, because every held event
// has been taken.
bool TLoggingEventThreadsafeList::AddDisplacingOldest(
    std::unique_ptr<TLoggingEvent>& AEvent, std::size_t ALimit, std::unique_ptr<TLoggingEvent>& AOldest)
{
    Assert(AEvent != nullptr, "AEvent non assegnato");
    std::lock_guard<std::mutex> lock(FCriticalSection);
    if (IsFull(ALimit)) {
        // Events being written cannot be called back: only a queued one can make room.
        if (FItems.empty())
            return false;
        AOldest = std::move(FItems.front());
        FItems.pop_front();
    }
    FItems.push_back(std::move(AEvent));
    return true;
}

void TLoggingEventThreadsafeList::Release(std::size_t ACount)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        // Subtracts at most FTaken, so an oversized count stops at 0 instead of wrapping: FTaken 5
        // with ACount 8 gives 0.
        FTaken -= ACount < FTaken ? ACount : FTaken;
        wake = FWaiting != 0;
    }
    // Notifies after the lock is released; every waiter wakes and rechecks whether there is room.
    if (wake)
        FRoom.notify_all();
}

std::size_t TLoggingEventThreadsafeList::Held() const
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    // Queued events plus those taken and not yet released.
    return FItems.size() + FTaken;
}

void TLoggingEventThreadsafeList::StopBounding()
{
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        // Set under the lock, then all waiters are woken to recheck.
        FUnbounded = true;
    }
    FRoom.notify_all();
}

std::unique_ptr<TLoggingEvent> TLoggingEventThreadsafeList::ExtractFirst()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    if (FItems.empty())
        return nullptr;
    // The front holds the oldest event.
    std::unique_ptr<TLoggingEvent> event = std::move(FItems.front());
    FItems.pop_front();
    return event;
}

} // namespace kclog
