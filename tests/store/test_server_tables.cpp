// A server database without the customer tables: the first connection of a user who may create
// them creates them (the tool as the console), and any other user is told, in the installer's
// words, that the database has no customer tables yet and who can create them; never the
// server's raw complaint, never an empty list.
#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
class ServerTablesTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::optional<TDbServer> admin;
    std::unique_ptr<TTestDatabase> db;
    const QString reader = "talvo_no_create";

    void SetUp() override {
        if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
            GTEST_SKIP() << "talvo2 is not built";
        QString why;
        admin = TestServer(&why);
        if (!admin)
            GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
        db = std::make_unique<TTestDatabase>(*admin);
        TDbConnection c(db->Server);
        QSqlQuery q = c.Exec("SELECT count(*) FROM pg_roles WHERE rolname = ?", {reader});
        if (q.next() && q.value(0).toInt() == 0)
            c.Exec("CREATE ROLE " + QuoteIdent(reader) + " LOGIN");
        // Whatever the server's version grants everyone on the schema by default.
        c.Exec("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    }
    TDbServer As(const QString& user) const {
        TDbServer s = db->Server;
        s.User = user;
        return s;
    }
    TProgramRun Tool(const TDbServer& server, const QStringList& args) {
        return RunTalvo2(QStringList{"--dir", tmp.filePath("program"), "--quiet", "--db", server.Url()} +
                         args);
    }
    bool HasTable(const QString& table) {
        TDbConnection c(db->Server);
        return c.HasTable("main", table);
    }
};
} // namespace

TEST_F(ServerTablesTest, AUserWhoMayNotCreateThemIsToldWhoCan) {
    const QString owner = admin->User;
    const QString none = StoreWords(nullptr, StoreText::NoTablesYet, {db->Server.Name, reader, owner});
    for (const QStringList& command : QList<QStringList>{{"customer", "list"},
                                                         {"customer", "list", "--json"},
                                                         {"customer", "load", "0000000001", tmp.filePath("x.tv2")},
                                                         {"customer", "history", "0000000001"},
                                                         {"customer", "find", "Rossi"},
                                                         {"customer", "new-code"},
                                                         {"customer", "delete", "0000000001"}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const TProgramRun r = Tool(As(reader), command);
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(none)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("42P01")) << r.err.toStdString();
    }
    // The console's start says the same.
    TStoreLocation where;
    where.Server = As(reader);
    WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
    QString error;
    EXPECT_FALSE(PrepareStore(where, tmp.path(), false, nullptr, &error));
    EXPECT_EQ(error, none);
    EXPECT_FALSE(HasTable("Accounts"));

    // The owner's first command creates them: an empty list, and the tables stand.
    TProgramRun r = Tool(db->Server, {"customer", "list"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    for (const char* table : {"Accounts", "Miscellaneous", "Agenda", "Logger", "History"})
        EXPECT_TRUE(HasTable(table)) << table;

    // One table gone: the words name it.
    {
        TDbConnection c(db->Server);
        c.Exec("DROP TABLE \"Agenda\"");
    }
    r = Tool(As(reader), {"customer", "load", "0000000001", tmp.filePath("x.tv2")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(StoreWords(nullptr, StoreText::TablesMissing, {db->Server.Name, "Agenda", reader, owner})))
        << r.err.toStdString();
}
