// The pattern layout: one line built from a conversion pattern.
//
// Conversions: %m message, %p level name, %e exception text, %L logger name, %X{key} the
// value of one key of the logging thread's context, empty when the key is not set, %F the
// source file's name, %N the source line and %M the function of the logging call (empty
// for calls that do not say where they are; the format-string calls do) (each may carry
// "-", a width and ".precision", e.g. %-5p, %.40L, %-8X{request}), %n a carriage
// return, %d the date (%d{yyyy-mm-dd hh:nn:ss,zzz} chooses the format; the last %d of the
// pattern decides it for all; without one, the locale's date and time). The constructor
// compiles the pattern into a Format template ("%m" -> "%0:s", "%-5p" -> "%1:-5s",
// "%.40L" -> "%3:.40s", the context keys and the place's fields from "%4:s" on, one
// argument per distinct key or field, in the order of their first use); a
// literal percent sign is not supported, nor %X without its key in braces.
//
// A pattern that the final formatting cannot process (a percent sign followed by no
// letter, another conversion letter, modifiers on %d) makes Format raise EConvertError for
// every event; the first failure is reported once as an error line in the diagnostics,
// naming the pattern, so that a broken configuration can be found.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "logging/output/Layout.h"

namespace kclog {

class TPatternLayout : public TLayout {
public:
    // The pattern "%m%n".
    TPatternLayout();
    // An empty pattern is replaced by "%m%n".
    explicit TPatternLayout(std::string_view APattern);

    std::string Format(const TLoggingEvent& AEvent) override;
    void FormatTo(std::string& AOut, const TLoggingEvent& AEvent) override;

    // The compiled template and the date format of %d (empty: the locale's form).
    const std::string& GetFormatString() const { return FFormatString; }
    const std::string& GetDateFormatString() const { return FDateFormatString; }
    const std::string& GetPattern() const { return FPattern; }
    // The template's arguments beyond the first four, in the order the pattern first uses
    // them: argument 4 + i is entry i, a context key of a %X conversion or a field of the
    // logging call's place (%F, %N, %M).
    struct TExtraArgument {
        enum TKind {
            eaContext,
            eaFile,
            eaLine,
            eaFunction
        } Kind;
        std::string Key; // eaContext
        bool operator==(const TExtraArgument&) const = default;
    };
    const std::vector<TExtraArgument>& GetExtraArguments() const { return FExtraArguments; }
    // The text of one extra argument for AEvent; ALineText holds the line number's text.
    static std::string_view ExtraArgumentValue(
        const TLoggingEvent& AEvent, const TExtraArgument& AArgument, std::string& ALineText);

private:
    void Compile();
    // The template's argument number of AArgument, taken on first use.
    int ExtraArgumentIndex(const TExtraArgument& AArgument);
    // Splits the compiled template into pieces once, so that an event is written piece by
    // piece instead of re-reading the template. Templates with anything beyond literal text,
    // "%d" and "%<0-3>:[-][width][.precision]s" keep the general path (and its errors).
    void CompilePieces();
    // The general path: the date put into the template, then the template formatted.
    std::string FormatGeneral(const TLoggingEvent& AEvent);

    struct TPiece {
        enum TKind {
            pkText,
            pkArgument,
            pkDate
        } Kind;
        std::string Text;         // pkText
        int Argument = 0;         // pkArgument: 0 message, 1 level, 2 exception, 3 logger, 4... extra
        long long Width = 0;      // padded to this many code points
        long long Precision = -1; // cut to this many code points (-1: no cut)
        bool LeftJustify = false;
    };
    std::vector<TPiece> FPieces;
    bool FPiecewise = false;

    std::string FPattern;
    // Format argument 4 + i is FExtraArguments[i].
    std::vector<TExtraArgument> FExtraArguments;
    std::string FFormatString;
    std::string FDateFormatString;
    // The date format read once (the piecewise path writes every event's date with it).
    TDateTimeFormat FDateFormat{""};
    std::atomic<bool> FFormatErrorReported{false};
};

} // namespace kclog
