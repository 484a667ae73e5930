// The pattern layout.
#include "logging/output/TPatternLayoutUnit.h"

#include "logging/config/TStringUnit.h"
#include "logging/core/TLogLogUnit.h"

namespace {

// Only ASCII letters end a conversion. Everything between '%' and the letter, such as '-', digits
// and '.', counts as a modifier.
bool IsAsciiLetter(char32_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// The position (code points, from 0) of the first ASCII letter at or after AFrom; -1 when
// there is none.
int FirstAlphaCharacter(const std::u32string& AText, int AFrom) {
  // AFrom must not be negative, or the cast turns it into a huge index and the search finds
  // nothing.
  for (std::size_t i = static_cast<std::size_t>(AFrom); i < AText.size(); ++i)
    if (IsAsciiLetter(AText[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

TPatternLayout::TPatternLayout() : TPatternLayout("%m%n") {}

// The pattern is compiled once, here; Format reuses the result for every event.
TPatternLayout::TPatternLayout(std::string_view APattern) : FPattern(APattern.empty() ? "%m%n" : APattern) {
  Compile();
  TLogLog::Debug("TPatternLayout#Create");
}

// Turns the pattern into a Format template with the numbered arguments 0 (message),
// 1 (level name), 2 (exception text) and 3 (logger name) and the date marker "%d".
void TPatternLayout::Compile() {
  FFormatString = FPattern;
  FDateFormatString.clear();
  // The search resumes after the last '%' found. A rewritten conversion such as "%1:-5s" contains
  // no further '%', so it is not matched again.
  for (int p = IndexOf(FFormatString, "%", 0); p >= 0; p = IndexOf(FFormatString, "%", p + 1)) {
    // This is decoded again on each pass because the previous replacement may have changed the
    // template.
    const std::u32string chars = Utf8ToUtf32(FFormatString);
    const int letterPos = FirstAlphaCharacter(chars, p);
    // A '%' with no letter after it stays as it is, and the final formatting later rejects it.
    if (letterPos < 0) continue;
    const char letter = static_cast<char>(chars[static_cast<std::size_t>(letterPos)]);
    // For example, "%-5p" gives the conversion "%-5p", the modifiers "-5" and the template
    // "%1:-5s".
    const std::string conversion = Utf32ToUtf8(chars.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(letterPos - p + 1)));
    const std::string modifiers = conversion.substr(1, conversion.size() - 2);
    switch (letter) {
      case 'm':
      case 'p':
      case 'e':
      case 'L': {
        const char argument = letter == 'm' ? '0' : letter == 'p' ? '1' : letter == 'e' ? '2' : '3';
        // ReplaceAll rewrites every identical occurrence at once, so later copies are not found
        // again.
        FFormatString = ReplaceAll(FFormatString, conversion, std::string("%") + argument + ":" + modifiers + "s");
        break;
      }
      case 'n':
        FFormatString = ReplaceAll(FFormatString, "%n", "\r");
        break;
      case 'd': {
        // This is cleared at every %d, so a later plain %d after "%d{hh:nn}" brings back the
        // locale's form for all.
        FDateFormatString.clear();
        const std::size_t after = static_cast<std::size_t>(letterPos) + 1;
        if (after < chars.size() && chars[after] == U'{') {
          const std::size_t close = chars.find(U'}', after + 1);
          if (close != std::u32string::npos) {
            FDateFormatString = Utf32ToUtf8(chars.substr(after + 1, close - after - 1));
            // Each "%d{...}" with this format collapses to the bare "%d" marker, which Format
            // fills in.
            FFormatString = ReplaceAll(FFormatString, "%d{" + FDateFormatString + "}", "%d");
          }
        }
        break;
      }
      // Other letters are left as they are, for example "%x"; the final formatting then fails for
      // each event.
      default:
        break;
    }
  }
}

std::string TPatternLayout::Format(const TLoggingEvent& AEvent) {
  std::string exceptionText;
  if (!AEvent.GetExceptionClassName().empty())
    exceptionText = AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + " [" + EventStackText(AEvent) + "]";
  // The date is formatted only for patterns that show it.
  std::string templ = FFormatString;
  // The date text is substituted before ::Format, so the template it receives has no "%d".
  if (templ.find("%d") != std::string::npos) {
    const std::string dateText = FDateFormatString.empty() ? DateTimeToStr(AEvent.GetStartTime())
                                                           : FormatDateTime(FDateFormatString, AEvent.GetStartTime());
    templ = ReplaceAll(templ, "%d", dateText);
  }
  try {
    // The argument order must match the numbers 0 to 3 that Compile assigned.
    return ::Format(templ, {AEvent.GetMessage(), AEvent.GetLevel()->Name(), exceptionText, AEvent.GetLogger()});
  } catch (const EConvertError& e) {
    // exchange lets only the first failing call report the error, even across threads; every
    // failure is still re-raised.
    if (!FFormatErrorReported.exchange(true))
      TLogLog::Error("TPatternLayout#Format: the pattern '" + FPattern + "' cannot be formatted: " + e.Message());
    throw;
  }
}
