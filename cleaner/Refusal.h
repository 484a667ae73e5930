// Why a found file will not be executed: the removal decides it just before it would load a
// control or start an uninstaller (TRemovalSystem::RefusalReason), and the results page
// shows the same decision, taken when the search found the file, below the file's line.
// A refusal has a kind, which the person at the screen and the report read as a short
// translated text, and a detail in words (the accounts, rights and paths involved) for the
// removal's log and the report.
#pragma once

#include <string>
#include <vector>

namespace kc::cleaner {

enum class TRefusalKind {
    None,            // the file may be executed
    Changed,         // the path no longer leads to the file the search found (or to none)
    NetworkVolume,   // the file lies on a network share or drive
    Link,            // a link (a reparse point) lies on the file's path (no check gives it yet)
    Owner,           // the file or a folder on its path belongs to an account that is not trusted
    OthersMayChange, // accounts that are not trusted may change the file or a folder on its path
    Unverifiable,    // the permissions of the file or its path cannot be read
    Untrusted,       // refused for a reason not told apart above
};

struct TRefusal {
    TRefusalKind Kind = TRefusalKind::None;
    // What was found, in words (English, as the removal's log is written); may be empty.
    std::wstring Detail;

    bool Refused() const { return Kind != TRefusalKind::None; }
    bool operator==(const TRefusal&) const = default;
};

// The short text of a refusal's kind, translated ("modificabile da altri utenti"); empty for
// None.
std::wstring RefusalShortText(TRefusalKind AKind);

// What the report says of a refusal: the short text, then the detail when there is one
// ("modificabile da altri utenti: Everyone (S-1-1-0) may write ... of C:\Kelto").
std::wstring RefusalReportText(TRefusalKind AKind, const std::wstring& ADetail);

// The results page's lines of a found file: four blanks and the path, as always, and for a
// file that will not be executed, a line below it, further in, with the short reason (the
// list does not wrap, so a reason after a long path would be out of sight):
//     C:\Kelto\Shared\unins000.exe
//         Non verrà eseguito: modificabile da altri utenti
std::vector<std::wstring> FoundFileLines(const std::wstring& APath, TRefusalKind AKind = TRefusalKind::None);

} // namespace kc::cleaner
