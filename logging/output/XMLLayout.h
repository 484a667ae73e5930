// The XML layout: one "LogLibrary:event" element per event, with the message and, when
// there is one, the exception in character data. There is no header, footer or root
// element: an XML output is a sequence of event elements.
//
// Every element is well-formed whatever the event holds: attribute values are escaped
// (&, <, >, " and the tab, line feed and carriage return, which a parser would otherwise
// read as blanks) and a "]]>" inside the character data is split across two CDATA
// sections, so a parser returns the original text. XML cannot carry most control
// characters, U+FFFE, U+FFFF or bytes that are no UTF-8 at all, not even escaped: each of
// those is written as U+FFFD.
#pragma once

#include "logging/output/Layout.h"

namespace kclog {

class TXMLLayout : public TLayout {
public:
    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;
    std::string GetContentType() const override { return "text/xml"; }
};

} // namespace kclog
