// The property table of a logging configuration: an ordered table of keys and values, read
// from and written to a stream in the "key=value" line format of configuration files.
//
// Entries keep their order of insertion and duplicate keys are allowed; lookups act on the
// first entry whose key matches, ignoring letter case. Values are held as TString objects
// that the table owns.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/event/String.h"
#include "logging/output/PrintWriter.h"

namespace kclog {

class TProperties {
public:
    TProperties() = default;
    TProperties(const TProperties&) = delete;
    TProperties& operator=(const TProperties&) = delete;
    ~TProperties();

    // Replaces the value of the first entry with that key, or appends a new entry.
    void SetProperty(std::string_view AKey, std::string_view AValue);
    // Deletes the first entry with that key; nothing happens when there is none.
    void RemoveProperty(std::string_view AKey);
    // The value of the first entry with that key; empty (or ADefaultValue) when there is none.
    // A present key with an empty value yields the empty value, not the default.
    std::string GetProperty(std::string_view AKey) const;
    std::string GetProperty(std::string_view AKey, std::string_view ADefaultValue) const;
    // Every key in table order, duplicates included.
    std::vector<std::string> GetPropertyNames() const;
    // A new table with a copy of every entry whose key begins with APrefix (case-sensitive,
    // ordinal); keys are copied whole and keep their order.
    std::unique_ptr<TProperties> Subset(std::string_view APrefix) const;
    void Clear();
    int Count() const { return static_cast<int>(FValues.size()); }

    // Clears the table, then reads "key=value" lines from the stream's current position to
    // its end. A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE (a byte that is no
    // UTF-8 after a UTF-8 mark, or an unpaired surrogate, reads as U+FFFD); text without one
    // is read as UTF-8 when it is valid UTF-8, otherwise in the system's ANSI code page
    // (Windows-1252 outside Windows). Empty lines, lines beginning with "#" and lines without
    // "=" are skipped; key and value are trimmed. A read error raises EInOutError and leaves
    // the table empty.
    void Load(std::istream& AStream);
    // Writes every entry as "key=value" CR LF, in table order, UTF-8 without byte-order mark,
    // at the stream's current position, through a print writer. The stream stays the
    // caller's. A stream that refuses the bytes raises EInOutError.
    void Save(TStream& AStream) const;

    // The text of a whole configuration file decoded as Load decodes it (exposed for tests and
    // for callers that read configuration text from elsewhere).
    static std::string DecodeText(std::string_view ABytes);

private:
    int IndexOfKey(std::string_view AKey) const;

    std::vector<std::pair<std::string, std::unique_ptr<TString>>> FValues;
};

} // namespace kclog
