// Builds without libsqlite3 (the Windows build) refuse SQLite connection strings clearly.
#include "platform/ado/Backend.h"

namespace kclog::ado::detail {

std::unique_ptr<Backend> OpenSqlite(const std::string&, int)
{
    throw EADOError("Provider=SQLite is not available in this build; use an ODBC connection string");
}

} // namespace kclog::ado::detail
