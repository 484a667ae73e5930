// The owners of SQLite handles: a prepared statement (sqlite3_finalize) and a connection
// (sqlite3_close_v2, which waits for statements still open instead of failing). A header
// of the SQLite back end's own: it needs <sqlite3.h>, which the installed headers never
// include, so it is not installed.
#pragma once

#include <sqlite3.h>

#include "base/UniqueHandle.h"

namespace kclog::ado {

struct SqliteStatementTraits {
    using handle_type = sqlite3_stmt*;
    static sqlite3_stmt* invalid() noexcept { return nullptr; }
    static void close(sqlite3_stmt* AStatement) noexcept { sqlite3_finalize(AStatement); }
};
using UniqueSqliteStmt = UniqueHandle<SqliteStatementTraits>;

struct SqliteConnectionTraits {
    using handle_type = sqlite3*;
    static sqlite3* invalid() noexcept { return nullptr; }
    static void close(sqlite3* AConnection) noexcept { sqlite3_close_v2(AConnection); }
};
using UniqueSqlite = UniqueHandle<SqliteConnectionTraits>;

} // namespace kclog::ado
