// libFuzzer target: any bytes as a connection string. Checks the two promises that keep
// credentials safe:
//  - the ADO-to-ODBC rewrite hands the driver manager exactly the keys of the input, each
//    with the value it had there, however the values are quoted or braced;
//  - masking leaves no secret value readable, neither in the string nor in a message.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"

using namespace kclog;

using namespace kclog::ado;
using namespace kclog::ado::detail;

namespace {

std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The pairs as the ODBC driver manager reads them: blanks and ";" skipped before a key,
// the key runs to "=", a value in braces runs to a "}" not doubled, any other to ";".
// A later key replaces an earlier one of the same name.
std::map<std::string, std::string> DriverManagerPairs(const std::string& s)
{
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    for (;;) {
        while (i < n && (IsSpace(s[i]) || s[i] == ';'))
            ++i;
        if (i >= n)
            break;
        const std::size_t k = i;
        while (i < n && s[i] != '=')
            ++i;
        if (i >= n)
            break;
        const std::string key = s.substr(k, i - k);
        ++i;
        std::string value;
        if (i < n && s[i] == '{') {
            ++i;
            while (i < n && (s[i] != '}' || (i + 1 < n && s[i + 1] == '}'))) {
                if (s[i] == '}')
                    ++i;
                value += s[i++];
            }
            if (i < n)
                ++i;
        } else {
            while (i < n && s[i] != ';')
                value += s[i++];
        }
        out[Lower(key)] = value;
    }
    return out;
}

void CheckRewrite(const std::string& text)
{
    const auto pairs = ParseConnectionPairs(text);
    if (!HasKey(pairs, "Provider"))
        return; // passed on unchanged
    std::map<std::string, std::string> expected;
    for (const auto& p : pairs) {
        const std::string k = Lower(p.Key);
        if (k == "provider" || k == "persist security info")
            continue;
        if (k == "extended properties") {
            for (const auto& inner : ParseConnectionPairs(p.Value))
                expected[Lower(inner.Key)] = inner.Value;
            continue;
        }
        const std::string odbc = k == "data source" ? "dsn" : k == "user id" ? "uid" : k == "password" ? "pwd" : k;
        expected[odbc] = p.Value;
    }
    // The driver manager reads C strings: a NUL ends the text, which cannot add a key.
    if (text.find('\0') != std::string::npos)
        return;
    if (DriverManagerPairs(OdbcConnectionString(text)) != expected)
        __builtin_trap();
}

bool OnlyStars(const std::string& s)
{
    return s.find_first_not_of('*') == std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// No secret value of text (the whole string, or a nested one) is left in masked. A value
// that the string also holds outside the secret (a password equal to the user name, say)
// may stay there, so only values found nowhere else are looked for.
// A string with a provider is read as ADO only (it is rewritten before any driver sees
// it), and so is a nested one; any other both ways.
void CheckSecretsGone(const std::string& text, const std::string& whole, const std::string& masked, int depth)
{
    const bool adoOnly = depth > 0 || HasKey(ParseConnectionPairs(text), "Provider");
    for (TReading reading : {TReading::Ado, TReading::Odbc}) {
        if (reading == TReading::Odbc && adoOnly)
            continue;
        for (const auto& p : ParseConnectionPairs(text, reading)) {
            if (IsSecretKey(p.Key)) {
                const std::string raw = text.substr(p.ValueBegin, p.ValueEnd - p.ValueBegin);
                for (const std::string& secret : {raw, p.Value}) {
                    // A secret with a star in it may be spelled by the masking's own stars and the
                    // text around them ("Pwd=***;PWD=" holds "d=**", "*;PWD=", ...): it says nothing
                    // about a leak. A secret without one cannot overlap the stars, so any copy of it
                    // in the masked text comes from the text itself.
                    if (OnlyStars(secret) || secret.find('*') != std::string::npos ||
                        Count(whole, secret) != Count(text, secret))
                        continue;
                    bool elsewhere = false;
                    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1))
                        elsewhere |= at < p.ValueBegin || at + secret.size() > p.ValueEnd;
                    if (!elsewhere && masked.find(secret) != std::string::npos)
                        __builtin_trap();
                }
            } else if (reading == TReading::Ado && depth < 3 && SameText(p.Key, "extended properties")) {
                CheckSecretsGone(p.Value, whole, masked, depth + 1);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckRewrite(text);
    CheckSecretsGone(text, text, MaskConnectionString(text), 0);
    // An error message may quote the string, or parts of it, any number of times.
    const std::string message = "failed: " + text + " (" + text + ")";
    CheckSecretsGone(text, text, MaskSecretsIn(message, text), 0);
    return 0;
}
