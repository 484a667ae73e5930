// Helpers for the appender tests: a layout with a recognisable header and footer, events
// made from a message, and the library's diagnostics captured into a file that a test can
// read back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/logging/LoggingTestSupport.h"
#include "logging/event/LogLog.h"
#include "logging/output/Layout.h"

namespace logtest {

// Formats an event as its message alone; header and footer are fixed texts (empty ones
// leave them out).
class TMessageLayout : public kclog::TLayout {
public:
    explicit TMessageLayout(std::string AHeader = "HEADER", std::string AFooter = "FOOTER")
        : FHeader(std::move(AHeader))
        , FFooter(std::move(AFooter))
    {
    }
    std::string Format(const kclog::TLoggingEvent& AEvent) override { return AEvent.GetMessageText(); }
    std::string GetHeader() const override { return FHeader; }
    std::string GetFooter() const override { return FFooter; }

private:
    std::string FHeader, FFooter;
};

// An INFO event (no severity prefix) carrying AMsg.
inline kclog::TLoggingEvent InfoEvent(std::string_view AMsg)
{
    return kclog::TLoggingEvent(kclog::INFO, AMsg, "ROOT", "user", "type", "prog", "HOST");
}

// Opens the diagnostics into a file of ADir for the life of the object; Lines() closes it
// and returns what was written.
class DiagnosticsCapture {
public:
    explicit DiagnosticsCapture(const TempDir& ADir)
        : FFile(ADir.File("diagnostics.log"))
    {
        kclog::TLogLog::initialize(FFile);
    }
    ~DiagnosticsCapture() { kclog::TLogLog::finalize(); }
    std::vector<std::string> Lines()
    {
        kclog::TLogLog::finalize();
        return ReadLines(FFile);
    }
    // The lines that contain ATextPart.
    std::vector<std::string> LinesWith(std::string_view ATextPart)
    {
        std::vector<std::string> found;
        for (auto& line : Lines())
            if (line.find(ATextPart) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    std::string FFile;
};

} // namespace logtest
