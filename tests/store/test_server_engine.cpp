// The engine on a server database: tables read and written as on the files, the schema built
// and brought up to date from the same schema tables, and the connection test's diagnoses.
#include "CustomerHistory.h"
#include "ServerCheck.h"
#include "ServerSchema.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {
class ServerEngineTest : public ::testing::Test {
protected:
    std::optional<TDbServer> admin;
    std::unique_ptr<TTestDatabase> db;
    QTemporaryDir tmp;
    void SetUp() override {
        QString why;
        admin = TestServer(&why);
        if (!admin)
            GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
        db = std::make_unique<TTestDatabase>(*admin);
    }
    // Runs the lines as one statement through TDbQuery on the test database, so the table is made
    // by the same query type the other tests read and write through.
    void Run(const QStringList& lines) {
        TDbQuery q;
        q.Server = db->Server;
        q.SQL = lines;
        q.ExecSQL();
    }
};

// Each byte value from 0 to 255 appears once, in order, 256 bytes in all, which fits the
// BYTES(263) column. A round trip then shows that no byte is dropped or changed, including 0 and
// the high bytes.
QByteArray AllBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}
} // namespace

// The keys go in out of order. Their byte values are '0' 0x30, 'B' 0x42, 'a' 0x61 and 'b' 0x62, so
// the expected order 0, B, a, b follows the bytes. A collation that ignores case could put a
// before B.
TEST_F(ServerEngineTest, TablesKeepBytesAndOrderKeysByTheirBytes) {
    Run({"CREATE TABLE \"Raw\"", "(", "Codice CHAR(10),", "Data BYTES(263),", "N INTEGER,", "T TIMESTAMP", ")"});
    TDbTable t;
    t.Server = db->Server;
    t.TableName = "Raw.db";
    t.Open();
    // Every row gets the same bytes and time; only the key differs, so later reads tell rows apart
    // by key alone.
    for (const char* code : {"b", "B", "a", "0"}) {
        t.Insert();
        t.SetValue("Codice", code);
        t.SetValue("Data", AllBytes());
        // 45000.5 is a day count whose .5 is half a day; the later EXPECT_DOUBLE_EQ shows that
        // half-day survives the round trip.
        t.SetValue("T", DaysToDbValue(45000.5));
        t.Post();
    }
    QStringList seen;
    t.IndexFieldNames = "Codice";
    for (t.First(); !t.Eof(); t.Next())
        seen << t.AsString("codice");
    EXPECT_EQ(seen, QStringList({"0", "B", "a", "b"})) << "whatever the server's collation";
    EXPECT_EQ(t.RecordCount(), 4);
    ASSERT_TRUE(t.FindKey("a"));
    EXPECT_EQ(t.AsBytes("Data"), AllBytes());
    EXPECT_DOUBLE_EQ(t.AsDateTime("T"), 45000.5);
    t.Edit();
    // The explicit length 2 keeps the leading zero byte; without it the literal would end at that
    // 0 and give an empty array.
    t.SetValue("Data", QByteArray("\0\xFF", 2));
    t.SetValue("N", 7);
    t.Post();
    ASSERT_TRUE(t.FindKey("a"));
    EXPECT_EQ(t.AsBytes("Data"), QByteArray("\0\xFF", 2));
    ASSERT_TRUE(t.FindKey("b"));
    EXPECT_EQ(t.AsBytes("Data"), AllBytes()) << "the edit touched only its row";
    // A key differing only in case is not found, so the search compares bytes exactly, as the
    // ordering above does.
    EXPECT_FALSE(t.FindKey("A"));

    // A text holding the character 0 is refused with a plain reason, and nothing is stored.
    t.Insert();
    // PostgreSQL text cannot hold the character 0. Post must throw a TDbError, and the count
    // staying at 4 shows the refused row left nothing behind.
    t.SetValue("Codice", QString("x") + QChar(0));
    try {
        t.Post();
        ADD_FAILURE() << "stored a text with the character 0";
    } catch (const TDbError& e) {
        EXPECT_TRUE(e.Message().contains("character 0")) << e.Message().toStdString();
    }
    EXPECT_EQ(t.RecordCount(), 4);
    t.Close();
    // Close still leaves one idle connection registered. Only after it is closed here is the list
    // of QSqlDatabase connection names empty.
    CloseIdleServerLinks(); // the one kept for the next operation
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST_F(ServerEngineTest, TheSchemaIsBuiltOnceAndOlderTablesGainTheirColumns) {
    WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
    TStatementLog log;
    BuildServerSchema(tmp.path(), db->Server, nullptr, &log);
    EXPECT_EQ(log.size(), 6u) << "four tables and their two indexes";
    TDbConnection c(db->Server);
    EXPECT_EQ(c.Columns("main", "Logger"),
              QStringList({"codice", "dataora", "operazione", "esito", "descrizione", "postazione", "utente"}));
    // format_type gives each Accounts column's type in column order, joined by commas, so the
    // whole schema of the table is checked in one string.
    QSqlQuery types = c.Exec("SELECT string_agg(format_type(atttypid, atttypmod), ',' ORDER BY attnum) FROM pg_attribute "
                             "WHERE attrelid = '\"Accounts\"'::regclass AND attnum > 0");
    ASSERT_TRUE(types.next());
    EXPECT_EQ(types.value(0).toString(), "text,text,text,text,text,text,timestamp without time zone,text,integer,text");
    // Two equal (codice, numero) rows in one insert must fail, which shows the build made a unique
    // key on that pair.
    EXPECT_THROW(c.Exec("INSERT INTO \"Agenda\" (codice, numero) VALUES ('A', 1), ('A', 1)"), TDbError) << "key";

    // A second build changes nothing; a table of an older store gains the missing columns and
    // keeps its rows.
    log.clear();
    BuildServerSchema(tmp.path(), db->Server, nullptr, &log);
    EXPECT_TRUE(log.empty());
    // The last two Logger columns are dropped and one row is added. The rebuild then logs a single
    // statement, and mid(5) shows the two columns come back after the five kept ones while the row
    // stays.
    c.Exec("ALTER TABLE \"Logger\" DROP COLUMN postazione, DROP COLUMN utente");
    c.Exec("INSERT INTO \"Logger\" (codice, operazione) VALUES ('A', 'Save')");
    BuildServerSchema(tmp.path(), db->Server, nullptr, &log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(c.Columns("main", "Logger").mid(5), QStringList({"postazione", "utente"}));
    QSqlQuery rows = c.Exec("SELECT count(*) FROM \"Logger\"");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 1);
}

TEST_F(ServerEngineTest, TheConnectionTestSaysWhatFailed) {
    // The process id in the role name keeps runs on one server apart. Any role left by an earlier
    // run with the same name is dropped first.
    const QString role = QStringLiteral("talvo_reader_%1").arg(getpid());
    TDbConnection super(db->Server);
    super.Exec("DROP ROLE IF EXISTS " + QuoteIdent(role));
    super.Exec("CREATE ROLE " + QuoteIdent(role) + " LOGIN");
    // The destructor runs even when an assertion ends the test early. It drops the database before
    // the role, because PostgreSQL refuses to drop a role that still holds rights on objects. It
    // swallows errors, since a destructor must not throw.
    struct DropRole {
        const TDbServer& admin;
        QString role, dbName;
        ~DropRole() {
            try {
                TDbConnection c(admin);
                c.Exec("DROP DATABASE IF EXISTS " + QuoteIdent(dbName) + " WITH (FORCE)");
                c.Exec("DROP ROLE IF EXISTS " + QuoteIdent(role));
            } catch (const TDbError&) {
            }
        }
    } dropRole{*admin, role, db->Server.Name};

    // Each server differs from the test one in a single field, so each case has one cause. Port 1
    // has no server listening.
    TDbServer reader = db->Server;
    reader.User = role;
    TDbServer noServer = db->Server;
    noServer.Port = 1;
    TDbServer noUser = db->Server;
    noUser.User = "nobody_" + role;
    TDbServer noDatabase = db->Server;
    noDatabase.Name = "missing_" + role;
    struct Case {
        const char* what;
        TDbServer server;
        TServerProblem problem;
    } cases[] = {
        {"owner, tables missing", db->Server, TServerProblem::None},
        {"no server on the port", noServer, TServerProblem::Unreachable},
        {"unknown user", noUser, TServerProblem::Authentication},
        {"missing database", noDatabase, TServerProblem::MissingDatabase},
        {"may not create the tables", reader, TServerProblem::MissingRights},
    };
    for (const Case& c : cases) {
        const TServerCheck check = CheckServer(c.server);
        EXPECT_EQ(int(check.Problem), int(c.problem)) << c.what << ": " << check.Detail.toStdString();
        // No schema has been built yet, so no case may report the tables as present.
        EXPECT_FALSE(check.TablesPresent) << c.what;
    }
    // The missing right in the chosen language, before and after the tables stand.
    TCatalogue italian;
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    const TServerCheck cannotCreate = CheckServer(reader, &italian);
    // The check compares only the part of the Italian message before its first %1, so the result
    // holds whatever role name fills the placeholder.
    EXPECT_TRUE(cannotCreate.Detail.startsWith(italian.LangText(983).section("%1", 0, 0)))
        << cannotCreate.Detail.toStdString();

    WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
    BuildServerSchema(tmp.path(), db->Server);
    EnsureHistoryTable(db->Location());
    // Tables that stand but that the user may not touch are named as such, not as missing.
    TServerCheck check = CheckServer(reader);
    EXPECT_EQ(check.Problem, TServerProblem::MissingRights);
    EXPECT_EQ(check.Detail, StoreWords(nullptr, StoreText::RightsRefused,
                                       {role, "Accounts, Miscellaneous, Agenda, Logger, History"}));
    // Rights on four tables but not History must still leave History named in the detail.
    super.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON \"Accounts\", \"Miscellaneous\", \"Agenda\", \"Logger\" TO " +
               QuoteIdent(role));
    check = CheckServer(reader);
    EXPECT_TRUE(check.Detail.contains("History")) << check.Detail.toStdString(); // the history too
    super.Exec("GRANT SELECT, INSERT, UPDATE, DELETE ON \"History\" TO " + QuoteIdent(role));
    check = CheckServer(reader);
    EXPECT_EQ(check.Problem, TServerProblem::None) << check.Detail.toStdString();
    EXPECT_TRUE(check.TablesPresent);
    // Revoking everything resets the role, so the next check sees SELECT on Accounts alone.
    super.Exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + QuoteIdent(role));
    // Reading alone is not enough, said in the chosen language.
    super.Exec("GRANT SELECT ON \"Accounts\" TO " + QuoteIdent(role));
    check = CheckServer(reader, &italian);
    EXPECT_EQ(check.Detail, StoreWords(&italian, StoreText::RightsRefused,
                                       {role, "Accounts, Miscellaneous, Agenda, Logger, History"}));
    super.Exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + QuoteIdent(role));
}
