#include "CustomerHistory.h"

#include "ConfigImage.h"
#include "CustomerLog.h"
#include "DataProc.h"
#include "SchemaBuilder.h"
#include "DbPaths.h"
#include "ImageFields.h"
#include "ServerLink.h"
#include "StoreLog.h"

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
    if (withData)
        v.Data = q.value(6).toByteArray();
    return v;
}

constexpr char kColumns[] = "Versione, DataOra, Postazione, Utente, Cancellato, Modifiche";
} // namespace

std::vector<TSchemaFieldRow> HistoryFieldRows() {
    auto row = [](const char* name, const char* type, int length, const char* primary = "") {
        TSchemaFieldRow r;
        r.TableNum = 0;
        r.Name = QString::fromLatin1(name);
        r.Type = QString::fromLatin1(type);
        r.LenCampoI = length;
        r.Primary = QString::fromLatin1(primary);
        return r;
    };
    return {row("Codice", "CHAR", 10, "Codice, Versione"),
            row("Versione", "INTEGER", 0),
            row("DataOra", "TIMESTAMP", 0),
            row("Postazione", "CHAR", 63),
            row("Utente", "CHAR", 63),
            row("Cancellato", "INTEGER", 0),
            row("Modifiche", "MEMO", 0),
            row("Dati", "BLOB", 0)};
}

QString HistoryFilePath(const TModuloDati& dm) {
    if (dm.Location.Server)
        return {};
    return TableFilePath(dm.TabLog.DatabaseName, QString(kHistoryTable) + kTableFileExtension);
}

bool EnsureHistoryTable(const TStoreLocation& where) {
    TDbQuery q;
    if (where.Server) {
        {
            TDbConnection c(*where.Server);
            c.ForgetLearnt(); // another console may have made it meanwhile
            if (c.HasTable("main", kHistoryTable))
                return false;
        }
        q.Server = where.Server;
    } else {
        const QString dir = JoinPath(JoinPath(where.ProgramDir, "Data"), "Talvo");
        if (!ResolveExisting(TableFilePath(dir, QString(kHistoryTable) + kTableFileExtension)).isEmpty())
            return false;
        q.DatabaseName = ResolveForCreate(dir);
    }
    q.SQL = CreateTableStatement(kHistoryTable, HistoryFieldRows());
    qCDebug(lcStore).noquote() << "adding the customer history table to" << where.Describe();
    q.ExecSQL();
    return true;
}

bool HistoryPresent(TDbConnection& c) {
    try {
        return !c.Columns(kHistorySchema, kHistoryTable).isEmpty();
    } catch (const TDbError&) {
        return false;
    }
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
                        const QString& workstation, const QString& user, int keep) {
    const QString table = Table(c);
    QSqlQuery last = c.Exec("SELECT Versione, Dati FROM " + table + " WHERE Codice = ? ORDER BY Versione DESC LIMIT 1",
                            {code}, kHistoryTable);
    int number = 1;
    QString changes = QString::fromLatin1(kFirstMark);
    if (last.next()) {
        number = last.value(0).toInt() + 1;
        const QByteArray before = last.value(1).toByteArray();
        if (before.size() == kSavedSize)
            changes = ChangedFields(before, data).join(',');
    }
    c.Exec("INSERT INTO " + table + " (Codice, Versione, DataOra, Postazione, Utente, Cancellato, Modifiche, Dati) "
                                    "VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
           {code, number, StampToDbText(at), workstation.left(63), user.left(63), changes, data}, kHistoryTable);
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
    QSqlQuery q = c->Exec("SELECT " + QString::fromLatin1(kColumns) + " FROM " + Table(*c) +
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
    QSqlQuery q = c->Exec("SELECT " + QString::fromLatin1(kColumns) + ", Dati FROM " + Table(*c) +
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

QString HistorySummary(const THistoryVersion& v, const std::function<QString(const QString&)>& name,
                       const QString& firstText, const QString& sameText, const QString& moreText, int maxNames) {
    if (v.First)
        return firstText;
    if (v.Changes.isEmpty())
        return sameText;
    QStringList names;
    for (qsizetype i = 0; i < v.Changes.size() && i < maxNames; ++i)
        names << (name ? name(v.Changes[i]) : v.Changes[i]);
    QString text = names.join(QStringLiteral("; "));
    if (v.Changes.size() > maxNames)
        text += ' ' + QString(moreText).arg(v.Changes.size() - maxNames);
    return text;
}
