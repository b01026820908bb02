// talvo2 with --db and talvo2 store copy: an office store on the server, moved to the table
// files and back; two tool users saving the same customer.
#include "CustomerLog.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
using Result = TProgramRun;

Result Tool(const QString& workDir, const QStringList& args, const QString& user = "anna") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("USER", user);
    return RunTalvo2(QStringList{"--dir", workDir + "/program", "--quiet"} + args, {workDir, env, 300000});
}

// Every row of the four customer tables of a store, normalised: times as ISO text with
// milliseconds, bytes in hex, sorted.
QStringList StoreRows(const TStoreLocation& where) {
    QStringList all;
    for (const QString table : {"Accounts", "Miscellaneous", "Agenda", "Logger"}) {
        const QString file = table == "Accounts" ? where.ProgramDir + "/Data/Accounts.db"
                                                 : where.ProgramDir + "/Data/Talvo/" + table + ".db";
        auto c = where.Server ? std::make_unique<TDbConnection>(*where.Server) : std::make_unique<TDbConnection>(file);
        const QStringList cols = c->Columns("main", table);
        QSqlQuery q = c->Exec("SELECT * FROM " + QuoteIdent(table));
        QStringList rows;
        while (q.next()) {
            QStringList cells{table};
            for (const QString& col : cols) {
                const QVariant v = q.value(q.record().indexOf(col));
                const QDateTime t = StampFromDbValue(v);
                cells << (v.typeId() == QMetaType::QByteArray ? QString(v.toByteArray().toHex())
                          : t.isValid() && v.toString().size() >= 19 ? StampToDbText(t)
                                                                     : v.toString());
            }
            rows << cells.join('|');
        }
        all << rows;
    }
    all.sort();
    return all;
}

class CliStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::unique_ptr<TTestDatabase> office, back;
    void SetUp() override {
        if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
            GTEST_SKIP() << "talvo2 is not built";
        QString why;
        const std::optional<TDbServer> server = TestServer(&why);
        if (!server)
            GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
        office = std::make_unique<TTestDatabase>(*server);
        back = std::make_unique<TTestDatabase>(*server);
    }
    QString Url(const TTestDatabase& db) const { return db.Server.Url(); }
};
} // namespace

TEST_F(CliStoreTest, ThousandCustomersMoveToTheFilesAndBackUnchanged) {
    // An office store of 1000 customers, filled the quick way.
    QString error;
    ASSERT_TRUE(PrepareStore(office->Location(), tmp.path(), true, nullptr, &error)) << error.toStdString();
    {
        TDbConnection c(office->Server);
        c.Begin();
        c.Exec("INSERT INTO \"Accounts\" (codice, nome, comune, lastchange, note, centrale) "
               "SELECT lpad(to_hex(i), 10, '0'), 'Customer ' || i, 'Town è ' || i, "
               "timestamp '2024-01-01' + i * interval '1 day', E'line\\r\\nnext', 2 "
               "FROM generate_series(1, 1000) i");
        c.Exec("INSERT INTO \"Miscellaneous\" SELECT lpad(to_hex(i), 10, '0'), decode(lpad(to_hex(i), 24, 'f'), 'hex'), "
               "'\\x00ff0001'::bytea, decode(repeat(lpad(to_hex(i % 256), 2, '0'), 192), 'hex'), "
               "decode(repeat('00', 176), 'hex'), decode(repeat('ff', 8), 'hex') FROM generate_series(1, 1000) i");
        c.Exec("INSERT INTO \"Agenda\" SELECT lpad(to_hex(i), 10, '0'), n, decode(repeat(lpad(to_hex(n), 2, '0'), 77), 'hex') "
               "FROM generate_series(1, 1000) i, generate_series(1, 32) n");
        c.Exec("INSERT INTO \"Logger\" (codice, dataora, operazione, esito, descrizione, postazione, utente) "
               "SELECT lpad(to_hex(i), 10, '0'), timestamp '2025-01-01 08:00:00.125' + i * interval '1 minute', "
               "'Save', 0, 'Customer ' || i, 'desk-1', 'anna' FROM generate_series(1, 1000) i");
        c.Commit();
    }
    TStoreLocation officeAt = office->Location(), backAt = back->Location(), files;
    files.ProgramDir = tmp.filePath("files");
    const QStringList original = StoreRows(officeAt);
    ASSERT_EQ(original.size(), 1000 * 35);

    Result r = Tool(tmp.path(), {"store", "copy", "--from", Url(*office), "--to", files.ProgramDir});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("1000 customers copied")) << r.out.toStdString();
    EXPECT_EQ(StoreRows(files), original);
    r = Tool(tmp.path(), {"store", "copy", "--from", files.ProgramDir, "--to", Url(*back)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(StoreRows(backAt), original);

    // Again: nothing changes; customers only the target holds stay.
    ASSERT_EQ(Tool(tmp.path(), {"--db", files.ProgramDir, "customer", "save", [&] {
                  TConfigImage im;
                  InitConfigImage(im, "N", "M");
                  im.SetNome("Only here");
                  im.SetCodice("FFFFFFFFF0");
                  QString error;
                  WriteImageFile(tmp.filePath("only.tv2"), im, error);
                  return tmp.filePath("only.tv2");
              }()}).status,
              0);
    const QStringList filesBefore = StoreRows(files);
    r = Tool(tmp.path(), {"store", "copy", "--from", Url(*office), "--to", files.ProgramDir});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(StoreRows(files), filesBefore);
    r = Tool(tmp.path(), {"store", "copy", "--from", files.ProgramDir, "--to", Url(*back)});
    EXPECT_TRUE(r.out.startsWith("1001 customers copied")) << r.out.toStdString();
    EXPECT_EQ(StoreRows(backAt), filesBefore);
}

TEST_F(CliStoreTest, BadLocationsAndAFailedCopyChangeNothing) {
    struct Case {
        QStringList args;
        int status;
        const char* needle;
    } cases[] = {
        {{"--db", "mysql://x/y", "customer", "list"}, 2, "unknown kind"},
        {{"--db", "postgresql://anna:secret@host/db", "customer", "list"}, 2, "password"},
        {{"--db", "postgresql://host", "customer", "list"}, 2, "database name"},
        {{"store", "copy", "--from", "x"}, 2, "--to"},
        {{"store", "copy", "--from", "x", "--to", "x"}, 2, "same store"},
        {{"store", "copy", "--from", tmp.filePath("nothing"), "--to", Url(*back)}, 1, "no customer store"},
        {{"--db", "postgresql://talvo@127.0.0.1:1/x", "customer", "list"}, 1, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        const Result r = Tool(tmp.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.needle)) << r.err.toStdString();
    }

    // A source row the server refuses (text in a number column) leaves the target as it was.
    const QString files = tmp.filePath("files");
    TConfigImage im;
    InitConfigImage(im, "N", "M");
    im.SetCodice("0000000001");
    QString error;
    ASSERT_TRUE(WriteImageFile(tmp.filePath("a.tv2"), im, error));
    ASSERT_EQ(Tool(tmp.path(), {"--db", files, "customer", "save", tmp.filePath("a.tv2")}).status, 0);
    ASSERT_EQ(Tool(tmp.path(), {"store", "copy", "--from", files, "--to", Url(*back)}).status, 0);
    TStoreLocation backAt = back->Location();
    const QStringList before = StoreRows(backAt);
    ::Exec(files + "/Data/Talvo/Agenda.db", "INSERT INTO Agenda (Codice, Numero, Data) VALUES ('0000000002', 'x', NULL)");
    const Result r = Tool(tmp.path(), {"store", "copy", "--from", files, "--to", Url(*back)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("nothing copied")) << r.err.toStdString();
    EXPECT_EQ(StoreRows(backAt), before);
}

TEST_F(CliStoreTest, TheSecondOfTwoUsersToSaveIsRefusedWithoutYes) {
    TConfigImage im;
    InitConfigImage(im, "N", "M");
    im.SetNome("Rossi");
    im.SetCodice("0000000005");
    QString error;
    ASSERT_TRUE(WriteImageFile(tmp.filePath("a.tv2"), im, error));
    const QStringList db{"--db", Url(*office)};
    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("a.tv2")}).status, 0);

    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "load", "0000000005", tmp.filePath("anna.tv2")}, "anna").status, 0);
    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "load", "0000000005", tmp.filePath("bruno.tv2")}, "bruno").status, 0);
    Result r = Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("bruno.tv2")}, "bruno");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("anna.tv2")}, "anna");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("saved by bruno")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--yes")) << r.err.toStdString();
    r = Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("anna.tv2"), "--yes"}, "anna");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Bruno has not loaded since: now he is the one refused.
    r = Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("bruno.tv2")}, "bruno");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("saved by anna")) << r.err.toStdString();
}

// The sequences of the tool against the server: a user's own saves never conflict; a customer
// deleted by another since the load is refused without --yes; a name holding the character 0
// stops a copy to the server naming the customer.
TEST_F(CliStoreTest, OwnSavesPassADeleteByAnotherIsRefusedAndACopyNamesABadCustomer) {
    TConfigImage im;
    InitConfigImage(im, "N", "M");
    im.SetNome("Rossi");
    im.SetCodice("0000000009");
    QString error;
    ASSERT_TRUE(WriteImageFile(tmp.filePath("a.tv2"), im, error));
    const QStringList db{"--db", Url(*office)};
    const QString mine = tmp.filePath("mine.tv2");
    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "save", tmp.filePath("a.tv2")}).status, 0);
    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "load", "0000000009", mine}).status, 0);
    for (int i = 0; i < 2; ++i) {
        const Result r = Tool(tmp.path(), db + QStringList{"customer", "save", mine});
        EXPECT_EQ(r.status, 0) << "save " << i << ": " << r.err.toStdString();
    }

    ASSERT_EQ(Tool(tmp.path(), db + QStringList{"customer", "delete", "0000000009"}, "bruno").status, 0);
    Result r = Tool(tmp.path(), db + QStringList{"customer", "save", mine});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("deleted by bruno") && r.err.contains("--yes")) << r.err.toStdString();
    r = Tool(tmp.path(), db + QStringList{"customer", "save", mine, "--yes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();

    const QString files = tmp.filePath("files");
    ASSERT_EQ(Tool(tmp.path(), {"--db", files, "customer", "save", tmp.filePath("a.tv2")}).status, 0);
    ASSERT_EQ(Tool(tmp.path(), {"store", "copy", "--from", files, "--to", Url(*back)}).status, 0);
    ::Exec(files + "/Data/Accounts.db", "UPDATE Accounts SET Nome = ? WHERE Codice = '0000000009'",
           {QString("Ros") + QChar(0) + "si"});
    const QStringList before = StoreRows(back->Location());
    r = Tool(tmp.path(), {"store", "copy", "--from", files, "--to", Url(*back)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("customer 0000000009") && r.err.contains("character 0")) << r.err.toStdString();
    EXPECT_EQ(StoreRows(back->Location()), before);
}

// The tool speaks the chosen language about stores too: a wrong address, a store that is not
// there to copy or check.
TEST(CliStoreTexts, StoreMessagesComeInTheChosenLanguage) {
    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
        GTEST_SKIP() << "talvo2 is not built";
    QTemporaryDir tmp;
    TCatalogue italian;
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    const QString none = QDir::toNativeSeparators(tmp.filePath("none"));
    struct Case {
        QStringList args;
        int status;
        QString expected;
    } cases[] = {
        {{"--db", "postgresql://h/db?x=1", "customer", "list"},
         2,
         "talvo2: --db: " + StoreWords(&italian, StoreText::UnknownOption, {"x", "postgresql://h/db?x=***"})},
        {{"store", "copy", "--from", none, "--to", tmp.filePath("b")}, 1, italian.LangText(995).arg(none)},
        {{"store", "check"}, 1, italian.LangText(995).arg(QDir::toNativeSeparators(tmp.filePath("program")))},
    };
    for (const Case& c : cases) {
        const Result r = Tool(tmp.path(), QStringList{"--lang", "Italiano"} + c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.expected)) << r.err.toStdString();
    }
}
