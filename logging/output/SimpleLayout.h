// The plain-text layout: "timestamp - LEVEL      - message", with the exception and its
// call stack on further lines when the event carries one.
#pragma once

#include "logging/output/Layout.h"

namespace kclog {

class TSimpleLayout : public TLayout {
public:
    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;
};

} // namespace kclog
