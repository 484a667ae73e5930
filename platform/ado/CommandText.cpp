// Command text: the ":name" parameters of a statement, found outside quoted literals,
// quoted identifiers and comments. Kept apart from the connection code so that it can be
// exercised on its own.
#include "platform/ado/ADODB.h"

namespace kclog::ado {

namespace {
// ASCII only, whatever the C locale says: a driver may change the locale while it connects.
bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}
} // namespace

// Walks the text once, copying quoted literals, quoted identifiers and comments as they
// are, so a colon inside them is never taken for a parameter.
TParsedCommandText ParseCommandText(const std::string& text)
{
    TParsedCommandText r;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < n) {
                if (text[j] == close) {
                    if (close != ']' && j + 1 < n && text[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            if (j > n)
                j = n;
            r.PositionalText.append(text, i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            std::size_t j = text.find('\n', i);
            j = j == std::string::npos ? n : j + 1;
            r.PositionalText.append(text, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            std::size_t j = text.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            r.PositionalText.append(text, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && text[i + 1] == ':') {
            r.PositionalText += "::";
            i += 2;
        } else if (c == ':' && i + 1 < n && IsNameStart(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IsNameChar(text[j]))
                ++j;
            r.Names.push_back(text.substr(i + 1, j - i - 1));
            r.PositionalText += '?';
            i = j;
        } else {
            r.PositionalText += c;
            ++i;
        }
    }
    return r;
}

} // namespace kclog::ado
