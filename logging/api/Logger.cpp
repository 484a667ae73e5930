// The logger.
#include "logging/api/Logger.h"

#include "base/ThreadLocal.h"
#include "logging/config/Instantiator.h"
#include "logging/event/CallStackSource.h"
#include "logging/event/LogLibraryFunctions.h"
#include "logging/api/LoggerDispenser.h"
#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Text.h"
#include "logging/event/LogLog.h"
#include "logging/event/LoggingEvent.h"
#include "logging/output/FileAppender.h"

#include <atomic>
#include <iterator>

#include <fmt/format.h>

namespace kclog {

namespace {

constexpr std::string_view CallstackUnavailable = "Callstack unavailable";

// The identifier of the main thread, recorded when the facade's unit starts; used when the
// calling thread's own identifier cannot serve (0 or -1).
std::atomic<std::int64_t> gMainThreadId{0};

// Hands out the loggers' event-source stamps (see TLogger::FEventSource); 0 is never used.
std::atomic<std::uint64_t> gNextEventSource{1};
std::uint64_t NewEventSource()
{
    return gNextEventSource.fetch_add(1, std::memory_order_relaxed);
}

// The calling thread's event record, and what the loggers need to know about it. One
// thread-local object holds all of it, and its destructor (at the thread's end) touches
// nothing but its own fields: the Windows build keeps each thread-local variable in memory
// of its own, which may already be gone when another one's destructor runs. A message
// logged on the thread after that (from another thread-local's destructor) gets an event
// of its own.
struct TThreadRecord {
    std::unique_ptr<TLoggingEvent> FRecord;
    std::uint64_t FSource = 0; // the FEventSource whose texts the record holds
    bool FInUse = false;       // being handed to appenders right now
    bool FGone = false;
    ~TThreadRecord()
    {
        FGone = true;
        FRecord.reset();
    }
};

// The calling thread's identifier as exception tracking keys its records (the operating
// system's number, unsigned).
std::int64_t CurrentThreadKey()
{
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(GetThreadIdentifier()));
}

std::string CaptureComputerName()
{
    std::optional<std::string> name = GetOSComputerName();
    if (!name)
        return "NOCOMPUTERNAMEAVAILABLE";
    // The name as the system's 253-character buffer would hold it.
    std::string text = name->substr(0, 253);
    return Trim(UpperCase(text));
}

// "true"/"false" in any case, or a number (non-zero is true); anything else is false.
bool ReadsAsTrue(std::string_view AValue)
{
    if (SameText(AValue, "true"))
        return true;
    long long number = 0;
    return TryStrToInt(AValue, number) && number != 0;
}

} // namespace

// Recorded by the facade's unit start-up (see LogLibrary.cpp).
void RecordMainThreadForCallStacks()
{
    gMainThreadId = CurrentThreadKey();
}

TLogger::TLogger(std::string_view AName, const TLevel* AThreshold)
    : FDefaultLevel(AThreshold)
    , FLiveTypes(std::make_shared<const std::vector<std::string>>())
    , FOutput(std::make_shared<TOutput>())
    , FName(AName)
    , FComputerName(CaptureComputerName())
    , FProgramName(kclog::GetProgramName())
    , FEventSource(NewEventSource())
{
    FOutput->FStructures = std::make_shared<const TAppenderStructureList>();
    SetThreshold(AThreshold);
    TLogLog::Debug("Logger created - name=" + FName);
}

TLogger::~TLogger()
{
    FAppenderStructureList.Clear();
    FOutput.reset();
    TLogLog::Debug("Logger destroyed - name=" + FName);
}

bool TLogger::DefersChanges() const
{
    if (!FRegistered.load(std::memory_order_acquire) || !TLoggerDispenser::IsConfiguringThread())
        return false;
    FChanged = true;
    return true;
}

void TLogger::Renew(std::string_view AName, const TLevel* AThreshold)
{
    FName = AName;
    FInMultithreadedEnvironment = false;
    ResetSettings(AThreshold);
    FEventSource = NewEventSource();
    const std::shared_ptr<TOutput> old = PublishSettings(0);
}

void TLogger::SetLevel(const TLevel* AValue)
{
    Assert(AValue != nullptr, "Incorrect parameters");
    SetThreshold(AValue);
    FDefaultLevel = AValue;
    TLogLog::Debug("TLogger.SetLevel: " + AValue->Name());
}

void TLogger::SetUser(std::string_view AValue)
{
    FSettingsUser = AValue;
    if (!DefersChanges())
        PublishUser();
    if (FSettingsUser.empty()) {
        SetThreshold(FDefaultLevel);
        return;
    }
    std::string threshold = TLoggerDispenser::GetUserThreshold(FSettingsUser);
    if (!threshold.empty()) {
        if (const TLevel* level = toLevel(threshold))
            SetThreshold(level);
    }
}

void TLogger::PublishUser()
{
    // Only a real change is written: a configuration that sets the same user again leaves
    // the text that other threads are reading alone.
    if (FUser == FSettingsUser)
        return;
    FUser = FSettingsUser;
    FEventSource = NewEventSource(); // the threads' records take the new user over
}

void TLogger::EnableMessageType(std::string_view AMessageType)
{
    FMessageTypes.emplace_back(AMessageType);
    if (!DefersChanges())
        PublishMessageTypes();
}

void TLogger::PublishMessageTypes()
{
    auto types = std::make_shared<const std::vector<std::string>>(FMessageTypes);
    std::lock_guard<std::mutex> lock(FTypesLock);
    FLiveTypes.swap(types);
}

std::shared_ptr<const TAppenderStructureList> TLogger::CopyOfStructures() const
{
    auto copy = std::make_shared<TAppenderStructureList>();
    copy->CopyFromList(FAppenderStructureList);
    return copy;
}

void TLogger::AddAppenderStructure(std::unique_ptr<TAppenderStructure> AAppenderStructure)
{
    FAppenderStructureList.AddAppender(std::move(AAppenderStructure));
    if (DefersChanges())
        return;
    // Taken by the output the next time it is built.
    std::shared_ptr<const TAppenderStructureList> structures = CopyOfStructures();
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    FOutput->FStructures.swap(structures);
}

void TLogger::CopyStructureFrom(const TLogger& ALogger)
{
    if (&ALogger == this)
        return;
    const bool deferred = DefersChanges();
    if (!deferred && IsOperational())
        SetOperational(false, false);
    EnableBacktrace(ALogger.FBacktraceCapacity, ALogger.FBacktraceTrigger);
    SetThreshold(ALogger.GetLevel());
    FDefaultLevel = ALogger.FDefaultLevel;
    FMessageTypes = ALogger.FMessageTypes;
    FAppenderStructureList.CopyFromList(ALogger.FAppenderStructureList);
    if (deferred)
        return;
    PublishMessageTypes();
    std::shared_ptr<const TAppenderStructureList> structures = CopyOfStructures();
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    FOutput->FStructures.swap(structures);
}

void TLogger::ResetSettings(const TLevel* AThreshold)
{
    FAppenderStructureList.Clear();
    FMessageTypes.clear();
    FBacktraceCapacity = 0;
    FBacktraceTrigger = nullptr;
    FDefaultLevel = AThreshold;
    FSettingsLevel.store(AThreshold, std::memory_order_release);
    FSettingsUser.clear();
}

std::shared_ptr<TLogger::TOutput> TLogger::PublishSettings(std::uint64_t ACommit)
{
    auto output = std::make_shared<TOutput>();
    output->FStructures = CopyOfStructures();
    output->FCommit = ACommit;
    PublishMessageTypes();
    PublishUser();
    {
        std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
        FOutput.swap(output);
        FIsOperational.store(false, std::memory_order_release);
        PublishBacktraceLocked();
        SetLiveThreshold(GetLevel());
    }
    return output;
}

void TLogger::SetOperational(bool AValue, bool AStealthMode)
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    SetOperationalLocked(AValue, AStealthMode);
}

void TLogger::SetOperationalLocked(bool AValue, bool AStealthMode)
{
    // Kept alive while it is built: an appender logging through this logger meanwhile may
    // not replace it, but nothing here depends on that.
    const std::shared_ptr<TOutput> output = FOutput;
    if (AValue) {
        // The outputs a configuration replaced close before its own open the same files.
        if (output->FCommit != 0)
            TLoggerDispenser::WaitUntilReplacedOutputsClosed(output->FCommit);
        const TAppenderStructureList& structures = *output->FStructures;
        for (int i = 0; i < structures.Count(); ++i) {
            const TAppenderStructure& structure = *structures.GetItems(i);
            // A structure that cannot be built is left out once; the others are still built and
            // the logger becomes operational, so later messages do not retry it.
            try {
                std::unique_ptr<TAppender> appender =
                    TInstantiator::InstantiateAppender(structure, FUser, FInMultithreadedEnvironment, AStealthMode);
                if (appender)
                    AddAppender(std::move(appender));
                else
                    TLogLog::Error("Logger " + FName + ": no appender for structure \"" + structure.GetName() +
                        "\" of type '" + structure.GetAppenderType() + "', skipped");
            } catch (const std::exception& e) {
                TLogLog::Error("Logger " + FName + ": cannot instantiate appender \"" + structure.GetName() +
                    "\" of type '" + structure.GetAppenderType() + "', skipped: " + ExceptionMessage(e));
            } catch (...) {
                TLogLog::Error("Logger " + FName + ": cannot instantiate appender \"" + structure.GetName() +
                    "\" of type '" + structure.GetAppenderType() + "', skipped");
            }
        }
        output->FBuilt = true;
    } else {
        output->FAppenders.clear();
        output->FBuilt = false;
    }
    FIsOperational.store(AValue, std::memory_order_release);
}

void TLogger::Retire()
{
    FAppenderStructureList.Clear();
    auto empty = std::make_shared<const TAppenderStructureList>();
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    SetOperationalLocked(false, false);
    FOutput->FStructures.swap(empty);
}

void TLogger::AddAppender(std::unique_ptr<TAppender> AAppender)
{
    if (!AAppender)
        return;
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    TLogLog::Debug("Logger " + FName + ": Appender of type " + AAppender->ClassName() + ", named " +
        AAppender->GetName() + " set operational");
    std::string name = AAppender->GetName();
    FOutput->FAppenders.emplace_back(std::move(name), std::move(AAppender));
}

void TLogger::RemoveAppender(std::string_view AName)
{
    std::unique_ptr<TAppender> removed; // destroyed after the lock is released
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    auto& appenders = FOutput->FAppenders;
    for (auto it = appenders.begin(); it != appenders.end(); ++it) {
        if (SameText(it->first, AName)) {
            removed = std::move(it->second);
            appenders.erase(it);
            break;
        }
    }
    TLogLog::Debug("Appender removed from " + FName + ", named " + std::string(AName));
}

void TLogger::RemoveAllAppenders()
{
    // During a configuration the output is replaced whole when it ends.
    if (DefersChanges())
        return;
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    FOutput->FAppenders.clear();
    TLogLog::Debug("TLogger.RemoveAllAppenders");
}

TAppender* TLogger::GetAppender(std::string_view AName) const
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    for (const auto& [name, appender] : FOutput->FAppenders)
        if (SameText(name, AName))
            return appender.get();
    return nullptr;
}

int TLogger::AppenderCount() const
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    return static_cast<int>(FOutput->FAppenders.size());
}

TAppender* TLogger::GetAppenderAt(int AIndex) const
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    const auto& appenders = FOutput->FAppenders;
    if (AIndex < 0 || AIndex >= static_cast<int>(appenders.size()))
        throw EListError::IndexOutOfBounds(AIndex);
    return appenders[static_cast<std::size_t>(AIndex)].second.get();
}

void TLogger::SetThreshold(const TLevel* ALevel)
{
    FSettingsLevel.store(ALevel, std::memory_order_release);
    if (!DefersChanges())
        SetLiveThreshold(ALevel);
}

void TLogger::SetLiveThreshold(const TLevel* ALevel)
{
    FLevel.store(ALevel, std::memory_order_release);
    // Above every level value: nothing passes a logger without a threshold level. While a
    // backtrace is kept every level passes the inline test, and the delivery sorts the
    // events below the threshold into the ring.
    std::int64_t value = std::int64_t{TLevelValue::Off} + 1;
    if (ALevel)
        value = FBacktraceOn.load(std::memory_order_relaxed) ? std::int64_t{TLevelValue::All} : ALevel->IntValue();
    FThresholdValue.store(value, std::memory_order_relaxed);
}

void TLogger::EnableBacktrace(int ACapacity, const TLevel* ATrigger)
{
    FBacktraceCapacity = ACapacity > 0 ? ACapacity : 0;
    FBacktraceTrigger = ACapacity > 0 ? (ATrigger ? ATrigger : Levels::Error) : nullptr;
    if (DefersChanges())
        return;
    {
        std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
        FBacktrace.reset();
        PublishBacktraceLocked();
    }
    SetLiveThreshold(FLevel.load(std::memory_order_acquire));
}

void TLogger::PublishBacktraceLocked()
{
    if (FBacktraceCapacity <= 0) {
        FBacktrace.reset();
    } else if (!FBacktrace || FBacktrace->FCapacity != FBacktraceCapacity ||
        FBacktrace->FTrigger != FBacktraceTrigger) {
        auto backtrace = std::make_unique<TBacktrace>();
        backtrace->FCapacity = FBacktraceCapacity;
        backtrace->FTrigger = FBacktraceTrigger;
        FBacktrace = std::move(backtrace);
    }
    FBacktraceOn.store(FBacktrace != nullptr, std::memory_order_relaxed);
}

int TLogger::GetBacktraceCapacity() const
{
    return FBacktraceCapacity;
}

const TLevel* TLogger::GetBacktraceTrigger() const
{
    return FBacktraceTrigger;
}

bool TLogger::IsTypeAccepted(const TLevel* ALevel, std::string_view AMessageType) const
{
    std::lock_guard<std::mutex> lock(FTypesLock);
    for (const std::string& type : *FLiveTypes)
        if (SameText(type, AMessageType))
            return true;
    return ALevel->IntValue() >= TLevelValue::Error;
}

void TLogger::Log(
    const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType, const std::exception* AException)
{
    if (!IsLoggingActive(ALevel, AMessageType))
        return;
    try {
        if (!AException) {
            Dispatch(ALevel, AMsg, AMessageType, {}, nullptr);
            return;
        }
        const std::string callStack = GetCallStackOf(*AException);
        Dispatch(ALevel, AMsg, AMessageType, callStack, AException);
    } catch (...) {
    }
}

void TLogger::Log(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType,
    std::string_view ACallStack, const std::exception* AException)
{
    if (!IsLoggingActive(ALevel, AMessageType))
        return;
    try {
        if (ACallStack.empty() && AException) {
            const std::string callStack = GetCallStackOf(*AException);
            Dispatch(ALevel, AMsg, AMessageType, callStack, AException);
            return;
        }
        Dispatch(ALevel, AMsg, AMessageType, ACallStack, AException);
    } catch (...) {
    }
}

void TLogger::LogFormatted(const TLevel* ALevel, std::string_view AMessageType, const std::exception* AException,
    const TSourceLocation& AWhere, fmt::string_view AFormat, fmt::format_args AArgs)
{
    if (!IsLoggingActive(ALevel, AMessageType))
        return;
    try {
        // Short messages are formatted on the stack.
        fmt::memory_buffer text;
        fmt::vformat_to(std::back_inserter(text), AFormat, AArgs);
        const std::string_view message(text.data(), text.size());
        if (!AException) {
            Dispatch(ALevel, message, AMessageType, {}, nullptr, AWhere);
            return;
        }
        const std::string callStack = GetCallStackOf(*AException);
        Dispatch(ALevel, message, AMessageType, callStack, AException, AWhere);
    } catch (...) {
    }
}

void TLogger::Dispatch(const TLevel* ALevel, std::string_view AMsg, std::string_view AMessageType,
    std::string_view ACallStack, const std::exception* AException, const TSourceLocation& AWhere)
{
    // A message logged while the thread's record is being handed out (an appender that logs
    // through a logger), or after the thread's record is gone, gets an event of its own.
    TThreadRecord& slot = ThreadLocal<TThreadRecord>();
    if (slot.FInUse || slot.FGone) {
        TLoggingEvent event(
            ALevel, AMsg, FName, FUser, AMessageType, FProgramName, FComputerName, AException, ACallStack);
        event.SetSourceLocation(AWhere);
        HandOut(event);
        return;
    }
    if (TLoggingEvent* record = slot.FRecord.get()) {
        if (slot.FSource != FEventSource) {
            record->SetSource(FName, FUser, FProgramName, FComputerName);
            slot.FSource = FEventSource;
        }
        record->Refill(ALevel, AMsg, AMessageType, AException, ACallStack);
    } else {
        slot.FRecord = std::make_unique<TLoggingEvent>(
            ALevel, AMsg, FName, FUser, AMessageType, FProgramName, FComputerName, AException, ACallStack);
        slot.FSource = FEventSource;
    }
    if (AWhere.IsKnown())
        slot.FRecord->SetSourceLocation(AWhere);
    slot.FInUse = true;
    struct TRelease {
        TThreadRecord& FSlot;
        ~TRelease()
        {
            FSlot.FInUse = false;
            FSlot.FRecord->Trim();
        }
    } release{slot};
    HandOut(*slot.FRecord);
}

void TLogger::HandOut(const TLoggingEvent& AEvent)
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    if (FBacktrace) {
        const TLevel* threshold = FLevel.load(std::memory_order_acquire);
        if (threshold && AEvent.GetLevel()->IntValue() < threshold->IntValue()) {
            // Kept instead of written; the oldest kept event makes room.
            TBacktrace& ring = *FBacktrace;
            if (ring.FEvents.size() < static_cast<std::size_t>(ring.FCapacity))
                ring.FEvents.push_back(AEvent);
            else
                ring.FEvents[ring.FNext] = AEvent;
            ring.FNext = (ring.FNext + 1) % static_cast<std::size_t>(ring.FCapacity);
            return;
        }
    }
    if (!FOutput->FBuilt)
        SetOperationalLocked(true, false);
    if (FBacktrace && !FBacktrace->FEvents.empty() && AEvent.GetLevel()->IntValue() >= FBacktrace->FTrigger->IntValue())
        FlushBacktraceLocked(AEvent);
    DeliverLocked(AEvent);
}

void TLogger::DeliverLocked(const TLoggingEvent& AEvent)
{
    // Each appender gets the event; one that fails does not keep it from the others. Only a
    // configuration replaces the output, and it waits for the delivery lock.
    TOutput& output = *FOutput;
    for (auto& entry : output.FAppenders) {
        try {
            entry.second->DoAppend(AEvent);
        } catch (...) {
        }
    }
}

void TLogger::FlushBacktraceLocked(const TLoggingEvent& AEvent)
{
    // The ring is taken out first: an appender that logs through this logger meanwhile
    // starts a new one.
    std::vector<TLoggingEvent> events = std::move(FBacktrace->FEvents);
    const std::size_t first = events.size() < static_cast<std::size_t>(FBacktrace->FCapacity) ? 0 : FBacktrace->FNext;
    FBacktrace->FEvents.clear();
    FBacktrace->FNext = 0;
    // The frame lines carry the level of the event that called the kept ones out, so that
    // they pass wherever that event does.
    const TLoggingEvent start(AEvent.GetLevel(),
        "Backtrace: the last " + std::to_string(events.size()) + " events below the threshold follow", FName, FUser, {},
        FProgramName, FComputerName, nullptr, {});
    DeliverLocked(start);
    for (std::size_t i = 0; i < events.size(); ++i)
        DeliverLocked(events[(first + i) % events.size()]);
    const TLoggingEvent end(
        AEvent.GetLevel(), "Backtrace: end", FName, FUser, {}, FProgramName, FComputerName, nullptr, {});
    DeliverLocked(end);
}

namespace {
// Frames one per line, each ending in CR LF; "Callstack unavailable" for none.
std::string StackText(const std::vector<std::string>& AFrames)
{
    if (AFrames.empty())
        return std::string(CallstackUnavailable);
    std::string text;
    for (const std::string& frame : AFrames)
        text += frame + "\r\n";
    return text;
}
} // namespace

std::string TLogger::GetCallStackOf(const std::exception& AException)
{
    const TCallStackSource* source = GetCallStackSource();
    if (!source || !source->StackOfException)
        return std::string(CallstackUnavailable);
    // The thrown object is the complete object; the reference may be to a base of it.
    return StackText(source->StackOfException(dynamic_cast<const void*>(&AException)));
}

std::string TLogger::GetCallStack(std::int64_t AThreadID)
{
    // Without exception tracking linked in, no stack is ever known.
    const TCallStackSource* source = GetCallStackSource();
    if (!source)
        return std::string(CallstackUnavailable);
    std::int64_t thread = AThreadID;
    if (thread == 0 || thread == -1) {
        thread = CurrentThreadKey();
        if (thread == 0 || thread == -1)
            thread = gMainThreadId.load();
    }
    return StackText(source->StackOf(static_cast<std::uint64_t>(thread)));
}

void TLogger::CheckWhetherClearOlderLogs()
{
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    if (!FOutput->FBuilt)
        SetOperationalLocked(true, false);
    const std::shared_ptr<TOutput> output = FOutput;
    for (auto& entry : output->FAppenders)
        entry.second->CheckWhetherClearOlderLogs();
}

TAppenderStructure* TLogger::FirstFileStructure() const
{
    for (int i = 0; i < FAppenderStructureList.Count(); ++i) {
        TAppenderStructure* structure = FAppenderStructureList.GetItems(i);
        if (IsFileAppenderType(structure->GetAppenderType()))
            return structure;
    }
    return nullptr;
}

bool TLogger::SetOutputFilenameForFirstFileAppender(std::string& AOutputFileName)
{
    Assert(!IsOperational(), "Cannot call SetOutputFilenameForFirstFileAppender on an operational Logger");
    std::string name = AOutputFileName;
    if (ExtractFilePath(name).empty())
        name = TLogLibraryFunctions::GetCurrentWorkDirectory() + name;
    TAppenderStructure* structure = FirstFileStructure();
    if (!structure)
        return false;
    name = ChangeFileExt(name, ExtractFileExt(structure->GetProperty("File")));
    structure->SetProperty("File", name);
    structure->SetProperty("AppDir", "False");
    structure->SetProperty("AFilePerThread", "False");
    AOutputFileName = name;
    if (!DefersChanges()) {
        std::shared_ptr<const TAppenderStructureList> structures = CopyOfStructures();
        std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
        FOutput->FStructures.swap(structures);
    }
    return true;
}

std::string TLogger::GetOutputFilenameForFirstFileAppender() const
{
    Assert(IsOperational(), "Cannot call GetOutputFilenameForFirstFileAppender on an inactive Logger");
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    for (const auto& entry : FOutput->FAppenders)
        if (auto* file = dynamic_cast<const TFileAppender*>(entry.second.get()))
            return file->GetFilename();
    return {};
}

std::string TLogger::GetOutputDirectoryForFirstFileAppender() const
{
    TAppenderStructure* structure = FirstFileStructure();
    if (!structure || ReadsAsTrue(structure->GetProperty("AppDir")))
        return {};
    return ExtractFilePath(structure->GetProperty("File"));
}

std::string TLogger::GetOutputExtensionForFirstFileAppender() const
{
    TAppenderStructure* structure = FirstFileStructure();
    return structure ? ExtractFileExt(structure->GetProperty("File")) : std::string();
}

bool TLogger::IsFirstFileAppenderInHTML() const
{
    TAppenderStructure* structure = FirstFileStructure();
    return structure && structure->GetProperty("Layout.Type") == "THTMLLayout";
}

TAppenderDestinationInfo TLogger::GetDestinationInfoForFirstAppender() const
{
    Assert(IsOperational(), "Cannot call GetDestinationInfoForFirstAppender on an inactive Logger");
    std::lock_guard<TRecursiveLock> lock(FDeliveryLock);
    const auto& appenders = FOutput->FAppenders;
    if (appenders.empty())
        return TAppenderDestinationInfo{dtError, ""};
    return appenders.front().second->GetDestinationInfo();
}

} // namespace kclog
