// The layout base.
#include "logging/output/Layout.h"

namespace kclog {

std::string TLayout::GetContentType() const
{
    return "text/plain";
}
std::string TLayout::GetHeader() const
{
    return {};
}
std::string TLayout::GetFooter() const
{
    return {};
}

// This is the fallback for layouts that override only Format: it formats into a temporary and
// appends it, so a layout that overrides FormatTo can write straight into AOut.
void TLayout::FormatTo(std::string& AOut, const TLoggingEvent& AEvent)
{
    AOut += Format(AEvent);
}

std::string EventTimestamp(const TLoggingEvent& AEvent)
{
    std::string text;
    AppendTimestamp(text, AEvent.GetStartTime());
    return text;
}
void AppendEventTimestamp(std::string& AOut, const TLoggingEvent& AEvent)
{
    AppendTimestamp(AOut, AEvent.GetStartTime());
}

std::string EventStackText(const TLoggingEvent& AEvent)
{
    std::string text;
    for (const std::string& line : AEvent.GetStackTrace()) {
        text += line;
        // Each frame ends with CR LF, the last one included; an empty trace gives an empty string.
        text += "\r\n";
    }
    return text;
}

} // namespace kclog
