// One GNU MO message catalogue (format revision 0, either byte order), read from bytes that
// may be truncated or hostile: every offset and length is checked against the data, and a
// catalogue that cannot be read simply has no translations.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kc::gettext {

class MoCatalogue {
public:
    // Reads the catalogue into a copy of its own (the bytes need not outlive the call).
    // Returns nothing when the bytes are not a revision-0 MO file or
    // their tables lie outside the data; single entries whose texts lie outside the data
    // are left out.
    static std::optional<MoCatalogue> Parse(std::string_view bytes);

    // The stored translation of a key exactly as written (no line-break handling); nothing
    // when the key is absent. A plural entry is found by its singular key and yields its
    // first form.
    std::optional<std::string_view> Find(std::string_view key) const;

    // The header entry (the translation of the empty key), empty when there is none.
    std::string_view Header() const;

    // The value of one header field ("Content-Type", "Language", ...), field name compared
    // without regard to case; empty when absent.
    std::string HeaderField(std::string_view name) const;

    // Whether the header declares the catalogue's texts as UTF-8 ("charset=utf-8" in any
    // case inside Content-Type).
    bool DeclaresUtf8() const;

    std::size_t EntryCount() const { return entries_.size(); }
    // Every key, in no particular order, as views into the catalogue (valid while it lives).
    std::vector<std::string_view> Keys() const;

private:
    // The catalogue's own copy of the bytes it was read from. Keys and translations are
    // views into it: a text that several entries point at is held once, so a catalogue
    // never takes more memory than its bytes and a fixed cost per entry, however its
    // tables are shaped. Copies of the catalogue share the bytes.
    std::shared_ptr<const std::string> bytes_;
    std::unordered_map<std::string_view, std::string_view> entries_;
};

} // namespace kc::gettext
