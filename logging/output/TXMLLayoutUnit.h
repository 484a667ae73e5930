// The XML layout: one "LogLibrary:event" element per event, with the message and, when
// there is one, the exception in character data. There is no header, footer or root
// element: an XML output is a sequence of event elements.
//
// Every element is well-formed whatever the event holds: attribute values are escaped
// (&, <, >, ") and a "]]>" inside the character data is split across two CDATA sections,
// so a parser returns exactly the original text.
#pragma once

#include "logging/output/TLayoutUnit.h"

class TXMLLayout : public TLayout {
 public:
  std::string Format(const TLoggingEvent& AEvent) override;
  std::string GetContentType() const override { return "text/xml"; }
};
