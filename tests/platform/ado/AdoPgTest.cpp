// The database components over ODBC against a live PostgreSQL server.
#include "tests/platform/ado/PgServer.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kclog::ado;
using ::testing::HasSubstr;

namespace {

// The ADO form of the same server: the data source of odbc.ini with the ADO keys.
std::string AdoForm(const std::string& odbc)
{
    // The ADO form takes only the user and password from the ODBC string and names the data source
    // kclog, so both forms must reach the same server and database.
    const auto pairs = detail::ParseConnectionPairs(odbc);
    return "Provider=MSDASQL.1;Persist Security Info=False;Data Source=kclog;User ID=" +
        detail::PairValue(pairs, "Uid") + ";Password=" + detail::PairValue(pairs, "Pwd");
}

// Each connection-string form inserts two rows through a prepared command and reads them back,
// checking non-ASCII text, the smallest int, an empty string and a NULL.
TEST(AdoPostgres, BothStringFormsReachTheServerAndValuesRoundTrip)
{
    KC_REQUIRE_PG(odbc);
    {
        // The table is dropped and recreated on a connection of its own, which closes at the
        // brace, so both passes below share it.
        TADOConnection setup;
        setup.SetConnectionString(odbc);
        setup.Open();
        setup.ExecuteDirect("DROP TABLE IF EXISTS ado_t");
        setup.ExecuteDirect("CREATE TABLE ado_t (id serial, name text, n integer, note text)");
    }
    int round = 0;
    // Pass 0 uses the ODBC string and pass 1 the ADO form. The round number ends each name, so
    // each pass reads back only its own two rows.
    for (const std::string& cs : {odbc, AdoForm(odbc)}) {
        // The trace shows the masked string, so a failing pass names its form without printing the
        // password.
        SCOPED_TRACE(MaskConnectionString(cs));
        TADOConnection con;
        con.SetConnectionString(cs);
        con.SetConnectionTimeout(0);
        con.SetLoginPrompt(false);
        con.Open();
        ASSERT_TRUE(con.Connected());
        TADOCommand cmd;
        cmd.SetConnection(&con);
        cmd.SetCommandTimeout(0);
        cmd.SetPrepared(true);
        cmd.SetCommandText("INSERT INTO ado_t (note, n, name) VALUES (:note, :n, :name)");
        // For round 0 this gives "Perché ✓ 😀 0". The multibyte characters check that the text
        // round-trips unchanged.
        const std::string name = "Perché ✓ 😀 " + std::to_string(round);
        cmd.Parameters().ParamByName("name").SetText(name);
        // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not
        // fit an int.
        cmd.Parameters().ParamByName("n").SetInteger(-2147483647 - 1);
        // Parameters are set out of column order. This checks that binding goes by name, not by
        // position.
        cmd.Parameters().ParamByName("note").SetText("");
        EXPECT_EQ(cmd.Execute(), 1);
        // The command is re-executed with only two values changed. The name keeps its earlier
        // binding, so both rows carry the same name.
        cmd.Parameters().ParamByName("note").SetNull();
        cmd.Parameters().ParamByName("n").SetInteger(round);
        EXPECT_EQ(cmd.Execute(), 1);

        TADOCommand q;
        q.SetConnection(&con);
        // ORDER BY id returns the rows in insert order: first the INT_MIN row with an empty note,
        // then the round's row with a NULL note.
        q.SetCommandText("SELECT name, n, note FROM ado_t WHERE name = :name ORDER BY id");
        q.Parameters().ParamByName("name").SetText(name);
        const TADORows rows = q.ExecuteQuery();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], name);
        EXPECT_EQ(rows[0][1], "-2147483648");
        // Expecting "" here and nullopt below checks that an empty string and NULL stay distinct
        // after the round trip.
        EXPECT_EQ(rows[0][2], "");
        EXPECT_EQ(rows[1][1], std::to_string(round));
        EXPECT_EQ(rows[1][2], std::nullopt);
        ++round;
    }
}

// One prepared command executed row after row keeps its bindings while the values fit
// them: every value must still arrive as it was set, whatever came before it (longer,
// shorter, absent, beyond the long-text size, another kind).
TEST(AdoPostgres, APreparedCommandCarriesEachRowsOwnValues)
{
    KC_REQUIRE_PG(odbc);
    TADOConnection con;
    con.SetConnectionString(odbc);
    con.Open();
    con.ExecuteDirect("DROP TABLE IF EXISTS ado_rows");
    con.ExecuteDirect("CREATE TABLE ado_rows (id serial, t text, n bigint)");
    TADOCommand cmd;
    cmd.SetConnection(&con);
    cmd.SetPrepared(true);
    cmd.SetCommandText("INSERT INTO ado_rows (t, n) VALUES (:t, :n)");
    // Values alternate between long and short, absent and present. The 5001-character value
    // exceeds the long-text size, and the multibyte text follows it.
    const std::vector<std::optional<std::string>> texts = {"a longer first value", "b", std::nullopt,
        std::string(5000, 'x') + "!", "short again", "", "Perché ✓ 😀", std::string(300, 'y'), "z"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i])
            cmd.Parameters().ParamByName("t").SetText(*texts[i]);
        else
            cmd.Parameters().ParamByName("t").SetNull();
        // Rows 0, 3 and 6 get a NULL n. Every other row gets i times 1000; for example, i = 4
        // stores 4000.
        if (i % 3 == 0)
            cmd.Parameters().ParamByName("n").SetNull();
        else
            cmd.Parameters().ParamByName("n").SetInteger(static_cast<int>(i) * 1000);
        // Streaming i into the assertion names the failing row.
        ASSERT_EQ(cmd.Execute(), 1) << i;
    }
    TADOCommand q;
    q.SetConnection(&con);
    q.SetCommandText("SELECT t, n FROM ado_rows ORDER BY id");
    const TADORows rows = q.ExecuteQuery();
    ASSERT_EQ(rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rows[i][0], texts[i]) << "row " << i;
        // This mirrors the insert rule. For i = 7 it expects "7000", and for i = 6 it expects
        // NULL.
        EXPECT_EQ(rows[i][1], i % 3 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(i * 1000))) << i;
    }
}

// A password made to break a careless rewrite (";", "}", a quote, an attribute of its own)
// reaches the server intact from the ADO form, and the braced ODBC form too.
TEST(AdoPostgres, PasswordWithSeparatorsAndBracesReachesTheServerIntact)
{
    KC_REQUIRE_PG(odbc);
    const std::string password = "p;w}d\"x;Driver=/nonexistent/lib.so";
    {
        TADOConnection setup;
        setup.SetConnectionString(odbc);
        setup.Open();
        setup.ExecuteDirect("DROP ROLE IF EXISTS kc_tricky");
        // Inside the single-quoted SQL literal the password's double quote and semicolons need no
        // escaping, so the role gets exactly the string above.
        setup.ExecuteDirect("CREATE ROLE kc_tricky LOGIN PASSWORD 'p;w}d\"x;Driver=/nonexistent/lib.so'");
    }
    const auto pairs = detail::ParseConnectionPairs(odbc);
    // The ADO form quotes the whole value and doubles its inner quote. The ODBC form reuses the
    // server's port and passes the password through OdbcValue.
    const std::string forms[] = {
        "Provider=MSDASQL.1;Data Source=kclog;User ID=kc_tricky;Password=\"p;w}d\"\"x;Driver=/nonexistent/lib.so\"",
        "Driver={KC PostgreSQL};Server=127.0.0.1;Port=" + detail::PairValue(pairs, "Port") +
            ";Database=kclog;Uid=kc_tricky;Pwd=" + detail::OdbcValue(password),
    };
    for (const std::string& cs : forms) {
        SCOPED_TRACE(MaskConnectionString(cs));
        TADOConnection con;
        con.SetConnectionString(cs);
        ASSERT_NO_THROW(con.Open());
        TADOCommand q;
        q.SetConnection(&con);
        q.SetCommandText("SELECT current_user");
        // current_user proves that the login used kc_tricky, so the password was parsed as one
        // value and did not leak into another attribute.
        EXPECT_EQ(q.ExecuteQuery(), (TADORows{{"kc_tricky"}}));
    }
}

// A statement that runs past its command time-out is cancelled with an error.
TEST(AdoPostgres, CommandTimeoutEndsALongStatement)
{
    KC_REQUIRE_PG(odbc);
    TADOConnection con;
    con.SetConnectionString(odbc);
    con.Open();
    TADOCommand cmd;
    cmd.SetConnection(&con);
    // A one-second limit against a twenty-second sleep must end in EADOError long before the sleep
    // finishes.
    cmd.SetCommandTimeout(1);
    cmd.SetCommandText("SELECT pg_sleep(20)");
    EXPECT_THROW(cmd.ExecuteQuery(), EADOError);
    // The same command object is reused after the time-out.
    cmd.SetCommandText("SELECT 1");
    EXPECT_EQ(cmd.ExecuteQuery(), (TADORows{{"1"}})) << "the connection stays usable";
}

// A failed statement must raise an error carrying the server's text. A rollback must discard its
// insert, and a commit must keep its insert.
TEST(AdoPostgres, FailuresCarryTheServersMessageAndTransactionsHold)
{
    KC_REQUIRE_PG(odbc);
    TADOConnection con;
    con.SetConnectionString(odbc);
    con.Open();
    con.ExecuteDirect("DROP TABLE IF EXISTS ado_tx");
    con.ExecuteDirect("CREATE TABLE ado_tx (name text)");
    TADOCommand cmd;
    cmd.SetConnection(&con);
    cmd.SetCommandText("INSERT INTO no_such_table VALUES (:a)");
    cmd.Parameters().ParamByName("a").SetText("x");
    try {
        cmd.Execute();
        FAIL() << "insert into a missing table succeeded";
    } catch (const EADOError& e) {
        // Both substrings come from the server's message, so the error text must include what the
        // server reported.
        EXPECT_THAT(e.what(), HasSubstr("no_such_table"));
        EXPECT_THAT(e.what(), HasSubstr("does not exist"));
    }

    cmd.SetCommandText("INSERT INTO ado_tx VALUES (:a)");
    con.BeginTrans();
    cmd.Parameters().ParamByName("a").SetText("rolled back");
    cmd.Execute();
    con.RollbackTrans();
    con.BeginTrans();
    cmd.Parameters().ParamByName("a").SetText("committed");
    cmd.Execute();
    con.CommitTrans();
    TADOCommand q;
    q.SetConnection(&con);
    q.SetCommandText("SELECT name FROM ado_tx");
    // Only the committed row may remain; the rolled-back insert must be gone.
    EXPECT_EQ(q.ExecuteQuery(), (TADORows{{std::string("committed")}}));
    q.SetCommandText("TRUNCATE TABLE ado_tx");
    q.Execute();
    q.SetCommandText("SELECT count(*) FROM ado_tx");
    EXPECT_EQ(q.ExecuteQuery(), (TADORows{{std::string("0")}}));

    TADOConnection wrong;
    // A second Pwd is appended after the one in odbc. The test expects authentication to fail, so
    // that later key must be the one sent.
    wrong.SetConnectionString(odbc + ";Pwd=wrong-password");
    try {
        wrong.Open();
        FAIL() << "a wrong password connected";
    } catch (const EADOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("password authentication failed"));
    }
}

// Connections opened and closed from several threads at once, as several database appenders
// each with its own worker do: the driver touches process-wide state while it connects, so
// this run under the thread sanitizer shows whether that is kept one at a time.
TEST(AdoPostgres, ConnectionsOpenAndCloseFromSeveralThreadsAtOnce)
{
    KC_REQUIRE_PG(odbc);
    std::atomic<int> opened{0};
    // Each thread writes only its own slot, so the error strings need no lock.
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < 5; ++i) {
                    TADOConnection con;
                    con.SetConnectionString(odbc);
                    con.Open();
                    TADOCommand q;
                    q.SetConnection(&con);
                    q.SetCommandText("SELECT 1");
                    if (q.ExecuteQuery() == TADORows{{std::string("1")}})
                        ++opened;
                }
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    for (auto& th : threads)
        th.join();
    for (const auto& e : errors)
        EXPECT_EQ(e, "");
    // Four threads each open five connections, so every query succeeding gives 20.
    EXPECT_EQ(opened.load(), 20);
}

} // namespace
