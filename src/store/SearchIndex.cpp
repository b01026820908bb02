#include "SearchIndex.h"

#include "ConfigImage.h"
#include "CustomerCodes.h"
#include "CustomerSearch.h"
#include "DataProc.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

std::unique_ptr<TDbConnection> SearchTables::Connect(TModuloDati& dm, const TDbTable& table) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    return std::make_unique<TDbConnection>(table.FilePath(), false, dm.BusyTimeoutMs);
}

QString SearchTables::AccountsTable(TDbConnection& c, const TModuloDati& dm) {
    return c.Qualify("main", dm.TabAccounts.Name());
}

QString SearchTables::TextOf(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

namespace {
using SearchTables::AccountsTable;
using SearchTables::Connect;
using SearchTables::TextOf;

bool HasSearchColumn(TDbConnection& c, TModuloDati& dm) {
    return c.Columns("main", dm.TabAccounts.Name())
        .contains(QLatin1String(kSearchColumn), Qt::CaseInsensitive);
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
        QSqlQuery q =
            c.OnServer()
                ? c.Exec("SELECT count(*) FROM pg_indexes WHERE indexname = ?", {index}, table)
                : c.Exec("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = ?",
                         {index}, table);
        if (q.next() && q.value(0).toInt() > 0)
            return;
        q.finish();
        c.Exec("CREATE INDEX " + index + " ON " + QuoteIdent(table) + " (Codice) WHERE " + kSearchColumn +
                   " IS NULL",
               {}, table);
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
QString TrigramTableOf(const QString& accounts) {
    return accounts + QStringLiteral("Trigrams");
}
QString TrigramIndexOf(const QString& accounts) {
    return (accounts + QStringLiteral("RicercaTrigrams")).toLower();
}
// A server's index of the short texts: the distinct characters and pairs of characters of every
// search text, through a function of the text (see PiecesFunction below).
QString PiecesIndexOf(const QString& accounts) {
    return (accounts + QStringLiteral("RicercaPieces")).toLower();
}
// While the table files' index is being built: one row, the highest row number up to which the
// full-text table holds the accounts' rows.
QString MarkTableOf(const QString& accounts) {
    return accounts + QStringLiteral("TrigramsMark");
}

const char* const kTriggers[] = {"Insert", "Delete", "Update"};
// A server's build reads every customer: minutes for a million of them, more than the deadline
// of an ordinary statement, so its connection has a deadline of its own.
constexpr int kIndexBuildTimeoutS = 3600;
// How long a batch of the table files' build waits for the file at a time.
constexpr int kBatchLockWaitMs = 250;

std::unique_ptr<TDbConnection> ConnectTo(const TSearchIndexPlace& place, bool patient) {
    if (place.Server) {
        TDbServer server = *place.Server;
        if (patient)
            server.TimeoutS = std::max(server.TimeoutS, kIndexBuildTimeoutS);
        return std::make_unique<TDbConnection>(server, place.BusyTimeoutMs);
    }
    return std::make_unique<TDbConnection>(place.AccountsFile, false, place.BusyTimeoutMs);
}

void AddSearchColumn(TDbConnection& c, const QString& table) {
    if (c.Columns("main", table).contains(QLatin1String(kSearchColumn), Qt::CaseInsensitive))
        return;
    // Unquoted, as the schema builder names its columns (a server folds it to lower case).
    c.Exec("ALTER TABLE " + c.Qualify("main", table) + " ADD COLUMN " + kSearchColumn +
               (c.OnServer() ? " text" : " TEXT"),
           {}, table);
}

// The three triggers of the table files' full-text table. While the index is being built they
// touch only the rows up to the mark: the batches take the rows beyond it as they stand then.
void CreateTriggers(TDbConnection& c, const QString& table, bool guarded) {
    const QString name = TrigramTableOf(table);
    const QString fts = QuoteIdent(name);
    const QString accounts = QuoteIdent(table);
    auto within = [&](const char* row) {
        return guarded ? QStringLiteral(" WHERE %1.rowid <= (SELECT Done FROM %2)")
                             .arg(row, QuoteIdent(MarkTableOf(table)))
                       : QString();
    };
    const QString add = "INSERT INTO " + fts + " (rowid, " + kSearchColumn + ") SELECT new.rowid, new." +
                        kSearchColumn + within("new") + ";";
    const QString drop = "INSERT INTO " + fts + " (" + fts + ", rowid, " + kSearchColumn +
                         ") SELECT 'delete', old.rowid, old." + kSearchColumn + within("old") + ";";
    for (const char* t : kTriggers)
        c.Exec("DROP TRIGGER IF EXISTS " + QuoteIdent(name + t), {}, table);
    c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[0]) + " AFTER INSERT ON " + accounts + " BEGIN " +
               add + " END",
           {}, table);
    c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[1]) + " AFTER DELETE ON " + accounts + " BEGIN " +
               drop + " END",
           {}, table);
    c.Exec("CREATE TRIGGER " + QuoteIdent(name + kTriggers[2]) + " AFTER UPDATE ON " + accounts +
               " WHEN old." + kSearchColumn + " IS NOT new." + kSearchColumn +
               " OR old.rowid <> new.rowid BEGIN " + drop + " " + add + " END",
           {}, table);
}
} // namespace

QString TrigramTable(const TModuloDati& dm) {
    return TrigramTableOf(dm.TabAccounts.Name());
}
QString TrigramIndex(const TModuloDati& dm) {
    return TrigramIndexOf(dm.TabAccounts.Name());
}

TSearchIndexPlace SearchIndexPlaceOf(const TModuloDati& dm) {
    TSearchIndexPlace place;
    place.Server = dm.Location.Server;
    place.AccountsFile = dm.TabAccounts.FilePath();
    place.AccountsTable = dm.TabAccounts.Name();
    place.BusyTimeoutMs = dm.BusyTimeoutMs;
    return place;
}

namespace {
// One index of a server's accounts table. An index that a stopped or failed concurrent build
// left behind is there, but not valid: the server neither uses it nor keeps it whole.
TSearchIndexState ServerIndexState(TDbConnection& c, const QString& table, const QString& index) {
    QSqlQuery q =
        c.Exec("SELECT i.indisvalid AND i.indisready FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid "
               "JOIN pg_class t ON t.oid = i.indrelid WHERE x.relname = ? AND t.relname = ? AND "
               "pg_table_is_visible(t.oid)",
               {index, table}, table);
    if (!q.next())
        return TSearchIndexState::Missing;
    return q.value(0).toBool() ? TSearchIndexState::Complete : TSearchIndexState::Partial;
}
} // namespace

TSearchIndexState SearchIndexStateOn(TDbConnection& c, const TSearchIndexPlace& place) {
    const QString table = place.AccountsTable;
    if (c.OnServer()) {
        // Both indexes of a server: the trigrams and the short texts' pieces.
        const TSearchIndexState trigrams = ServerIndexState(c, table, TrigramIndexOf(table));
        const TSearchIndexState pieces = ServerIndexState(c, table, PiecesIndexOf(table));
        if (trigrams == TSearchIndexState::Partial || pieces == TSearchIndexState::Partial)
            return TSearchIndexState::Partial;
        return trigrams == TSearchIndexState::Complete && pieces == TSearchIndexState::Complete
                   ? TSearchIndexState::Complete
                   : TSearchIndexState::Missing;
    }
    // The full-text table and its three triggers: a full-text table whose triggers went with an
    // accounts table built anew is no index of it.
    const QString name = TrigramTableOf(table);
    QSqlQuery q = c.Exec(
        "SELECT type, name FROM sqlite_master WHERE (type = 'table' AND name IN (?, ?)) OR "
        "(type = 'trigger' AND name IN (?, ?, ?))",
        {name, MarkTableOf(table), name + kTriggers[0], name + kTriggers[1], name + kTriggers[2]}, table);
    bool fts = false, mark = false;
    int triggers = 0;
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("trigger"))
            ++triggers;
        else if (q.value(1).toString() == name)
            fts = true;
        else
            mark = true;
    }
    if (!fts || triggers != 3)
        return TSearchIndexState::Missing;
    return mark ? TSearchIndexState::Partial : TSearchIndexState::Complete;
}

TSearchIndexState SearchIndexState(const TSearchIndexPlace& place) {
    std::unique_ptr<TDbConnection> c = ConnectTo(place, false);
    return SearchIndexStateOn(*c, place);
}

int ServerIndexPercent(const QString& phase, qint64 blocksDone, qint64 blocksTotal) {
    // The phases of a concurrent build in their order, each with its share of the whole: the
    // pass over the table that builds the index takes most, the validation's pass the rest.
    struct Step {
        const char* Phase;
        int From, To;
    };
    static const Step steps[] = {
        {"initializing", 0, 0},
        {"waiting for writers before build", 0, 0},
        {"building index", 0, 70},
        {"waiting for writers before validation", 70, 70},
        {"index validation: scanning index", 70, 75},
        {"index validation: sorting tuples", 75, 75},
        {"index validation: scanning table", 75, 95},
        {"waiting for old snapshots", 95, 95},
        {"waiting for readers before marking dead", 99, 99},
        {"waiting for readers before dropping", 99, 99},
    };
    for (const Step& s : steps) {
        if (!phase.startsWith(QLatin1String(s.Phase)))
            continue;
        if (s.To == s.From || blocksTotal <= 0)
            return s.From;
        return s.From + int((s.To - s.From) * std::clamp<qint64>(blocksDone, 0, blocksTotal) / blocksTotal);
    }
    return 0;
}

struct TSearchIndexBuild::TShared {
    TSearchIndexPlace Place;
    TOptions Options;
    std::atomic<int> Result{int(Outcome::Running)};
    std::atomic<int> Percent{0};
    std::atomic<bool> CancelAsked{false};
    std::atomic<bool> InBuild{false}; // a server's build statement runs
    std::atomic<qint64> LongestBatchMs{0};
    std::mutex Mutex;
    std::condition_variable Wake;
    QString Error;  // under Mutex
    QString Reason; // the building thread's own
    std::thread Worker;
    bool Started = false;

    // Sleeps ms unless a Cancel comes first; false when it came.
    bool Pause(int ms) {
        std::unique_lock lock(Mutex);
        return !Wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                              [this] { return CancelAsked.load(); });
    }
    void Finish(Outcome outcome, const QString& error = {}) {
        {
            std::lock_guard lock(Mutex);
            Error = error;
            Result = int(outcome);
        }
        Wake.notify_all();
    }
    Outcome Body();
    bool CodeCounts();
    Outcome OnFiles();
    Outcome OnServer();
    void WatchServer(const std::atomic<bool>& done, qint64 pid);
    Outcome ServerStep(TDbConnection& c, const QString& index, const QString& definition);
    // The share of the whole that the server's index at hand covers.
    std::atomic<int> StepFrom{0}, StepTo{100};
    std::atomic<bool> Part{false};
};

namespace {
// Nothing is left of a half-made index whose triggers went: the table files' index is made anew.
void DropFilesIndex(TDbConnection& c, const QString& table) {
    const QString name = TrigramTableOf(table);
    for (const char* t : kTriggers)
        c.Exec("DROP TRIGGER IF EXISTS " + QuoteIdent(name + t), {}, table);
    c.Exec("DROP TABLE IF EXISTS " + QuoteIdent(MarkTableOf(table)), {}, table);
    c.Exec("DROP TABLE IF EXISTS " + QuoteIdent(name), {}, table);
}

qint64 OneNumber(TDbConnection& c, const QString& sql, const QVariantList& params, const QString& table,
                 bool* null = nullptr) {
    QSqlQuery q = c.Exec(sql, params, table);
    const bool has = q.next() && !q.value(0).isNull();
    if (null)
        *null = !has;
    return has ? q.value(0).toLongLong() : 0;
}
} // namespace

TSearchIndexBuild::Outcome TSearchIndexBuild::TShared::OnFiles() {
    const QString table = Place.AccountsTable;
    const QString fts = QuoteIdent(TrigramTableOf(table));
    const QString mark = QuoteIdent(MarkTableOf(table));
    const QString accounts = QuoteIdent(table);
    // The batches wait for the file a moment at a time: a batch that would wait longer (for
    // another console's save, or for a search still reading every customer before its commit)
    // steps back and comes again, so that nobody waits for it longer than that.
    TSearchIndexPlace shortWaits = Place;
    shortWaits.BusyTimeoutMs = std::min(Place.BusyTimeoutMs, kBatchLockWaitMs);
    std::unique_ptr<TDbConnection> c = ConnectTo(shortWaits, false);
    // A file that others keep from the build for this long (another program's lock) ends it.
    QElapsedTimer busySince;
    auto stepBack = [&](const TDbError& e) {
        if (!e.InUse())
            return false;
        if (!busySince.isValid())
            busySince.start();
        return busySince.elapsed() < std::max(Place.BusyTimeoutMs, kBatchLockWaitMs) * 12;
    };
    // The full-text table, its mark at row 0 and the triggers, in one short transaction; a
    // build that was stopped goes on from its mark.
    for (;;) {
        try {
            c->BeginImmediate(table);
            AddSearchColumn(*c, table);
            const TSearchIndexState state = SearchIndexStateOn(*c, Place);
            if (state == TSearchIndexState::Complete) {
                c->Commit(table);
                return Outcome::Built;
            }
            if (state == TSearchIndexState::Missing) {
                DropFilesIndex(*c, table);
                try {
                    // The typed text and the stored one are folded alike, so the pieces are compared
                    // as they are; the index keeps no positions (a search asks for pieces, not
                    // phrases).
                    c->Exec("CREATE VIRTUAL TABLE " + fts + " USING fts5(" + kSearchColumn +
                                ", content=" + accounts +
                                ", content_rowid='rowid', tokenize='trigram case_sensitive 1', "
                                "detail='none', columnsize=0)",
                            {}, table);
                } catch (const TDbError& e) {
                    c->Rollback();
                    Reason = e.Message();
                    return Outcome::Unavailable;
                }
                c->Exec("CREATE TABLE " + mark + " (Done INTEGER NOT NULL)", {}, table);
                c->Exec("INSERT INTO " + mark + " (Done) VALUES (0)", {}, table);
                CreateTriggers(*c, table, true);
            }
            c->Commit(table);
            break;
        } catch (const TDbError& e) {
            c->Rollback();
            if (!stepBack(e))
                throw;
            if (!Pause(Options.PauseMs))
                return Outcome::Cancelled;
        }
    }

    Options.FirstBatchRows = std::max(1, Options.FirstBatchRows);
    int rows = Options.FirstBatchRows;
    for (;;) {
        if (CancelAsked)
            return Outcome::Cancelled;
        QElapsedTimer held;
        try {
            c->BeginImmediate(table);
            held.start();
        } catch (const TDbError& e) {
            // Another console's save holds the file: the build waits its turn.
            if (!stepBack(e))
                throw;
            if (!Pause(Options.PauseMs))
                return Outcome::Cancelled;
            continue;
        }
        qint64 upTo = 0, last = 0, workMs = 0;
        try {
            const TSearchIndexState state = SearchIndexStateOn(*c, Place);
            if (state != TSearchIndexState::Partial) {
                // Another console finished it, or the accounts table was built anew meanwhile.
                c->Commit(table);
                if (state == TSearchIndexState::Complete) {
                    Percent = 100;
                    return Outcome::Built;
                }
                throw TDbError(table + ": the search index went while it was being built");
            }
            const qint64 done = OneNumber(*c, "SELECT Done FROM " + mark, {}, table);
            bool none = false;
            upTo = OneNumber(*c,
                             "SELECT max(rowid) FROM (SELECT rowid FROM " + accounts +
                                 " WHERE rowid > ? ORDER BY rowid LIMIT ?)",
                             {done, rows}, table, &none);
            if (none) {
                // Every row is in: from now on the triggers keep every row.
                CreateTriggers(*c, table, false);
                c->Exec("DROP TABLE " + mark, {}, table);
                c->Commit(table);
                Percent = 100;
                return Outcome::Built;
            }
            QElapsedTimer work;
            work.start();
            c->Exec("INSERT INTO " + fts + " (rowid, " + kSearchColumn + ") SELECT rowid, " + kSearchColumn +
                        " FROM " + accounts + " WHERE rowid > ? AND rowid <= ?",
                    {done, upTo}, table);
            workMs = work.elapsed();
            c->Exec("UPDATE " + mark + " SET Done = ?", {upTo}, table);
            last = OneNumber(*c, "SELECT max(rowid) FROM " + accounts, {}, table);
            c->Commit(table);
        } catch (const TDbError& e) {
            // A commit kept waiting by a reader: the batch is given up and made again later.
            c->Rollback();
            LongestBatchMs = std::max<qint64>(LongestBatchMs, held.elapsed());
            if (!stepBack(e))
                throw;
            if (!Pause(Options.PauseMs))
                return Outcome::Cancelled;
            continue;
        } catch (...) {
            c->Rollback();
            throw;
        }
        busySince.invalidate();
        const qint64 ms = held.elapsed();
        if (ms > LongestBatchMs)
            LongestBatchMs = ms;
        Percent = last > 0 ? int(std::clamp<qint64>(upTo * 100 / last, 0, 99)) : 0;
        // The next batch as large as fits the time the lock may be held, by the time the rows
        // themselves took: a wait for a reader at the commit says nothing about the batch.
        const double scale =
            std::clamp(double(Options.BatchMs) / double(std::max<qint64>(workMs, 1)), 0.5, 2.0);
        rows = int(std::clamp(rows * scale, double(std::min(100, Options.FirstBatchRows)), 200000.0));
        if (Options.AfterBatch)
            Options.AfterBatch(upTo);
        if (!Pause(Options.PauseMs))
            return Outcome::Cancelled;
    }
}

namespace {
// A concurrent index build of another session on the table (another console's): its process id,
// or 0.
qint64 OtherBuild(TDbConnection& c, const QString& table) {
    return OneNumber(
        c,
        "SELECT p.pid FROM pg_stat_progress_create_index p JOIN pg_class t ON t.oid = p.relid WHERE "
        "t.relname = ? AND pg_table_is_visible(t.oid) AND p.pid <> pg_backend_pid() LIMIT 1",
        {table}, table);
}
} // namespace

// On a connection of its own, while the build's statement runs: the server's progress of every
// index build on the table, and a Cancel passed on as the cancellation of the build's statement
// (again at each look, as the statement may only just be starting).
void TSearchIndexBuild::TShared::WatchServer(const std::atomic<bool>& done, qint64 pid) {
    const QString table = Place.AccountsTable;
    try {
        std::unique_ptr<TDbConnection> c = ConnectTo(Place, false);
        while (!done) {
            if (CancelAsked && InBuild) {
                c->Exec("SELECT pg_cancel_backend(?)", {pid}, table);
            } else {
                QSqlQuery q = c->Exec(
                    "SELECT p.phase, p.blocks_done, p.blocks_total FROM pg_stat_progress_create_index p "
                    "JOIN pg_class t ON t.oid = p.relid WHERE t.relname = ? AND "
                    "pg_table_is_visible(t.oid) ORDER BY (p.pid = ?) DESC LIMIT 1",
                    {table, pid}, table);
                if (q.next()) {
                    const int from = StepFrom, to = StepTo;
                    const int step =
                        std::max(0, ServerIndexPercent(q.value(0).toString(), q.value(1).toLongLong(),
                                                       q.value(2).toLongLong()));
                    Percent = std::max(Percent.load(), from + (to - from) * step / 100);
                }
            }
            std::unique_lock lock(Mutex);
            Wake.wait_for(lock, std::chrono::milliseconds(std::max(Options.PollMs, 10)));
        }
    } catch (const TDbError& e) {
        qCWarning(lcStore) << "the search index build cannot be followed:" << e.Message();
    }
}

namespace {
// The short texts' function, made once in the database (in the first schema of the search
// path, where the accounts table is found too). A search text's pieces: each character, and
// each pair of characters side by side, from the pairs that begin at odd places and those that
// begin at even ones. A pair is cut out by putting a separator after every second character and
// splitting there; a separator that the text itself holds only splits a piece further, which
// leaves out pieces that hold it, and a typed text never holds one (a control character). The
// pieces repeat and an empty one may come (the index keeps each once). One expression, so that
// the server puts it in line where a statement or the index uses it.
QString PiecesFunctionSql() {
    const QString pairsFrom = QStringLiteral(
        "pg_catalog.string_to_array(pg_catalog.regexp_replace(%1, '(..)', E'\\\\1\\x1e', 'g'), E'\\x1e')");
    return QStringLiteral(
               "CREATE FUNCTION %1(text) RETURNS text[] LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE "
               "AS $$ SELECT pg_catalog.array_cat(pg_catalog.array_cat("
               "pg_catalog.string_to_array($1, NULL), %2), %3) $$")
        .arg(QLatin1String(kPiecesFunction), pairsFrom.arg(QStringLiteral("$1")),
             pairsFrom.arg(QStringLiteral("pg_catalog.substr($1, 2)")));
}

bool HasPiecesFunction(TDbConnection& c, const QString& table) {
    return OneNumber(c, "SELECT count(*) FROM pg_proc WHERE proname = ? AND pg_function_is_visible(oid)",
                     {QString::fromLatin1(kPiecesFunction)}, table) > 0;
}
} // namespace

bool ShortTextIndexOn(TDbConnection& c, const TSearchIndexPlace& place) {
    if (!c.OnServer() || ServerIndexState(c, place.AccountsTable, PiecesIndexOf(place.AccountsTable)) !=
                             TSearchIndexState::Complete)
        return false;
    // A database without an encoding takes each byte for a character: its pieces are bytes, which
    // a typed character of several bytes would not find.
    QSqlQuery q = c.Exec(QStringLiteral("SELECT current_setting('server_encoding') <> 'SQL_ASCII'"), {},
                         place.AccountsTable);
    return q.next() && q.value(0).toBool();
}

// One index of a server's build, made concurrently; a Cancel stops it and drops what it left.
TSearchIndexBuild::Outcome TSearchIndexBuild::TShared::ServerStep(TDbConnection& c, const QString& index,
                                                                  const QString& definition) {
    const QString table = Place.AccountsTable;
    for (int attempt = 0; attempt < 3;) {
        if (CancelAsked)
            return Outcome::Cancelled;
        const TSearchIndexState state = ServerIndexState(c, table, index);
        if (state == TSearchIndexState::Complete)
            return Outcome::Built;
        if (OtherBuild(c, table)) {
            // Another console builds it (or another index of the table): its end is awaited.
            if (!Pause(Options.PollMs))
                return Outcome::Cancelled;
            continue;
        }
        ++attempt;
        try {
            InBuild = true;
            if (state == TSearchIndexState::Partial) {
                qCInfo(lcStore) << "dropping the search index" << index
                                << "that an earlier build left unfinished";
                c.Exec("DROP INDEX CONCURRENTLY IF EXISTS " + index, {}, table);
            }
            c.Exec("CREATE INDEX CONCURRENTLY IF NOT EXISTS " + index + " ON " + QuoteIdent(table) + " " +
                       definition,
                   {}, table);
            InBuild = false;
        } catch (const TDbError& e) {
            InBuild = false;
            if (!CancelAsked)
                throw;
            // What the cancelled build left is no index: it goes now (else at the next build).
            try {
                if (ServerIndexState(c, table, index) == TSearchIndexState::Partial && !OtherBuild(c, table))
                    c.Exec("DROP INDEX CONCURRENTLY IF EXISTS " + index, {}, table);
            } catch (const TDbError& again) {
                qCInfo(lcStore) << "the cancelled search index is dropped at the next build:"
                                << again.Message();
            }
            return Outcome::Cancelled;
        }
    }
    if (ServerIndexState(c, table, index) == TSearchIndexState::Complete)
        return Outcome::Built;
    throw TDbError(table + ": the search index " + index + " was made but is not valid");
}

// Two indexes, one after the other: the trigrams (texts of three characters or more), then the
// pieces of one and two characters (shorter texts). Each is made where the server can have it;
// the other is made all the same.
TSearchIndexBuild::Outcome TSearchIndexBuild::TShared::OnServer() {
    const QString table = Place.AccountsTable;
    std::unique_ptr<TDbConnection> c = ConnectTo(Place, true);
    // The build waits for the writers of the moment as long as they take; a Cancel stops it.
    c->Exec(QStringLiteral("SET lock_timeout = 0"), {}, table);
    AddSearchColumn(*c, table);
    QStringList unavailable;
    bool trigrams = true;
    try {
        // A trusted extension: whoever may create in the database may add it.
        c->Exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"), {}, table);
    } catch (const TDbError& e) {
        unavailable << e.Message();
        trigrams = false;
    }
    bool pieces = HasPiecesFunction(*c, table);
    if (!pieces) {
        try {
            c->Exec(PiecesFunctionSql(), {}, table);
            pieces = true;
        } catch (const TDbError& e) {
            // Another console may have made it meanwhile.
            pieces = HasPiecesFunction(*c, table);
            if (!pieces)
                unavailable << e.Message();
        }
    }
    const qint64 pid = OneNumber(*c, QStringLiteral("SELECT pg_backend_pid()"), {}, table);
    std::atomic<bool> done{false};
    std::thread watcher([this, &done, pid] { WatchServer(done, pid); });
    struct TStopWatching {
        TShared& s;
        std::atomic<bool>& done;
        std::thread& watcher;
        ~TStopWatching() {
            done = true;
            s.Wake.notify_all();
            watcher.join();
        }
    } stop{*this, done, watcher};

    // The share of the whole that each index takes, by the time each takes to build (at a
    // million customers about 2.5 and 3.5 minutes).
    constexpr int kTrigramShare = 40;
    if (trigrams) {
        StepFrom = 0;
        StepTo = pieces ? kTrigramShare : 100;
        const Outcome o =
            ServerStep(*c, TrigramIndexOf(table), "USING gin (" + QString(kSearchColumn) + " gin_trgm_ops)");
        if (o != Outcome::Built)
            return o;
        Percent = StepTo.load();
    }
    if (pieces) {
        StepFrom = trigrams ? kTrigramShare : 0;
        StepTo = 100;
        const Outcome o = ServerStep(*c, PiecesIndexOf(table),
                                     "USING gin (" + QString(kPiecesFunction) + "(" + kSearchColumn + "))");
        if (o != Outcome::Built)
            return o;
    }
    if (!unavailable.isEmpty()) {
        Reason = unavailable.join(QLatin1String("; "));
        Part = trigrams || pieces;
        return Outcome::Unavailable;
    }
    Percent = 100;
    return Outcome::Built;
}

// A store too large to count its codes at once gets the counts that new codes are found along
// here, a step at a time; false when a Cancel stopped them. A store where they cannot be made
// finds new codes along the index, which the log says; the search index is built all the same.
bool TSearchIndexBuild::TShared::CodeCounts() {
    try {
        std::unique_ptr<TDbConnection> c = ConnectTo(Place, false);
        TCodeCountsSteps steps;
        steps.StepMs = Options.BatchMs;
        steps.PauseMs = Options.PauseMs;
        steps.FirstStepCodes = Options.FirstBatchRows;
        steps.Stop = [this] { return CancelAsked.load(); };
        return BuildCodeCountsInSteps(*c, Place.AccountsTable, steps);
    } catch (const TDbError& e) {
        if (CancelAsked)
            return false;
        qCWarning(lcStore) << "the counts of stored codes could not be made; new codes are found along the index:"
                           << e.Message();
        return true;
    }
}

TSearchIndexBuild::Outcome TSearchIndexBuild::TShared::Body() {
    QElapsedTimer timer;
    timer.start();
    qCInfo(lcStore) << "building the search index of the customers' search texts";
    Outcome outcome = Outcome::Failed;
    QString error;
    try {
        outcome = !CodeCounts() ? Outcome::Cancelled : Place.Server ? OnServer() : OnFiles();
        error = Reason;
    } catch (const TDbError& e) {
        error = e.Message();
        outcome = CancelAsked ? Outcome::Cancelled : Outcome::Failed;
    }
    switch (outcome) {
    case Outcome::Built:
        qCInfo(lcStore) << "search index of the customers' search texts ready in" << timer.elapsed() << "ms";
        break;
    case Outcome::Cancelled:
        qCInfo(lcStore) << "search index build stopped after" << timer.elapsed()
                        << "ms; the next start goes on";
        break;
    case Outcome::Unavailable:
        qCWarning(lcStore) << "no search index (or only part of it) on this store; searches it cannot answer "
                              "read all customers:"
                           << error;
        break;
    default:
        qCWarning(lcStore) << "the search index could not be built; searches read all customers:" << error;
        break;
    }
    Finish(outcome, outcome == Outcome::Built || outcome == Outcome::Cancelled ? QString() : error);
    return outcome;
}

TSearchIndexBuild::TSearchIndexBuild(TSearchIndexPlace place)
    : TSearchIndexBuild(std::move(place), TOptions{}) {}

TSearchIndexBuild::TSearchIndexBuild(TSearchIndexPlace place, TOptions options)
    : shared_(std::make_shared<TShared>()) {
    shared_->Place = std::move(place);
    shared_->Options = std::move(options);
}

TSearchIndexBuild::~TSearchIndexBuild() {
    if (!shared_->Worker.joinable())
        return;
    Cancel();
    // A batch or a cancelled statement ends within moments; a server that stopped answering
    // holds its thread until the statement's deadline, which is left to end on its own.
    if (Wait(5000))
        shared_->Worker.join();
    else
        shared_->Worker.detach();
}

void TSearchIndexBuild::Start() {
    if (shared_->Started)
        return;
    shared_->Started = true;
    std::shared_ptr<TShared> shared = shared_;
    shared_->Worker = std::thread([shared] { shared->Body(); });
}

TSearchIndexBuild::Outcome TSearchIndexBuild::Run() {
    shared_->Started = true;
    return shared_->Body();
}

void TSearchIndexBuild::Cancel() {
    {
        std::lock_guard lock(shared_->Mutex);
        shared_->CancelAsked = true;
    }
    shared_->Wake.notify_all();
}

bool TSearchIndexBuild::Wait(int ms) {
    std::unique_lock lock(shared_->Mutex);
    return shared_->Wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                  [this] { return shared_->Result != int(Outcome::Running); });
}

TSearchIndexBuild::Outcome TSearchIndexBuild::Result() const {
    return Outcome(shared_->Result.load());
}
int TSearchIndexBuild::Percent() const {
    return shared_->Percent;
}
qint64 TSearchIndexBuild::LongestBatchMs() const {
    return shared_->LongestBatchMs;
}

bool TSearchIndexBuild::PartlyBuilt() const {
    return Result() == Outcome::Unavailable && shared_->Part;
}

QString TSearchIndexBuild::Error() const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Error;
}

int RefreshSearchTexts(TModuloDati& dm) {
    int written = 0;
    {
        std::unique_ptr<TDbConnection> c = Connect(dm, dm.TabAccounts);
        std::unique_ptr<TDbConnection> agenda;
        written = RefreshOn(dm, c.get(), [&]() -> TDbConnection& {
            if (c->OnServer())
                return *c;
            if (!agenda)
                agenda = Connect(dm, dm.TabAgenda);
            return *agenda;
        });
    }
    // The texts first, the index after them: an index built over written texts costs a fraction
    // of one kept up row by row.
    TSearchIndexBuild build(SearchIndexPlaceOf(dm));
    build.Run();
    return written;
}

namespace {
int WriteSearchTexts(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
                     const QStringList& codes);
} // namespace

int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
              bool* indexed, bool* shortIndexed) {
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
        QSqlQuery q =
            c->Exec("SELECT Codice FROM " + AccountsTable(*c, dm) + " WHERE " + kSearchColumn + " IS NULL",
                    {}, table);
        while (q.next())
            codes << TextOf(q.value(0));
    }
    const int written = codes.isEmpty() ? 0 : WriteSearchTexts(dm, c, agendaOf, codes);
    // The index only when it is whole; it is built in the background, never by a search.
    if (indexed || shortIndexed) {
        const TSearchIndexPlace place = SearchIndexPlaceOf(dm);
        bool trigrams = false, pieces = false;
        try {
            // A server's two indexes are used each as soon as it is whole.
            trigrams = c->OnServer()
                           ? ServerIndexState(*c, table, TrigramIndexOf(table)) == TSearchIndexState::Complete
                           : SearchIndexStateOn(*c, place) == TSearchIndexState::Complete;
            pieces = ShortTextIndexOn(*c, place);
        } catch (const TDbError& e) {
            qCInfo(lcStore) << "the search index could not be looked at; the search reads every customer:"
                            << e.Message();
            trigrams = pieces = false;
        }
        if (indexed)
            *indexed = trigrams;
        if (shortIndexed)
            *shortIndexed = pieces;
    }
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
        QSqlQuery update = c->Prepare("UPDATE " + AccountsTable(*c, dm) + " SET " + kSearchColumn +
                                          " = ? WHERE Codice = ? AND " + kSearchColumn + " IS NULL",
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
    qCInfo(lcStore) << "search texts written for" << codes.size() << "customers in" << timer.elapsed()
                    << "ms";
    return int(codes.size());
}
} // namespace
