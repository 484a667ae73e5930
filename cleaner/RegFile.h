// Registry keys as text in the registry editor's export format ("Windows Registry Editor
// Version 5.00", UTF-16 LE with a byte-order mark, CR LF line ends): the writer the removal's
// backup (keys.reg) is made with, and the reader its undo imports from.
//
// A file is a sequence of key sections. Each section names one key by its full path, root
// included ("HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{...}"), and lists that key's values;
// a key's sub-keys follow it as sections of their own. Values are kept as the registry holds
// them: a type number and the raw data bytes, so a value comes back byte for byte whatever
// its type.
//
// Portable: names are wide text (UTF-16 in the Windows program, UTF-32 elsewhere) and the file
// is bytes, so the format is tested natively as well as under Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exceptions.h"

namespace kc::cleaner {

// The registry's value types, by their numbers.
inline constexpr std::uint32_t RegNone = 0;
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;
inline constexpr std::uint32_t RegDword = 4;
inline constexpr std::uint32_t RegDwordBigEndian = 5;
inline constexpr std::uint32_t RegLink = 6;
inline constexpr std::uint32_t RegMultiSz = 7;
inline constexpr std::uint32_t RegQword = 11;

// One value: an empty name is the key's default value (written "@").
struct TRegValue {
    std::wstring Name;
    std::uint32_t Type = RegNone;
    std::vector<std::uint8_t> Data;

    // Values as the registry stores them: text as UTF-16 LE with its terminating NUL, a
    // multi-string as its texts each NUL-terminated plus one more NUL, numbers little-endian.
    static TRegValue Text(std::wstring AName, std::wstring_view AText, std::uint32_t AType = RegSz);
    static TRegValue MultiText(std::wstring AName, const std::vector<std::wstring>& ATexts);
    static TRegValue Dword(std::wstring AName, std::uint32_t AValue);
    static TRegValue Qword(std::wstring AName, std::uint64_t AValue);

    friend bool operator==(const TRegValue&, const TRegValue&) = default;
};

// One key section: the key's full path and its own values, in the registry's order.
struct TRegKey {
    std::wstring Path;
    std::vector<TRegValue> Values;

    friend bool operator==(const TRegKey&, const TRegKey&) = default;
};

// The root names a section's path may start with.
bool IsRegistryRootName(std::wstring_view AName);

// --- Writing ------------------------------------------------------------------------------
// The file's bytes up to the first section: the byte-order mark, the header line and a
// blank line.
std::string RegFileHeader();
// One section's bytes: "[path]", one line per value, a blank line. Sections written one
// after the other below RegFileHeader() make the file, so a backup can grow key by key.
//
// Values are written as the registry editor writes them: "name"="text" (backslash and
// quote escaped), @ for the default value, dword:%08x, hex: for binary data, hex(2): for
// expandable text, hex(7): for multi-strings, hex(b): for 64-bit numbers, hex(0): for
// none and hex(N): for any other type; hex lines are continued with a backslash so that no
// line grows past 80 characters. Text that would not come back exactly as "..." (no
// terminating NUL, a NUL inside, an odd length, a line break or other control character)
// and a dword whose data is not four bytes are written as hex(1): and hex(4):.
std::string RegKeyText(const TRegKey& AKey);
// A whole file.
std::string RegFileText(const std::vector<TRegKey>& AKeys);

// --- Reading ------------------------------------------------------------------------------
// A file that cannot be read as a registry export: the message names the line.
class ERegFileError : public kclog::Exception {
public:
    ERegFileError(std::size_t ALine, const std::string& AWhat);
    std::size_t Line() const { return FLine; }

private:
    std::size_t FLine;
};

// Reads a file written by RegFileText or by the registry editor: UTF-16 LE with its
// byte-order mark (UTF-8, with or without one, is read too), the Version 5.00 header, key
// sections, values in every form the writer uses (dword: with up to eight digits, hex
// lists with blanks and continued lines), blank lines and lines starting with ";". What the
// undo cannot honour is refused rather than skipped: key deletions "[-key]", value
// deletions "name"=-, a path that does not start with a root name or has an empty part,
// a value before the first key. Throws ERegFileError.
std::vector<TRegKey> ParseRegFile(std::string_view ABytes);

} // namespace kc::cleaner
