// The pattern layout: one line built from a conversion pattern.
//
// Conversions: %m message, %p level name, %e exception text, %L logger name (each may carry
// "-", a width and ".precision", e.g. %-5p, %.40L), %n a carriage return, %d the date
// (%d{yyyy-mm-dd hh:nn:ss,zzz} chooses the format; the last %d of the pattern decides it
// for all; without one, the locale's date and time). The constructor compiles the pattern
// into a Format template ("%m" -> "%0:s", "%-5p" -> "%1:-5s", "%.40L" -> "%3:.40s"); a
// literal percent sign is not supported.
//
// A pattern that the final formatting cannot process (a percent sign followed by no
// letter, another conversion letter, modifiers on %d) makes Format raise EConvertError for
// every event; the first failure is reported once as an error line in the diagnostics,
// naming the pattern, so that a broken configuration can be found.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "logging/output/TLayoutUnit.h"

class TPatternLayout : public TLayout {
 public:
  // The pattern "%m%n".
  TPatternLayout();
  // An empty pattern is replaced by "%m%n".
  explicit TPatternLayout(std::string_view APattern);

  std::string Format(const TLoggingEvent& AEvent) override;

  // The compiled template and the date format of %d (empty: the locale's form).
  const std::string& GetFormatString() const { return FFormatString; }
  const std::string& GetDateFormatString() const { return FDateFormatString; }
  const std::string& GetPattern() const { return FPattern; }

 private:
  void Compile();

  std::string FPattern;
  std::string FFormatString;
  std::string FDateFormatString;
  std::atomic<bool> FFormatErrorReported{false};
};
