// The client thread appender.
#include "logging/output/ClientThreadAppender.h"

namespace kclog {

TClientThreadAppender::TClientThreadAppender()
    : TAppender("TClientThreadAppender")
    , FServerThreadAppenderRef(nullptr)
{
    throw EAssertionFailed("Questo costruttore non deve essere chiamato");
}

TClientThreadAppender::TClientThreadAppender(TSharedThreadAppender* AServerThreadAppenderRef)
    : TAppender("TClientThreadAppender")
    , FServerThreadAppenderRef(AServerThreadAppenderRef)
{
    // The pointer is stored by the initialiser before this check runs, so a null argument still
    // reaches the base constructor; the assertion then aborts construction.
    Assert(AServerThreadAppenderRef != nullptr, "AServerThreadAppenderRef non assegnato");
}

void TClientThreadAppender::Append(const TLoggingEvent& AEvent)
{
    // No null check here: the constructor's assertion is the only guard, so the referenced shared
    // appender must stay valid for as long as Append can be called.
    FServerThreadAppenderRef->Append(AEvent);
}

TAppenderDestinationInfo TClientThreadAppender::GetDestinationInfo()
{
    return FServerThreadAppenderRef->GetDestinationInfo();
}

} // namespace kclog
