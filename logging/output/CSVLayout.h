// The CSV layout: one line of seven fields separated by ";" per event (time, level, user,
// type, thread, message, exception), with a header line naming the columns. The message
// and the exception field are quoted; a double quote inside them is written as two
// apostrophes. User and type are written as they are, unless they hold the separator, a
// double quote or a line break: then they are quoted the same way, so that the line keeps
// its seven fields.
#pragma once

#include "logging/output/Layout.h"

namespace kclog {

class TCSVLayout : public TLayout {
public:
    TCSVLayout();
    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;
    std::string GetContentType() const override { return "text/csv"; }
    std::string GetHeader() const override;
    char GetSeparator() const { return FSeparator; }

private:
    char FSeparator;
};

} // namespace kclog
