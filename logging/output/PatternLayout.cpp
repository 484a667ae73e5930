// The pattern layout.
#include "logging/output/PatternLayout.h"

#include "logging/event/String.h"
#include "logging/event/LogLog.h"
#include "base/Utf.h"
#include "base/Format.h"

namespace kclog {

namespace {

// Only ASCII letters end a conversion; digits, '-', '.', braces and any non-ASCII code point
// before the letter count as its modifiers.
bool IsAsciiLetter(char32_t C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// The position (code points, from 0) of the first ASCII letter at or after AFrom; -1 when
// there is none.
int FirstAlphaCharacter(const std::u32string& AText, int AFrom)
{
    for (std::size_t i = static_cast<std::size_t>(AFrom); i < AText.size(); ++i)
        if (IsAsciiLetter(AText[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

TPatternLayout::TPatternLayout()
    : TPatternLayout("%m%n")
{
}

TPatternLayout::TPatternLayout(std::string_view APattern)
    : FPattern(APattern.empty() ? "%m%n" : APattern)
{
    Compile();
    TLogLog::Debug("TPatternLayout#Create");
}

// Turns the pattern into a Format template with the numbered arguments 0 (message),
// 1 (level name), 2 (exception text), 3 (logger name) and 4 on (context values and the
// place of the call, see GetExtraArguments) and the date marker "%d".
void TPatternLayout::Compile()
{
    // Compile starts again from the raw pattern and resets the date format and the extra
    // arguments, so nothing from an earlier compilation is kept.
    FFormatString = FPattern;
    FDateFormatString.clear();
    FExtraArguments.clear();
    // Each step searches again from just after the previous '%', because every replacement
    // rewrites the text; conversions already rewritten end in 's', which the switch passes over
    // when the search meets them again.
    for (int p = IndexOf(FFormatString, "%", 0); p >= 0; p = IndexOf(FFormatString, "%", p + 1)) {
        // The text is decoded anew on every pass because the previous replacement changed it; the
        // letter's position is counted in code points of the decoded text.
        const std::u32string chars = Utf8ToUtf32(FFormatString);
        const int letterPos = FirstAlphaCharacter(chars, p);
        // A '%' with no letter after it is left in the template, where the general formatting
        // refuses it.
        if (letterPos < 0)
            continue;
        const char letter = static_cast<char>(chars[static_cast<std::size_t>(letterPos)]);
        const std::string conversion =
            Utf32ToUtf8(chars.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(letterPos - p + 1)));
        // The modifiers are everything between '%' and the letter, e.g. "%-5p" gives "-5", which
        // is carried unchanged into "%1:-5s".
        const std::string modifiers = conversion.substr(1, conversion.size() - 2);
        switch (letter) {
        case 'm':
        case 'p':
        case 'e':
        case 'L': {
            const char argument = letter == 'm' ? '0' : letter == 'p' ? '1' : letter == 'e' ? '2' : '3';
            // ReplaceAll rewrites every identical conversion at once, so a second "%-5p" is
            // already gone when the search reaches it; a "%5p" does not match and is handled on
            // its own pass.
            FFormatString = ReplaceAll(FFormatString, conversion, std::string("%") + argument + ":" + modifiers + "s");
            break;
        }
        case 'F':
        case 'N':
        case 'M': {
            // The field starts as the function kind and is switched for %F and %N;
            // ExtraArgumentIndex gives each distinct field one argument number, so two %N
            // conversions share one.
            TExtraArgument field{TExtraArgument::eaFunction, {}};
            if (letter == 'F')
                field.Kind = TExtraArgument::eaFile;
            else if (letter == 'N')
                field.Kind = TExtraArgument::eaLine;
            FFormatString = ReplaceAll(
                FFormatString, conversion, "%" + std::to_string(ExtraArgumentIndex(field)) + ":" + modifiers + "s");
            break;
        }
        case 'X': {
            // Without "{key}" the conversion stays, and the final formatting refuses it.
            const std::size_t after = static_cast<std::size_t>(letterPos) + 1;
            // When the letter is not followed by '{', or the '}' is missing, FFormatString is left
            // unchanged here.
            if (after >= chars.size() || chars[after] != U'{')
                break;
            const std::size_t close = chars.find(U'}', after + 1);
            if (close == std::u32string::npos)
                break;
            // The key is the text between the braces, possibly empty; "%-8X{request}" becomes
            // "%<n>:-8s", with n the key's argument number.
            const std::string key = Utf32ToUtf8(chars.substr(after + 1, close - after - 1));
            std::string argument(1, '%');
            argument += std::to_string(ExtraArgumentIndex({TExtraArgument::eaContext, key}));
            argument += ':';
            argument += modifiers;
            argument += 's';
            FFormatString = ReplaceAll(FFormatString, conversion + "{" + key + "}", argument);
            break;
        }
        // All "%n" occurrences become a carriage return in one step; no Format argument is used
        // for them.
        case 'n': FFormatString = ReplaceAll(FFormatString, "%n", "\r"); break;
        case 'd': {
            // Each %d clears the date format, so the last %d decides: "%d{hh:nn} %d" leaves
            // FDateFormatString empty, and both dates take the locale form.
            FDateFormatString.clear();
            const std::size_t after = static_cast<std::size_t>(letterPos) + 1;
            if (after < chars.size() && chars[after] == U'{') {
                const std::size_t close = chars.find(U'}', after + 1);
                if (close != std::u32string::npos) {
                    FDateFormatString = Utf32ToUtf8(chars.substr(after + 1, close - after - 1));
                    // The braced text is removed from the template, leaving a bare "%d" that
                    // FormatTo or FormatGeneral fills in.
                    FFormatString = ReplaceAll(FFormatString, "%d{" + FDateFormatString + "}", "%d");
                }
            }
            break;
        }
        default: break;
        }
    }
    // The piecewise split needs the finished template and date format, so it runs last.
    CompilePieces();
}

int TPatternLayout::ExtraArgumentIndex(const TExtraArgument& AArgument)
{
    // A linear search by value: a key or field used again gets its earlier number, e.g. "%X{a} %F
    // %-9X{a}" gives a → 4 for both and the file → 5.
    std::size_t index = 0;
    while (index < FExtraArguments.size() && !(FExtraArguments[index] == AArgument))
        ++index;
    if (index == FExtraArguments.size())
        FExtraArguments.push_back(AArgument);
    return static_cast<int>(4 + index);
}

std::string_view TPatternLayout::ExtraArgumentValue(
    const TLoggingEvent& AEvent, const TExtraArgument& AArgument, std::string& ALineText)
{
    const TSourceLocation& where = AEvent.GetSourceLocation();
    switch (AArgument.Kind) {
    case TExtraArgument::eaContext: {
        // A key that is not set in the event's context yields an empty view, so the conversion
        // writes only its padding.
        const std::string* found = TThreadContext::Find(AEvent.GetContext(), AArgument.Key);
        return found ? std::string_view(*found) : std::string_view();
    }
    case TExtraArgument::eaFile: return where.FileName();
    case TExtraArgument::eaLine:
        // The line number is written into the caller's ALineText and the view points into it, so
        // that string must outlive the returned view; an unknown place gives empty text.
        ALineText = where.IsKnown() ? std::to_string(where.Line) : std::string();
        return ALineText;
    case TExtraArgument::eaFunction: return where.Function;
    }
    // Reached only for a kind outside the enum; it returns an empty view.
    return {};
}

std::string TPatternLayout::Format(const TLoggingEvent& AEvent)
{
    // Format goes through FormatTo, so both entry points produce the same text.
    std::string text;
    FormatTo(text, AEvent);
    return text;
}

namespace {

std::string ExceptionText(const TLoggingEvent& AEvent)
{
    // Without an exception class name the %e text is empty; otherwise it is "Class: message [stack
    // lines]".
    if (AEvent.GetExceptionClassName().empty())
        return {};
    return AEvent.GetExceptionClassName() + ": " + AEvent.GetExceptionMsg() + " [" + EventStackText(AEvent) + "]";
}

// Reads the decimal number at APos: 1 when read, 0 when there is none, -1 when it is larger
// than the general formatter accepts (1000000).
int ReadNumber(std::string_view AText, std::size_t& APos, long long& AValue)
{
    // With no digit at APos, AValue and APos are left untouched, so the caller keeps its default
    // (width 0, precision -1).
    if (APos >= AText.size() || AText[APos] < '0' || AText[APos] > '9')
        return 0;
    AValue = 0;
    while (APos < AText.size() && AText[APos] >= '0' && AText[APos] <= '9') {
        AValue = AValue * 10 + (AText[APos++] - '0');
        // Values up to 1000000 are accepted; a longer run of digits returns -1 as soon as the
        // value passes that limit, with APos left inside the number.
        if (AValue > 1000000)
            return -1;
    }
    return 1;
}

} // namespace

void TPatternLayout::CompilePieces()
{
    // Everything is rebuilt from scratch; FPiecewise becomes true only at the end, so every early
    // return leaves the general path in charge.
    FPieces.clear();
    FPiecewise = false;
    // The date format is parsed here once, even when the general path is kept.
    FDateFormat = TDateTimeFormat(FDateFormatString);
    // A '%' brought in by the date text would be read as a conversion by the general path.
    if (FDateFormatString.find('%') != std::string::npos)
        return;
    const std::string_view t = FFormatString;
    std::string text;
    auto flushText = [&] {
        if (text.empty())
            return;
        FPieces.push_back({TPiece::pkText, std::move(text)});
        text.clear();
    };
    std::size_t i = 0;
    // Literal bytes are collected until a '%'; each '%' must start either "%d" or a complete
    // argument conversion, otherwise the whole split is abandoned.
    while (i < t.size()) {
        if (t[i] != '%') {
            text += t[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < t.size() && t[j] == 'd') {
            flushText();
            FPieces.push_back({TPiece::pkDate});
            i = j + 1;
            continue;
        }
        TPiece piece{TPiece::pkArgument};
        long long index = 0;
        // The argument number must exist (0 to 3, plus one per extra argument) and be followed by
        // ':'; e.g. "%5:s" with one extra argument fails because 5 > 3 + 1, and the general path
        // is kept.
        if (ReadNumber(t, j, index) != 1 || index > 3 + static_cast<long long>(FExtraArguments.size()) ||
            j >= t.size() || t[j] != ':')
            return;
        ++j;
        if (j < t.size() && t[j] == '-') {
            piece.LeftJustify = true;
            ++j;
        }
        // A number too large is refused by the general path, with its error.
        const int width = ReadNumber(t, j, piece.Width);
        if (width < 0)
            return;
        if (width == 0)
            piece.Width = 0;
        // A '.' with no digits gives precision 0, so the value is cut to nothing.
        if (j < t.size() && t[j] == '.') {
            ++j;
            const int precision = ReadNumber(t, j, piece.Precision);
            if (precision < 0)
                return;
            if (precision == 0)
                piece.Precision = 0;
        }
        // Only string conversions are split; any other type letter, e.g. "%0:d", keeps the general
        // path.
        if (j >= t.size() || (t[j] != 's' && t[j] != 'S'))
            return;
        piece.Argument = static_cast<int>(index);
        flushText();
        FPieces.push_back(std::move(piece));
        // Example: "%1:-5s %0:s\r" yields argument 1 left-justified to width 5, the text " ",
        // argument 0, and the text "\r".
        i = j + 1;
    }
    flushText();
    FPiecewise = true;
}

void TPatternLayout::FormatTo(std::string& AOut, const TLoggingEvent& AEvent)
{
    // Patterns that CompilePieces did not split are formatted through the whole template on every
    // event.
    if (!FPiecewise) {
        AOut += FormatGeneral(AEvent);
        return;
    }
    std::string exceptionText;
    std::string lineText;
    for (const TPiece& piece : FPieces) {
        switch (piece.Kind) {
        case TPiece::pkText: AOut += piece.Text; break;
        case TPiece::pkDate:
            if (FDateFormatString.empty())
                AOut += DateTimeToStr(AEvent.GetStartTime());
            else
                FDateFormat.AppendTo(AOut, AEvent.GetStartTime());
            break;
        case TPiece::pkArgument: {
            std::string_view value;
            switch (piece.Argument) {
            case 0: value = AEvent.GetMessage(); break;
            case 1: value = AEvent.GetLevel()->Name(); break;
            case 2:
                // The exception text is built at most once per event even when %e occurs several
                // times; an empty result is built again at the next %e.
                if (exceptionText.empty())
                    exceptionText = ExceptionText(AEvent);
                value = exceptionText;
                break;
            case 3: value = AEvent.GetLogger(); break;
            default:
                value =
                    ExtraArgumentValue(AEvent, FExtraArguments[static_cast<std::size_t>(piece.Argument - 4)], lineText);
                break;
            }
            // Precision cuts first, then width pads: "%-5.3p" on "DEBUG" writes "DEB" followed by
            // two spaces.
            if (piece.Precision >= 0)
                value = Utf8Left(value, static_cast<std::size_t>(piece.Precision));
            // Length is counted in code points, not bytes, and only when a width is set; a value
            // longer than the width is not cut by the width.
            const std::size_t length = piece.Width > 0 ? Utf8Length(value) : 0;
            const std::size_t pad = piece.Width > 0 && static_cast<std::size_t>(piece.Width) > length
                ? static_cast<std::size_t>(piece.Width) - length
                : 0;
            // Values are right-justified by default: "%5p" on "INFO" writes one space before it.
            if (!piece.LeftJustify)
                AOut.append(pad, ' ');
            AOut += value;
            if (piece.LeftJustify)
                AOut.append(pad, ' ');
            break;
        }
        }
    }
}

std::string TPatternLayout::FormatGeneral(const TLoggingEvent& AEvent)
{
    // On this path the exception text is built for every event, whether or not the template uses
    // argument 2.
    const std::string exceptionText = ExceptionText(AEvent);
    // The date is formatted only for patterns that show it.
    std::string templ = FFormatString;
    // The date text goes into the template before formatting, so FormatArgs treats it as part of
    // the template.
    if (templ.find("%d") != std::string::npos) {
        const std::string dateText = FDateFormatString.empty()
            ? DateTimeToStr(AEvent.GetStartTime())
            : FormatDateTime(FDateFormatString, AEvent.GetStartTime());
        templ = ReplaceAll(templ, "%d", dateText);
    }
    // The argument order matches the numbers given in Compile: 0 message, 1 level, 2 exception, 3
    // logger, then the extra arguments from 4 on.
    std::vector<TFormatArg> arguments{
        AEvent.GetMessage(), AEvent.GetLevel()->Name(), exceptionText, AEvent.GetLogger()};
    std::string lineText;
    // All extra arguments share one lineText; this works because ExtraArgumentIndex keeps at most
    // one line entry.
    for (const TExtraArgument& argument : FExtraArguments)
        arguments.emplace_back(ExtraArgumentValue(AEvent, argument, lineText));
    try {
        return FormatArgs(templ, arguments);
    } catch (const EConvertError& e) {
        // exchange lets only one report happen for the layout's lifetime, even with several
        // threads formatting; the error is still rethrown to every caller.
        if (!FFormatErrorReported.exchange(true))
            TLogLog::Error("TPatternLayout#Format: the pattern '" + FPattern + "' cannot be formatted: " + e.Message());
        throw;
    }
}

} // namespace kclog
