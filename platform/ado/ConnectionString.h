// Reading connection strings: "key=value" pairs separated by ";", where a value may be
// wrapped in {braces} (and, in an ADO string, "double" or 'single' quotes) to hold ";"
// itself.
#pragma once
#include <string>
#include <vector>

namespace kclog::ado::detail {

// How a string is read. ADO strings may quote values; ODBC knows only braces, so a quote
// there is an ordinary character (and a ";" after it ends the value).
enum class TReading {
    Ado,
    Odbc
};

struct TConnectionPair {
    std::string Key;            // trimmed, as written
    std::string Value;          // trimmed; a value wholly wrapped in braces or quotes is
                                // unwrapped, with "}}" (or a doubled quote) read as one
    std::size_t ValueBegin = 0; // where the raw value starts in the string
    std::size_t ValueEnd = 0;   // one past where it ends (before the ";")
};

std::vector<TConnectionPair> ParseConnectionPairs(const std::string& text, TReading reading = TReading::Ado);

// The value of the first pair whose key matches (without regard to case), or "".
std::string PairValue(const std::vector<TConnectionPair>& pairs, const std::string& key);
bool HasKey(const std::vector<TConnectionPair>& pairs, const std::string& key);

bool SameText(const std::string& a, const std::string& b);

// True for keys that hold credentials: the name contains "password", "pwd", "secret" or
// "token", in any letter case.
bool IsSecretKey(const std::string& key);

// The value as ODBC must receive it: as it is when plain, otherwise in braces with every
// "}" doubled, so no ";" inside it can start another attribute.
std::string OdbcValue(const std::string& value);

// The ODBC form of an ADO connection string: "Provider=MSDASQL" is dropped and its ADO
// keys become ODBC keys ("Data Source" -> DSN, "User ID" -> UID, "Password" -> PWD, the
// pairs of "Extended Properties" join the list). Every value is written anew with
// OdbcValue, so the result holds exactly the keys of the ADO string, whatever its values
// hold. Strings without a provider are ODBC strings already and pass unchanged.
std::string OdbcConnectionString(const std::string& text);

} // namespace kclog::ado::detail
