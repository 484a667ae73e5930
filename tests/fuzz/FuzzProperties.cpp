// libFuzzer target: any bytes as a configuration file. Decoding, loading, saving and
// variable substitution must not crash, and:
//   - the decoded text is well-formed UTF-8 without NUL, whatever the bytes;
//   - every loaded key and value is trimmed and holds no line break;
//   - a table saved and loaded again comes back entry for entry (keys that Load would read
//     as a comment or a byte-order mark cannot come back and are left out of the check);
//   - SubstVars gives what a plain byte-wise reading of "${name}" gives, and fails exactly
//     on an unclosed "${" with its position in characters; FindAndSubst then gives the
//     value unexpanded.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "logging/config/OptionConverter.h"
#include "logging/config/Properties.h"

using namespace kclog;

namespace {

using kcfuzz::Check;

struct Expansion {
    bool closed = true;
    std::string text;
    std::size_t openAt = 0; // byte position of the unclosed "${"
};

// Variable substitution read straight from its definition, on bytes: the delimiters are
// ASCII, so byte positions and character positions find the same places.
Expansion Expand(std::string_view AValue, const TProperties& AProps)
{
    Expansion e;
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = AValue.find("${", i);
        if (open == std::string_view::npos) {
            e.text.append(AValue.substr(i));
            return e;
        }
        e.text.append(AValue.substr(i, open - i));
        const std::size_t close = AValue.find('}', open);
        if (close == std::string_view::npos) {
            e.closed = false;
            e.openAt = open;
            return e;
        }
        e.text += AProps.GetProperty(AValue.substr(open + 2, close - open - 2));
        i = close + 1;
    }
}

bool IsTrimmed(std::string_view AText)
{
    return AText.empty() ||
        (static_cast<unsigned char>(AText.front()) > 0x20 && static_cast<unsigned char>(AText.back()) > 0x20);
}

void CheckSubstitution(std::string_view AValue, const TProperties& AProps)
{
    const Expansion expected = Expand(AValue, AProps);
    std::string got;
    bool failed = false;
    try {
        got = TOptionConverter::SubstVars(AValue, AProps);
    } catch (const Exception& e) {
        failed = true;
        Check(!expected.closed, "SubstVars failed on a value whose references are all closed");
        const std::string message = "\"" + std::string(AValue) + "\" has no closing brace. Opening brace at " +
            std::to_string(Utf8Length(AValue.substr(0, expected.openAt))) + ".";
        Check(e.Message() == message, "the unclosed-brace message");
    }
    if (!failed) {
        Check(expected.closed, "SubstVars accepted an unclosed reference");
        Check(got == expected.text, "SubstVars expansion");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string text = TProperties::DecodeText(bytes);
    Check(kcfuzz::IsStrictUtf8(text), "decoded text is well-formed UTF-8");
    Check(text.find('\0') == std::string::npos, "decoded text ends at a NUL");

    TProperties props;
    std::istringstream in(bytes);
    props.Load(in);
    const std::vector<std::string> keys = props.GetPropertyNames();
    Check(static_cast<int>(keys.size()) == props.Count(), "one name per entry");
    for (const std::string& key : keys) {
        const std::string value = props.GetProperty(key);
        for (const std::string_view t : {std::string_view(key), std::string_view(value)}) {
            Check(IsTrimmed(t), "keys and values are trimmed");
            Check(t.find_first_of("\r\n") == std::string_view::npos, "no line break inside a key or value");
        }
        Check(key.find('=') == std::string::npos, "a key ends at the first '='");
    }

    // Save and load again: the first entry of each key (the one lookups find).
    TProperties kept;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool comment = !keys[i].empty() && keys[i][0] == '#';
        const bool markFirst = kept.Count() == 0 && keys[i].rfind("\xEF\xBB\xBF", 0) == 0;
        bool seen = false;
        for (std::size_t k = 0; k < i && !seen; ++k)
            seen = SameText(keys[k], keys[i]);
        if (!comment && !markFirst && !seen)
            kept.SetProperty(keys[i], props.GetProperty(keys[i]));
    }
    TStringStream saved;
    kept.Save(saved);
    TProperties again;
    std::istringstream savedIn(saved.DataString());
    again.Load(savedIn);
    Check(again.GetPropertyNames() == kept.GetPropertyNames(), "saved keys come back in order");
    for (const std::string& key : kept.GetPropertyNames())
        Check(again.GetProperty(key) == kept.GetProperty(key), "saved values come back");

    // Substitution: every value against the table, and the raw input as one value.
    for (const std::string& key : keys) {
        const std::string value = props.GetProperty(key);
        CheckSubstitution(value, props);
        const Expansion expected = Expand(value, props);
        Check(TOptionConverter::FindAndSubst(key, props) == (expected.closed ? expected.text : value),
            "FindAndSubst expands or gives the value unexpanded");
    }
    CheckSubstitution(text, props);
    return 0;
}
