// manifest.txt of a removal folder: the record the undo trusts. The removal writes it as
// it goes, one line per backed-up file before that file is deleted and one line each time
// keys.reg grows before the key is deleted, every line on disk (flushed) before the
// deletion it covers; so a removal cut short still leaves a record of everything it took.
//
// The file is UTF-8 with CR LF line ends; fields are separated by one tab (no Windows path
// holds a tab):
//
//   KeltoCleaner removal manifest 1
//   file<TAB><size><TAB><sha-256><TAB><copy><TAB><original path>
//   keys<TAB><size><TAB><sha-256>
//
// <copy> is the copy's path relative to the removal folder, below "files\"; <size> is a
// byte count in decimal and <sha-256> 64 lower-case hexadecimal digits. A "keys" line
// covers the first <size> bytes of keys.reg; the last one counts.
//
// The undo also checks that every key keys.reg would write back is one the removal could
// have deleted (IsSuiteKeyPath).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/RemovalPlan.h"

namespace kc::cleaner {

inline constexpr std::wstring_view ManifestFileName = L"manifest.txt";

struct TManifestFile {
    std::wstring Copy;     // relative to the removal folder: "files\C\..."
    std::wstring Original; // where the file was
    std::uint64_t Size = 0;
    std::wstring Sha256;
    bool operator==(const TManifestFile&) const = default;
};

struct TManifestKeys {
    std::uint64_t Size = 0; // the bytes of keys.reg covered
    std::wstring Sha256;
    bool operator==(const TManifestKeys&) const = default;
};

struct TManifest {
    bool Valid = false; // the first line is the manifest's own
    std::vector<TManifestFile> Files;
    std::optional<TManifestKeys> Keys;  // the last keys line
    std::vector<std::wstring> BadLines; // lines that say nothing the undo may act on
};

// The first line, with its line end.
std::string ManifestHeader();
std::string ManifestLine(const TManifestFile& AFile);
std::string ManifestLine(const TManifestKeys& AKeys);

// Reads a manifest. A file line whose copy is not a plain relative path below "files\"
// (no "." or "..", no drive, no leading separator) or whose original is empty, and any line
// of another shape, goes to BadLines.
TManifest ParseManifest(std::string_view ABytes);

// Whether a key as keys.reg names it ("HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...}\...",
// "HKEY_USERS\S-1-5-18\Software\...") lies at or below a key that APlan deletes, wherever
// the registry keeps that key: the machine's classes or a user's (HKEY_USERS\<user> or
// <user>_Classes), either registry view (Wow6432Node), a user's hive for HKEY_CURRENT_USER.
bool IsSuiteKeyPath(std::wstring_view AKeyPath, const TRemovalPlan& APlan);

} // namespace kc::cleaner
