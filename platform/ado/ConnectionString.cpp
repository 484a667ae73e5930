// Connection string reading, masking and the ADO-to-ODBC translation.
#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"

#include <algorithm>
#include <cctype>

namespace kclog::ado::detail {

namespace {

// The blanks that ODBC driver managers skip around keys (those of isspace in the C locale).
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void Trim(const std::string& s, std::size_t& b, std::size_t& e)
{
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
}

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The character that closes a value opening with c, or 0 when c opens nothing.
char Closer(char c, TReading reading)
{
    if (c == '{')
        return '}';
    if (reading == TReading::Ado && (c == '"' || c == '\''))
        return c;
    return 0;
}

// A raw value without its wrapping. Only a value wrapped as a whole is unwrapped; anything
// else (an unclosed brace, text after the closing one) is taken literally. When rawAt is
// given, it receives for each character of the result where it starts in raw, plus one
// final entry: where the content ends.
std::string Unwrap(const std::string& raw, TReading reading, std::vector<std::size_t>* rawAt = nullptr)
{
    const char close = raw.size() >= 2 ? Closer(raw[0], reading) : 0;
    if (close) {
        std::string inner;
        std::vector<std::size_t> at;
        for (std::size_t k = 1; k < raw.size(); ++k) {
            if (raw[k] == close) {
                if (k + 1 < raw.size() && raw[k + 1] == close) {
                    at.push_back(k);
                    inner += close;
                    ++k;
                    continue;
                }
                if (k + 1 != raw.size())
                    break; // text after the closer: literal
                at.push_back(k);
                if (rawAt)
                    *rawAt = std::move(at);
                return inner;
            }
            at.push_back(k);
            inner += raw[k];
        }
    }
    if (rawAt) {
        rawAt->clear();
        for (std::size_t k = 0; k <= raw.size(); ++k)
            rawAt->push_back(k);
    }
    return raw;
}

} // namespace

bool SameText(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

bool IsSecretKey(const std::string& key)
{
    const std::string k = Lower(key);
    for (const char* word : {"password", "pwd", "secret", "token"})
        if (k.find(word) != std::string::npos)
            return true;
    return false;
}

// Splits the text at ";" outside wrapped values. A brace (or, in an ADO string, a quote)
// opens only at the start of a value; inside it the closer doubled stands for itself, so
// it does not end the value. An unclosed one runs to the end of the text.
std::vector<TConnectionPair> ParseConnectionPairs(const std::string& text, TReading reading)
{
    std::vector<TConnectionPair> pairs;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t keyBegin = i;
        while (i < n && text[i] != '=' && text[i] != ';')
            ++i;
        if (i >= n || text[i] == ';') { // a segment without "=" carries nothing
            ++i;
            continue;
        }
        std::size_t keyEnd = i;
        Trim(text, keyBegin, keyEnd);
        ++i; // past "="
        while (i < n && IsBlank(text[i]))
            ++i;
        const std::size_t valueBegin = i;
        if (const char close = i < n ? Closer(text[i], reading) : 0) {
            ++i;
            while (i < n) {
                if (text[i] == close) {
                    if (i + 1 < n && text[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        while (i < n && text[i] != ';')
            ++i;
        std::size_t valueEnd = i;
        std::size_t vb = valueBegin;
        Trim(text, vb, valueEnd);
        TConnectionPair p;
        p.Key = text.substr(keyBegin, keyEnd - keyBegin);
        p.ValueBegin = vb;
        p.ValueEnd = valueEnd;
        p.Value = Unwrap(text.substr(vb, valueEnd - vb), reading);
        if (!p.Key.empty())
            pairs.push_back(std::move(p));
        ++i; // past ";"
    }
    return pairs;
}

std::string PairValue(const std::vector<TConnectionPair>& pairs, const std::string& key)
{
    for (const auto& p : pairs)
        if (SameText(p.Key, key))
            return p.Value;
    return {};
}

bool HasKey(const std::vector<TConnectionPair>& pairs, const std::string& key)
{
    for (const auto& p : pairs)
        if (SameText(p.Key, key))
            return true;
    return false;
}

std::string OdbcValue(const std::string& value)
{
    const bool plain = value.find_first_of(";{}") == std::string::npos &&
        (value.empty() ||
            (!IsBlank(value.front()) && !IsBlank(value.back()) && value.front() != '"' && value.front() != '\''));
    if (plain)
        return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    out += '}';
    return out;
}

std::string OdbcConnectionString(const std::string& text)
{
    const auto pairs = ParseConnectionPairs(text);
    if (!HasKey(pairs, "Provider"))
        return text;
    std::string out;
    auto add = [&out](const std::string& k, const std::string& value) {
        if (!out.empty())
            out += ';';
        out += k + "=" + OdbcValue(value);
    };
    for (const auto& p : pairs) {
        const std::string k = Lower(p.Key);
        if (k == "provider" || k == "persist security info")
            continue;
        if (k == "data source")
            add("DSN", p.Value);
        else if (k == "user id")
            add("UID", p.Value);
        else if (k == "password")
            add("PWD", p.Value);
        else if (k == "extended properties") {
            for (const auto& inner : ParseConnectionPairs(p.Value))
                add(inner.Key, inner.Value);
        } else
            add(p.Key, p.Value);
    }
    return out;
}

} // namespace kclog::ado::detail

namespace kclog::ado {

namespace {

using detail::TReading;

struct TSpan {
    std::size_t Begin, End;
};

// The ways a string is read on its way to a database. A string with a provider is read as
// ADO and rewritten (its nested "Extended Properties" too); any other goes to ODBC as it
// is, where quotes mean nothing, but its writer may have meant them: both readings count.
std::vector<TReading> Readings(const std::string& text, int depth)
{
    if (depth > 0 || detail::HasKey(detail::ParseConnectionPairs(text), "Provider"))
        return {TReading::Ado};
    return {TReading::Ado, TReading::Odbc};
}

// Where the secret values of the string lie, in every reading that applies, with the
// secrets of a nested "Extended Properties" string; also every secret value, raw and
// unwrapped, into secrets.
void FindSecrets(const std::string& text, std::vector<TSpan>& spans, std::vector<std::string>& secrets, int depth)
{
    for (TReading reading : Readings(text, depth)) {
        for (const auto& p : detail::ParseConnectionPairs(text, reading)) {
            if (detail::IsSecretKey(p.Key)) {
                spans.push_back({p.ValueBegin, p.ValueEnd});
                secrets.push_back(text.substr(p.ValueBegin, p.ValueEnd - p.ValueBegin));
                secrets.push_back(p.Value);
            } else if (reading == TReading::Ado && depth < 4 && detail::SameText(p.Key, "extended properties")) {
                std::vector<std::size_t> rawAt;
                const std::string raw = text.substr(p.ValueBegin, p.ValueEnd - p.ValueBegin);
                const std::string inner = detail::Unwrap(raw, reading, &rawAt);
                std::vector<TSpan> nested;
                FindSecrets(inner, nested, secrets, depth + 1);
                for (const TSpan& s : nested) {
                    // A span ends after its last character, escapes included: where the next starts.
                    spans.push_back({p.ValueBegin + rawAt[s.Begin], p.ValueBegin + rawAt[s.End]});
                }
            }
        }
    }
}

} // namespace

// Replaces each secret value by "***", keeping everything else as written; a nested
// "Extended Properties" string is masked the same way, inside its quotes or braces.
std::string MaskConnectionString(const std::string& connectionString)
{
    std::vector<TSpan> spans;
    std::vector<std::string> secrets;
    FindSecrets(connectionString, spans, secrets, 0);
    std::sort(spans.begin(), spans.end(),
        [](const TSpan& a, const TSpan& b) { return a.Begin != b.Begin ? a.Begin < b.Begin : a.End > b.End; });
    std::string out;
    std::size_t at = 0;
    for (std::size_t k = 0; k < spans.size();) {
        TSpan merged = spans[k++];
        while (k < spans.size() && spans[k].Begin <= merged.End)
            merged.End = std::max(merged.End, spans[k++].End);
        out.append(connectionString, at, merged.Begin - at);
        out += "***";
        at = merged.End;
    }
    out.append(connectionString, at);
    return out;
}

// Every stretch of text covered by a secret becomes one "***". Masking can join text into
// a new occurrence of a secret, so it repeats until none is left; each round removes
// characters other than "*", so it ends. Secrets made only of "*" (or empty) are the mask
// itself and hide nothing.
std::string MaskSecretsIn(const std::string& text, const std::string& connectionString)
{
    std::vector<TSpan> spans;
    std::vector<std::string> secrets;
    FindSecrets(connectionString, spans, secrets, 0);
    std::erase_if(secrets, [](const std::string& s) { return s.find_first_not_of('*') == std::string::npos; });
    std::string out = text;
    for (;;) {
        std::vector<bool> covered(out.size(), false);
        bool any = false;
        for (const auto& s : secrets) {
            for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) {
                std::fill(covered.begin() + static_cast<std::ptrdiff_t>(at),
                    covered.begin() + static_cast<std::ptrdiff_t>(at + s.size()), true);
                any = true;
            }
        }
        if (!any)
            return out;
        std::string next;
        for (std::size_t k = 0; k < out.size();) {
            if (!covered[k]) {
                next += out[k++];
                continue;
            }
            while (k < out.size() && covered[k])
                ++k;
            next += "***";
        }
        out = std::move(next);
    }
}

} // namespace kclog::ado
