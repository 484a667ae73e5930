// The search as a fixed sequence of steps: which list a step fills, which folder it walks
// and which single file name it looks for. The sequence depends only on the search mode,
// the selection page's boxes and whether the system is 64-bit; the folders are resolved
// when a step runs (the folder-mode path is read afresh before every step).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kc::cleaner {

enum class TFoundList {
    Files,
    Uninstallers
};

// Folder roles: S, S86, P, P86 and Pw (P86 on a 64-bit system, else P), the suite folder
// "Kelto" inside P, P86 and Pw, the browser's downloaded controls, and the user's folder.
enum class TSearchFolder {
    System,
    System86,
    ProgramFilesW,
    SuiteInProgramFiles,
    SuiteInProgramFiles86,
    SuiteInProgramFilesW,
    DownloadedProgramFiles,
    UserFolder,
};

struct TSearchStep {
    TFoundList List;
    TSearchFolder Folder;
    std::wstring_view Name;
    bool operator==(const TSearchStep&) const = default;
};

// What the user chose, as the search reads it once at its start.
struct TSearchChoice {
    bool Advanced = false; // otherwise the fast search, which ignores every box
    bool Is64BitSystem = false;
    bool Olap20 = false;        // 2.1, 2.3 or 2.4 checked
    bool Olap30 = false;        // 2.5 or 2.7 checked
    bool Olap40 = false;        // 2.8 checked
    bool Reader = false;        // the reader ActiveX box
    bool WebComponents = false; // the web components box
    bool LimitSearch = false;   // "search in the path" checked
};

std::vector<TSearchStep> SearchSteps(const TSearchChoice& AChoice);

// The machine's folders as the wizard read them at start-up.
struct TSearchFolders {
    std::wstring WindowsDirectory;                               // no trailing separator
    std::wstring System, System86, ProgramFiles, ProgramFiles86; // trailing separator
    bool Is64BitSystem = false;
};

// The folder a role stands for; AUserFolder is the path edit's current text.
std::wstring ResolveFolder(TSearchFolder ARole, const TSearchFolders& AFolders, const std::wstring& AUserFolder);

} // namespace kc::cleaner
