#include "SearchIndex.h"

#include "ConfigImage.h"
#include "CustomerSearch.h"
#include "DataProc.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<TDbConnection> Connect(TModuloDati& dm, const TDbTable& table) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    return std::make_unique<TDbConnection>(table.FilePath(), false, dm.BusyTimeoutMs);
}

QString AccountsTable(TDbConnection& c, TModuloDati& dm) { return c.Qualify("main", dm.TabAccounts.Name()); }

QString TextOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

bool HasSearchColumn(TDbConnection& c, TModuloDati& dm) {
    return c.Columns("main", dm.TabAccounts.Name()).contains(QLatin1String(kSearchColumn), Qt::CaseInsensitive);
}

// The phonebook rows of one customer over the image's phonebook section.
void ReadPhonebook(TDbConnection& agenda, TModuloDati& dm, const QString& code, TConfigImage& image) {
    QSqlQuery q = agenda.Exec("SELECT Numero, Data FROM " + agenda.Qualify("main", dm.TabAgenda.Name()) +
                                  " WHERE Codice = ?",
                              {code}, dm.TabAgenda.Name());
    while (q.next()) {
        bool ok = false;
        const int n = q.value(0).toInt(&ok);
        if (ok && n >= 1 && n <= Image::EntryCount)
            image.SetSection(TConfigImage::EntryOffset(n), Image::EntrySize, ValueToBytes(q.value(1)));
    }
}
} // namespace

namespace {
// A partial index of the rows that have no search text yet. A user who may not create indexes
// (a server table owned by another role) searches all the same, only the check costs more.
void EnsureMissingIndex(TDbConnection& c, TModuloDati& dm) {
    const QString table = dm.TabAccounts.Name();
    const QString index = (table + "SearchMissing").toLower();
    try {
        QSqlQuery q = c.OnServer()
                          ? c.Exec("SELECT count(*) FROM pg_indexes WHERE indexname = ?", {index}, table)
                          : c.Exec("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = ?", {index},
                                   table);
        if (q.next() && q.value(0).toInt() > 0)
            return;
        q.finish();
        c.Exec("CREATE INDEX " + index + " ON " + QuoteIdent(table) + " (Codice) WHERE " + kSearchColumn + " IS NULL", {},
               table);
    } catch (const TDbError& e) {
        qCInfo(lcStore) << "no index of the rows without a search text:" << e.Message();
    }
}

// The trigram index of the search texts. On the table files a full-text table of the engine
// (FTS5, trigram tokenizer) beside the accounts table in its file, holding no copy of the texts
// (it reads them from the accounts table) and kept by three triggers, so that every writer of the
// table keeps it right; on a server a GIN index of pg_trgm. A search of three characters or more
// asks the index for the rows that hold every three-character piece of the text and checks the
// text itself on those rows only.
} // namespace

QString TrigramTable(const TModuloDati& dm) { return dm.TabAccounts.Name() + QStringLiteral("Trigrams"); }
QString TrigramIndex(const TModuloDati& dm) {
    return (dm.TabAccounts.Name() + QStringLiteral("RicercaTrigrams")).toLower();
}

namespace {

const char* const kTriggers[] = {"Insert", "Delete", "Update"};
constexpr int kIndexBuildTimeoutS = 3600;

// On the table files the full-text table and its three triggers: a full-text table whose
// triggers went with an accounts table built anew is no index of it.
bool HasTrigramIndex(TDbConnection& c, TModuloDati& dm) {
    if (c.OnServer()) {
        QSqlQuery q = c.Exec("SELECT count(*) FROM pg_indexes WHERE indexname = ? AND tablename = ?",
                             {TrigramIndex(dm), dm.TabAccounts.Name()}, dm.TabAccounts.Name());
        return q.next() && q.value(0).toInt() > 0;
    }
    const QString name = TrigramTable(dm);
    QSqlQuery q = c.Exec("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR (type = 'trigger' "
                         "AND name IN (?, ?, ?))",
                         {name, name + kTriggers[0], name + kTriggers[1], name + kTriggers[2]}, dm.TabAccounts.Name());
    return q.next() && q.value(0).toInt() == 4;
}

void BuildTrigramIndex(TDbConnection& c, TModuloDati& dm) {
    const QString table = dm.TabAccounts.Name();
    const QString accounts = QuoteIdent(table);
    if (c.OnServer() && dm.Location.Server) {
        // Building the index reads every customer: minutes for a million of them, more than the
        // deadline of an ordinary statement, so it has a connection with a deadline of its own.
        TDbServer patient = *dm.Location.Server;
        patient.TimeoutS = std::max(patient.TimeoutS, kIndexBuildTimeoutS);
        TDbConnection build(patient, dm.BusyTimeoutMs);
        // A trusted extension: whoever may create in the database may add it.
        build.Exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"), {}, table);
        build.Exec("CREATE INDEX IF NOT EXISTS " + TrigramIndex(dm) + " ON " + accounts + " USING gin (" +
                       kSearchColumn + " gin_trgm_ops)",
                   {}, table);
        return;
    }
    const QString fts = QuoteIdent(TrigramTable(dm));
    const QString name = TrigramTable(dm);
    c.BeginImmediate(table);
    try {
        if (!HasTrigramIndex(c, dm)) {
            c.Exec("DROP TABLE IF EXISTS " + fts, {}, table);
            for (const char* t : kTriggers)
                c.Exec("DROP TRIGGER IF EXISTS " + QuoteIdent(name + t), {}, table);
            // The typed text and the stored one are folded alike, so the pieces are compared as
            // they are; the index keeps no positions (a search asks for pieces, not phrases).
            c.Exec("CREATE VIRTUAL TABLE " + fts + " USING fts5(" + kSearchColumn + ", content=" + accounts +
                       ", content_rowid='rowid', tokenize='trigram case_sensitive 1', detail='none', columnsize=0)",
                   {}, table);
            const QString add = "INSERT INTO " + fts + " (rowid, " + kSearchColumn + ") VALUES (new.rowid, new." +
                                kSearchColumn + ");";
            const QString drop = "INSERT INTO " + fts + " (" + fts + ", rowid, " + kSearchColumn +
                                 ") VALUES ('delete', old.rowid, old." + kSearchColumn + ");";
            c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[0]) + " AFTER INSERT ON " + accounts + " BEGIN " + add +
                       " END",
                   {}, table);
            c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[1]) + " AFTER DELETE ON " + accounts + " BEGIN " + drop +
                       " END",
                   {}, table);
            c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[2]) + " AFTER UPDATE ON " + accounts + " WHEN old." +
                       kSearchColumn + " IS NOT new." + kSearchColumn + " OR old.rowid <> new.rowid BEGIN " + drop +
                       " " + add + " END",
                   {}, table);
            c.Exec("INSERT INTO " + fts + " (" + fts + ") VALUES ('rebuild')", {}, table);
        }
        c.Commit(table);
    } catch (...) {
        c.Rollback();
        throw;
    }
}

// Builds the trigram index when the store lacks it; whether the store has it now. A store where
// it cannot be built (an engine without FTS5, a server without pg_trgm or a user without the
// right to add it) is searched by reading every customer, which the log says.
bool EnsureTrigramIndex(TDbConnection& c, TModuloDati& dm) {
    try {
        if (HasTrigramIndex(c, dm))
            return true;
        QElapsedTimer timer;
        timer.start();
        qCInfo(lcStore) << "building the trigram index of the customers' search texts";
        BuildTrigramIndex(c, dm);
        qCInfo(lcStore) << "trigram index of the search texts built in" << timer.elapsed() << "ms";
        return true;
    } catch (const TDbError& e) {
        qCWarning(lcStore) << "no trigram index of the search texts; every search reads all customers:" << e.Message();
        return false;
    }
}

} // namespace

int RefreshSearchTexts(TModuloDati& dm) {
    std::unique_ptr<TDbConnection> c = Connect(dm, dm.TabAccounts);
    std::unique_ptr<TDbConnection> agenda;
    return RefreshOn(dm, c.get(), [&]() -> TDbConnection& {
        if (c->OnServer())
            return *c;
        if (!agenda)
            agenda = Connect(dm, dm.TabAgenda);
        return *agenda;
    });
}

namespace {
int WriteSearchTexts(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
                     const QStringList& codes);
} // namespace

int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf, bool* indexed) {
    const QString table = dm.TabAccounts.Name();
    if (!HasSearchColumn(*c, dm)) {
        // Unquoted, as the schema builder names its columns (a server folds it to lower case).
        c->Exec("ALTER TABLE " + AccountsTable(*c, dm) + " ADD COLUMN " + kSearchColumn +
                    (c->OnServer() ? " text" : " TEXT"),
                {}, table);
    }
    // The rows without a search text are found through a small index of their own, so that a
    // store where every row has one is checked without reading the table.
    EnsureMissingIndex(*c, dm);
    QStringList codes;
    {
        QSqlQuery q = c->Exec("SELECT Codice FROM " + AccountsTable(*c, dm) + " WHERE " + kSearchColumn + " IS NULL", {},
                              table);
        while (q.next())
            codes << TextOf(q.value(0));
    }
    // The texts first, the index after them: an index built over written texts costs a fraction
    // of one kept up row by row.
    const int written = codes.isEmpty() ? 0 : WriteSearchTexts(dm, c, agendaOf, codes);
    const bool has = EnsureTrigramIndex(*c, dm);
    if (indexed)
        *indexed = has;
    return written;
}

namespace {
int WriteSearchTexts(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
                     const QStringList& codes) {
    const QString table = dm.TabAccounts.Name();
    QElapsedTimer timer;
    timer.start();
    TDbConnection& agenda = agendaOf();
    c->Begin(table);
    try {
        QSqlQuery update = c->Prepare("UPDATE " + AccountsTable(*c, dm) + " SET " + kSearchColumn + " = ? WHERE Codice = ? AND " +
                                          kSearchColumn + " IS NULL",
                                      table);
        for (const QString& code : codes) {
            QStringList fields;
            {
                QSqlQuery q = c->Exec("SELECT Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note FROM " +
                                          AccountsTable(*c, dm) + " WHERE Codice = ?",
                                      {code}, table);
                if (!q.next())
                    continue;
                for (int i = 0; i < 6; ++i)
                    fields << TextOf(q.value(i));
            }
            auto image = std::make_unique<TConfigImage>();
            InitConfigImage(*image, QString(), QString());
            // No stored phonebook row means an entry not in use.
            for (int n = 1; n <= Image::EntryCount; ++n)
                image->SetEntryNumber(n, QString());
            image->SetCodice(code);
            image->SetNome(fields[0]);
            image->SetIndirizzo(fields[1]);
            image->SetComune(fields[2]);
            image->SetTelefono(fields[3]);
            image->SetDescrImpianto(fields[4]);
            image->SetNote(fields[5]);
            ReadPhonebook(agenda, dm, code, *image);
            c->Run(update, {CustomerSearchText(*image), code}, table);
        }
        c->Commit(table);
    } catch (...) {
        c->Rollback();
        throw;
    }
    qCInfo(lcStore) << "search texts written for" << codes.size() << "customers in" << timer.elapsed() << "ms";
    return int(codes.size());
}
} // namespace

