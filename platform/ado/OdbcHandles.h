// The owners of ODBC handles: environment, connection and statement, each freed with
// SQLFreeHandle and its own handle type. A header of the ODBC back end's own: it needs
// <sql.h>, which the installed headers never include, so it is not installed.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

#include "base/UniqueHandle.h"

namespace kclog::ado {

template <SQLSMALLINT HandleType, class THandle> struct OdbcHandleTraits {
    using handle_type = THandle;
    static THandle invalid() noexcept { return SQL_NULL_HANDLE; }
    static void close(THandle AHandle) noexcept { SQLFreeHandle(HandleType, AHandle); }
};

using UniqueOdbcEnv = UniqueHandle<OdbcHandleTraits<SQL_HANDLE_ENV, SQLHENV>>;
using UniqueOdbcDbc = UniqueHandle<OdbcHandleTraits<SQL_HANDLE_DBC, SQLHDBC>>;
using UniqueOdbcStmt = UniqueHandle<OdbcHandleTraits<SQL_HANDLE_STMT, SQLHSTMT>>;

} // namespace kclog::ado
