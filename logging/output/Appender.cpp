// The appender base.
#include "logging/output/Appender.h"

#include "logging/event/LogLog.h"

namespace kclog {

TAppender::TAppender(std::string_view AClassName)
    : FName(AClassName)
{
    TLogLog::Debug("TAppender#Create");
}

TAppender::~TAppender()
{
    FProperties.clear();
    FLayout.reset();
    FErrorHandler.reset();
    TLogLog::Debug("TAppender#Destroy: Appender destroyed - name=" + FName);
}

void TAppender::DoAppend(const TLoggingEvent& AEvent)
{
    // A level below the threshold is dropped before the closed check, so only events that would
    // have been written count as failed. For example, with a Warn threshold on a closed appender,
    // an Info event returns here uncounted, while an Error event reaches CountFailed.
    if (!IsAsSevereAsThreshold(AEvent.GetLevel()))
        return;
    if (FClosed) {
        CountFailed(); // an output that could not be opened, or one closed already
        return;
    }
    Append(AEvent);
}

void TAppender::AppendBatch(const TLoggingEventBatch& AEvents, const TEventFailure& AOnFailure)
{
    // The threshold and the closed state are not checked here. Each event's exception is caught on
    // its own, so one failing index does not stop the ones after it.
    for (std::size_t i = 0; i < AEvents.size(); ++i) {
        try {
            Append(*AEvents[i]);
        } catch (...) {
            AOnFailure(i, std::current_exception());
        }
    }
}

void TAppender::SetLayout(std::unique_ptr<TLayout> ALayout)
{
    // A null layout leaves the one already set in place.
    if (!ALayout)
        return;
    TLogLog::Debug("TAppender#SetLayout: " + ALayout->ClassName());
    FLayout = std::move(ALayout);
}

bool TAppender::RequiresLayout() const
{
    return false;
}

bool TAppender::IsAsSevereAsThreshold(const TLevel* ALevel) const
{
    // Without a threshold every event passes, even one with a null level. With a threshold set, a
    // null level never passes.
    return FThreshold == nullptr || (ALevel && ALevel->IsGreaterOrEqual(FThreshold));
}

void TAppender::SetName(std::string_view AName)
{
    FName.assign(AName);
    TLogLog::Debug("TAppender#SetName: " + FName);
}

void TAppender::SetThreshold(const TLevel* AThreshold)
{
    FThreshold = AThreshold;
    // Removing the threshold logs an empty name.
    TLogLog::Debug("TAppender#SetThreshold: " + (AThreshold ? AThreshold->Name() : std::string()));
}

void TAppender::SetErrorHandler(std::unique_ptr<TErrorHandler> AHandler)
{
    if (!AHandler)
        return;
    TLogLog::Debug("TAppender#SetErrorHandler: " + AHandler->ClassName());
    FErrorHandler = std::move(AHandler);
}

void TAppender::SetStealthMode(bool AStealthMode)
{
    FStealthMode = AStealthMode;
}

void TAppender::CopyFrom(const TAppender& AAppender)
{
    // Copying from itself returns at once. Name, layout, threshold, error handler and closed state
    // are never touched.
    if (&AAppender == this)
        return;
    FType = AAppender.FType;
    FProperties = AAppender.FProperties;
    FStealthMode = AAppender.FStealthMode;
}

void TAppender::ReportError(std::string_view AMsg)
{
    // Without a handler the message goes nowhere; counting a failure is left to CountFailed.
    if (FErrorHandler)
        FErrorHandler->Error(AMsg);
}

} // namespace kclog
