// The logging event (one log message on its way from a logger to its appenders) and the
// owning event lists in which threaded and database appenders queue events.
//
// <windows.h> defines GetMessage and GetComputerName as macros (GetMessageW, ...). The event
// declares its getters of those names with the macros set aside and puts them back at the
// end, so the includer's macros stay as they were; code in which they are macros calls the
// getters' second names, GetMessageText and GetComputerNameText.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "logging/event/LogLevel.h"
#include "logging/event/ThreadContext.h"
#include "base/DateTime.h"
#include "base/Process.h"
#include "base/Text.h"

#pragma push_macro("GetMessage")
#pragma push_macro("GetComputerName")
#undef GetMessage
#undef GetComputerName

namespace kclog {

// Where in the program a message was logged: the source file as compiled, the line and the
// function. Empty (no file, line 0) for messages logged without one. The texts are the
// compiler's own static strings, so a location is copied as three words.
struct TSourceLocation {
    // As a default argument, the place of the call that left the argument out (the
    // compilers' builtins, which every compiler of the project has, also where the
    // library's std::source_location is missing).
    static constexpr TSourceLocation Current(const char* AFile = __builtin_FILE(),
        const char* AFunction = __builtin_FUNCTION(), std::uint32_t ALine = __builtin_LINE())
    {
        TSourceLocation where;
        where.File = AFile;
        where.Function = AFunction;
        where.Line = ALine;
        return where;
    }
    bool IsKnown() const { return Line != 0; }
    // The file's name without its folders.
    std::string_view FileName() const;

    const char* File = "";
    const char* Function = "";
    std::uint32_t Line = 0;
};

// The record of one log message. It holds all text by value and owns its stack lines; after
// construction it offers only getters.
class TLoggingEvent {
public:
    // An event without exception and with an empty call stack.
    TLoggingEvent(const TLevel* ALevel, std::string_view AMsg, std::string_view ALoggerName, std::string_view AUser,
        std::string_view AType, std::string_view AProgramName, std::string_view AComputerName);
    // The full constructor. AEx is the exception to record, or null. ACallStack holds one
    // frame per line (CR LF, CR or LF), or is empty. The message is stored with the severity
    // prefix of its level ("###### " FATAL, "#### " ERROR, "## " WARN); the start time, the
    // thread identifier and a copy of the thread's context are taken now, on the calling
    // thread. A null level raises Exception "Level is Nil".
    TLoggingEvent(const TLevel* ALevel, std::string_view AMsg, std::string_view ALoggerName, std::string_view AUser,
        std::string_view AType, std::string_view AProgramName, std::string_view AComputerName,
        const std::exception* AEx, std::string_view ACallStack);
    // A copy keeps every field of the source, its thread, its time and its stored message.
    TLoggingEvent(const TLoggingEvent& AEvent) = default;
    // A copy of AEvent stamped with another start time (replaying stored events; tests).
    TLoggingEvent(const TLoggingEvent& AEvent, TDateTime AStartTime);
    // Makes this event a copy of AEvent in the storage this event already has: a queue that
    // recycles its events copies a message without allocating.
    void AssignFrom(const TLoggingEvent& AEvent);
    // Makes this event, in the storage it already has, the event of a message that was queued
    // in parts: its level, its message as stored (severity prefix included), its time, thread
    // and place, and the texts of its logger. No exception, call stack or context. An
    // asynchronous worker rebuilds the queued messages this way without allocating.
    void AssignParts(const TLevel* ALevel, std::string_view AStoredMsg, TDateTime AStartTime, std::int32_t AThreadId,
        const TSourceLocation& AWhere, std::string_view ALoggerName, std::string_view AUser, std::string_view AType,
        std::string_view AProgramName, std::string_view AComputerName);
    // True when a rare big message, exception text or call stack left this event holding
    // more memory than an event kept for reuse should.
    bool IsOversized() const
    {
        return FMsg.capacity() > 4096 || FExceptionMsg.capacity() > 4096 || FStackTrace.capacity() > 64 ||
            FContext.capacity() > 64;
    }

    const TLevel* GetLevel() const { return FLevel; }
    // The message as stored, with its severity prefix. GetMessageText is the same getter
    // under a name that <windows.h> does not take.
    const std::string& GetMessage() const { return FMsg; }
    const std::string& GetMessageText() const { return FMsg; }
    TDateTime GetStartTime() const { return FStartTime; }
    const std::string& GetExceptionMsg() const { return FExceptionMsg; }
    const std::string& GetExceptionClassName() const { return FExceptionClassName; }
    // The call stack, one frame per line; empty when there was none.
    const std::vector<std::string>& GetStackTrace() const { return FStackTrace; }
    const std::string& GetLogger() const { return FLoggerName; }
    std::int32_t GetThreadId() const { return FThreadId; }
    const std::string& GetUser() const { return FUser; }
    const std::string& GetType() const { return FType; }
    const std::string& GetProgramName() const { return FProgramName; }
    const std::string& GetComputerName() const { return FComputerName; }
    const std::string& GetComputerNameText() const { return FComputerName; } // as GetComputerName
    // The logging thread's context (TThreadContext) when the event was created, in key
    // order; empty when the thread had none.
    const TContextEntries& GetContext() const { return FContext; }
    // Where the message was logged, when the logging call said (the format-string calls do).
    const TSourceLocation& GetSourceLocation() const { return FWhere; }

    // The severity prefix stored before messages of a level ("" for most levels).
    static std::string_view SeverityPrefix(const TLevel* ALevel);
    // Splits a text at CR LF, lone CR and lone LF; a break at the very end adds no empty line.
    static std::vector<std::string> SplitLines(std::string_view AText);

private:
    // Every thread keeps one event record and the loggers refill it for each message logged
    // on that thread, so that a written line neither allocates nor copies a logger's own
    // texts again, and threads never share a record. Appenders see it as any event; one that
    // keeps an event keeps a copy.
    friend class TLogger;
    // As the full constructor for a new message: level, message, type, exception, call
    // stack, time, thread and context. The logger, user, program and computer names stay.
    void Refill(const TLevel* ALevel, std::string_view AMsg, std::string_view AType, const std::exception* AEx,
        std::string_view ACallStack);
    // Where the message was logged; Refill forgets it.
    void SetSourceLocation(const TSourceLocation& AWhere) { FWhere = AWhere; }
    // The texts of the logger that refills the record next (another logger, or a new user).
    void SetSource(std::string_view ALoggerName, std::string_view AUser, std::string_view AProgramName,
        std::string_view AComputerName)
    {
        FLoggerName.assign(ALoggerName);
        FUser.assign(AUser);
        FProgramName.assign(AProgramName);
        FComputerName.assign(AComputerName);
    }
    // Lets go of memory a rare big message or stack left behind.
    void Trim()
    {
        if (IsOversized())
            TrimSlow();
    }
    void TrimSlow();
    // Member by member, for AssignFrom only: events are not assigned by accident.
    TLoggingEvent& operator=(const TLoggingEvent&) = default;

    const TLevel* FLevel;
    std::string FMsg;
    TDateTime FStartTime;
    std::string FExceptionMsg;
    std::string FExceptionClassName;
    std::vector<std::string> FStackTrace;
    std::string FLoggerName;
    std::int32_t FThreadId;
    std::string FUser;
    std::string FType;
    std::string FProgramName;
    std::string FComputerName;
    TContextEntries FContext;
    TSourceLocation FWhere;
};

// Events handed over together, in order, with their ownership.
using TLoggingEventBatch = std::deque<std::unique_ptr<TLoggingEvent>>;

// An ordered list that owns its events: deleting, clearing or destroying destroys them,
// extracting hands an event out. Indexes run from 0 to Count() - 1; any other index raises
// EListError. Not locked: used by one thread at a time.
class TLoggingEventList {
public:
    TLoggingEventList() = default;
    TLoggingEventList(const TLoggingEventList&) = delete;
    TLoggingEventList& operator=(const TLoggingEventList&) = delete;
    virtual ~TLoggingEventList() = default;

    // Appends the event and returns its index; the list owns it. A null event raises
    // EAssertionFailed "AEvent non assegnato" and leaves the list unchanged.
    virtual int Add(std::unique_ptr<TLoggingEvent> AEvent);
    virtual int Count() const;
    // Destroys and removes the event at AIndex.
    void Delete(int AIndex);
    // Removes the event at AIndex and hands it, with its ownership, to the caller.
    std::unique_ptr<TLoggingEvent> Extract(int AIndex);
    // Destroys every event.
    void Clear();

    TLoggingEvent* GetItems(int AIndex) const;
    // Replaces the event at AIndex; the replaced one is destroyed, the new one owned. A null
    // event raises EAssertionFailed "AEvent non assegnato".
    void SetItems(int AIndex, std::unique_ptr<TLoggingEvent> AEvent);

protected:
    void CheckIndex(int AIndex) const;
    std::deque<std::unique_ptr<TLoggingEvent>> FItems;
};

// An event list for one or more producer threads and one consumer thread: Add, Count and
// ExtractFirst each hold the list's lock for their whole duration. The other operations
// are for the time when a single thread owns the list.
//
// A consumer that takes runs with ExtractAll tells the list with Release when it is done
// with them; until then they still count as held (Held), so that a bound set on AddWithin
// limits every event accepted and not yet written, not only those still waiting.
class TLoggingEventThreadsafeList : public TLoggingEventList {
public:
    int Add(std::unique_ptr<TLoggingEvent> AEvent) override;
    int Count() const override;
    // Removes the first event and hands it to the caller; null when the list is empty.
    std::unique_ptr<TLoggingEvent> ExtractFirst();
    // Moves every event, in order, to the end of ABatch in one step under the lock, so that
    // a consumer takes a whole run of events for the price of one lock; returns how many.
    // They stay held until Release.
    int ExtractAll(TLoggingEventBatch& ABatch);

    // Appends AEvent unless ALimit events are held already. Then, with AWait, waits until a
    // Release makes room (or bounding ends); without it, returns false and leaves AEvent
    // with the caller. ALimit 0 means no bound.
    bool AddWithin(std::unique_ptr<TLoggingEvent>& AEvent, std::size_t ALimit, bool AWait);
    // Appends AEvent, never waiting. When ALimit events are held already, the oldest event
    // still queued makes room: it is removed and handed to the caller in AOldest (left null
    // otherwise). When every held event has been taken by the consumer, none can make room:
    // returns false and leaves AEvent with the caller. ALimit 0 means no bound.
    bool AddDisplacingOldest(
        std::unique_ptr<TLoggingEvent>& AEvent, std::size_t ALimit, std::unique_ptr<TLoggingEvent>& AOldest);
    // The consumer is done with ACount events taken by ExtractAll: room for waiting callers.
    void Release(std::size_t ACount);
    // Events queued plus events taken and not yet released.
    std::size_t Held() const;
    // From now on AddWithin never waits nor refuses (the consumer has gone); waiting callers
    // go ahead.
    void StopBounding();

private:
    // Whether ALimit events are held (queued or taken); FCriticalSection held. Never when
    // ALimit is 0 or bounding has stopped.
    bool IsFull(std::size_t ALimit) const { return ALimit != 0 && !FUnbounded && FItems.size() + FTaken >= ALimit; }

    mutable std::mutex FCriticalSection;
    std::condition_variable FRoom;
    std::size_t FTaken = 0;   // taken by ExtractAll, not yet released
    std::size_t FWaiting = 0; // callers waiting in AddWithin
    bool FUnbounded = false;
};

} // namespace kclog

#pragma pop_macro("GetComputerName")
#pragma pop_macro("GetMessage")
