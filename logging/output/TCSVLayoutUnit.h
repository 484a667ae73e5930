// The CSV layout: one line of seven fields separated by ";" per event (time, level, user,
// type, thread, message, exception), with a header line naming the columns. The message
// and the exception field are quoted; a double quote inside them is written as two
// apostrophes.
#pragma once

#include "logging/output/TLayoutUnit.h"

class TCSVLayout : public TLayout {
 public:
  TCSVLayout();
  std::string Format(const TLoggingEvent& AEvent) override;
  std::string GetContentType() const override { return "text/csv"; }
  std::string GetHeader() const override;
  char GetSeparator() const { return FSeparator; }

 private:
  char FSeparator;
};
