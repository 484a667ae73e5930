// The appender base: one output of a logger. It filters events by threshold, knows whether
// it is closed or in stealth mode, owns its layout and error handler, and describes its
// destination. Concrete appenders implement Append and GetDestinationInfo.
//
// An appender is used by one thread at a time and takes no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/event/LogLevel.h"
#include "base/Exceptions.h"
#include "logging/event/ErrorHandler.h"
#include "logging/event/LoggingEvent.h"
#include "logging/output/Layout.h"

namespace kclog {

enum TAppenderDestinationType {
    dtError = 0,    // no destination
    dtFile = 1,     // a file
    dtDBAdo = 2,    // a database reached through ADO
    dtDBSQLite = 3, // reserved; no appender reports it
    dtNetwork = 4,  // a syslog server or local socket
    dtEventLog = 5, // the Windows event log
};

// Where an appender writes: the full file name for dtFile, the connection string for
// dtDBAdo, the protocol and address for dtNetwork ("udp://host:514"), the event source for
// dtEventLog, empty for dtError.
struct TAppenderDestinationInfo {
    TAppenderDestinationType DestinationType = dtError;
    std::string Info;
};

// Told of an event of a batch that could not be written: its index in the batch, and why.
using TEventFailure = std::function<void(std::size_t AIndex, std::exception_ptr AError)>;

class TAppender : public TObject {
public:
    TAppender(const TAppender&) = delete;
    TAppender& operator=(const TAppender&) = delete;
    // Destroys the layout and the error handler; subclasses close their output first.
    ~TAppender() override;

    // The entry through which loggers deliver events: calls Append when the appender is not
    // closed and the event's level passes the threshold; otherwise drops the event silently
    // (one that passes the threshold of a closed appender counts as failed).
    // The event stays the caller's; an appender that keeps it keeps a copy.
    void DoAppend(const TLoggingEvent& AEvent);
    // Writes one event, without filtering by threshold.
    virtual void Append(const TLoggingEvent& AEvent) = 0;
    // Writes a run of events in order, as Append would one after the other (the worker of an
    // asynchronous shared appender hands over everything queued at once). An event whose
    // writing raises is skipped and its index in the run and its exception are passed to
    // AOnFailure; the others are still written. This base calls Append for each; writer appenders write the run with few
    // system calls.
    virtual void AppendBatch(const TLoggingEventBatch& AEvents, const TEventFailure& AOnFailure);
    // Gives the appender its layout, which it owns from then on (a layout already set is
    // destroyed). A null layout is ignored.
    virtual void SetLayout(std::unique_ptr<TLayout> ALayout);
    virtual bool RequiresLayout() const;
    virtual TAppenderDestinationInfo GetDestinationInfo() = 0;
    // Empties the stored logs when the appender is set to do so on request (the database
    // appender with clOnRequest); an appender without stored logs does nothing.
    virtual void CheckWhetherClearOlderLogs() { }

    // True when no threshold is set or ALevel passes it.
    bool IsAsSevereAsThreshold(const TLevel* ALevel) const;
    void SetName(std::string_view AName);
    // Null removes the threshold.
    void SetThreshold(const TLevel* AThreshold);
    // Gives the appender its error handler, which it owns from then on (a handler already set
    // is destroyed). A null handler is ignored.
    void SetErrorHandler(std::unique_ptr<TErrorHandler> AHandler);
    void SetStealthMode(bool AStealthMode);

    TLayout* GetLayout() const { return FLayout.get(); }
    const std::string& GetName() const { return FName; }
    const TLevel* GetThreshold() const { return FThreshold; }
    TErrorHandler* GetErrorHandler() const { return FErrorHandler.get(); }
    bool GetStealthMode() const { return FStealthMode; }
    bool IsClosed() const { return FClosed; }
    const std::string& GetType() const { return FType; }
    // The option lines ("key=value") that CopyFrom took over.
    const std::vector<std::string>& GetProperties() const { return FProperties; }
    // Events handed to this appender that it could not write (an output that refused them,
    // none to write to, a text that could not be formatted), since it was created. May be
    // read from any thread, so that a program can tell whether its log is whole.
    virtual std::uint64_t GetFailedCount() const { return FFailedCount.load(std::memory_order_relaxed); }

    // Copies the type name, the option lines and the stealth mode from AAppender; name,
    // layout, threshold, error handler and closed state stay as they are.
    void CopyFrom(const TAppender& AAppender);

protected:
    // AClassName is the class name of the object being created ("TFileAppender"): every
    // concrete appender passes its own, so a fresh appender is named after its class.
    explicit TAppender(std::string_view AClassName);

    // Reports a refused write to the error handler, when one is set.
    void ReportError(std::string_view AMsg);
    // Counts ACount events that could not be written (GetFailedCount).
    void CountFailed(std::uint64_t ACount = 1) { FFailedCount.fetch_add(ACount, std::memory_order_relaxed); }

    std::string FType;
    std::vector<std::string> FProperties;
    std::unique_ptr<TLayout> FLayout;
    const TLevel* FThreshold = nullptr;
    std::unique_ptr<TErrorHandler> FErrorHandler;
    std::string FName;
    bool FClosed = false;
    bool FStealthMode = false;

private:
    std::atomic<std::uint64_t> FFailedCount{0};
};

// The texts with which appenders refuse a write.
inline constexpr std::string_view ClosedAppenderMessage = "This appender is closed and cannot be written to.";
inline constexpr std::string_view StealthAppenderMessage = "This appender is in stealth mode and cannot be written to.";

} // namespace kclog
