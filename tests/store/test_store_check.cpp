// A store damaged after its first run is named at every start (tables, columns and indexes are
// checked, not the data), with what to do, and not a byte of it is written.
#include "StoreFixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Every file under Data/ with a hash of its bytes.
QStringList Fingerprint(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out << f.fileName() + " " + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
    }
    out.sort();
    return out;
}
} // namespace

TEST_F(StoreTest, EachDamageIsNamedAtStartAndNothingIsWritten) {
    PutAccount("0000000001", "Rossi", 2);
    const QString data = tmp.filePath("Data");
    QString error;
    ASSERT_TRUE(CheckCustomerTables(tmp.path(), &error)) << error.toStdString();

    struct Case {
        const char* what;
        std::function<void()> damage;
        QString file;      // the file the message names
        const char* kind;  // what the message says about it
        const char* todo;  // what to do
    } cases[] = {
        {"a table file replaced by a text file",
         [&] {
             QFile f(AccountsFile());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not a table file\n");
         },
         AccountsFile(), "cannot be read", "backup"},
        {"a table file replaced by another table file",
         [&] {
             QFile::remove(AgendaFile());
             ASSERT_TRUE(QFile::copy(MiscFile(), AgendaFile()));
         },
         AgendaFile(), "does not hold the table Agenda", "backup"},
        {"a missing column", [&] { Exec(MiscFile(), "ALTER TABLE Miscellaneous DROP COLUMN DataComuni"); }, MiscFile(),
         "lacks the column Miscellaneous.DataComuni", "adds what is missing"},
        {"a dropped index", [&] { Exec(AccountsFile(), "DROP INDEX AccountName"); }, AccountsFile(),
         "lacks the index AccountName", "adds what is missing"},
        {"a missing table file", [&] { QFile::remove(LoggerFile()); }, LoggerFile(), "is missing", "backup"},
    };
    const QString pristine = tmp.filePath("pristine");
    ASSERT_TRUE(QDir().rename(data, pristine));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the built store, then the damage.
        QDir(data).removeRecursively();
        QDirIterator it(pristine, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = data + from.mid(pristine.size());
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(from, to));
        }
        c.damage();
        const QStringList before = Fingerprint(data);

        error.clear();
        EXPECT_FALSE(CheckCustomerTables(tmp.path(), &error));
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.file))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.kind)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.todo)) << error.toStdString();
        EXPECT_TRUE(error.contains("Nothing was written")) << error.toStdString();
        // The start of the console and of the tool goes through the same check.
        error.clear();
        EXPECT_FALSE(PrepareStore(StoreLocationOf(state), tmp.path(), false, &ui, &error));
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(c.file))) << error.toStdString();
        EXPECT_EQ(Fingerprint(data), before) << "the damaged store was written to";
    }

    // Without readable schema tables the built-in schema is checked.
    QDir(data).removeRecursively();
    ASSERT_TRUE(QDir().rename(pristine, data));
    QFile::remove(tmp.filePath("TalvoStruct1.db"));
    EXPECT_TRUE(CheckCustomerTables(tmp.path(), &error)) << error.toStdString();
    Exec(AccountsFile(), "DROP INDEX AccountName");
    EXPECT_FALSE(CheckCustomerTables(tmp.path(), &error));
    EXPECT_TRUE(error.contains("AccountName")) << error.toStdString();
}
