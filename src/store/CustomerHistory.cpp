#include "CustomerHistory.h"

#include "ConfigImage.h"
#include "CustomerLog.h"
#include "DataProc.h"
#include "SchemaBuilder.h"
#include "SqlDialect.h"
#include "DbPaths.h"
#include "ImageFields.h"
#include "PhonebookReplace.h"
#include "ServerLink.h"
#include "StoreLog.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

namespace {
// A version keeps the image up to the event log: the sections and the account block.
constexpr int kSavedSize = Image::LogOffset;

QString Table(TDbConnection& c) { return c.Qualify(kHistorySchema, kHistoryTable); }

TConfigImage ImageOf(const QByteArray& data) {
    TConfigImage image{};
    ApplySavedParts(image, data);
    return image;
}

// The keys of the fields that differ between two versions' bytes.
QStringList ChangedFields(const QByteArray& before, const QByteArray& after) {
    QStringList keys;
    for (const auto& [a, b] : DiffImages(ImageOf(before), ImageOf(after)))
        keys << a.Name;
    return keys;
}

constexpr char kFirstMark[] = "*"; // the Modifiche of a version with none before it

THistoryVersion VersionOfRow(const QSqlQuery& q, bool withData) {
    THistoryVersion v;
    v.Number = q.value(0).toInt();
    v.At = StampFromDbValue(q.value(1));
    v.Workstation = q.value(2).toString();
    v.User = q.value(3).toString();
    v.Deleted = q.value(4).toInt() != 0;
    const QString changes = q.value(5).toString();
    v.First = changes == QLatin1String(kFirstMark);
    if (!v.First && !changes.isEmpty())
        v.Changes = changes.split(',');
    v.Origin = q.value(6).isNull() ? QString() : q.value(6).toString();
    if (withData)
        v.Data = q.value(7).toByteArray();
    return v;
}

constexpr char kColumns[] = "Versione, DataOra, Postazione, Utente, Cancellato, Modifiche";
constexpr char kOriginColumn[] = "Origine";

// The columns a version is read with: the origin stands as none in a table without it.
QString VersionColumns(TDbConnection& c) {
    return QString::fromLatin1(kColumns) + (HistoryHasOrigin(c) ? QStringLiteral(", Origine") : QStringLiteral(", NULL"));
}

// Adds the column Origine to a History table made before it existed, on a connection whose
// main database holds the table; true when it was added.
bool AddOriginColumn(TDbConnection& c) {
    if (c.Columns(QStringLiteral("main"), kHistoryTable).contains(QLatin1String(kOriginColumn), Qt::CaseInsensitive))
        return false;
    qCDebug(lcStore) << "adding the column" << kOriginColumn << "to the customer history table";
    c.Exec("ALTER TABLE " + c.Qualify("main", kHistoryTable) + " ADD COLUMN " + kOriginColumn +
               (c.OnServer() ? " text" : " TEXT"),
           {}, kHistoryTable);
    return true;
}
} // namespace

std::vector<TSchemaFieldRow> HistoryFieldRows() {
    return {ColumnRow("Codice", "CHAR", 10, "Codice, Versione"),
            ColumnRow("Versione", "INTEGER", 0),
            ColumnRow("DataOra", "TIMESTAMP", 0),
            ColumnRow("Postazione", "CHAR", 63),
            ColumnRow("Utente", "CHAR", 63),
            ColumnRow("Cancellato", "INTEGER", 0),
            ColumnRow("Modifiche", "MEMO", 0),
            ColumnRow("Dati", "BLOB", 0),
            ColumnRow("Origine", "MEMO", 0)};
}

namespace {
// The table files' folder of a program directory's store, and the file of its log.
QString ProductDir(const TStoreLocation& where) { return JoinPath(JoinPath(where.ProgramDir, "Data"), kDataSubdir); }

// Earlier builds kept the history in a file of its own. Its versions move into the log's file
// (the rows the log's file already holds stay as they are) and the file goes once they are
// there; a file that cannot be read fails the start-up's step (the saves keep no versions and
// the file stays).
bool MoveEarlierHistory(TDbConnection& c, const QString& earlier) {
    c.Attach(earlier, QStringLiteral("earlier"));
    if (!c.HasTable(QStringLiteral("earlier"), kHistoryTable)) {
        qCWarning(lcStore).noquote() << earlier << "holds no history table; left as it is";
        return false;
    }
    const QString columns = QStringLiteral("Codice, Versione, DataOra, Postazione, Utente, Cancellato, Modifiche, Dati");
    c.Exec("INSERT OR IGNORE INTO " + c.Qualify("main", kHistoryTable) + " (" + columns + ") SELECT " + columns +
               " FROM " + c.Qualify(QStringLiteral("earlier"), kHistoryTable),
           {}, kHistoryTable);
    return true;
}
} // namespace

bool EnsureHistoryTable(const TStoreLocation& where, int lockWaitMs) {
    if (where.Server) {
        {
            TDbConnection c(*where.Server);
            c.ForgetLearnt(); // another console may have made it meanwhile
            if (c.HasTable("main", kHistoryTable)) {
                AddOriginColumn(c);
                return false;
            }
        }
        TDbQuery q;
        q.Server = where.Server;
        q.SQL = CreateTableStatement(kHistoryTable, HistoryFieldRows());
        qCDebug(lcStore).noquote() << "adding the customer history table to" << where.Describe();
        q.ExecSQL();
        return true;
    }
    // On table files the history stands in the log's file, which every save writes anyway: a
    // save's transaction then spans no further file.
    const QString dir = ProductDir(where);
    const QString logger = ResolveExisting(TableFilePath(dir, kLoggerFile));
    if (logger.isEmpty())
        throw TDbError(StoreText::FileNotFound, {QDir::toNativeSeparators(TableFilePath(dir, kLoggerFile))});
    const QString earlier = ResolveExisting(TableFilePath(dir, QString(kHistoryTable) + kTableFileExtension));
    bool made = false, moved = false;
    {
        // A failure rolls back (the connection's end does): the table is made on the next
        // start, and the earlier file stays until its versions have moved. A store that has
        // the table is only read: every start runs this, also beside other programs' saves.
        TDbConnection c(logger, false, lockWaitMs);
        if (earlier.isEmpty() && c.HasTable("main", kHistoryTable) &&
            c.Columns(QStringLiteral("main"), kHistoryTable).contains(QLatin1String(kOriginColumn), Qt::CaseInsensitive))
            return false;
        c.BeginImmediate(QString::fromLatin1(kHistoryTable));
        if (!c.HasTable("main", kHistoryTable)) {
            qCDebug(lcStore).noquote() << "adding the customer history table to" << where.Describe();
            const TTranslatedStatement st = TranslateStatement(
                CreateTableStatement(kHistoryTable, HistoryFieldRows()).join('\n'), dir, TSqlTarget::Files);
            for (const QString& sql : st.Sql)
                c.Exec(sql, {}, kHistoryTable);
            made = true;
        } else {
            AddOriginColumn(c);
        }
        if (!earlier.isEmpty())
            moved = MoveEarlierHistory(c, earlier);
        c.Commit(QString::fromLatin1(kHistoryTable));
    }
    if (moved && !QFile::remove(earlier))
        qCWarning(lcStore).noquote() << "the earlier history file could not be removed:" << earlier;
    return made;
}

bool HistoryHasOrigin(TDbConnection& c) {
    const QString fact = QStringLiteral("column History.Origine");
    if (c.Learnt(fact))
        return true;
    if (!c.Columns(kHistorySchema, kHistoryTable).contains(QLatin1String(kOriginColumn), Qt::CaseInsensitive))
        return false;
    c.Learn(fact);
    return true;
}

bool HistoryPresent(TDbConnection& c) {
    // Only a table that is not there answers false: any other failure (a server that stopped
    // answering, a file in use) is the caller's failure, never "no versions".
    const QString fact = QStringLiteral("table ") + kHistoryTable;
    if (c.Learnt(fact))
        return true;
    if (!c.HasTable(kHistorySchema, kHistoryTable))
        return false;
    c.Learn(fact);
    return true;
}

QByteArray SavedParts(const TConfigImage& image, const QString& code, double lastChange) {
    TConfigImage copy = image;
    copy.SetCodice(code);
    copy.SetLastChange(lastChange);
    return copy.Section(0, kSavedSize);
}

bool ApplySavedParts(TConfigImage& image, const QByteArray& data) {
    if (data.size() != kSavedSize)
        return false;
    TConfigImage stored{};
    stored.SetSection(0, kSavedSize, data);
    image.SetSection(0, Image::AccountsOffset, data.left(Image::AccountsOffset));
    image.SetCodice(stored.Codice());
    image.SetNome(stored.Nome());
    image.SetIndirizzo(stored.Indirizzo());
    image.SetComune(stored.Comune());
    image.SetTelefono(stored.Telefono());
    image.SetDescrImpianto(stored.DescrImpianto());
    image.SetLastChange(stored.LastChange());
    image.SetNote(stored.Note());
    return true;
}

int WriteHistoryVersion(TDbConnection& c, const QString& code, const QByteArray& data, const QDateTime& at,
                        const QString& workstation, const QString& user, int keep, const THistoryTip* before,
                        const QString& origin) {
    const QString table = Table(c);
    int number = 1;
    QString changes = QString::fromLatin1(kFirstMark);
    auto after = [&](int lastNumber, const QByteArray& lastData) {
        number = lastNumber + 1;
        if (lastData.size() == kSavedSize)
            changes = ChangedFields(lastData, data).join(',');
    };
    if (before) {
        after(before->Number, before->Data);
    } else {
        QSqlQuery last = c.Exec("SELECT Versione, Dati FROM " + table +
                                    " WHERE Codice = ? ORDER BY Versione DESC LIMIT 1",
                                {code}, kHistoryTable);
        if (last.next())
            after(last.value(0).toInt(), last.value(1).toByteArray());
    }
    if (origin.isEmpty())
        c.Exec("INSERT INTO " + table + " (Codice, Versione, DataOra, Postazione, Utente, Cancellato, Modifiche, Dati) "
                                        "VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
               {code, number, StampToDbText(at), workstation.left(63), user.left(63), changes, data}, kHistoryTable);
    else
        c.Exec("INSERT INTO " + table +
                   " (Codice, Versione, DataOra, Postazione, Utente, Cancellato, Modifiche, Dati, Origine) "
                   "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)",
               {code, number, StampToDbText(at), workstation.left(63), user.left(63), changes, data, origin},
               kHistoryTable);
    if (keep > 0 && number > keep)
        c.Exec("DELETE FROM " + table + " WHERE Codice = ? AND Versione <= ?", {code, number - keep}, kHistoryTable);
    return number;
}

void MarkHistoryDeleted(TDbConnection& c, const QString& code) {
    const QString table = Table(c);
    c.Exec("UPDATE " + table + " SET Cancellato = 1 WHERE Codice = ? AND Versione = (SELECT max(Versione) FROM " +
               table + " WHERE Codice = ?)",
           {code, code}, kHistoryTable);
}

std::vector<THistoryVersion> ReadHistory(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    std::vector<THistoryVersion> out;
    if (!HistoryPresent(*c))
        return out;
    QSqlQuery q = c->Exec("SELECT " + VersionColumns(*c) + " FROM " + Table(*c) +
                              " WHERE Codice = ? ORDER BY Versione DESC",
                          {code}, kHistoryTable);
    while (q.next())
        out.push_back(VersionOfRow(q, false));
    return out;
}

std::optional<THistoryVersion> ReadHistoryVersion(TModuloDati& dm, const QString& code, int number) {
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    if (!HistoryPresent(*c))
        return std::nullopt;
    QSqlQuery q = c->Exec("SELECT " + VersionColumns(*c) + ", Dati FROM " + Table(*c) +
                              " WHERE Codice = ? AND Versione = ?",
                          {code, number}, kHistoryTable);
    if (!q.next())
        return std::nullopt;
    THistoryVersion v = VersionOfRow(q, true);
    if (v.Data.size() != kSavedSize)
        throw TDbError(
            StoreText::VersionSize,
            {QString::number(number), code, QString::number(v.Data.size()), QString::number(kSavedSize)},
            kHistoryTable);
    return v;
}

QString HistorySummary(const THistoryVersion& v, const TCatalogue* texts,
                       const QString& firstText, const QString& sameText, const QString& moreText, int maxNames) {
    if (const QString bulk = BulkChangeSummary(v.Origin, texts); !bulk.isEmpty())
        return bulk;
    if (v.First)
        return firstText;
    if (v.Changes.isEmpty())
        return sameText;
    QStringList names;
    for (qsizetype i = 0; i < v.Changes.size() && i < maxNames; ++i)
        names << FieldName(texts, v.Changes[i]);
    QString text = names.join(QStringLiteral("; "));
    if (v.Changes.size() > maxNames)
        text += ' ' + QString(moreText).arg(v.Changes.size() - maxNames);
    return text;
}
