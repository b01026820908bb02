// New customer codes: the lowest free code, found along the index of the codes.
#include "DataProc.h"

#include "AppState.h"
#include "CustomerCodes.h"
#include "ServerLink.h"
#include "StoreLog.h"

#include <QSet>
#include <algorithm>

namespace {

bool ParseHex(const QString& text, qint64& value) {
    if (text.isEmpty() || text.size() > 15)
        return false;
    value = 0;
    for (QChar ch : text) {
        const int d = ch.isDigit() ? ch.unicode() - '0'
                      : (ch >= 'A' && ch <= 'F') ? ch.unicode() - 'A' + 10
                      : (ch >= 'a' && ch <= 'f') ? ch.unicode() - 'a' + 10
                                                 : -1;
        if (d < 0)
            return false;
        value = value * 16 + d;
    }
    return true;
}

QString FormatCode(qint64 i) { return QString::number(i, 16).toUpper().rightJustified(10, '0'); }

// New codes. The codes of 10 upper-case hexadecimal digits are the numbers 0 .. kTopCode; a
// stored code of any other form (lower case, shorter, other characters) is no number and never
// stands for one.
constexpr qint64 kTopCode = 0xFFFFFFFFFFLL;

// The accounts table as the code search reads it: the code compared by its bytes, and the test
// that a code has another form. Both indexes the search relies on are kept as these texts, so
// that the engines recognise them in the statements.
struct TCodeQueries {
    QString table, key, otherForm;
};

// The one place where the engines' searches for a free code differ: how a code is compared by
// its bytes and told to have another form, which indexes serve, how the look-ups share one state
// of the stored codes, and the search along the index when the counts cannot serve.
struct TCodeEngine {
    virtual ~TCodeEngine() = default;
    virtual TCodeQueries Queries(TDbConnection& c, const QString& tableName) const = 0;
    // How many of the two indexes (the codes of another form, the codes in byte order) are made.
    virtual int IndexesWanted() const = 0;
    // Which of the named indexes stand (their names in lower case).
    virtual QSqlQuery PresentIndexes(TDbConnection& c, const QString& tableName, const QString& others,
                                     const QString& order) const = 0;
    // What a search along the counts runs in, so that its look-ups see one state of them; with
    // severalLookUps the open tabs' codes may need more than one.
    virtual void BeginCountsSearch(TDbConnection& c, const QString& tableName, bool severalLookUps) const = 0;
    // What a search along the index runs in, so that its statements see one state of the codes.
    virtual void BeginIndexSearch(TDbConnection& c, const QString& tableName) const = 0;
    // The lowest number from candidate on whose code is not stored, along the index; none when
    // every code from candidate to the last is.
    virtual std::optional<qint64> FirstFreeNumber(TDbConnection& c, const QString& tableName,
                                                  qint64 candidate) const = 0;
};

// The number of codes stored for the numbers of each range [first, last], in one statement.
std::vector<qint64> StoredCodeCounts(TDbConnection& c, const TCodeQueries& q, const QString& tableName,
                                     const std::vector<std::pair<qint64, qint64>>& ranges) {
    const QString range = q.key + " >= ? AND " + q.key + " <= ?";
    const QString one = "(SELECT count(*) FROM " + q.table + " WHERE " + range + ") - (SELECT count(*) FROM " +
                        q.table + " WHERE " + q.otherForm + " AND " + range + ")";
    QStringList columns;
    QVariantList values;
    for (const auto& [first, last] : ranges) {
        columns << one;
        values << FormatCode(first) << FormatCode(last) << FormatCode(first) << FormatCode(last);
    }
    QSqlQuery r = c.Exec("SELECT " + columns.join(", "), values, tableName);
    if (!r.next())
        throw TDbError(tableName + QStringLiteral(": no answer to the search for a free code"));
    std::vector<qint64> counts;
    for (size_t i = 0; i < ranges.size(); ++i)
        counts.push_back(r.value(int(i)).toLongLong());
    return counts;
}

// The same search on a server as one statement: a recursive query counts the ranges and cuts
// the open one into its parts on the server, so that the search takes one round trip and sees
// one state of the stored codes. The candidate stands in the text as a number of ours rather
// than as a parameter: a prepared statement without parameters is planned once per connection,
// while one with parameters is planned anew at each of its first runs, and planning this one
// costs more than running it. The ranges and parts are numbered by series of constant length,
// which the planner sizes right (a series it cannot size looks costly enough to be compiled).
std::optional<qint64> FirstFreeNumberOnServer(TDbConnection& c, const TCodeQueries& q, const QString& tableName,
                                              qint64 candidate) {
    auto code = [](const QString& number) { return "lpad(upper(to_hex(" + number + ")), 10, '0')"; };
    auto range = [&](const QString& lo, const QString& hi) {
        return q.key + " >= " + code(lo) + " AND " + q.key + " <= " + code(hi);
    };
    // Fewer numbers of the range lo..hi are stored than it has.
    auto hasFree = [&](const QString& lo, const QString& hi) {
        return "(SELECT count(*) FROM " + q.table + " WHERE " + range(lo, hi) + ") - (SELECT count(*) FROM " +
               q.table + " WHERE " + q.otherForm + " AND " + range(lo, hi) + ") < " + hi + " - " + lo +
               " + 1";
    };
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE ranges(k, lo, hi) AS ("
            " SELECT k, lo, least(%1, lo + (1::bigint << (4 * k)) - 1) FROM"
            " (SELECT k, %2::bigint + ((1::bigint << (4 * k)) - 1) / 15 AS lo FROM generate_series(0, 10) k)"
            " s WHERE lo <= %1),"
            " d(lo, hi) AS ("
            " (SELECT lo, hi FROM ranges r WHERE %3 ORDER BY k LIMIT 1)"
            " UNION ALL"
            " SELECT p.lo, p.hi FROM d CROSS JOIN LATERAL"
            " (SELECT lo, hi FROM (SELECT i, d.lo + i * %5 AS lo, least(d.hi, d.lo + (i + 1) * %5 - 1) AS hi"
            " FROM generate_series(0, 15) i) s WHERE s.lo <= d.hi AND %4 ORDER BY i LIMIT 1) p"
            " WHERE d.hi - d.lo >= 16)"
            " SELECT (SELECT count(*) FROM d), (SELECT min(d.lo + j) FROM d, generate_series(0, 15) j"
            " WHERE d.hi - d.lo < 16 AND d.lo + j <= d.hi AND (SELECT count(*) FROM %6 WHERE %7) = 0)")
            .arg(QString::number(kTopCode), QString::number(candidate), hasFree("r.lo", "r.hi"),
                 hasFree("s.lo", "s.hi"), QStringLiteral("((d.hi - d.lo + 16) / 16)"), q.table,
                 range("d.lo + j", "d.lo + j"));
    QSqlQuery r = c.Prepare(sql, tableName);
    c.Run(r, {}, tableName);
    if (!r.next())
        throw TDbError(tableName + QStringLiteral(": no answer to the search for a free code"));
    if (r.value(0).toLongLong() == 0)
        return std::nullopt;
    if (r.value(1).isNull())
        throw TDbError(tableName + QStringLiteral(": the count of stored codes disagrees with the codes"));
    return r.value(1).toLongLong();
}

// The lowest number from candidate on whose code is not stored; none when every code from
// candidate to the last is. A range of numbers holds a free one when fewer of its codes are
// stored than it has numbers: ranges growing sixteenfold from the candidate find the first such
// range, which is then cut into sixteen parts, the first part with a free number again, until
// sixteen numbers are left to look at one by one. Each statement counts along the code index;
// all of them run in one transaction, so that they see the same stored codes (on a server the
// whole search is one statement, above).
std::optional<qint64> FirstFreeNumberInSteps(TDbConnection& c, const TCodeQueries& q, const QString& tableName,
                                             qint64 candidate) {
    std::vector<std::pair<qint64, qint64>> ranges;
    for (qint64 first = candidate, size = 1; first <= kTopCode; first += size, size *= 16)
        ranges.emplace_back(first, std::min(kTopCode, first + size - 1));
    std::optional<std::pair<qint64, qint64>> open; // the first range with a free number
    while (!ranges.empty()) {
        const std::vector<qint64> counts = StoredCodeCounts(c, q, tableName, ranges);
        open.reset();
        for (size_t i = 0; i < ranges.size() && !open; ++i)
            if (counts[i] < ranges[i].second - ranges[i].first + 1)
                open = ranges[i];
        ranges.clear();
        if (!open || open->second - open->first < 16)
            break;
        const qint64 part = (open->second - open->first + 16) / 16;
        for (qint64 first = open->first; first <= open->second; first += part)
            ranges.emplace_back(first, std::min(open->second, first + part - 1));
    }
    if (!open)
        return std::nullopt;
    QSet<QString> stored;
    QSqlQuery r = c.Exec("SELECT Codice FROM " + q.table + " WHERE " + q.key + " >= ? AND " + q.key + " <= ?",
                         {FormatCode(open->first), FormatCode(open->second)}, tableName);
    while (r.next())
        stored.insert(r.value(0).toString());
    for (qint64 n = open->first; n <= open->second; ++n)
        if (!stored.contains(FormatCode(n)))
            return n;
    throw TDbError(tableName + QStringLiteral(": the count of stored codes disagrees with the codes"));
}

// The table files: the key's own index is in byte order; the search along it takes several
// statements in one transaction.
struct TFileCodeEngine final : TCodeEngine {
    TCodeQueries Queries(TDbConnection& c, const QString& tableName) const override {
        return {c.Qualify(QStringLiteral("main"), tableName), QStringLiteral("Codice"),
                "NOT (Codice GLOB '" + QString("[0-9A-F]").repeated(10) + "')"};
    }
    int IndexesWanted() const override { return 1; }
    QSqlQuery PresentIndexes(TDbConnection& c, const QString& tableName, const QString& others,
                             const QString&) const override {
        return c.Exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND lower(name) = ?"),
                      {others}, tableName);
    }
    void BeginCountsSearch(TDbConnection& c, const QString& tableName, bool) const override { c.Begin(tableName); }
    void BeginIndexSearch(TDbConnection& c, const QString& tableName) const override { c.Begin(tableName); }
    std::optional<qint64> FirstFreeNumber(TDbConnection& c, const QString& tableName,
                                          qint64 candidate) const override {
        return FirstFreeNumberInSteps(c, Queries(c, tableName), tableName, candidate);
    }
};

// A server: codes compared in byte order by their collation; the search along the index is one
// statement, which sees one state of the codes by itself.
struct TServerCodeEngine final : TCodeEngine {
    TCodeQueries Queries(TDbConnection& c, const QString& tableName) const override {
        return {c.Qualify(QStringLiteral("main"), tableName), QStringLiteral("Codice COLLATE \"C\""),
                QStringLiteral("NOT (Codice ~ '^[0-9A-F]{10}$')")};
    }
    int IndexesWanted() const override { return 2; }
    QSqlQuery PresentIndexes(TDbConnection& c, const QString& tableName, const QString& others,
                             const QString& order) const override {
        return c.Exec(QStringLiteral("SELECT relname FROM pg_class WHERE relkind = 'i' AND "
                                     "relnamespace = current_schema()::regnamespace AND relname IN (?, ?)"),
                      {others, order}, tableName);
    }
    // One read transaction, so that the look-ups along the counts see one state of the codes.
    static void BeginSnapshot(TDbConnection& c, const QString& tableName) {
        c.Begin(tableName);
        c.Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {}, tableName);
    }
    // A search from the counts is one statement, which sees one state of them by itself.
    void BeginCountsSearch(TDbConnection& c, const QString& tableName, bool severalLookUps) const override {
        if (severalLookUps)
            BeginSnapshot(c, tableName);
    }
    void BeginIndexSearch(TDbConnection&, const QString&) const override {}
    std::optional<qint64> FirstFreeNumber(TDbConnection& c, const QString& tableName,
                                          qint64 candidate) const override {
        return FirstFreeNumberOnServer(c, Queries(c, tableName), tableName, candidate);
    }
};

const TCodeEngine& CodeEngineOf(const TDbConnection& c) {
    static const TFileCodeEngine files;
    static const TServerCodeEngine server;
    return c.OnServer() ? static_cast<const TCodeEngine&>(server) : files;
}
} // namespace

// Two indexes make counting the stored codes in a range a walk along an index with nothing to
// compute per code: the codes in byte order (the key's own order on the table files), and the
// few codes of another form, whose count is taken off. A store where they cannot be made (a
// server table owned by another role, a file in use) gets the same answers, only slower.
void EnsureCodeIndexes(TDbConnection& c, const QString& tableName) {
    // A server's kept connection looks once (again after a change of the tables on it).
    const QString fact = "code indexes of " + tableName;
    if (c.Learnt(fact))
        return;
    const QString lower = tableName.toLower();
    struct {
        QString name, columns, where;
    } wanted[] = {{lower + "othercodes", {}, {}}, {lower + "codeorder", {}, {}}};
    const TCodeEngine& engine = CodeEngineOf(c);
    const TCodeQueries q = engine.Queries(c, tableName);
    wanted[0].columns = q.key;
    wanted[0].where = " WHERE " + q.otherForm;
    wanted[1].columns = q.key;
    const int count = engine.IndexesWanted();
    // Another program may be making the same index at the same moment: its index serves as ours.
    const auto presentNow = [&] {
        QSet<QString> present;
        QSqlQuery have = engine.PresentIndexes(c, tableName, wanted[0].name, wanted[1].name);
        while (have.next())
            present.insert(have.value(0).toString());
        have.finish();
        return present;
    };
    try {
        const QSet<QString> present = presentNow();
        for (int i = 0; i < count; ++i) {
            if (present.contains(wanted[i].name))
                continue;
            try {
                c.Exec("CREATE INDEX IF NOT EXISTS " + wanted[i].name + " ON " + QuoteIdent(tableName) + " (" +
                           wanted[i].columns + ")" + wanted[i].where,
                       {}, tableName);
            } catch (const TDbError&) {
                if (c.Abandoned() || !presentNow().contains(wanted[i].name))
                    throw;
            }
        }
        c.Learn(fact);
    } catch (const TDbError& e) {
        // A server that stopped answering is the search's failure, with its own reason.
        if (c.Abandoned())
            throw;
        qCInfo(lcStore) << "no index for finding new codes:" << e.Message();
    }
}

TStoreAnswer<QString> NewCustomerCode(TModuloDati& dm, const QStringList& openCodes) {
    TStoreOperation operation;
    try {
        QSet<qint64> open;
        for (const QString& c : openCodes) {
            qint64 v = 0;
            open.insert(ParseHex(c, v) ? v : 0);
        }
        // Only the accounts table is read.
        const QString table = dm.TabAccounts.Name();
        std::unique_ptr<TDbConnection> c = OpenAccountsTable(dm);
        const TCodeEngine& engine = CodeEngineOf(*c);
        EnsureCodeIndexes(*c, table);
        // Along the counts kept per block when they stand: a few seeks in one read transaction;
        // else along the index.
        bool counted = EnsureCodeCounts(*c, table);
        if (counted)
            engine.BeginCountsSearch(*c, table, !open.isEmpty());
        else
            engine.BeginIndexSearch(*c, table);
        for (qint64 candidate = 0;;) {
            std::optional<qint64> free;
            if (counted) {
                const TFreeFromCounts found = FirstFreeFromCounts(*c, table, candidate);
                if (found.Trusted) {
                    free = found.Number;
                } else {
                    // Counts that disagree with the codes go; this search counts along the index.
                    qCWarning(lcStore) << table << ": the counts of stored codes disagree with the codes; made anew";
                    c->Rollback();
                    ForgetCodeCounts(*c, table);
                    counted = false;
                    engine.BeginIndexSearch(*c, table);
                    continue;
                }
            } else {
                free = engine.FirstFreeNumber(*c, table, candidate);
            }
            if (!free)
                throw TDbError(StoreText::EveryCodeTaken, {}, table);
            if (!open.contains(*free)) {
                if (c->InTransaction())
                    c->Commit(table);
                return FormatCode(*free);
            }
            candidate = *free + 1;
        }
    } catch (const TDbError& e) {
        return TStoreAnswer<QString>::Failed(e.Text(&dm.State.Catalogue));
    }
}
