/*
 * Writes the lines of a removal's manifest, reads them back, and tells whether a registry key lies
 * where one of a plan's key deletions may reach. The writers put the fields in the order
 * ParseManifest reads them by index, so the two sides must change together. ParseManifest checks
 * every field's shape and sorts each line into the files, the last keys line or BadLines.
 * IsSuiteKeyPath turns the plan's DeleteKey actions into upper-cased path patterns with wildcard
 * parts. It then tests the leading parts of the key against each pattern.
 */
#include "cleaner/RemovalManifest.h"

#include <cwctype>

#include "base/Utf.h"

namespace kc::cleaner {

namespace {

// ParseManifest compares the first line with this text exactly, after a final CR is dropped.
constexpr std::string_view Header = "KeltoCleaner removal manifest 1";

// Splits at every tab and keeps empty fields, so a line without a tab gives one field and F[0]
// always exists.
std::vector<std::string_view> Fields(std::string_view ALine)
{
    std::vector<std::string_view> Result;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Tab = ALine.find('\t', Start);
        Result.push_back(ALine.substr(Start, Tab == std::string_view::npos ? std::string_view::npos : Tab - Start));
        if (Tab == std::string_view::npos)
            return Result;
        Start = Tab + 1;
    }
}

bool ReadSize(std::string_view AText, std::uint64_t& ASize)
{
    // Nineteen digits stay below 10^19, which fits in 64 bits, so the loop cannot overflow;
    // leading zeros pass, a sign does not.
    if (AText.empty() || AText.size() > 19)
        return false;
    ASize = 0;
    for (const char C : AText) {
        if (C < '0' || C > '9')
            return false;
        ASize = ASize * 10 + static_cast<std::uint64_t>(C - '0');
    }
    return true;
}

bool IsDigest(std::string_view AText)
{
    // Exactly 64 characters of 0-9 and a-f are accepted; upper-case hexadecimal digits fail.
    if (AText.size() != 64)
        return false;
    for (const char C : AText)
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f')))
            return false;
    return true;
}

// Keeps empty parts like Fields does: a leading, trailing or doubled backslash yields one, and
// IsCopyPath rejects it.
std::vector<std::wstring> Parts(std::wstring_view APath)
{
    std::vector<std::wstring> Result;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t Slash = APath.find(L'\\', Start);
        Result.emplace_back(
            APath.substr(Start, Slash == std::wstring_view::npos ? std::wstring_view::npos : Slash - Start));
        if (Slash == std::wstring_view::npos)
            return Result;
        Start = Slash + 1;
    }
}

// A copy's place: "files\" and at least one more part, none empty, "." or "..", and no
// part holding a drive's colon or a forward slash.
bool IsCopyPath(std::wstring_view ACopy)
{
    const std::vector<std::wstring> Names = Parts(ACopy);
    if (Names.size() < 2 || Names[0] != L"files")
        return false;
    for (const std::wstring& Name : Names)
        if (Name.empty() || Name == L"." || Name == L".." || Name.find_first_of(L":/") != std::wstring::npos)
            return false;
    return true;
}

// Case-folds so that a key from the plan and a path from keys.reg compare whatever case each was
// written in.
std::wstring Upper(std::wstring_view AText)
{
    std::wstring Result(AText);
    for (wchar_t& C : Result)
        C = static_cast<wchar_t>(std::towupper(C));
    return Result;
}

// One place a planned key may be kept: its path's parts, where "*" stands for any one
// part and "*_CLASSES" for any part ending in "_Classes" (the user's classes hive).
using TPattern = std::vector<std::wstring>;

void AddPattern(std::vector<TPattern>& APatterns, std::wstring_view APrefix, std::wstring_view AKey)
{
    // Every prefix ends in a backslash, so prefix and key join into one path before the split.
    APatterns.push_back(Parts(Upper(std::wstring(APrefix) + std::wstring(AKey))));
}

// Every place the registry may keep a key the plan deletes under ARoot.
void AddPlaces(std::vector<TPattern>& APatterns, TRegistryRoot ARoot, const std::wstring& AKey)
{
    const std::wstring Key = Upper(AKey);
    const auto StartsWith = [&Key](std::wstring_view APrefix) { return Key.rfind(APrefix, 0) == 0; };
    // For a classes-relative key, adds the key and its Wow6432Node form under the machine's
    // classes, under each user's Software\Classes and in each *_Classes hive. That makes six
    // patterns, plus one for the machine's 32-bit software classes, seven in all.
    const auto Classes = [&APatterns](const std::wstring& AClassesKey) {
        for (const std::wstring& K : {AClassesKey, std::wstring(L"WOW6432NODE\\") + AClassesKey}) {
            AddPattern(APatterns, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\", K);
            AddPattern(APatterns, L"HKEY_USERS\\*\\SOFTWARE\\CLASSES\\", K);
            AddPattern(APatterns, L"HKEY_USERS\\*_CLASSES\\", K);
        }
        // The 32-bit view's machine classes, where the system keeps them under the 32-bit
        // software key.
        AddPattern(APatterns, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE\\CLASSES\\", AClassesKey);
    };
    switch (ARoot) {
    case TRegistryRoot::ClassesRoot: Classes(StartsWith(L"WOW6432NODE\\") ? Key.substr(12) : Key); break;
    case TRegistryRoot::CurrentUser:
        AddPattern(APatterns, L"HKEY_USERS\\*\\", Key);
        if (StartsWith(L"SOFTWARE\\CLASSES\\"))
            Classes(Key.substr(17));
        break;
    case TRegistryRoot::LocalMachine:
        AddPattern(APatterns, L"HKEY_LOCAL_MACHINE\\", Key);
        if (StartsWith(L"SOFTWARE\\CLASSES\\"))
            AddPattern(APatterns, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\WOW6432NODE\\", Key.substr(17));
        if (StartsWith(L"SOFTWARE\\"))
            AddPattern(APatterns, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE\\", Key.substr(9));
        break;
    case TRegistryRoot::Users:
        // A user's hive named by the key itself: "<SID>_Classes\..." or "<SID>\Software\...".
        AddPattern(APatterns, L"HKEY_USERS\\", Key);
        break;
    case TRegistryRoot::None: break;
    }
}

bool PartMatches(const std::wstring& APattern, const std::wstring& APart)
{
    if (APattern == L"*")
        return !APart.empty();
    if (APattern == L"*_CLASSES")
        return APart.size() > 8 && APart.compare(APart.size() - 8, 8, L"_CLASSES") == 0;
    return APattern == APart;
}

} // namespace

std::string ManifestHeader()
{
    return std::string(Header) + "\r\n";
}

std::string ManifestLine(const TManifestFile& AFile)
{
    return "file\t" + std::to_string(AFile.Size) + "\t" + kclog::WideToUtf8(AFile.Sha256) + "\t" +
        kclog::WideToUtf8(AFile.Copy) + "\t" + kclog::WideToUtf8(AFile.Original) + "\r\n";
}

std::string ManifestLine(const TManifestKeys& AKeys)
{
    return "keys\t" + std::to_string(AKeys.Size) + "\t" + kclog::WideToUtf8(AKeys.Sha256) + "\r\n";
}

TManifest ParseManifest(std::string_view ABytes)
{
    TManifest Manifest;
    bool First = true;
    std::size_t Start = 0;
    while (Start < ABytes.size()) {
        // Lines end at LF and one trailing CR is dropped, so LF-only text parses too. A final CR
        // LF ends the loop without an extra empty line, and empty input leaves Valid false.
        std::size_t End = ABytes.find('\n', Start);
        if (End == std::string_view::npos)
            End = ABytes.size();
        std::string_view Line = ABytes.substr(Start, End - Start);
        Start = End + 1;
        if (!Line.empty() && Line.back() == '\r')
            Line.remove_suffix(1);
        if (First) {
            First = false;
            Manifest.Valid = Line == Header;
            if (!Manifest.Valid)
                return Manifest;
            continue;
        }
        if (Line.empty())
            continue;
        const std::vector<std::string_view> F = Fields(Line);
        bool Good = false;
        if (F[0] == "file" && F.size() == 5) {
            TManifestFile File;
            File.Copy = kclog::Utf8ToWide(F[3]);
            File.Original = kclog::Utf8ToWide(F[4]);
            File.Sha256 = kclog::Utf8ToWide(F[2]);
            // All fields are decoded first, but the entry is kept only if every check passes;
            // otherwise the whole line goes to BadLines.
            Good = ReadSize(F[1], File.Size) && IsDigest(F[2]) && IsCopyPath(File.Copy) && !File.Original.empty();
            if (Good)
                Manifest.Files.push_back(std::move(File));
        } else if (F[0] == "keys" && F.size() == 3) {
            TManifestKeys Keys;
            Keys.Sha256 = kclog::Utf8ToWide(F[2]);
            Good = ReadSize(F[1], Keys.Size) && IsDigest(F[2]);
            if (Good)
                Manifest.Keys = std::move(Keys);
        }
        if (!Good)
            Manifest.BadLines.push_back(kclog::Utf8ToWide(Line));
    }
    return Manifest;
}

bool IsSuiteKeyPath(std::wstring_view AKeyPath, const TRemovalPlan& APlan)
{
    std::vector<TPattern> Patterns;
    // The patterns are rebuilt on each call, and an action with an empty target adds none, so an
    // empty plan matches no key.
    for (const TRemovalAction& Action : APlan.Actions)
        if (Action.Step == TRemovalStep::DeleteKey && !Action.Target.empty())
            AddPlaces(Patterns, Action.Root, Action.Target);
    const std::vector<std::wstring> Path = Parts(Upper(AKeyPath));
    for (const TPattern& Pattern : Patterns) {
        // Only the pattern's parts are compared, so the path may be longer:
        // HKEY_USERS\S-1-5-18_Classes\CLSID\{A}\InprocServer32 matches HKEY_USERS, *_CLASSES,
        // CLSID, {A}.
        if (Path.size() < Pattern.size())
            continue;
        bool Match = true;
        for (std::size_t Index = 0; Match && Index < Pattern.size(); ++Index)
            Match = PartMatches(Pattern[Index], Path[Index]);
        if (Match)
            return true;
    }
    return false;
}

} // namespace kc::cleaner
