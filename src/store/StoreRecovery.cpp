#include "StoreRecovery.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "StoreLog.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
constexpr char kJournalSuffix[] = "-journal";
// The engine names a super-journal after its database: "<file>-mj" and hexadecimal digits.
const QRegularExpression& SuperJournalName() {
    static const QRegularExpression re(QStringLiteral("^(.+)-mj[0-9A-Fa-f]+$"));
    return re;
}

// The journals a super-journal lists: file names, each ended by a zero byte.
QStringList ListedJournals(const QString& superJournal) {
    QFile f(superJournal);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& name : f.read(1 << 20).split('\0'))
        if (!name.isEmpty())
            names << QFile::decodeName(name);
    return names;
}

// Opening and reading a file is what makes the engine roll a hot journal back. A file still
// busy after the wait is left to the next start.
void Recover(const QString& tableFile, int lockWaitMs) {
    try {
        TDbConnection c(tableFile, false, lockWaitMs);
    } catch (const TDbError& e) {
        if (e.InUse())
            qCInfo(lcStore).noquote() << "recovery of" << tableFile << "left for later:" << e.Message();
        else
            qCWarning(lcStore).noquote() << "recovery of" << tableFile << "not done:" << e.Message();
    }
}

bool RemoveIfStale(const QString& superJournal, const QString& database) {
    for (const QString& journal : ListedJournals(superJournal))
        if (QFileInfo::exists(journal))
            return false;
    try {
        std::unique_ptr<TDbConnection> lock;
        if (QFileInfo::exists(database)) {
            // A save in progress holds this lock from before its super-journal is written
            // until after it is deleted.
            lock = std::make_unique<TDbConnection>(database);
            lock->BeginImmediate();
        }
        const bool removed = QFile::remove(superJournal);
        if (lock)
            lock->Rollback();
        return removed;
    } catch (const TDbError& e) {
        qCDebug(lcStore).noquote() << "super-journal kept:" << superJournal << e.Message();
        return false;
    }
}
} // namespace

int RemoveStaleSuperJournals(const QString& dataDir, int lockWaitMs) {
    const QString dir = ResolveExisting(dataDir);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return 0;
    QStringList journals, superJournals;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(kJournalSuffix)))
            journals << path;
        else if (SuperJournalName().match(QFileInfo(path).fileName()).hasMatch())
            superJournals << path;
    }
    for (const QString& journal : journals) {
        const QString table = journal.left(journal.size() - qsizetype(sizeof(kJournalSuffix) - 1));
        if (QFileInfo(table).isFile())
            Recover(table, lockWaitMs);
    }
    int removed = 0;
    for (const QString& sj : superJournals) {
        const QString database = SuperJournalName().match(sj).captured(1);
        if (RemoveIfStale(sj, database))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcStore) << "removed" << removed << "super-journal(s) left by interrupted saves in" << dir;
    return removed;
}
