// The Windows event log appender.
#include "logging/output/EventLogAppender.h"

#include <windows.h>

#include "base/Exceptions.h"
#include "base/Process.h"
#include "base/Utf.h"
#include "logging/event/LogLog.h"
#include "platform/win32/Handles.h"

namespace kclog {

struct TEventLogAppender::TSource {
    win32::UniqueEventSource Handle;
};

TEventLogAppender::TEventLogAppender()
    : TAppender("TEventLogAppender")
    , FSource(GetProgramName())
{
}

TEventLogAppender::~TEventLogAppender()
{
    Close();
}

void TEventLogAppender::SetSource(std::string_view ASource)
{
    FSource.assign(ASource);
    // Dropping the handle and clearing the failure flag make the next Append register the new
    // name, even after the old one failed.
    FHandle.reset();
    FRegisterFailed = false;
}

void TEventLogAppender::SetEventId(std::uint32_t AEventId)
{
    FEventId = AEventId;
}

bool TEventLogAppender::IsRegistered() const
{
    // Both the holder and the handle inside it must be present; a failed registration never stores
    // a holder.
    return FHandle && FHandle->Handle;
}

void TEventLogAppender::Close()
{
    FHandle.reset();
    FClosed = true;
}

std::uint16_t TEventLogAppender::EventTypeOf(const TLevel* ALevel)
{
    if (!ALevel)
        throw Exception("Level is Nil");
    // Levels are compared by integer value, so a level between two named ones takes the type of
    // the lower one; for example, a level just below Error maps to the warning type.
    if (ALevel->IntValue() >= TLevelValue::Error)
        return EVENTLOG_ERROR_TYPE;
    if (ALevel->IntValue() >= TLevelValue::Warn)
        return EVENTLOG_WARNING_TYPE;
    return EVENTLOG_INFORMATION_TYPE;
}

void TEventLogAppender::Append(const TLoggingEvent& AEvent)
{
    // A closed or stealth appender reports the reason and counts the event as failed without
    // touching the event log.
    if (FClosed || FStealthMode) {
        ReportError(FClosed ? ClosedAppenderMessage : StealthAppenderMessage);
        CountFailed();
        return;
    }
    if (!IsRegistered()) {
        // After one failed registration, later events for the same source are counted as failed
        // without a new diagnostic, so the error is written once rather than for every event.
        if (FRegisterFailed) {
            CountFailed();
            return;
        }
        auto source = std::make_unique<TSource>();
        source->Handle.reset(RegisterEventSourceW(nullptr, Utf8ToWide(FSource).c_str()));
        if (!source->Handle) {
            const DWORD error = GetLastError();
            FRegisterFailed = true;
            TLogLog::Error(GetName() + " (TEventLogAppender): the event source '" + FSource +
                "' cannot be registered (error " + std::to_string(error) + "); its events are dropped");
            CountFailed();
            return;
        }
        FHandle = std::move(source);
    }
    std::wstring text = Utf8ToWide(FLayout ? FLayout->Format(AEvent) : AEvent.GetMessageText());
    if (text.size() > MaxInsertionLength) {
        std::size_t end = MaxInsertionLength;
        // Not between the two halves of a surrogate pair.
        if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
            --end;
        text.resize(end);
    }
    const wchar_t* strings[] = {text.c_str()};
    // The call passes one insertion string, category 0, no user SID and no raw data.
    if (ReportEventW(
            FHandle->Handle.get(), EventTypeOf(AEvent.GetLevel()), 0, FEventId, nullptr, 1, 0, strings, nullptr)) {
        // Success ends a streak of refusals, so the next refusal is diagnosed again.
        FReportFailing = false;
        return;
    }
    const DWORD error = GetLastError();
    CountFailed();
    if (!FReportFailing) {
        FReportFailing = true;
        TLogLog::Error(GetName() + " (TEventLogAppender): the event log refused an event of source '" + FSource +
            "' (error " + std::to_string(error) + ")");
    }
}

} // namespace kclog
