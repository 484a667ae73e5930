// The database components against real SQLite files (and, in every build, the parts that
// need no database: command-text parsing and connection-string handling).
#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#if KC_ADO_HAS_SQLITE
#include <sqlite3.h>

#include "platform/ado/SqliteHandles.h"
#endif

using namespace kclog::ado;
using ::testing::HasSubstr;

namespace {

struct ParseCase {
    const char* Text;
    const char* Positional;
    std::vector<std::string> Names;
};

// The table fixes what ParseCommandText treats as a parameter. A parameter is a colon followed by
// a name that starts with a letter, such as ":b_2". Colons inside single or double quotes,
// brackets, line comments and block comments are ignored, as are "::" casts, ":1x" and "a: b". An
// unterminated quote swallows the rest of the text. Names keep their case and are listed once per
// occurrence, so ":a" and ":A" give two entries.
TEST(CommandText, ColonNamesBecomePositionalOutsideQuotesAndComments)
{
    const ParseCase cases[] = {
        {"INSERT INTO t (a, b) VALUES (:a, :b_2)", "INSERT INTO t (a, b) VALUES (?, ?)", {"a", "b_2"}},
        {"SELECT ':no', \"x:y\", [c:d] FROM t WHERE a=:a", "SELECT ':no', \"x:y\", [c:d] FROM t WHERE a=?", {"a"}},
        {"SELECT 'it''s :not' || :yes", "SELECT 'it''s :not' || ?", {"yes"}},
        {"SELECT x::text, :p -- :comment\n, /* :c2 */ :q", "SELECT x::text, ? -- :comment\n, /* :c2 */ ?", {"p", "q"}},
        {"SELECT :a + :A + :b", "SELECT ? + ? + ?", {"a", "A", "b"}},
        {"SELECT '10:30', :1x, a: b", "SELECT '10:30', :1x, a: b", {}},
        {"SELECT 'unterminated :x", "SELECT 'unterminated :x", {}},
    };
    for (const auto& c : cases) {
        // Labels each failure with its input text, since all cases run in one loop.
        SCOPED_TRACE(c.Text);
        const TParsedCommandText r = ParseCommandText(c.Text);
        EXPECT_EQ(r.PositionalText, c.Positional);
        EXPECT_EQ(r.Names, c.Names);
    }
}

// The parameter list matches names regardless of case and keeps the first spelling, so ":Id" and
// ":ID" become one parameter named "Id". New command text keeps the value of any name that is
// still present ("name" found again as ":NAME"). A new name starts as null, and asking for a name
// that is not in the list throws.
TEST(CommandText, RepeatedNameIsOneParameterAndValuesSurviveNewText)
{
    TADOCommand cmd;
    cmd.SetCommandText("SELECT :Id, :name, :ID");
    ASSERT_EQ(cmd.Parameters().Count(), 2u);
    EXPECT_EQ(cmd.Parameters()[0].Name(), "Id");
    cmd.Parameters().ParamByName("name").SetText("kept");
    cmd.SetCommandText("SELECT :other, :NAME");
    ASSERT_EQ(cmd.Parameters().Count(), 2u);
    EXPECT_TRUE(cmd.Parameters().ParamByName("other").IsNull());
    EXPECT_EQ(std::get<std::string>(cmd.Parameters().ParamByName("name").GetValue()), "kept");
    EXPECT_THROW(cmd.Parameters().ParamByName("missing"), EADOError);
}

// A key is masked when it names a credential, such as PWD, Password, Secret or Token, in any case.
// The whole value becomes "***", including braced values with "}}" escapes and quoted values
// holding ";". Values nested inside Extended Properties are masked as well.
TEST(ConnectionString, SecretsOfAnyLengthAreMaskedAndEverythingElseKept)
{
    const std::pair<const char*, const char*> cases[] = {
        {"DSN=logs;UID=me;PWD=secret", "DSN=logs;UID=me;PWD=***"},
        {"Provider=MSDASQL;Data Source=x;User ID=me;Password=s3;cr=t",
            "Provider=MSDASQL;Data Source=x;User ID=me;Password=***;cr=t"},
        {"Driver={PostgreSQL Unicode};pwd={a;b}}c};Port=5", "Driver={PostgreSQL Unicode};pwd=***;Port=5"},
        {"Provider=MSDASQL;Extended Properties=\"DSN=d;PWD=x\"",
            "Provider=MSDASQL;Extended Properties=\"DSN=d;PWD=***\""},
        {"Provider=MSDASQL;Extended Properties={DSN=d;Token={t}}}}};UID=u",
            "Provider=MSDASQL;Extended Properties={DSN=d;Token=***};UID=u"},
        {"Provider=SQLite;Data Source=/tmp/a.db", "Provider=SQLite;Data Source=/tmp/a.db"},
        {"Password = 'quoted;secret' ; X=1", "Password = *** ; X=1"},
        // any key that names a credential, any letter case, any length, even empty
        {"Server=s;ClientSecret=cs;API_TOKEN=t;MyPwdHint=h;DbPassword=;Port=1",
            "Server=s;ClientSecret=***;API_TOKEN=***;MyPwdHint=***;DbPassword=***;Port=1"},
        // ODBC reads no quotes: the password ends at the ";", and both readings are masked
        {"DSN=d;X=\"a;PWD=p;b\";UID=u", "DSN=d;X=\"a;PWD=***;b\";UID=u"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MaskConnectionString(in), out) << in;

    // In messages every secret goes, short ones too, and pieces that masking joins again.
    const std::string cs = "DSN=d;PWD=x;token={a}}b}";
    // MaskSecretsIn masks both the braced form "{a}}b}" and its decoded form "a}b" in free text.
    EXPECT_EQ(MaskSecretsIn("login x failed for a}b and {a}}b}", cs), "login *** failed for *** and ***");
    // Two adjacent occurrences of the secret "x" merge into one "***".
    EXPECT_EQ(MaskSecretsIn("xx?", "PWD=x"), "***?");
    // After "a-b" is masked, the "-" secret finds nothing left to split, so the result is a single
    // "***".
    EXPECT_EQ(MaskSecretsIn("a-b", "PWD=a-b;Secret=-"), "***");
    // A secret whose value is already "***" leaves the text as it is.
    EXPECT_EQ(MaskSecretsIn("unchanged ***", "PWD=***;token="), "unchanged ***");
}

// The ODBC form of an ADO string carries exactly its keys: a value that holds ";" or
// braces is braced, so it can never start an attribute of its own.
TEST(ConnectionString, AdoToOdbcRewriteKeepsEveryValueInsideItsKey)
{
    // The rewrite drops Provider and Persist Security Info and renames Data Source, User ID and
    // Password to DSN, UID and PWD. Quotes are removed and a doubled '' becomes one '. A value
    // holding ";" or braces is braced, with "}" doubled, so "it's;}" becomes "{it's;}}}". An
    // unclosed quote is kept literally inside the braces. Extended Properties are flattened into
    // the outer string, Driver braces without ";" are dropped, spaces are trimmed, and a string
    // without Provider passes unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=kclog;User ID=me;Password=pw",
            "DSN=kclog;UID=me;PWD=pw"},
        {"Provider=MSDASQL;Data Source=d;Password=\"a;b;Driver=/x.so\"", "DSN=d;PWD={a;b;Driver=/x.so}"},
        {"Provider=MSDASQL;Data Source=d;Password='it''s;}'", "DSN=d;PWD={it's;}}}"},
        {"Provider=MSDASQL;Data Source=d;Password={a}}b;c}", "DSN=d;PWD={a}}b;c}"},
        {"Provider=MSDASQL;Data Source=d;Password=\"unclosed;Driver=/x.so", "DSN=d;PWD={\"unclosed;Driver=/x.so}"},
        {"Provider=MSDASQL;Data Source=d;Password={}", "DSN=d;PWD="},
        {"Provider=MSDASQL;Extended Properties=\"DSN=d;PWD='p;Driver=/x.so'\";Port=5",
            "DSN=d;PWD={p;Driver=/x.so};Port=5"},
        {"Provider=MSDASQL;Driver={PostgreSQL Unicode};Server= 10.0.0.1 ", "Driver=PostgreSQL Unicode;Server=10.0.0.1"},
        {"DSN=d;PWD=left;as=written", "DSN=d;PWD=left;as=written"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(detail::OdbcConnectionString(in), out) << in;
}

// SQLite is chosen only when the Provider key equals SQLite, ignoring case and spaces. Every other
// string goes to ODBC, including a DSN called SQLite.
TEST(ConnectionString, BackEndIsChosenByProvider)
{
    EXPECT_EQ(TADOConnection::BackendName("Provider=SQLite;Data Source=a.db"), "SQLite");
    EXPECT_EQ(TADOConnection::BackendName("provider = sqlite ; data source=a.db"), "SQLite");
    EXPECT_EQ(TADOConnection::BackendName("Provider=MSDASQL;DSN=x"), "ODBC");
    EXPECT_EQ(TADOConnection::BackendName("Driver={PostgreSQL Unicode};Server=localhost"), "ODBC");
    EXPECT_EQ(TADOConnection::BackendName("DSN=SQLite"), "ODBC");
}

// This test needs no database. The five-second timeout bounds the attempt, the failed Open leaves
// the connection closed, and Execute on that connection still throws.
TEST(Odbc, UnknownDataSourceFailsWithTheDriverManagersMessage)
{
    TADOConnection con;
    con.SetConnectionString("DSN=kc_no_such_data_source_here");
    con.SetConnectionTimeout(5);
    try {
        con.Open();
        FAIL() << "opening an unknown data source succeeded";
    } catch (const EADOError& e) {
        EXPECT_GT(std::string(e.what()).size(), 5u);
    }
    EXPECT_FALSE(con.Connected());
    TADOCommand cmd;
    cmd.SetConnection(&con);
    cmd.SetCommandText("SELECT 1");
    EXPECT_THROW(cmd.Execute(), EADOError);
}

#if !KC_ADO_HAS_SQLITE
// This test is built only without SQLite support, where opening a SQLite string must fail with a
// message that names SQLite.
TEST(Sqlite, RefusedClearlyWhereNotBuiltIn)
{
    TADOConnection con;
    con.SetConnectionString("Provider=SQLite;Data Source=x.db");
    try {
        con.Open();
        FAIL();
    } catch (const EADOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("SQLite"));
    }
}
#else

// A fresh database file in a directory of its own, removed afterwards.
class SqliteFile : public ::testing::Test {
protected:
    // The directory name joins a steady-clock count with a counter shared by all fixtures, so two
    // tests started in the same tick still get distinct directories. Mode=ReadWriteCreate lets
    // Open create the file.
    void SetUp() override
    {
        static std::atomic<int> seq{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        FDir =
            std::filesystem::temp_directory_path() / ("kc-ado-" + std::to_string(stamp) + "-" + std::to_string(seq++));
        std::filesystem::create_directories(FDir);
        FPath = (FDir / "t.db").string();
        FCon.SetConnectionString("Provider=SQLite;Data Source=" + FPath + ";Mode=ReadWriteCreate");
        FCon.Open();
        FCon.ExecuteDirect("CREATE TABLE t (name TEXT, n INTEGER, note TEXT)");
    }
    // The connection is closed before the directory is removed. The error_code overload keeps a
    // failed removal from throwing out of TearDown.
    void TearDown() override
    {
        FCon.Close();
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }

    // Reads the table through libsqlite3 directly, on a connection of its own.
    std::vector<std::string> Rows()
    {
        UniqueSqlite db;
        // The file is opened read-only through libsqlite3 directly, so it sees only what FCon has
        // committed.
        EXPECT_EQ(sqlite3_open_v2(FPath.c_str(), db.put(), SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        UniqueSqliteStmt st;
        sqlite3_prepare_v2(
            db.get(), "SELECT name, typeof(n), n, coalesce(note, 'NULL') FROM t ORDER BY rowid", -1, st.put(), nullptr);
        std::vector<std::string> rows;
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            std::string r;
            for (int c = 0; c < 4; ++c) {
                const auto* t = sqlite3_column_text(st.get(), c);
                // A null column text becomes an empty string, and columns are joined with "|".
                r += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(r);
        }
        st.reset();
        db.reset();
        return rows;
    }

    std::filesystem::path FDir;
    std::string FPath;
    // This is the connection under test. SetUp opens it and TearDown closes it.
    TADOConnection FCon;
};

TEST_F(SqliteFile, PreparedCommandBindsByNameAndIsReused)
{
    TADOCommand cmd;
    cmd.SetConnection(&FCon);
    // The placeholders are listed in a different order from the columns, so only binding by name
    // puts each value in its right column.
    cmd.SetCommandText("INSERT INTO t (note, n, name) VALUES (:note, :n, :name)");
    cmd.SetPrepared(true);
    cmd.Parameters().ParamByName("name").SetText("Perché ✓ 😀");
    cmd.Parameters().ParamByName("n").SetInteger(40000);
    cmd.Parameters().ParamByName("note").SetText("");
    EXPECT_EQ(cmd.Execute(), 1);
    cmd.Parameters().ParamByName("name").SetText("second");
    // The lowest 32-bit integer is written as an expression because the literal 2147483648 does
    // not fit in an int.
    cmd.Parameters().ParamByName("n").SetInteger(-2147483647 - 1);
    cmd.Parameters().ParamByName("note").SetNull();
    EXPECT_EQ(cmd.Execute(), 1);
    EXPECT_THAT(Rows(), ::testing::ElementsAre("Perché ✓ 😀|integer|40000|", "second|integer|-2147483648|NULL"));

    // A reopened connection: the command prepares again on the new one.
    FCon.Close();
    FCon.Open();
    cmd.Parameters().ParamByName("name").SetText("third");
    // Only the name is changed, so "third" reuses n = -2147483648 and the null note from the
    // previous execution.
    EXPECT_EQ(cmd.Execute(), 1);
    EXPECT_EQ(Rows().size(), 3u);

    TADOCommand query;
    query.SetConnection(&FCon);
    query.SetCommandText("SELECT name, n, note FROM t WHERE n = :n ORDER BY rowid");
    query.Parameters().ParamByName("n").SetInteger(-2147483647 - 1);
    const TADORows rows = query.ExecuteQuery();
    // Two rows match: "second" and "third", both carrying that n. A null column comes back as
    // nullopt.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "second");
    EXPECT_EQ(rows[0][2], std::nullopt);
}

TEST_F(SqliteFile, FailuresCarryTheDatabasesMessage)
{
    TADOCommand cmd;
    cmd.SetConnection(&FCon);
    // Each failure must carry SQLite's own message. Text with two statements is rejected rather
    // than partly run.
    const std::pair<const char*, const char*> cases[] = {
        {"INSERT INTO missing VALUES (1)", "no such table: missing"},
        {"TRUNCATE TABLE t", "syntax error"},
        {"INSERT INTO t (nope) VALUES (1)", "no column named nope"},
        {"SELECT 1; SELECT 2", "more than one statement"},
    };
    for (const auto& [sql, msg] : cases) {
        cmd.SetCommandText(sql);
        try {
            cmd.Execute();
            ADD_FAILURE() << sql << " succeeded";
        } catch (const EADOError& e) {
            EXPECT_THAT(e.what(), HasSubstr(msg)) << sql;
        }
    }
    // The connection stays usable after failed statements.
    cmd.SetCommandText("DELETE FROM t");
    EXPECT_NO_THROW(cmd.Execute());
}

TEST_F(SqliteFile, TransactionsCommitRollBackAndCloseRollsBack)
{
    TADOCommand cmd;
    cmd.SetConnection(&FCon);
    cmd.SetPrepared(true);
    cmd.SetCommandText("INSERT INTO t (name) VALUES (:name)");
    // The lambda reuses one prepared command for every insert.
    auto insert = [&](const char* name) {
        cmd.Parameters().ParamByName("name").SetText(name);
        cmd.Execute();
    };
    FCon.BeginTrans();
    insert("committed");
    FCon.CommitTrans();
    FCon.BeginTrans();
    insert("rolled back");
    FCon.RollbackTrans();
    FCon.BeginTrans();
    insert("left open");
    EXPECT_TRUE(FCon.InTransaction());
    // Closing with a transaction still open discards "left open", so only "committed" survives the
    // reopen.
    FCon.Close();
    FCon.Open();
    EXPECT_FALSE(FCon.InTransaction());
    ASSERT_EQ(Rows().size(), 1u);
    // The first nine characters are compared because Rows joins all four columns with "|".
    EXPECT_EQ(Rows()[0].substr(0, 9), "committed");
    // CommitTrans with no transaction begun throws.
    EXPECT_THROW(FCon.CommitTrans(), EADOError);
}

// The parent directory does not exist, so opening fails even in create mode. The message must name
// the path, the connection stays closed, and no file is left behind.
TEST(Sqlite, UnreachableFilesAreReportedWithPath)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kc-no-such-dir" / "x.db").string();
    const std::string strings[] = {
        "Provider=SQLite;Data Source=" + path + ";Mode=ReadWriteCreate",
        "Provider=SQLite;Data Source=" + path, // no create: an absent file is not made
    };
    for (const auto& s : strings) {
        TADOConnection con;
        con.SetConnectionString(s);
        try {
            con.Open();
            ADD_FAILURE() << s;
        } catch (const EADOError& e) {
            EXPECT_THAT(e.what(), HasSubstr("unable to open database file"));
            EXPECT_THAT(e.what(), HasSubstr(path));
        }
        EXPECT_FALSE(con.Connected());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}
#endif

} // namespace
