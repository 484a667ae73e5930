// Reading connection strings: "key=value" pairs separated by ";", where a value may be
// wrapped in {braces}, "double" or 'single' quotes to hold ";" itself.
#pragma once
#include <string>
#include <vector>

namespace kc::ado::detail {

struct TConnectionPair {
  std::string Key;           // trimmed, as written
  std::string Value;         // trimmed, without surrounding quotes (braces are kept)
  std::size_t ValueBegin = 0; // where the raw value starts in the string
  std::size_t ValueEnd = 0;   // one past where it ends (before the ";")
};

std::vector<TConnectionPair> ParseConnectionPairs(const std::string& text);

// The value of the first pair whose key matches (without regard to case), or "".
std::string PairValue(const std::vector<TConnectionPair>& pairs, const std::string& key);
bool HasKey(const std::vector<TConnectionPair>& pairs, const std::string& key);

bool SameText(const std::string& a, const std::string& b);

// The ODBC form of an ADO connection string: "Provider=MSDASQL" is dropped and its ADO
// keys become ODBC keys ("Data Source" -> DSN, "User ID" -> UID, "Password" -> PWD,
// "Extended Properties" is inlined). Strings without a provider pass unchanged.
std::string OdbcConnectionString(const std::string& text);

} // namespace kc::ado::detail
