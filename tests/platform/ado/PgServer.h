// The connection string of the throw-away PostgreSQL server that the CTest fixture
// started (scripts/pg-test-server.sh start KC_PG_STATE_DIR). Points ODBC at the
// fixture's own odbc.ini / odbcinst.ini before the first connection.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

namespace kc::testing {

// Empty when no server is running.
inline std::string PgConnectionString()
{
    const std::string dir = KC_PG_STATE_DIR;
    std::ifstream in(dir + "/connection-string");
    std::string line;
    std::getline(in, line);
    if (!line.empty()) {
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    }
    return line;
}

// Restarts the fixture's server (same port and data): every open connection to it breaks.
// True when the server is up again.
inline bool RestartPgServer()
{
    const std::string command =
        std::string("'") + KC_PG_SERVER_SCRIPT + "' restart '" + KC_PG_STATE_DIR + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace kc::testing

#define KC_REQUIRE_PG(var)                                                                                             \
    const std::string var = ::kc::testing::PgConnectionString();                                                       \
    if (var.empty())                                                                                                   \
    FAIL() << "no PostgreSQL test server: run through ctest, or start one with "                                       \
              "scripts/pg-test-server.sh start " KC_PG_STATE_DIR
