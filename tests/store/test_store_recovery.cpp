// Super-journals left by interrupted saves are removed at start-up once nothing refers to them;
// those of a save in progress stay.
#include "StoreFixture.h"
#include "StoreRecovery.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Listing(const QStringList& journals) {
    QByteArray out;
    for (const QString& j : journals)
        out += QFile::encodeName(j) + '\0';
    return out;
}
} // namespace

TEST_F(StoreTest, StaleSuperJournalsGoAndLiveOnesStay) {
    dm.reset();
    const QString misc = MiscFile() + "-journal", agenda = AgendaFile() + "-journal";
    const QString stale1 = AccountsFile() + "-mj0A1B2C934", stale2 = AccountsFile() + "-mjFFEEDD901";
    WriteFile(stale1, Listing({AccountsFile() + "-journal", agenda}));       // children gone
    WriteFile(stale2, QByteArray());                                          // killed while written
    const QString unrelated = DataPath("notes-mj.txt");
    WriteFile(unrelated, "x");

    {
        // A save in progress elsewhere: the journal its super-journal lists is still there.
        TDbConnection other(MiscFile());
        other.BeginImmediate();
        other.Exec("INSERT INTO Miscellaneous (Codice) VALUES ('0000000009')");
        ASSERT_TRUE(QFileInfo::exists(misc));
        const QString live = AccountsFile() + "-mj123456901";
        WriteFile(live, Listing({AccountsFile() + "-journal", misc}));

        EXPECT_EQ(RemoveStaleSuperJournals(tmp.filePath("Data")), 2);
        EXPECT_FALSE(QFileInfo::exists(stale1));
        EXPECT_FALSE(QFileInfo::exists(stale2));
        EXPECT_TRUE(QFileInfo::exists(live));
        EXPECT_TRUE(QFileInfo::exists(unrelated));
        other.Rollback();
        ASSERT_TRUE(QFile::remove(live));
    }

    // Nothing lists the journal any more, but the database is locked by a writer.
    const QString locked = AccountsFile() + "-mjABCDEF912";
    WriteFile(locked, QByteArray());
    {
        TForeignLock lock(AccountsFile());
        ASSERT_TRUE(lock.Locked());
        EXPECT_EQ(RemoveStaleSuperJournals(tmp.filePath("Data")), 0);
        EXPECT_TRUE(QFileInfo::exists(locked));
    }
    EXPECT_EQ(RemoveStaleSuperJournals(tmp.filePath("Data")), 1);
    EXPECT_EQ(RemoveStaleSuperJournals(tmp.filePath("Data/missing")), 0);
}
