// report.json: what a run of the cleaner did, for the tools that read it rather than a
// person. One object, UTF-8 without a byte-order mark:
//
//   { "exitCode": 1, "mode": "silent", "machine": "PC-042",
//     "started": "2026-12-13T14:40:21Z", "finished": "2026-12-13T14:40:25Z",
//     "actions": [ { "kind": "file", "target": "C:\\...", "outcome": "done", "detail": "" }, ... ],
//     "error": "..." }
//
// "mode" is silent, wizard, restore or detect; "outcome" is done, failed, refused,
// scheduled or absent; "error" is there only when the run stopped on an error or did not
// start. /DETECT lists what it found under "found" (kind and target) instead of actions.
// A removal whose search ran again after it lists what that search found still there
// under "leftAfterRemoval" (kind and target; files left to the next restart are not in it).
// Portable: the program fills the record, this writes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kc::cleaner {

namespace outcomes {
inline constexpr std::wstring_view Done = L"done";
inline constexpr std::wstring_view Failed = L"failed";
inline constexpr std::wstring_view Refused = L"refused";
inline constexpr std::wstring_view Scheduled = L"scheduled";
inline constexpr std::wstring_view Absent = L"absent";
} // namespace outcomes

namespace modes {
inline constexpr std::wstring_view Silent = L"silent";
inline constexpr std::wstring_view Wizard = L"wizard";
inline constexpr std::wstring_view Restore = L"restore";
inline constexpr std::wstring_view Detect = L"detect";
} // namespace modes

struct TJsonAction {
    // unregister, file, key, uninstaller, profile (a user profile whose classes could not be
    // loaded; target: its identifier) (restore: file, key, backup)
    std::wstring Kind;
    std::wstring Target;  // the file's path, or the key as the text report names it
    std::wstring Outcome; // one of outcomes::
    std::wstring Detail;  // why it failed or was refused; empty otherwise
};

struct TRunRecord {
    int ExitCode = 1;
    std::wstring Mode;
    std::wstring Machine;
    std::wstring Started, Finished; // ISO 8601
    std::vector<TJsonAction> Actions;
    std::vector<TJsonAction> Found; // /DETECT: Kind and Target only
    // A removal: what the search after it found (Kind and Target only); written when set.
    std::optional<std::vector<TJsonAction>> LeftAfterRemoval;
    std::wstring Error; // written only when not empty
};

inline constexpr std::wstring_view JsonReportFileName = L"report.json";

// AText as a JSON string with its quotes (RFC 8259): quote, backslash and control
// characters escaped, everything else UTF-8; a lone surrogate becomes U+FFFD, so the result
// is always valid UTF-8.
std::string JsonString(std::wstring_view AText);

// The whole document.
std::string JsonReportText(const TRunRecord& ARecord);

// "2026-12-13T14:40:21Z" for a time in UTC.
std::wstring Iso8601Utc(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond);

// Whether a /REPORT path asks for JSON: its name ends with ".json", in any case.
bool IsJsonPath(std::wstring_view APath);

// Writes the document to AFile; false when it cannot be written.
bool WriteJsonReport(const std::filesystem::path& AFile, const TRunRecord& ARecord);

} // namespace kc::cleaner
