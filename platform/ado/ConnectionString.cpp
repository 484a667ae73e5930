// Connection string reading, masking and the ADO-to-ODBC translation.
#include "ado/ADODB.h"
#include "ado/ConnectionString.h"

#include <cctype>

namespace kc::ado::detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Trim(const std::string& s, std::size_t& b, std::size_t& e) {
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Splits the text at ";" outside braces and quotes. A quote or brace opens only at the
// start of a value; inside braces "}}" stands for one "}", inside quotes a doubled quote
// for one quote (so neither ends the value).
std::vector<TConnectionPair> ParseConnectionPairs(const std::string& text) {
  std::vector<TConnectionPair> pairs;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t keyBegin = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    if (i >= n || text[i] == ';') { // a segment without "=" carries nothing
      ++i;
      continue;
    }
    std::size_t keyEnd = i;
    Trim(text, keyBegin, keyEnd);
    ++i; // past "="
    while (i < n && IsBlank(text[i])) ++i;
    const std::size_t valueBegin = i;
    if (i < n && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
      const char close = text[i] == '{' ? '}' : text[i];
      ++i;
      while (i < n) {
        if (text[i] == close) {
          if (i + 1 < n && text[i + 1] == close) { i += 2; continue; }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < n && text[i] != ';') ++i;
    std::size_t valueEnd = i;
    std::size_t vb = valueBegin;
    Trim(text, vb, valueEnd);
    TConnectionPair p;
    p.Key = text.substr(keyBegin, keyEnd - keyBegin);
    p.ValueBegin = vb;
    p.ValueEnd = valueEnd;
    std::string v = text.substr(vb, valueEnd - vb);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      const char q = v.front();
      std::string unq;
      for (std::size_t k = 1; k + 1 < v.size(); ++k) {
        unq += v[k];
        if (v[k] == q && k + 2 < v.size() && v[k + 1] == q) ++k;
      }
      v = unq;
    }
    p.Value = v;
    if (!p.Key.empty()) pairs.push_back(std::move(p));
    ++i; // past ";"
  }
  return pairs;
}

std::string PairValue(const std::vector<TConnectionPair>& pairs, const std::string& key) {
  for (const auto& p : pairs)
    if (SameText(p.Key, key)) return p.Value;
  return {};
}

bool HasKey(const std::vector<TConnectionPair>& pairs, const std::string& key) {
  for (const auto& p : pairs)
    if (SameText(p.Key, key)) return true;
  return false;
}

std::string OdbcConnectionString(const std::string& text) {
  const auto pairs = ParseConnectionPairs(text);
  if (!HasKey(pairs, "Provider")) return text;
  std::string out;
  auto add = [&out](const std::string& k, const std::string& raw) {
    if (!out.empty() && out.back() != ';') out += ';';
    out += k + "=" + raw;
  };
  for (const auto& p : pairs) {
    const std::string raw = text.substr(p.ValueBegin, p.ValueEnd - p.ValueBegin);
    const std::string k = Lower(p.Key);
    if (k == "provider" || k == "persist security info") continue;
    if (k == "data source") add("DSN", raw);
    else if (k == "user id") add("UID", raw);
    else if (k == "password") add("PWD", raw);
    else if (k == "extended properties") {
      if (!p.Value.empty()) {
        if (!out.empty() && out.back() != ';') out += ';';
        out += p.Value;
      }
    } else add(p.Key, raw);
  }
  return out;
}

} // namespace kc::ado::detail

namespace kc::ado {

// Replaces each password value by "***", keeping everything else as written; a nested
// "Extended Properties" string is masked the same way.
std::string MaskConnectionString(const std::string& connectionString) {
  using namespace detail;
  const auto pairs = ParseConnectionPairs(connectionString);
  std::string out;
  std::size_t at = 0;
  for (const auto& p : pairs) {
    const bool secret = SameText(p.Key, "password") || SameText(p.Key, "pwd");
    const bool nested = SameText(p.Key, "extended properties");
    if (!secret && !nested) continue;
    out += connectionString.substr(at, p.ValueBegin - at);
    if (secret) {
      out += "***";
    } else {
      std::string raw = connectionString.substr(p.ValueBegin, p.ValueEnd - p.ValueBegin);
      if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        out += raw.front() + MaskConnectionString(p.Value) + raw.back();
      else
        out += MaskConnectionString(raw);
    }
    at = p.ValueEnd;
  }
  out += connectionString.substr(at);
  return out;
}

namespace {
void CollectSecrets(const std::string& connectionString, std::vector<std::string>& out) {
  using namespace detail;
  for (const auto& p : ParseConnectionPairs(connectionString)) {
    if (SameText(p.Key, "password") || SameText(p.Key, "pwd")) {
      std::string v = p.Value;
      if (v.size() >= 2 && v.front() == '{' && v.back() == '}') {
        std::string inner;
        for (std::size_t k = 1; k + 1 < v.size(); ++k) {
          inner += v[k];
          if (v[k] == '}' && k + 2 < v.size() && v[k + 1] == '}') ++k;
        }
        out.push_back(inner);
      }
      out.push_back(v);
    } else if (SameText(p.Key, "extended properties")) {
      CollectSecrets(p.Value, out);
    }
  }
}
} // namespace

std::string MaskSecretsIn(const std::string& text, const std::string& connectionString) {
  std::vector<std::string> secrets;
  CollectSecrets(connectionString, secrets);
  std::string out = text;
  for (const auto& s : secrets) {
    if (s.size() < 3) continue;
    for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 3))
      out.replace(at, s.size(), "***");
  }
  return out;
}

} // namespace kc::ado
