// Shared helpers of the logging library and of the program that carries it.
//
// Everything here is portable (Linux and Windows); no Windows header leaks out of this file.
// Text is UTF-8 in std::string. Where a helper counts characters (widths, precisions,
// positions) it counts Unicode code points and never cuts inside one.
//
//   - TObject: the small common base of the library's classes (class name, ToString, Equals).
//   - The exception hierarchy: Exception (general error with a message), EAssertionFailed
//     (fixed assertion texts), EListError (index out of range), EConvertError (conversion and
//     format errors), EInOutError (input/output errors); ClassNameOf gives one stable,
//     readable name per C++ type.
//   - TDateTime: local date and time with millisecond resolution, FormatDateTime,
//     DateTimeToTimestamp ("yyyymmdd'_'hhnnss'_'zzz") and DateTimeToStr (locale form).
//   - Format: the Delphi-style formatter ("%s", "%0:s", "%1:-5s", "%.40s", "%d", ...).
//   - UTF-8 code point helpers, ASCII case helpers, file-name helpers.
//   - The running process: thread identifier, computer name, program path and name.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

// ---------------------------------------------------------------------------------------
// Class names

// The readable (demangled) name of a C++ type, e.g. "TFileAppender", "EConvertError",
// "std::runtime_error". The same type always gives the same name.
std::string DemangledTypeName(const std::type_info& AType);

// The class name of an object's dynamic type (for polymorphic classes) or of its static type.
template <class T>
std::string ClassNameOf(const T& AObject) {
  return DemangledTypeName(typeid(AObject));
}

// The common base of the library's classes: a virtual destructor, the class name, and the
// two operations that some classes redefine (TString's ToString, TLevel's Equals).
class TObject {
 public:
  virtual ~TObject() = default;
  // The name of the object's dynamic class.
  std::string ClassName() const { return ClassNameOf(*this); }
  // The class name unless a subclass says otherwise.
  virtual std::string ToString() const { return ClassName(); }
  // Identity unless a subclass says otherwise; false for a null argument.
  virtual bool Equals(const TObject* AObject) const { return AObject == this; }
};

// ---------------------------------------------------------------------------------------
// Exceptions

// The general error: carries one message, returned by Message() and what().
class Exception : public std::exception {
 public:
  explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// A call made in a wrong state or with wrong arguments. Its message is one of the system's
// fixed texts ("AEvent non assegnato", "Incorrect parameters", ...). Always checked,
// whatever the build type.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// An index outside the bounds of a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
  // "List index out of bounds (N)".
  static EListError IndexOutOfBounds(long long AIndex);
};

// A text that cannot be converted (a number, a size) or a format template that does not fit
// its arguments.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A failed operation on a file or stream.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAssertionFailed with AMessage when ACondition is false.
inline void Assert(bool ACondition, const char* AMessage) {
  if (!ACondition) throw EAssertionFailed(AMessage);
}

// The class name and the message of a caught exception, for logging events and diagnostics.
// Exceptions of this hierarchy give their own message; other std::exception types their
// what() text.
std::string ExceptionClassName(const std::exception& AException);
std::string ExceptionMessage(const std::exception& AException);

// ---------------------------------------------------------------------------------------
// UTF-8 text

// The number of code points in a UTF-8 text (a malformed byte counts as one).
std::size_t Utf8Length(std::string_view AText);
// The byte offset of code point number AIndex (from 0); the text's size when AIndex is at or
// past the end.
std::size_t Utf8Offset(std::string_view AText, std::size_t AIndex);
// The first ACount code points of the text.
std::string_view Utf8Left(std::string_view AText, std::size_t ACount);
// Code points from number AStart (from 0), at most ACount of them.
std::string_view Utf8Mid(std::string_view AText, std::size_t AStart,
                         std::size_t ACount = std::string_view::npos);
// The text decoded into code points (a malformed byte becomes U+FFFD) and encoded back.
std::u32string Utf8ToUtf32(std::string_view AText);
std::string Utf32ToUtf8(std::u32string_view AText);
std::string CodePointToUtf8(char32_t ACodePoint);
// The byte length of the well-formed UTF-8 sequence at APos (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when none starts there; ACodePoint receives the
// code point of a well-formed one. Unlike the helpers above, which take a malformed byte
// as a character of its own, this tells text that is UTF-8 from text that is not.
std::size_t Utf8WellFormedAt(std::string_view AText, std::size_t APos, char32_t& ACodePoint);

#ifdef _WIN32
// UTF-8 <-> UTF-16 for the W functions of the Windows API.
std::wstring Utf8ToWide(std::string_view AText);
std::string WideToUtf8(std::wstring_view AText);
#endif
// The text in the system's ANSI code page (Windows); unchanged elsewhere, where the system's
// narrow encoding is UTF-8.
std::string Utf8ToAnsi(std::string_view AText);

// ---------------------------------------------------------------------------------------
// Plain text helpers

// ASCII letters only; other characters are left alone.
std::string UpperCase(std::string_view AText);
std::string LowerCase(std::string_view AText);
// Equality ignoring the case of ASCII letters.
bool SameText(std::string_view A, std::string_view B);
// Ordinal comparison ignoring the case of ASCII letters: negative, 0 or positive.
int CompareText(std::string_view A, std::string_view B);
// Removes leading and trailing blanks and control characters (everything up to U+0020).
std::string Trim(std::string_view AText);
// Every occurrence of AOld (not empty) replaced by ANew, scanning left to right.
std::string ReplaceAll(std::string_view AText, std::string_view AOld, std::string_view ANew);
// Decimal integer conversion of the whole text (optional sign, no blanks). Raises
// EConvertError ("'abc' is not a valid integer value") or returns the fallback.
long long StrToInt(std::string_view AText);
long long StrToIntDef(std::string_view AText, long long ADefault);
bool TryStrToInt(std::string_view AText, long long& AValue);

// ---------------------------------------------------------------------------------------
// Delphi-style Format

// One argument of Format: an integer, a floating-point number or a text. Texts are held as
// views: the arguments live as long as the Format call that receives them.
class TFormatArg {
 public:
  enum TKind { fkInteger, fkFloat, fkString };
  TFormatArg(const char* AValue) : FKind(fkString), FString(AValue ? AValue : "") {}
  TFormatArg(const std::string& AValue) : FKind(fkString), FString(AValue) {}
  TFormatArg(std::string_view AValue) : FKind(fkString), FString(AValue) {}
  TFormatArg(double AValue) : FKind(fkFloat), FFloat(AValue) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>, int> = 0>
  TFormatArg(T AValue) : FKind(fkInteger), FInteger(static_cast<long long>(AValue)) {}
  TFormatArg(bool) = delete;

  TKind Kind() const { return FKind; }
  long long Integer() const { return FInteger; }
  double Float() const { return FFloat; }
  std::string_view String() const { return FString; }

 private:
  TKind FKind;
  long long FInteger = 0;
  double FFloat = 0;
  std::string_view FString;
};

// Formats AFormat with the arguments, as Delphi's Format does:
//   %[index:][-][width][.precision]type     and "%%" for a percent sign
// type s (text), d (integer; precision = minimum digits), u (unsigned), x (hex, upper case),
// f (fixed, precision 2 by default), e (scientific), g (general). "index:" selects the
// argument (from 0) and the following conversions continue after it; "*" takes the width,
// precision or index from the next argument. Width pads with blanks, on the left or, after
// "-", on the right; precision cuts a text to its first characters. Widths and precisions
// count code points and are at most 1000000, written or taken by "*". A template that does not fit the arguments raises EConvertError
// "Format '<template>' invalid or incompatible with argument".
// Inside a class with a Format member of its own (the layouts) call it as ::Format.
std::string Format(std::string_view AFormat, std::initializer_list<TFormatArg> AArgs = {});
std::string FormatArgs(std::string_view AFormat, std::span<const TFormatArg> AArgs);

// ---------------------------------------------------------------------------------------
// Date and time

// The broken-down parts of a date and time.
struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int DayOfWeek = 7;  // 1 = Sunday ... 7 = Saturday
};

// A local date and time with millisecond resolution. It is held as a whole number of
// milliseconds since 30 December 1899 00:00, so a value never drifts into another second
// the way a floating day count can (23:59:59.999 stays in its second). ToDays gives the
// classic day count with the time of day as the fraction.
class TDateTime {
 public:
  TDateTime() = default;
  // The current local date and time.
  static TDateTime Now();
  // From parts (no range check beyond what the calendar arithmetic does).
  static TDateTime Encode(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0,
                          int ASecond = 0, int AMillisecond = 0);
  // From the classic day count, rounded to the nearest millisecond.
  static TDateTime FromDays(double ADays);
  static TDateTime FromMilliseconds(long long AMilliseconds);

  double ToDays() const;
  long long Milliseconds() const { return FMilliseconds; }
  TDateTimeParts Decode() const;
  // True when the time of day is exactly midnight.
  bool IsMidnight() const;

  friend bool operator==(TDateTime A, TDateTime B) { return A.FMilliseconds == B.FMilliseconds; }
  friend auto operator<=>(TDateTime A, TDateTime B) { return A.FMilliseconds <=> B.FMilliseconds; }

 private:
  explicit TDateTime(long long AMilliseconds) : FMilliseconds(AMilliseconds) {}
  long long FMilliseconds = 0;
};

// The timestamp form of layouts and inserters: "yyyymmdd'_'hhnnss'_'zzz",
// e.g. "20240305_140709_042".
std::string DateTimeToTimestamp(TDateTime ADateTime);
// Appends the same text to AOut (the form the layouts use for every event).
void AppendTimestamp(std::string& AOut, TDateTime ADateTime);

// Formats a date and time with Delphi's format letters:
//   yyyy yy       year (four digits, two digits)
//   m mm mmm mmmm month (number, two digits, short English name, long English name)
//   d dd ddd dddd day (number, two digits, short English day name, long English day name)
//   h hh          hour 0-23;   n nn minute;   s ss second;   z zzz millisecond
//   am/pm a/p     12-hour clock with the marker
//   '...' "..."   literal text
// "m"/"mm" right after an hour is read as minutes, as in Delphi. Any other character is
// copied unchanged.
std::string FormatDateTime(std::string_view AFormat, TDateTime ADateTime);

// The date in the current locale's short date form followed by a blank and the time in its
// long time form; the time is left out when the value is exactly midnight.
std::string DateTimeToStr(TDateTime ADateTime);

// ---------------------------------------------------------------------------------------
// File names. On Windows "\" and "/" (and the drive colon) delimit; elsewhere "/".

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif
bool IsPathDelimiter(char AChar);
// The directory part with its trailing delimiter ("" when there is none).
std::string ExtractFilePath(std::string_view AFileName);
// The part after the last delimiter.
std::string ExtractFileName(std::string_view AFileName);
// The extension of the file-name part, dot included ("" when there is none).
std::string ExtractFileExt(std::string_view AFileName);
// The name with its extension replaced by AExtension (which carries its dot, or is empty).
std::string ChangeFileExt(std::string_view AFileName, std::string_view AExtension);
// The text with a path delimiter appended when it does not already end in one.
std::string IncludeTrailingPathDelimiter(std::string_view APath);

// ---------------------------------------------------------------------------------------
// The running process

// The operating system's identifier of the calling thread (Windows thread id, Linux tid).
std::int32_t GetThreadIdentifier();
// The computer name as the operating system reports it, unchanged; nothing on failure.
std::optional<std::string> GetOSComputerName();
// The full path of the running executable.
std::string GetProgramPath();
// The executable's file name without directory and extension.
std::string GetProgramName();
