/*
 * Turns the program's command line into a TCommandLine. ArgumentsOf drops the program name,
 * SplitArguments cuts the rest into tokens, and ParseCommandLine matches each token against the
 * switch table, checks its value and path, then checks the switches against each other and picks
 * the run mode. Only the first error is kept; a bad line still gives a result, in BadCommandLine
 * mode, with the translated message. SearchChoiceOf maps the chosen components onto the search's
 * boxes, and UsageText and CommandLineMessage build the text shown for /? or an error.
 */
#include "cleaner/CommandLine.h"

#include <array>

#include "cleaner/RemovalTexts.h"
#include "base/Text.h"
#include "base/Utf.h"

namespace kc::cleaner {

using namespace kclog;

namespace {

bool IsBlank(wchar_t AChar)
{
    return AChar == L' ' || AChar == L'\t';
}

std::wstring_view Trim(std::wstring_view AText)
{
    while (!AText.empty() && IsBlank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsBlank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

// The arguments split at blanks outside quotes; quotes are removed wherever they stand and
// a backslash is an ordinary character.
std::vector<std::wstring> SplitArguments(std::wstring_view AArguments)
{
    std::vector<std::wstring> Tokens;
    std::size_t Index = 0;
    for (;;) {
        while (Index < AArguments.size() && IsBlank(AArguments[Index]))
            ++Index;
        if (Index == AArguments.size())
            return Tokens;
        std::wstring Token;
        bool Quoted = false;
        // A blank inside quotes stays in the token, so /FOLDER="C:\My Dir" /S gives "/FOLDER=C:\My
        // Dir" and "/S"; a quote left open runs to the end of the line.
        for (; Index < AArguments.size() && (Quoted || !IsBlank(AArguments[Index])); ++Index) {
            if (AArguments[Index] == L'"')
                Quoted = !Quoted;
            else
                Token += AArguments[Index];
        }
        // A token of quotes alone, such as "", is empty; ParseCommandLine reports it as "".
        Tokens.push_back(std::move(Token));
    }
}

enum class TSwitch {
    Silent,
    Components,
    Folder,
    Report,
    Restore,
    Detect,
    Usage
};

struct TSwitchInfo {
    TSwitch Switch;
    std::wstring_view Name; // as written in messages: "/" and upper case
    bool TakesValue;
};

constexpr std::array<TSwitchInfo, 7> Switches{{
    {TSwitch::Silent, L"/S", false},
    {TSwitch::Components, L"/COMPONENTS", true},
    {TSwitch::Folder, L"/FOLDER", true},
    {TSwitch::Report, L"/REPORT", true},
    {TSwitch::Restore, L"/RESTORE", true},
    {TSwitch::Detect, L"/DETECT", false},
    {TSwitch::Usage, L"/?", false},
}};

std::string Utf8(std::wstring_view AText)
{
    return WideToUtf8(AText);
}

// The boxes named by a comma-separated list; false with AUnknown set for a name that is
// no box, or with AUnknown empty when the list names none.
bool ParseComponents(std::wstring_view AList, TComponentChoice& AChoice, std::wstring& AUnknown)
{
    // Each name sets its box through a pointer to member; a name listed twice only sets its box
    // again.
    const std::pair<std::wstring_view, bool TComponentChoice::*> Names[] = {
        {ReaderComponentName, &TComponentChoice::Reader},
        {WebComponentsComponentName, &TComponentChoice::WebComponents},
        {L"2.1", &TComponentChoice::Olap21},
        {L"2.3", &TComponentChoice::Olap23},
        {L"2.4", &TComponentChoice::Olap24},
        {L"2.5", &TComponentChoice::Olap25},
        {L"2.7", &TComponentChoice::Olap27},
        {L"2.8", &TComponentChoice::Olap28},
    };
    bool Any = false;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t End = AList.find(L',', Start);
        // Each comma-separated item is trimmed, and empty items, as in "2.1,,2.5" or after a
        // trailing comma, are skipped rather than refused.
        const std::wstring_view Item = Trim(AList.substr(Start, End == std::wstring_view::npos ? End : End - Start));
        if (!Item.empty()) {
            bool Known = false;
            for (const auto& [Name, Box] : Names) {
                if (SameText(Item, Name)) {
                    AChoice.*Box = true;
                    Known = true;
                }
            }
            if (!Known) {
                AUnknown = Item;
                return false;
            }
            Any = true;
        }
        if (End == std::wstring_view::npos)
            break;
        Start = End + 1;
    }
    // False with AUnknown empty when every item was empty, for example " , ".
    return Any;
}

} // namespace

bool IsAbsolutePath(std::wstring_view APath)
{
    const auto IsLetter = [](wchar_t AChar) {
        return (AChar >= L'A' && AChar <= L'Z') || (AChar >= L'a' && AChar <= L'z');
    };
    // A drive letter needs its backslash: "C:\x" passes, while "C:x" and "C:" do not.
    if (APath.size() >= 3 && IsLetter(APath[0]) && APath[1] == L':' && APath[2] == L'\\')
        return true;
    // \\server\share, with neither name empty, and anything below it.
    if (!APath.starts_with(L"\\\\"))
        return false;
    const std::wstring_view Rest = APath.substr(2);
    const std::size_t Separator = Rest.find(L'\\');
    // Separator 0 means an empty server name, as in "\\\x"; npos means there is no share part at
    // all.
    if (Separator == 0 || Separator == std::wstring_view::npos)
        return false;
    const std::wstring_view Share = Rest.substr(Separator + 1);
    // The share name must be present and must not start with another backslash: "\\s\sh" passes,
    // while "\\s\" and "\\s\\sh" fail.
    return !Share.empty() && Share.front() != L'\\';
}

std::wstring_view ArgumentsOf(std::wstring_view ACommandLine)
{
    std::size_t Index = 0;
    // A quoted program name ends at its closing quote, and any text stuck to that quote runs on to
    // the next blank; with no closing quote the whole line is the name and the arguments are
    // empty.
    if (!ACommandLine.empty() && ACommandLine[0] == L'"') {
        const std::size_t Close = ACommandLine.find(L'"', 1);
        Index = Close == std::wstring_view::npos ? ACommandLine.size() : Close + 1;
    }
    while (Index < ACommandLine.size() && !IsBlank(ACommandLine[Index]))
        ++Index;
    while (Index < ACommandLine.size() && IsBlank(ACommandLine[Index]))
        ++Index;
    return ACommandLine.substr(Index);
}

TCommandLine ParseCommandLine(std::wstring_view AArguments)
{
    TCommandLine Result;
    std::wstring Error;
    // Parsing goes on after an error, so later switches still fill their fields, but the first
    // message is the one reported.
    const auto Fail = [&](std::wstring AError) {
        if (Error.empty())
            Error = std::move(AError);
    };

    // One flag per table entry, indexed by the entry's position, taken from its address, so each
    // switch may appear once.
    bool Seen[Switches.size()] = {};
    bool Usage = false;
    bool Detect = false;
    std::optional<std::wstring> ComponentList;
    for (const std::wstring& Token : SplitArguments(AArguments)) {
        if (Token.empty() || Token[0] != L'/') {
            Fail(TranslatedText(texts::UnexpectedArgument, {Utf8(Token.empty() ? L"\"\"" : Token)}));
            continue;
        }
        // The name ends at the first '='; everything after it, further '=' included, is the value.
        const std::size_t Equals = Token.find(L'=');
        const std::wstring_view Written = std::wstring_view(Token).substr(0, Equals);
        const TSwitchInfo* Info = nullptr;
        for (const TSwitchInfo& Candidate : Switches)
            if (SameText(Written, Candidate.Name))
                Info = &Candidate;
        if (!Info) {
            Fail(TranslatedText(texts::UnknownSwitch, {Utf8(Written)}));
            continue;
        }
        const std::size_t Index = static_cast<std::size_t>(Info - Switches.data());
        if (Seen[Index]) {
            Fail(TranslatedText(texts::SwitchRepeated, {Utf8(Info->Name)}));
            continue;
        }
        Seen[Index] = true;
        const bool HasValue = Equals != std::wstring::npos;
        const std::wstring Value = HasValue ? Token.substr(Equals + 1) : std::wstring();
        // "/FOLDER=" with nothing after it counts as missing, just like "/FOLDER".
        if (Info->TakesValue && Value.empty()) {
            Fail(TranslatedText(texts::ValueMissing, {Utf8(Info->Name)}));
            continue;
        }
        if (!Info->TakesValue && HasValue) {
            Fail(TranslatedText(texts::ValueNotTaken, {Utf8(Info->Name)}));
            continue;
        }
        // A relative path would be taken from the current folder, which is whatever the
        // starting tool left it: refused, and not kept, so that not even the message of the
        // bad command line is written there.
        const bool Latest = Info->Switch == TSwitch::Restore && IsRestoreLatest(Value);
        // /RESTORE also accepts the keyword IsRestoreLatest recognises in place of a path; /FOLDER
        // and /REPORT must always be absolute.
        if ((Info->Switch == TSwitch::Folder || Info->Switch == TSwitch::Report || Info->Switch == TSwitch::Restore) &&
            !Latest && !IsAbsolutePath(Value)) {
            Fail(TranslatedText(texts::PathNotAbsolute, {Utf8(Info->Name), Utf8(Value)}));
            continue;
        }
        switch (Info->Switch) {
        case TSwitch::Silent: Result.Silent = true; break;
        case TSwitch::Components: ComponentList = Value; break;
        case TSwitch::Folder: Result.Folder = Value; break;
        case TSwitch::Report: Result.ReportCopy = Value; break;
        case TSwitch::Restore: Result.RestoreFolder = Value; break;
        // /DETECT shows no window either, not even for a bad command line.
        case TSwitch::Detect:
            Detect = true;
            Result.Silent = true;
            break;
        case TSwitch::Usage: Usage = true; break;
        }
    }

    // The list is parsed only after every token, so its error can be the kept one only when no
    // token failed.
    if (ComponentList) {
        TComponentChoice Choice;
        std::wstring Unknown;
        if (ParseComponents(*ComponentList, Choice, Unknown))
            Result.Components = Choice;
        else if (Unknown.empty())
            Fail(TranslatedText(texts::ValueMissing, {"/COMPONENTS"}));
        else
            Fail(TranslatedText(texts::UnknownComponent, {Utf8(Unknown)}));
    }

    const bool Restore = !Result.RestoreFolder.empty();
    // Search is set by either /COMPONENTS or /FOLDER; the messages below name /COMPONENTS when
    // both were given.
    const bool Search = ComponentList || Result.Folder;
    // With /? the combination rules are not checked, so /? beside otherwise valid switches gives
    // the usage; token and list errors still make the line bad.
    if (!Usage) {
        if (Restore && Search)
            Fail(TranslatedText(texts::RestoreWithSearch, {ComponentList ? "/COMPONENTS" : "/FOLDER"}));
        if (Restore && Detect)
            Fail(TranslatedText(texts::RestoreWithSearch, {"/DETECT"}));
        // A search needs the silent run, and /DETECT counts because it sets Silent; with /RESTORE
        // the restore error above was already recorded.
        if (Search && !Restore && !Result.Silent)
            Fail(TranslatedText(texts::SearchWithoutSilent, {ComponentList ? "/COMPONENTS" : "/FOLDER"}));
        // /REPORT needs something to report: the silent run or a restore.
        if (Result.ReportCopy && !Result.Silent && !Restore)
            Fail(TranslatedText(texts::ReportWithoutRun));
    }

    // Precedence of the mode: an error, then /?, /RESTORE, /DETECT and /S; with none of them, Mode
    // keeps the value TCommandLine starts with.
    if (!Error.empty()) {
        Result.Mode = TRunMode::BadCommandLine;
        Result.Error = std::move(Error);
    } else if (Usage) {
        Result.Mode = TRunMode::Usage;
    } else if (Restore) {
        Result.Mode = TRunMode::Restore;
    } else if (Detect) {
        Result.Mode = TRunMode::Detect;
    } else if (Result.Silent) {
        Result.Mode = TRunMode::Unattended;
    }
    return Result;
}

TSearchChoice SearchChoiceOf(const TCommandLine& ACommandLine, bool AIs64BitSystem)
{
    TSearchChoice Choice;
    Choice.Is64BitSystem = AIs64BitSystem;
    // The six OLAP boxes fold into three searches, one per control file: 2.1, 2.3 and 2.4 share
    // one, 2.5 and 2.7 another, and 2.8 has the third.
    if (const auto& C = ACommandLine.Components) {
        Choice.Advanced = true;
        Choice.Reader = C->Reader;
        Choice.WebComponents = C->WebComponents;
        Choice.Olap20 = C->Olap21 || C->Olap23 || C->Olap24;
        Choice.Olap30 = C->Olap25 || C->Olap27;
        Choice.Olap40 = C->Olap28;
    }
    // With /COMPONENTS too, the search in the folder looks for the chosen components, as
    // the wizard's advanced search does with boxes ticked and "search in the path".
    if (ACommandLine.Folder) {
        Choice.Advanced = true;
        Choice.LimitSearch = true;
    }
    return Choice;
}

bool IsRestoreLatest(std::wstring_view AValue)
{
    // Only A to Z are folded to lower case before each character is compared with RestoreLatest,
    // so the letters may be written in either case; any other character must match exactly.
    if (AValue.size() != RestoreLatest.size())
        return false;
    for (std::size_t Index = 0; Index < AValue.size(); ++Index) {
        const wchar_t C = AValue[Index];
        if ((C >= L'A' && C <= L'Z' ? static_cast<wchar_t>(C - L'A' + L'a') : C) != RestoreLatest[Index])
            return false;
    }
    return true;
}

std::wstring UsageText()
{
    // The paragraph on paths follows with the line ends the catalogue gave the usage.
    const std::wstring Usage = TranslatedText(texts::Usage);
    // The separator follows the catalogue's text: CRLF if the usage contains one anywhere, LF
    // otherwise; two of them leave a blank line between the paragraphs.
    const std::wstring_view LineEnd = Usage.find(L"\r\n") == std::wstring::npos ? L"\n" : L"\r\n";
    return Usage + std::wstring(LineEnd) + std::wstring(LineEnd) + TranslatedText(texts::UsagePaths);
}

std::wstring CommandLineMessage(const TCommandLine& ACommandLine)
{
    // Every mode but BadCommandLine gets the plain usage.
    if (ACommandLine.Mode != TRunMode::BadCommandLine)
        return UsageText();
    // The error paragraph is joined with a fixed "\n\n", whatever line end UsageText chose.
    return TranslatedText(texts::BadCommandLine, {Utf8(ACommandLine.Error)}) + L"\n\n" + UsageText();
}

} // namespace kc::cleaner
