// The client thread appender: a logger's own appender that forwards every event to a
// shared thread appender, which it does not own. It has no layout and no threshold.
#pragma once

#include "logging/output/Appender.h"
#include "logging/output/SharedThreadAppender.h"

namespace kclog {

class TClientThreadAppender : public TAppender {
public:
    // Refused: raises EAssertionFailed "Questo costruttore non deve essere chiamato".
    TClientThreadAppender();
    // Forwards to AServerThreadAppenderRef (not owned; null raises EAssertionFailed
    // "AServerThreadAppenderRef non assegnato").
    explicit TClientThreadAppender(TSharedThreadAppender* AServerThreadAppenderRef);

    void Append(const TLoggingEvent& AEvent) override;
    // What the shared appender (and so the real appender) reports.
    TAppenderDestinationInfo GetDestinationInfo() override;

    TSharedThreadAppender* GetServerThreadAppender() const { return FServerThreadAppenderRef; }

private:
    TSharedThreadAppender* FServerThreadAppenderRef;
};

} // namespace kclog
