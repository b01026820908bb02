// The engine layer: table files found without regard to letter case, raw bytes kept exactly,
// the table engine's statements translated, failures reported with the table's name.
#include "DbEngine.h"
#include "DbPaths.h"
#include "SqlDialect.h"
#include "StoreFixture.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class EngineTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Runs one statement, given as separate lines, through a query on the directory. The lines are
    // passed as written, so tests can check that statements split over several lines are joined
    // correctly. Any failure comes back to the caller as the thrown exception.
    void Run(const QString& dir, const QStringList& lines) {
        TDbQuery q;
        q.DatabaseName = dir;
        q.SQL = lines;
        q.ExecSQL();
    }
    // Opens the table file itself and lists the columns of the named table in schema "main". Tests
    // use it to check what the file stores, not what a table object reports.
    QStringList Columns(const QString& file, const QString& table) {
        TDbConnection c(file);
        return c.Columns("main", table);
    }
};

// Every byte value 0 to 255, then three zero bytes and three 0xFF bytes: 262 bytes, so embedded
// zeros and high bytes both have to survive storage.
QByteArray AllBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b + QByteArray(3, '\0') + QByteArray(3, char(0xFF));
}
} // namespace

TEST_F(EngineTest, RawBytesAndTextsRoundTripThroughTableAndQuery) {
    Run(tmp.path(), {"CREATE TABLE \"Raw\"", "(", "Codice CHAR(10),", "Data BYTES(263),", "Nome CHAR(50)", ")"});
    const QByteArray bytes = AllBytes();
    // The key holds an embedded zero byte (the explicit length 24 keeps it), both kinds of quote,
    // a statement fragment and a character outside Latin-1. A value spliced into statement text or
    // cut at the zero would fail to round-trip.
    const QString text = QString::fromLatin1("a\0b\"'; DROP TABLE Raw;--", 24) + QChar(0x20AC);
    {
        TDbTable t;
        t.DatabaseName = tmp.path();
        // The table is named with its extension here, and with an upper-case extension in the
        // query below, so both spellings must reach the same file.
        t.TableName = "Raw.db";
        t.Open();
        t.Insert();
        t.SetValue("Codice", text);
        t.SetValue("Data", bytes);
        t.SetValue("Nome", "x");
        t.Post();
        // The key fields have to be set before FindKey, which searches on the fields named here.
        t.IndexFieldNames = "Codice";
        ASSERT_TRUE(t.FindKey(text));
        EXPECT_EQ(t.AsBytes("Data"), bytes);
        EXPECT_EQ(t.AsString("Codice"), text);
        // Shortening the value to 5 bytes and reading it back through a separate query shows the
        // edit was written to the file, not just kept in the record buffer.
        t.Edit();
        t.SetValue("Data", bytes.left(5));
        t.Post();
        EXPECT_FALSE(t.FindKey(text.toUpper())) << "keys compare with letter case";
    }
    TDbQuery q;
    q.DatabaseName = tmp.path();
    q.SQL << "SELECT * FROM \"Raw.DB\" WHERE Codice = :Codice";
    q.Params[":Codice"] = text;
    q.Open();
    // Exactly one row matches: the first row is present and Next reaches the end.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsBytes("Data"), bytes.left(5));
    q.Next();
    EXPECT_TRUE(q.Eof());
}

TEST_F(EngineTest, TablesIterateInKeyOrderOrStoredOrder) {
    Run(tmp.path(), {"CREATE TABLE \"T\" (Codice CHAR(10), N INTEGER)"});
    TDbTable t;
    t.DatabaseName = tmp.path();
    t.TableName = "T";
    t.Open();
    for (const char* code : {"b", "B", "a", "0"}) {
        t.Insert();
        t.SetValue("Codice", code);
        t.Post();
    }
    auto walk = [&] {
        QStringList seen;
        for (t.First(); !t.Eof(); t.Next())
            seen << t.AsString("Codice");
        return seen;
    };
    // With no key fields the rows come back in insertion order. With key fields set they come back
    // by byte comparison: "0" (0x30) < "B" (0x42) < "a" (0x61) < "b" (0x62).
    EXPECT_EQ(walk(), QStringList({"b", "B", "a", "0"}));
    t.IndexFieldNames = "Codice";
    EXPECT_EQ(walk(), QStringList({"0", "B", "a", "b"}));
    EXPECT_EQ(t.RecordCount(), 4);
    // Field lookup ignores letter case. Reading a missing field throws instead of returning an
    // empty value.
    EXPECT_TRUE(t.FindField("codice"));
    EXPECT_FALSE(t.FindField("Missing"));
    EXPECT_THROW(t.Value("Missing"), TDbError);
}

TEST_F(EngineTest, FilesAreFoundWithoutRegardToLetterCase) {
    // The directory exists only as "DATA/talvo". Every other spelling below has to resolve to it.
    ASSERT_TRUE(QDir(tmp.path()).mkpath("DATA/talvo"));
    Run(tmp.filePath("DATA/talvo"), {"CREATE TABLE \"ACCOUNTS\" (Codice CHAR(10))"});
    // A table made where the directory is spelt otherwise lands in the same directory.
    Run(tmp.filePath("Data/Talvo"), {"CREATE TABLE \"Other\" (Codice CHAR(10))"});
    EXPECT_TRUE(QFile::exists(tmp.filePath("DATA/talvo/Other.db")));

    TDbTable t;
    t.DatabaseName = tmp.filePath("Data/Talvo");
    t.TableName = "Accounts.db";
    EXPECT_NO_THROW(t.Open());
    // ResolveExisting returns the spelling found on disk. ResolveForCreate keeps the disk spelling
    // of the existing part and the given spelling of the new part. A path that does not exist
    // resolves to an empty string.
    EXPECT_EQ(ResolveExisting(tmp.filePath("data/TALVO/accounts.DB")), tmp.filePath("DATA/talvo/ACCOUNTS.db"));
    EXPECT_EQ(ResolveForCreate(tmp.filePath("data/TALVO/New/x.db")), tmp.filePath("DATA/talvo/New/x.db"));
    EXPECT_TRUE(ResolveExisting(tmp.filePath("data/none.db")).isEmpty());
}

TEST_F(EngineTest, BadTablesFailWithTheirNameAndLeaveNoConnectionBehind) {
    QFile junk(tmp.filePath("Junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    Run(tmp.path(), {"CREATE TABLE \"Other\" (A INTEGER)"});
    // Wrong.db is a valid database, but it holds the table "Other", not a table named after its
    // file.
    QFile::copy(tmp.filePath("Other.db"), tmp.filePath("Wrong.db"));

    struct Case {
        QString table, needle;
    } cases[] = {
        {"Missing.db", "Missing.db"},    // no file
        {"Junk.db", "Junk.db"},          // not a database
        {"Wrong.db", "Wrong"},           // the file holds another table
    };
    for (const Case& c : cases) {
        TDbTable t;
        t.DatabaseName = tmp.path();
        t.TableName = c.table;
        try {
            t.Open();
            ADD_FAILURE() << "opened " << c.table.toStdString();
        } catch (const TDbError& e) {
            EXPECT_TRUE(e.Message().contains(c.needle)) << e.Message().toStdString();
        }
        // A failed Open must leave the table inactive, so the same object can be retried or
        // discarded.
        EXPECT_FALSE(t.Active());
    }
    // connectionNames lists every connection registered in the process, so a connection leaked by
    // any failed Open above would show up here.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << QSqlDatabase::connectionNames().join(',').toStdString();
}

TEST_F(EngineTest, StatementsOfTheTableEngineAreTranslated) {
    const QString dir = tmp.path();
    Run(dir, {"CREATE TABLE \"Accounts\"", "(", "Codice CHAR(10),", "Nome char(50),", "Centrale INTEGER,",
              "Data BYTES(13),", "LastChange TIMESTAMP,", "PRIMARY KEY(Codice)", ")"});
    EXPECT_EQ(Columns(tmp.filePath("Accounts.db"), "Accounts"),
              QStringList({"Codice", "Nome", "Centrale", "Data", "LastChange"}));
    Run(dir, {"CREATE INDEX ByName ON Accounts (Nome)"});
    // The table files are SQLite databases, so the created index is looked up in the sqlite_master
    // catalogue.
    EXPECT_EQ(Scalar(tmp.filePath("Accounts.db"), "SELECT count(*) FROM sqlite_master WHERE name = 'ByName'"), 1);

    // Duplicate keys are refused once the primary key exists.
    Exec(tmp.filePath("Accounts.db"), "INSERT INTO Accounts (Codice) VALUES ('A')");
    EXPECT_THROW(Exec(tmp.filePath("Accounts.db"), "INSERT INTO Accounts (Codice) VALUES ('A')"), TDbError);

    // Several ADD clauses, the table named with its extension and a trailing blank.
    Run(dir, {"ALTER TABLE \"Accounts.DB \"", "ADD Extra CHAR(20),", "ADD More INTEGER"});
    // mid(5) skips the five original columns, leaving only those the ALTER added.
    EXPECT_EQ(Columns(tmp.filePath("Accounts.db"), "Accounts").mid(5), QStringList({"Extra", "More"}));
    // A failing clause adds none of them.
    EXPECT_THROW(Run(dir, {"ALTER TABLE \"Accounts.DB \"", "ADD Third CHAR(5),", "ADD Extra CHAR(5)"}), TDbError);
    EXPECT_FALSE(Columns(tmp.filePath("Accounts.db"), "Accounts").contains("Third"));

    // A table path with its directory, in backslash form.
    ASSERT_TRUE(QDir(dir).mkpath("sub"));
    // With an empty DatabaseName, the table's full path in backslash form has to be split into its
    // directory and file.
    Run(QString(), {"CREATE TABLE \"" + QDir::toNativeSeparators(dir) + "\\sub\\Deep.DB\" (A INTEGER)"});
    EXPECT_TRUE(QFile::exists(tmp.filePath("sub/Deep.db")));

    TDbQuery del;
    del.DatabaseName = dir;
    // The statement is built from two appended lines, with the parameter in the second.
    del.SQL << "DELETE FROM \"Accounts.db\" " << "WHERE Codice = :Codice";
    del.Params[":Codice"] = "A";
    del.ExecSQL();
    EXPECT_EQ(Scalar(tmp.filePath("Accounts.db"), "SELECT count(*) FROM Accounts"), 0);
}

TEST_F(EngineTest, RejectedStatementsLeaveNothingBehind) {
    const QStringList rejected[] = {
        {"CREATE TABLE \"Bad\" (A WIBBLE)"},
        {"CREATE TABLE \"Bad\" (A CHAR(10), PRIMARY KEY(Nothing))"},
        {"CREATE TABLE \"Bad\" (A CHAR(10)"},
        {"CREATE TABLE \"Bad\" (A CHAR(10),)"},
        {"DROP TABLE \"Bad\""},
        {"CREATE TABLE \"Bad\" (A CHAR(10)) trailing"},
    };
    // Each statement must throw and leave no Bad.db behind, including the DROP of a table that was
    // never created.
    for (const QStringList& lines : rejected) {
        EXPECT_THROW(Run(tmp.path(), lines), TDbError) << lines.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(tmp.filePath("Bad.db"))) << lines.join(' ').toStdString();
    }
    Run(tmp.path(), {"CREATE TABLE \"Good\" (A CHAR(10))"});
    try {
        // Creating an existing table must fail with a message mentioning "exists" and must leave
        // the existing file in place.
        Run(tmp.path(), {"CREATE TABLE \"Good\" (A CHAR(10))"});
        ADD_FAILURE() << "created twice";
    } catch (const TDbError& e) {
        EXPECT_TRUE(e.Message().contains("exists"));
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath("Good.db")));
}

TEST_F(EngineTest, DateTimesAreStoredAsIsoText) {
    const double days = 45000.5; // 15 March 2023, noon
    // Values count days from 1899-12-30 (the epoch below) and are stored as ISO text without a
    // fraction of a second.
    const QVariant v = DaysToDbValue(days);
    EXPECT_EQ(v.toString(), "2023-03-15T12:00:00");
    EXPECT_DOUBLE_EQ(DbValueToDays(v), days);
    // The reader accepts a space or "T" between date and time and a bare date. A number passes
    // through unchanged, and unreadable text or a null value gives 0.
    EXPECT_DOUBLE_EQ(DbValueToDays(QString("2023-03-15 12:00:00")), days);
    EXPECT_DOUBLE_EQ(DbValueToDays(QString("2023-03-15")), 45000.0);
    EXPECT_DOUBLE_EQ(DbValueToDays(45000.25), 45000.25);
    EXPECT_DOUBLE_EQ(DbValueToDays(QString("yesterday")), 0.0);
    EXPECT_DOUBLE_EQ(DbValueToDays(QVariant()), 0.0);
    // The stored form is read without the general parser; every text gives what that parser gives.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // The list mixes valid stamps with impossible ones (a 29 February in a non-leap year, month
    // 13, minute 60, hour 24, year 0) so the fast reader is compared with Qt's parser on both.
    for (const char* text : {"1899-12-30T00:00:00", "1800-01-01T23:59:59", "2024-02-29T12:34:56", "9999-12-31T23:59:59",
                             "2023-02-29T00:00:00", "2024-01-01T24:00:00", "2024-13-01T00:00:00", "2024-01-01T12:60:00",
                             "0000-01-01T00:00:00", "2024-01-0xT00:00:00", "2024-01-01 08:00:00"}) {
        QDateTime parsed = QDateTime::fromString(QString(text).replace(' ', 'T'), Qt::ISODateWithMs);
        // Forcing UTC keeps a local time-zone offset from shifting the expected value.
        parsed.setTimeSpec(Qt::UTC);
        const QDate date = QDate::fromString(QString(text), Qt::ISODate); // a time it cannot read: the day
        // The expected value is milliseconds from the epoch divided by 86,400,000 when the whole
        // stamp parses, whole days when only the date parses, and 0 otherwise. For example,
        // "1899-12-30T00:00:00" gives exactly 0.
        const double expected = parsed.isValid() ? double(epoch.msecsTo(parsed)) / 86400000.0
                                : date.isValid() ? double(epoch.date().daysTo(date))
                                                 : 0.0;
        // EXPECT_EQ needs the same double bit for bit, not just a close value.
        EXPECT_EQ(DbValueToDays(QString(text)), expected) << text;
    }
    // A server's timestamp, with its milliseconds.
    EXPECT_DOUBLE_EQ(DbValueToDays(QDateTime(QDate(2023, 3, 15), QTime(12, 0, 0, 250))), 45000.5 + 250 / 86400000.0);
}

TEST_F(EngineTest, ALockedTableFailsAsInUse) {
    Run(tmp.path(), {"CREATE TABLE \"T\" (A INTEGER)"});
    // The lock is held for the rest of the test, so Open meets a table file locked from outside.
    TForeignLock lock(tmp.filePath("T.db"));
    ASSERT_TRUE(lock.Locked());
    TDbTable t;
    t.DatabaseName = tmp.path();
    t.TableName = "T";
    try {
        t.Open();
        ADD_FAILURE() << "opened a locked table";
    } catch (const TDbError& e) {
        // The message must say the table is in use and name its file.
        EXPECT_TRUE(e.Message().contains("in use by another program")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("T.db")) << e.Message().toStdString();
    }
}
