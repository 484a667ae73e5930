/*
 * Builds report.json by hand. JsonString turns each wide string into a quoted UTF-8 JSON string,
 * AppendMember and AppendActions place members and action arrays, and JsonReportText puts the
 * fixed members first, then the optional arrays and the error. WriteJsonReport writes that text in
 * one binary write so no newline translation alters it. IsJsonPath and Iso8601Utc are small
 * helpers for deciding on JSON and for filling the record's times.
 */
#include "cleaner/JsonReport.h"

#include <cstdio>
#include <cwchar>
#include <fstream>

namespace kc::cleaner {

namespace {

// Encodes by size: U+00E9 is below 0x800 and gives two bytes, 0xC0|(0xE9>>6) = 0xC3 and
// 0x80|(0xE9&0x3F) = 0xA9. JsonString passes only values up to 0x10FFFF.
void AppendUtf8(std::string& AOut, char32_t ACode)
{
    if (ACode < 0x80) {
        AOut += static_cast<char>(ACode);
    } else if (ACode < 0x800) {
        AOut += static_cast<char>(0xC0 | (ACode >> 6));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        AOut += static_cast<char>(0xE0 | (ACode >> 12));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    } else {
        AOut += static_cast<char>(0xF0 | (ACode >> 18));
        AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
        AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
        AOut += static_cast<char>(0x80 | (ACode & 0x3F));
    }
}

bool IsHighSurrogate(char32_t ACode)
{
    return ACode >= 0xD800 && ACode <= 0xDBFF;
}

bool IsLowSurrogate(char32_t ACode)
{
    return ACode >= 0xDC00 && ACode <= 0xDFFF;
}

// Writes "name": value with no separator around it; callers add the commas and indentation.
void AppendMember(std::string& AOut, std::string_view AName, std::wstring_view AValue)
{
    AOut += '"';
    AOut += AName;
    AOut += "\": ";
    AOut += JsonString(AValue);
}

// Always starts with a comma, so it must follow at least one member. AFound drops outcome and
// detail for lists that carry only kind and target; an empty list comes out as [].
void AppendActions(std::string& AOut, std::string_view AName, const std::vector<TJsonAction>& AActions, bool AFound)
{
    AOut += ",\n  \"";
    AOut += AName;
    AOut += "\": [";
    for (std::size_t Index = 0; Index < AActions.size(); ++Index) {
        const TJsonAction& A = AActions[Index];
        // Each object starts on its own line; only the first has no leading comma.
        AOut += Index == 0 ? "\n    {" : ",\n    {";
        AppendMember(AOut, "kind", A.Kind);
        AOut += ", ";
        AppendMember(AOut, "target", A.Target);
        if (!AFound) {
            AOut += ", ";
            AppendMember(AOut, "outcome", A.Outcome);
            AOut += ", ";
            AppendMember(AOut, "detail", A.Detail);
        }
        AOut += '}';
    }
    AOut += AActions.empty() ? "]" : "\n  ]";
}

} // namespace

std::string JsonString(std::wstring_view AText)
{
    std::string Out = "\"";
    for (std::size_t Index = 0; Index < AText.size(); ++Index) {
        char32_t Code = static_cast<char32_t>(AText[Index]);
        // Where wchar_t is UTF-16, a high surrogate followed by a low one is joined: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if constexpr (sizeof(wchar_t) == 2) {
            // The mask keeps one 16-bit unit whatever the signedness of wchar_t.
            Code &= 0xFFFF;
            if (IsHighSurrogate(Code) && Index + 1 < AText.size() &&
                IsLowSurrogate(static_cast<char32_t>(AText[Index + 1]) & 0xFFFF)) {
                Code =
                    0x10000 + ((Code - 0xD800) << 10) + ((static_cast<char32_t>(AText[Index + 1]) & 0xFFFF) - 0xDC00);
                ++Index;
            }
        }
        // A surrogate still unpaired here, or a value beyond the Unicode range from a 4-byte
        // wchar_t, becomes U+FFFD.
        if (IsHighSurrogate(Code) || IsLowSurrogate(Code) || Code > 0x10FFFF)
            Code = 0xFFFD;
        switch (Code) {
        case U'"': Out += "\\\""; break;
        case U'\\': Out += "\\\\"; break;
        case U'\n': Out += "\\n"; break;
        case U'\r': Out += "\\r"; break;
        case U'\t': Out += "\\t"; break;
        default:
            if (Code < 0x20) {
                char Escape[8];
                std::snprintf(Escape, sizeof(Escape), "\\u%04x", static_cast<unsigned>(Code));
                Out += Escape;
            } else {
                AppendUtf8(Out, Code);
            }
        }
    }
    return Out + "\"";
}

std::string JsonReportText(const TRunRecord& ARecord)
{
    // Member order is fixed: exitCode, mode, machine, started, finished, actions, then found only
    // in detect mode, leftAfterRemoval only when set, and error only when not empty.
    std::string Out = "{\n  \"exitCode\": " + std::to_string(ARecord.ExitCode) + ",\n  ";
    AppendMember(Out, "mode", ARecord.Mode);
    Out += ",\n  ";
    AppendMember(Out, "machine", ARecord.Machine);
    Out += ",\n  ";
    AppendMember(Out, "started", ARecord.Started);
    Out += ",\n  ";
    AppendMember(Out, "finished", ARecord.Finished);
    AppendActions(Out, "actions", ARecord.Actions, false);
    if (ARecord.Mode == modes::Detect)
        AppendActions(Out, "found", ARecord.Found, true);
    if (ARecord.LeftAfterRemoval)
        AppendActions(Out, "leftAfterRemoval", *ARecord.LeftAfterRemoval, true);
    if (!ARecord.Error.empty()) {
        Out += ",\n  ";
        AppendMember(Out, "error", ARecord.Error);
    }
    return Out + "\n}\n";
}

std::wstring Iso8601Utc(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond)
{
    wchar_t Text[32];
    // Every field is zero-padded to its width, so a value in range gives 20 characters, which fit
    // the 32-character buffer with the null.
    std::swprintf(Text, sizeof(Text) / sizeof(Text[0]), L"%04d-%02d-%02dT%02d:%02d:%02dZ", AYear, AMonth, ADay, AHour,
        AMinute, ASecond);
    return Text;
}

bool IsJsonPath(std::wstring_view APath)
{
    constexpr std::wstring_view Extension = L".json";
    if (APath.size() < Extension.size())
        return false;
    // Only the last five characters are compared, lowering ASCII capitals only: "REPORT.JSON"
    // matches, and so does a path that is just ".json".
    const std::wstring_view End = APath.substr(APath.size() - Extension.size());
    for (std::size_t Index = 0; Index < End.size(); ++Index) {
        wchar_t C = End[Index];
        if (C >= L'A' && C <= L'Z')
            C = static_cast<wchar_t>(C - L'A' + L'a');
        if (C != Extension[Index])
            return false;
    }
    return true;
}

bool WriteJsonReport(const std::filesystem::path& AFile, const TRunRecord& ARecord)
{
    // trunc replaces an earlier file. If it cannot be opened, the write does nothing and the flush
    // leaves the stream failed, so the result is false.
    std::ofstream File(AFile, std::ios::binary | std::ios::trunc);
    const std::string Text = JsonReportText(ARecord);
    File.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    return static_cast<bool>(File.flush());
}

} // namespace kc::cleaner
