/*
 * Expands a Delphi-style template. FormatArgs copies the literal text up to each '%', then parses
 * the optional index, justification, width and precision through readNumber, and converts the
 * argument at argIndex by its type letter. Texts are padded directly; numbers are first built into
 * a string and then padded. A malformed specifier, a missing argument or an argument of the wrong
 * kind ends in FormatError's EConvertError, so no partial result is returned.
 */
#include "base/Format.h"

#include <cmath>
#include <cstdio>

#include "base/Exceptions.h"
#include "base/Utf.h"

namespace kclog {

// ---------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view AFormat)
{
    throw EConvertError("Format '" + std::string(AFormat) + "' invalid or incompatible with argument");
}

// Pads AText with blanks to AWidth code points, on the left or (ALeftJustify) on the right.
void AppendPadded(std::string& AOut, std::string_view AText, long long AWidth, bool ALeftJustify)
{
    // Padding counts code points, so a two-byte "é" with width 3 gets two blanks; with no positive
    // width the text is not measured at all.
    std::size_t len = AWidth > 0 ? Utf8Length(AText) : 0;
    std::size_t pad =
        (AWidth > 0 && static_cast<std::size_t>(AWidth) > len) ? static_cast<std::size_t>(AWidth) - len : 0;
    if (!ALeftJustify)
        AOut.append(pad, ' ');
    AOut.append(AText);
    if (ALeftJustify)
        AOut.append(pad, ' ');
}

std::string FormatFloat(char AType, double AValue, long long APrecision)
{
    // The type letter becomes a printf conversion, and 'e' maps to upper-case 'E': 1.5 under %e
    // gives "1.500000000000000E+00".
    char conversion[8] = {'%', '.', '*', AType == 'g' ? 'g' : AType == 'e' ? 'E' : 'f', 0};
    // Without a precision, 'f' keeps 2 decimals and 'e' and 'g' keep 15; a given precision is
    // capped at 60.
    int precision = static_cast<int>(APrecision < 0 ? (AType == 'f'          ? 2
                                                              : AType == 'e' ? 15
                                                                             : 15)
                                                    : std::min<long long>(APrecision, 60));
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, conversion, precision, AValue);
    // snprintf returns the length it wanted, so the copy is limited to what the buffer holds, and
    // it is empty on a conversion failure.
    return std::string(buffer, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
}

} // namespace

std::string FormatArgs(std::string_view AFormat, std::span<const TFormatArg> AArgs)
{
    std::string out;
    out.reserve(AFormat.size() + 16);
    std::size_t argIndex = 0;
    std::size_t i = 0;
    const std::size_t n = AFormat.size();

    // Reads a decimal number or "*" (taken from the next integer argument) at position i.
    auto readNumber = [&](long long& AValue) -> bool {
        if (i < n && AFormat[i] == '*') {
            ++i;
            // A '*' takes the next argument, which must be an integer, and advances argIndex past
            // it: "%*d" with (5, 42) pads 42 to width 5.
            if (argIndex >= AArgs.size() || AArgs[argIndex].Kind() != TFormatArg::fkInteger)
                FormatError(AFormat);
            AValue = AArgs[argIndex++].Integer();
            // The same bound as a written number, on either side of zero: a negative width
            // justifies to the left.
            if (AValue > 1000000 || AValue < -1000000)
                FormatError(AFormat);
            return true;
        }
        if (i >= n || !std::isdigit(static_cast<unsigned char>(AFormat[i])))
            return false;
        AValue = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(AFormat[i]))) {
            AValue = AValue * 10 + (AFormat[i] - '0');
            if (AValue > 1000000)
                FormatError(AFormat); // no sane width is this large
            ++i;
        }
        return true;
    };

    while (i < n) {
        std::size_t pct = AFormat.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(AFormat.substr(i));
            break;
        }
        out.append(AFormat.substr(i, pct - i));
        i = pct + 1;
        // A lone '%' at the end of the template has no specifier to read.
        if (i >= n)
            FormatError(AFormat);
        if (AFormat[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // [index:]
        long long number = 0;
        bool haveNumber = readNumber(number);
        // A number followed by ':' is an index, not a width. argIndex jumps there and later
        // conversions continue from it, so "%1:s %s" with ("a", "b", "c") gives "b c".
        if (haveNumber && i < n && AFormat[i] == ':') {
            if (number < 0)
                FormatError(AFormat);
            argIndex = static_cast<std::size_t>(number);
            ++i;
            haveNumber = false;
        }
        // [-][width]
        bool leftJustify = false;
        long long width = 0;
        // A '-' is looked for only before a number, so "%-5d" justifies left, while in "%5-d" the
        // '-' is read as the type and fails.
        if (!haveNumber && i < n && AFormat[i] == '-') {
            leftJustify = true;
            ++i;
        }
        if (haveNumber)
            width = number;
        else if (readNumber(number))
            width = number;
        if (width < 0) { // "*" with a negative value justifies to the left, as in C
            leftJustify = true;
            width = -width;
        }
        // [.precision]
        long long precision = -1;
        if (i < n && AFormat[i] == '.') {
            ++i;
            // A '.' with no digits means precision 0. A negative precision taken by '*' acts as
            // none, because every branch tests for a precision of at least 0 or above 0.
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            FormatError(AFormat);
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(AFormat[i])));
        ++i;
        if (argIndex >= AArgs.size())
            FormatError(AFormat);
        const TFormatArg& arg = AArgs[argIndex++];

        std::string text;
        switch (type) {
        case 's': {
            if (arg.Kind() != TFormatArg::fkString)
                FormatError(AFormat);
            std::string_view s = arg.String();
            // Precision cuts the text to its first code points before padding: "%.2s" of "héllo"
            // gives "hé".
            if (precision >= 0)
                s = Utf8Left(s, static_cast<std::size_t>(precision));
            AppendPadded(out, s, width, leftJustify);
            continue;
        }
        case 'd':
        case 'u': {
            if (arg.Kind() != TFormatArg::fkInteger)
                FormatError(AFormat);
            long long v = arg.Integer();
            bool negative = type == 'd' && v < 0;
            unsigned long long magnitude;
            // 'u' reads the value as a 32-bit unsigned number, so -1 prints 4294967295.
            if (type == 'u')
                magnitude = static_cast<unsigned long long>(v) & 0xFFFFFFFFULL;
            else
                magnitude = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            std::string digits = std::to_string(magnitude);
            // Precision pads the digits with zeros but not the sign: -5 under "%.3d" becomes
            // "-005".
            if (precision > 0 && static_cast<std::size_t>(precision) > digits.size())
                digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
            text = (negative ? "-" : "") + digits;
            break;
        }
        case 'x': {
            if (arg.Kind() != TFormatArg::fkInteger)
                FormatError(AFormat);
            char buffer[32];
            auto v = static_cast<unsigned long long>(arg.Integer());
            // Values that fit in 32 bits, signed or unsigned, print as 32-bit hex, so -1 gives
            // "FFFFFFFF"; any wider value prints all 64 bits.
            if (arg.Integer() >= -2147483648LL && arg.Integer() <= 0xFFFFFFFFLL)
                v &= 0xFFFFFFFFULL;
            std::snprintf(buffer, sizeof buffer, "%llX", v);
            text = buffer;
            if (precision > 0 && static_cast<std::size_t>(precision) > text.size())
                text.insert(0, static_cast<std::size_t>(precision) - text.size(), '0');
            break;
        }
        case 'f':
        case 'e':
        case 'g': {
            double v;
            if (arg.Kind() == TFormatArg::fkFloat)
                v = arg.Float();
            else
                FormatError(AFormat);
            text = FormatFloat(type, v, precision);
            break;
        }
        default: FormatError(AFormat);
        }
        AppendPadded(out, text, width, leftJustify);
    }
    return out;
}

std::string Format(std::string_view AFormat, std::initializer_list<TFormatArg> AArgs)
{
    return FormatArgs(AFormat, std::span<const TFormatArg>(AArgs.begin(), AArgs.size()));
}

} // namespace kclog
