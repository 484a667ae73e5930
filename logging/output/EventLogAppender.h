// The Windows event log appender (Windows build only): reports each event to the
// Application log through RegisterEventSourceW and ReportEventW, as one insertion string
// (the layout's text of the event, or its message when no layout is set), with the event
// type of its level (EventTypeOf) and the appender's event id.
//
// The source is registered once, when the first event comes. Registering the source's name
// in the registry (so that the Event Viewer shows the text) is an install step, never done
// here: docs/logging.md, "The Windows event log", has the recipe. When the event log cannot
// be opened, or refuses an event, that is reported to the diagnostics once (not per event)
// and the events are counted as failed (GetFailedCount).
//
// An appender is used by one thread at a time and takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/output/Appender.h"

namespace kclog {

class TEventLogAppender : public TAppender {
public:
    // The event id of the examples: EventCreate.exe's message table shows ids 1 to 1000 as
    // their insertion string alone.
    static constexpr std::uint32_t DefaultEventId = 1;
    // The longest insertion string the event log takes, in UTF-16 code units; longer
    // texts are cut, never inside a character.
    static constexpr std::size_t MaxInsertionLength = 31839;

    // An appender whose source is the program's name, with event id 1.
    TEventLogAppender();
    // Deregisters the source.
    ~TEventLogAppender() override;

    // The source name the events are reported under; a new name takes effect with the
    // next event.
    void SetSource(std::string_view ASource);
    void SetEventId(std::uint32_t AEventId);
    const std::string& GetSource() const { return FSource; }
    std::uint32_t GetEventId() const { return FEventId; }
    // True once the source is registered.
    bool IsRegistered() const;

    void Append(const TLoggingEvent& AEvent) override;
    // A layout is optional: without one the message text is reported.
    bool RequiresLayout() const override { return false; }
    // dtEventLog with the source name.
    TAppenderDestinationInfo GetDestinationInfo() override { return {dtEventLog, FSource}; }
    // Deregisters the source and marks the appender closed.
    void Close();

    // The event type of a level: EVENTLOG_ERROR_TYPE (1) for ERROR and more severe levels,
    // EVENTLOG_WARNING_TYPE (2) for WARN, EVENTLOG_INFORMATION_TYPE (4) for the others. A
    // null level raises.
    static std::uint16_t EventTypeOf(const TLevel* ALevel);

private:
    struct TSource;

    std::string FSource;
    std::uint32_t FEventId = DefaultEventId;
    std::unique_ptr<TSource> FHandle;
    // Registering failed for the current source name: not tried again until it changes.
    bool FRegisterFailed = false;
    // A streak of refused reports, reported once.
    bool FReportFailing = false;
};

} // namespace kclog
