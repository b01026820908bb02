// The counts of stored codes per block of numbers, and the search for a free code along them.
// What differs between the engines (how a code becomes its number, the triggers, the look-up of
// what exists) stands in one strategy per engine below; the search is the same on both.
#include "CustomerCodes.h"

#include "StoreLog.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QSqlQuery>
#include <algorithm>
#include <map>

namespace {
constexpr qint64 kTopCode = 0xFFFFFFFFFFLL;
constexpr qint64 kBlock = 16;

QString FormatCode(qint64 i) { return QString::number(i, 16).toUpper().rightJustified(10, '0'); }

// The number of a code of 10 upper-case hexadecimal digits; none for any other form.
std::optional<qint64> NumberOf(const QString& code) {
    if (code.size() != 10)
        return std::nullopt;
    qint64 value = 0;
    for (QChar ch : code) {
        const int d = (ch >= '0' && ch <= '9') ? ch.unicode() - '0' : (ch >= 'A' && ch <= 'F') ? ch.unicode() - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

qint64 BlockSize(int level) { return qint64(1) << (4 * level); }

// The name of a block of a level as the counts table keeps it: its numbers' common first digits.
QString BlockName(int level, qint64 block) { return FormatCode(block << (4 * level)).left(10 - level); }

// The triggers write each change of the stored codes as one row of a changes table (a code
// arrived: +1, a code gone: -1), which only ever grows between searches; a search first moves
// them into the counts, in a transaction of its own. So a transaction that stores many codes
// changes no count row again and again (on a server each such change would leave one more
// row version to step over), and a trigger stays one small statement.
class TCountsEngine {
public:
    virtual ~TCountsEngine() = default;
    // The accounts table, the counts table and the changes table as the statements name them.
    QString table, counts, changes, key;
    // The engine's test that a code (a column or NEW./OLD. value) has the form of a number.
    virtual QString IsNumber(const QString& code) const = 0;
    // The first characters of a code: the block it falls in at a level is named by its first
    // 10 - level characters (the codes' byte order is their numbers' order).
    virtual QString Prefix(const QString& code, const QString& length) const = 0;
    // True when the two tables and every trigger that keeps them stand.
    virtual bool Present(TDbConnection& c, const QString& tableName) const = 0;
    // Drops what stands of them, then makes the tables, fills the counts and makes the triggers.
    virtual void Build(TDbConnection& c, const QString& tableName) const = 0;
    // The two tables, empty.
    virtual void MakeTables(TDbConnection& c, const QString& tableName) const = 0;
    // The triggers that write each change of the codes into the changes table.
    virtual void MakeTriggers(TDbConnection& c, const QString& tableName) const = 0;
    virtual void DropTriggers(TDbConnection& c, const QString& tableName) const = 0;
    // Adds the codes stored in one range of the key (a condition on Codice, with its parameters)
    // to the counts and deletes the changes of that range written until then, as of one state
    // of both tables: a step of a build in steps, whose triggers have written every change since
    // it began.
    virtual void CountRange(TDbConnection& c, const QString& tableName, const QString& range,
                            const QVariantList& params) const = 0;

    // The tables as a rename names them.
    QString countsName, changesName;
    // Moves the changes into the counts (nothing to do when there are none).
    virtual void Fold(TDbConnection& c, const QString& tableName) const = 0;
    // Moves the oldest changes, at most n of them, into the counts in a transaction of its own;
    // whether more are left.
    virtual bool FoldSome(TDbConnection& c, const QString& tableName, qint64 n) const = 0;
    // Drops the triggers, then the two tables: a trigger left behind would fail every later
    // write of the accounts table for want of its changes table.
    virtual void Drop(TDbConnection& c, const QString& tableName) const = 0;

protected:
    QString triggerBase;
    // The statement that adds rows (Codice, Delta) of source to the counts of every level.
    QString AddToCounts(const QString& source, const QString& levels, const QString& excluded) const {
        const QString block = Prefix("s.Codice", "10 - l.n");
        return "INSERT INTO " + counts + " (Level, Block, Stored) SELECT l.n, " + block + ", sum(s.Delta) FROM " + source +
               " s CROSS JOIN " + levels + " l WHERE true GROUP BY l.n, " + block +
               " ON CONFLICT (Level, Block) DO UPDATE SET Stored = " + counts + ".Stored + " + excluded + ".Stored";
    }
    // The stored codes of the form of a number, each once, as changes that add them.
    QString StoredCodes() const {
        return "(SELECT DISTINCT Codice, 1 AS Delta FROM " + table + " WHERE " + IsNumber("Codice") + ")";
    }
    // The stored codes of the form of a number within a range of the key, each once.
    QString CodesIn(const QString& range) const {
        return "(SELECT DISTINCT Codice, 1 AS Delta FROM " + table + " WHERE " + IsNumber("Codice") + " AND " + range +
               ")";
    }
    // How many rows hold the code after the change: a code counts once, however many rows hold it.
    QString RowsOf(const QString& code) const {
        return "(SELECT count(*) FROM " + table + " WHERE Codice = " + code + " AND " + IsNumber("Codice") + ")";
    }
};

// The table files: both tables stand in the accounts file (a trigger reaches no other).
class TFileCounts final : public TCountsEngine {
public:
    // building: the tables and triggers of a build in steps, under names of their own.
    TFileCounts(const QString& tableName, bool building) {
        const QString step = building ? QStringLiteral("Build") : QString();
        table = QuoteIdent(tableName);
        counts = QuoteIdent(tableName + "CodeCounts" + step);
        changes = QuoteIdent(tableName + "CodeChanges" + step);
        countsName = tableName + "CodeCounts" + step;
        changesName = tableName + "CodeChanges" + step;
        key = QStringLiteral("Codice");
        triggerBase = tableName.toLower() + "_codecount" + step.toLower() + "_";
    }
    QString IsNumber(const QString& code) const override {
        return code + " GLOB '" + QString("[0-9A-F]").repeated(10) + "'";
    }
    QString Prefix(const QString& code, const QString& length) const override {
        return "substr(" + code + ", 1, " + length + ")";
    }
    bool Present(TDbConnection& c, const QString& tableName) const override {
        QSqlQuery q = c.Exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND lower(name) IN (?, ?)) "
                                            "OR (type = 'trigger' AND lower(name) IN (?, ?, ?, ?))"),
                             {countsName.toLower(), changesName.toLower(), triggerBase + "insert", triggerBase + "delete", triggerBase + "oldcode",
                              triggerBase + "newcode"},
                             tableName);
        return q.next() && q.value(0).toInt() == 6;
    }
    void DropTriggers(TDbConnection& c, const QString& tableName) const override {
        for (const char* t : {"insert", "delete", "oldcode", "newcode"})
            c.Exec("DROP TRIGGER IF EXISTS " + triggerBase + t, {}, tableName);
    }
    void Drop(TDbConnection& c, const QString& tableName) const override {
        DropTriggers(c, tableName);
        c.Exec("DROP TABLE IF EXISTS " + counts, {}, tableName);
        c.Exec("DROP TABLE IF EXISTS " + changes, {}, tableName);
    }
    void MakeTables(TDbConnection& c, const QString& tableName) const override {
        c.Exec("CREATE TABLE " + counts +
                   " (Level INTEGER NOT NULL, Block TEXT NOT NULL, Stored INTEGER NOT NULL, PRIMARY KEY (Level, Block)) "
                   "WITHOUT ROWID",
               {}, tableName);
        c.Exec("CREATE TABLE " + changes + " (Codice TEXT NOT NULL, Delta INTEGER NOT NULL)", {}, tableName);
    }
    void Build(TDbConnection& c, const QString& tableName) const override {
        Drop(c, tableName);
        MakeTables(c, tableName);
        c.Exec(AddToCounts(StoredCodes(), Levels(), "excluded"), {}, tableName);
        MakeTriggers(c, tableName);
    }
    // The caller's transaction holds the file: the two statements see one state.
    void CountRange(TDbConnection& c, const QString& tableName, const QString& range,
                    const QVariantList& params) const override {
        c.Exec(AddToCounts(CodesIn(range), Levels(), "excluded"), params, tableName);
        c.Exec("DELETE FROM " + changes + " WHERE " + range, params, tableName);
    }
    void MakeTriggers(TDbConnection& c, const QString& tableName) const override {
        // A changed code is a delete of the old one and an insert of the new one.
        const struct {
            const char* name;
            const char* event;
            QString when, code, delta;
        } triggers[] = {
            {"insert", "INSERT", IsNumber("NEW.Codice") + " AND " + RowsOf("NEW.Codice") + " = 1", "NEW.Codice", "1"},
            {"delete", "DELETE", IsNumber("OLD.Codice") + " AND " + RowsOf("OLD.Codice") + " = 0", "OLD.Codice", "-1"},
            {"oldcode", "UPDATE OF Codice",
             "OLD.Codice IS NOT NEW.Codice AND " + IsNumber("OLD.Codice") + " AND " + RowsOf("OLD.Codice") + " = 0",
             "OLD.Codice", "-1"},
            {"newcode", "UPDATE OF Codice",
             "OLD.Codice IS NOT NEW.Codice AND " + IsNumber("NEW.Codice") + " AND " + RowsOf("NEW.Codice") + " = 1",
             "NEW.Codice", "1"},
        };
        for (const auto& t : triggers)
            c.Exec("CREATE TRIGGER " + triggerBase + t.name + " AFTER " + t.event + " ON " + table + " WHEN " + t.when +
                       " BEGIN INSERT INTO " + changes + " (Codice, Delta) VALUES (" + t.code + ", " + t.delta + "); END",
                   {}, tableName);
    }
    void Fold(TDbConnection& c, const QString& tableName) const override {
        QSqlQuery any = c.Exec("SELECT EXISTS (SELECT 1 FROM " + changes + ")", {}, tableName);
        if (!any.next() || !any.value(0).toBool())
            return;
        any.finish();
        c.BeginImmediate(tableName);
        try {
            c.Exec(AddToCounts(changes, Levels(), "excluded"), {}, tableName);
            c.Exec("DELETE FROM " + changes, {}, tableName);
            c.Commit(tableName);
        } catch (...) {
            c.Rollback();
            throw;
        }
    }
    bool FoldSome(TDbConnection& c, const QString& tableName, qint64 n) const override {
        QSqlQuery last = c.Exec("SELECT rowid FROM " + changes + " ORDER BY rowid LIMIT 1 OFFSET ?", {n - 1}, tableName);
        const QVariant upTo = last.next() ? last.value(0) : QVariant();
        last.finish();
        if (upTo.isNull()) {
            Fold(c, tableName);
            return false;
        }
        c.BeginImmediate(tableName);
        try {
            c.Exec(AddToCounts("(SELECT Codice, Delta FROM " + changes + " WHERE rowid <= ?)", Levels(), "excluded"), {upTo},
                   tableName);
            c.Exec("DELETE FROM " + changes + " WHERE rowid <= ?", {upTo}, tableName);
            c.Commit(tableName);
        } catch (...) {
            c.Rollback();
            throw;
        }
        return true;
    }

private:
    static QString Levels() {
        QStringList levels;
        for (int l = 1; l <= kCodeCountLevels; ++l)
            levels << QStringLiteral("SELECT %1 AS n").arg(l);
        return "(" + levels.join(" UNION ALL ") + ")";
    }
};

// A server: both tables beside the accounts table, the changes written by one trigger function.
class TServerCounts final : public TCountsEngine {
public:
    // building: the tables and trigger of a build in steps, under names of their own.
    TServerCounts(const QString& tableName, bool building) {
        const QString step = building ? QStringLiteral("build") : QString();
        table = QuoteIdent(tableName);
        countsName = tableName.toLower() + "codecounts" + step;
        changesName = tableName.toLower() + "codechanges" + step;
        counts = QuoteIdent(countsName);
        changes = QuoteIdent(changesName);
        key = QStringLiteral("Codice COLLATE \"C\"");
        triggerBase = tableName.toLower() + "_codecount" + step;
    }
    QString IsNumber(const QString& code) const override { return code + " ~ '^[0-9A-F]{10}$'"; }
    QString Prefix(const QString& code, const QString& length) const override {
        return "left(" + code + "::text, " + length + ")";
    }
    bool Present(TDbConnection& c, const QString& tableName) const override {
        QSqlQuery q = c.Exec(
            QStringLiteral("SELECT (SELECT count(*) FROM pg_class WHERE relkind = 'r' AND relname IN (?, ?) AND "
                           "relnamespace = current_schema()::regnamespace) + (SELECT count(*) FROM pg_trigger t JOIN "
                           "pg_class r ON r.oid = t.tgrelid WHERE t.tgname = ? AND NOT t.tgenabled = 'D' AND "
                           "r.relnamespace = current_schema()::regnamespace AND lower(r.relname) = ?)"),
            {countsName, changesName, triggerBase, tableName.toLower()}, tableName);
        return q.next() && q.value(0).toInt() == 3;
    }
    void MakeTables(TDbConnection& c, const QString& tableName) const override {
        c.Exec("CREATE TABLE " + counts +
                   " (Level integer NOT NULL, Block text COLLATE \"C\" NOT NULL, Stored bigint NOT NULL, PRIMARY KEY (Level, "
                   "Block))",
               {}, tableName);
        c.Exec("CREATE TABLE " + changes + " (Codice text NOT NULL, Delta integer NOT NULL)", {}, tableName);
    }
    void Build(TDbConnection& c, const QString& tableName) const override {
        // No save changes the codes while the counts are taken and the trigger is made.
        c.Exec("LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE", {}, tableName);
        Drop(c, tableName);
        MakeTables(c, tableName);
        c.Exec(AddToCounts(StoredCodes(), Levels(), "EXCLUDED"), {}, tableName);
        MakeTriggers(c, tableName);
    }
    void MakeTriggers(TDbConnection& c, const QString& tableName) const override {
        auto add = [&](const QString& code, const QString& delta) {
            return "INSERT INTO " + changes + " (Codice, Delta) VALUES (" + code + ", " + delta + ");";
        };
        c.Exec("CREATE OR REPLACE FUNCTION " + triggerBase + "() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN " +
                   "IF TG_OP = 'UPDATE' AND OLD.Codice IS NOT DISTINCT FROM NEW.Codice THEN RETURN NULL; END IF; " +
                   "IF TG_OP IN ('DELETE', 'UPDATE') AND " + IsNumber("OLD.Codice") + " AND " + RowsOf("OLD.Codice") +
                   " = 0 THEN " + add("OLD.Codice", "-1") + " END IF; " + "IF TG_OP IN ('INSERT', 'UPDATE') AND " +
                   IsNumber("NEW.Codice") + " AND " + RowsOf("NEW.Codice") + " = 1 THEN " + add("NEW.Codice", "1") +
                   " END IF; RETURN NULL; END $body$",
               {}, tableName);
        c.Exec("CREATE TRIGGER " + triggerBase + " AFTER INSERT OR DELETE OR UPDATE OF Codice ON " + table +
                   " FOR EACH ROW EXECUTE FUNCTION " + triggerBase + "()",
               {}, tableName);
    }
    void DropTriggers(TDbConnection& c, const QString& tableName) const override {
        c.Exec("DROP TRIGGER IF EXISTS " + triggerBase + " ON " + table, {}, tableName);
    }
    void Drop(TDbConnection& c, const QString& tableName) const override {
        DropTriggers(c, tableName);
        c.Exec("DROP TABLE IF EXISTS " + counts, {}, tableName);
        c.Exec("DROP TABLE IF EXISTS " + changes, {}, tableName);
    }
    // One statement, so that what it counts and the changes it deletes are of one state: a save
    // that commits meanwhile leaves its change for a later fold.
    void CountRange(TDbConnection& c, const QString& tableName, const QString& range,
                    const QVariantList& params) const override {
        c.Exec("WITH gone AS (DELETE FROM " + changes + " WHERE " + range + " RETURNING 1) " +
                   AddToCounts(CodesIn(range), Levels(), "EXCLUDED"),
               params + params, tableName);
    }
    void Fold(TDbConnection& c, const QString& tableName) const override {
        QSqlQuery any = c.Exec("SELECT EXISTS (SELECT 1 FROM " + changes + ")", {}, tableName);
        if (!any.next() || !any.value(0).toBool())
            return;
        any.finish();
        // One statement: the changes it takes are gone from the table when it commits.
        c.Exec("WITH moved AS (DELETE FROM " + changes + " RETURNING Codice, Delta) " +
                   AddToCounts("moved", Levels(), "EXCLUDED"),
               {}, tableName);
    }
    bool FoldSome(TDbConnection& c, const QString& tableName, qint64 n) const override {
        c.Exec("WITH moved AS (DELETE FROM " + changes + " WHERE ctid = ANY (ARRAY (SELECT ctid FROM " + changes +
                   " LIMIT ?)) RETURNING Codice, Delta) " + AddToCounts("moved", Levels(), "EXCLUDED"),
               {n}, tableName);
        QSqlQuery more = c.Exec("SELECT EXISTS (SELECT 1 FROM " + changes + ")", {}, tableName);
        return more.next() && more.value(0).toBool();
    }

private:
    static QString Levels() { return QStringLiteral("(SELECT generate_series(1, %1) AS n)").arg(kCodeCountLevels); }
};

std::unique_ptr<TCountsEngine> CountsEngine(const TDbConnection& c, const QString& tableName, bool building = false) {
    if (c.OnServer())
        return std::make_unique<TServerCounts>(tableName, building);
    return std::make_unique<TFileCounts>(tableName, building);
}

// The stored counts of blocks, keyed (level, block); a block without a row holds no code.
std::map<std::pair<int, qint64>, qint64> ReadCounts(TDbConnection& c, const TCountsEngine& e, const QString& tableName,
                                                    const std::vector<std::tuple<int, qint64, qint64>>& ranges) {
    std::map<std::pair<int, qint64>, qint64> out;
    if (ranges.empty())
        return out;
    QStringList where;
    QVariantList values;
    for (const auto& [level, first, last] : ranges) {
        where << QStringLiteral("(Level = ? AND Block >= ? AND Block <= ?)");
        values << level << BlockName(level, first) << BlockName(level, last);
    }
    QSqlQuery q = c.Exec("SELECT Level, Block, Stored FROM " + e.counts + " WHERE " + where.join(" OR "), values, tableName);
    while (q.next()) {
        const int level = q.value(0).toInt();
        if (const std::optional<qint64> block = NumberOf(q.value(1).toString().leftJustified(10, '0')))
            out[{level, *block >> (4 * level)}] = q.value(2).toLongLong();
    }
    return out;
}

// A server answers the whole search in one statement, so that a new code costs one round trip
// rather than one per level: the candidate's own block of 16 numbers, the nearest block to the
// right that is not full (at any level), the first child not full of it level by level down to
// a block of 16 numbers, and the first of those numbers not stored. The changes not yet in the
// counts are added to them, as below.
TFreeFromCounts FirstFreeOnServer(TDbConnection& c, const TCountsEngine& e, const QString& tableName, qint64 candidate) {
    const QString levels = QString::number(kCodeCountLevels);
    const auto code = [](const QString& n) { return "lpad(upper(to_hex(" + n + ")), 10, '0')"; };
    const auto notStored = [&](const QString& n) {
        return "NOT EXISTS (SELECT 1 FROM " + e.table + " WHERE " + e.key + " = " + code(n) + ")";
    };
    // Fewer codes stored in block b of level l than it has numbers.
    const auto notFull = [&](const QString& level, const QString& b) {
        const QString l = "(" + level + ")";
        return "coalesce((SELECT Stored FROM " + e.counts + " WHERE Level = " + l + " AND Block = lpad(upper(to_hex(" + b +
               ")), 10 - " + l + ", '0')), 0) + coalesce((SELECT p.d FROM pending p WHERE p.lv = " + l + " AND p.blk = " +
               b + "), 0) < (1::bigint << (4 * " + l + "))";
    };
    const QString sql =
        "WITH RECURSIVE arg AS (SELECT CAST(? AS bigint) AS c), "
        "pending AS (SELECT l.n AS lv, ('x' || lpad(Codice, 16, '0'))::bit(64)::bigint >> (4 * l.n) AS blk, sum(Delta) AS d "
        "FROM " + e.changes + " CROSS JOIN generate_series(1, " + levels + ") AS l(n) WHERE " + e.IsNumber("Codice") +
        " GROUP BY 1, 2), "
        "own AS (SELECT min(n) AS n FROM arg, generate_series(arg.c, least(" + QString::number(kTopCode) +
        ", arg.c | 15)) AS n WHERE " + notStored("n") + "), "
        "up AS (SELECT l.lv, b.blk FROM arg CROSS JOIN generate_series(1, " + levels + ") AS l(lv) "
        "CROSS JOIN LATERAL (SELECT ((arg.c >> (4 * l.lv)) & ~15::bigint) + i AS blk FROM generate_series(0, 15) AS i) AS b "
        "WHERE b.blk > (arg.c >> (4 * l.lv)) AND " + notFull("l.lv", "b.blk") + " ORDER BY l.lv, b.blk LIMIT 1), "
        "down(lv, blk) AS (SELECT lv, blk FROM up UNION ALL SELECT d.lv - 1, (SELECT b FROM generate_series(d.blk * 16, "
        "d.blk * 16 + 15) AS b WHERE " + notFull("d.lv - 1", "b") + " ORDER BY b LIMIT 1) FROM down d WHERE d.lv > 1 AND "
        "d.blk IS NOT NULL) "
        "SELECT (SELECT n FROM own), EXISTS (SELECT 1 FROM up), (SELECT min(n) FROM down CROSS JOIN generate_series(down.blk * "
        "16, down.blk * 16 + 15) AS n WHERE down.lv = 1 AND down.blk IS NOT NULL AND " + notStored("n") + ")";
    QSqlQuery q = c.Exec(sql, {candidate}, tableName);
    if (!q.next())
        return {false, std::nullopt};
    if (!q.value(0).isNull())
        return {true, q.value(0).toLongLong()};
    if (!q.value(1).toBool())
        return {true, std::nullopt}; // every block to the right is full
    if (!q.value(2).isNull())
        return {true, q.value(2).toLongLong()};
    return {false, std::nullopt}; // a block counted short of full whose numbers are all stored
}
} // namespace

namespace {
// The rows of a table, counted up to one more than most.
qint64 Rows(TDbConnection& c, const QString& table, const QString& context, qint64 most) {
    QSqlQuery q = c.Exec("SELECT count(*) FROM (SELECT 1 FROM " + table + " LIMIT ?) AS probe", {most + 1}, context);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Makes the counts in one transaction holding the codes (unless another program made them
// meanwhile).
void MakeCountsAtOnce(TDbConnection& c, const TCountsEngine& e, const QString& tableName) {
    c.BeginImmediate(tableName);
    try {
        if (!e.Present(c, tableName))
            e.Build(c, tableName);
        c.Commit(tableName);
    } catch (...) {
        c.Rollback();
        throw;
    }
}
} // namespace

bool EnsureCodeCounts(TDbConnection& c, const QString& tableName) {
    const QString fact = "code counts of " + tableName;
    const std::unique_ptr<TCountsEngine> e = CountsEngine(c, tableName);
    try {
        if (!c.Learnt(fact) && !e->Present(c, tableName)) {
            // Counting a large table at once would hold the codes for seconds (every other
            // console's save waiting): the background build makes its counts in steps.
            if (Rows(c, e->table, tableName, CodeCountsMadeAtOnce) > CodeCountsMadeAtOnce) {
                qCInfo(lcStore) << tableName << "has no code counts yet; new codes are found along the index";
                return false;
            }
            MakeCountsAtOnce(c, *e, tableName);
        }
        c.Learn(fact);
        // Changes written in bulk (a store copied in, an import) would take seconds to fold: the
        // background build folds them in steps; until then the search counts along the index.
        if (Rows(c, e->changes, tableName, CodeChangesFoldedAtOnce) > CodeChangesFoldedAtOnce) {
            qCInfo(lcStore) << tableName << "has many code changes not counted yet; new codes are found along the index";
            return false;
        }
        e->Fold(c, tableName);
        return true;
    } catch (const TDbError& err) {
        if (c.Abandoned())
            throw;
        c.ForgetLearnt();
        qCInfo(lcStore) << "no code counts for finding new codes:" << err.Message();
        return false;
    }
}

TFreeFromCounts FirstFreeFromCounts(TDbConnection& c, const QString& tableName, qint64 candidate) {
    const std::unique_ptr<TCountsEngine> e = CountsEngine(c, tableName);
    // The first free number among first .. last (at most one block of 16), read from the codes.
    auto freeAmong = [&](qint64 first, qint64 last) -> std::optional<qint64> {
        QSet<qint64> stored;
        QSqlQuery r = c.Exec("SELECT Codice FROM " + e->table + " WHERE " + e->key + " >= ? AND " + e->key + " <= ?",
                             {FormatCode(first), FormatCode(last)}, tableName);
        while (r.next())
            if (const std::optional<qint64> n = NumberOf(r.value(0).toString()))
                stored.insert(*n);
        for (qint64 n = first; n <= last; ++n)
            if (!stored.contains(n))
                return n;
        return std::nullopt;
    };
    if (candidate > kTopCode)
        return {true, std::nullopt};
    if (c.OnServer())
        return FirstFreeOnServer(c, *e, tableName, candidate);
    if (const auto n = freeAmong(candidate, std::min(kTopCode, candidate | (kBlock - 1))))
        return {true, n};
    // Upwards: the blocks to the right of the candidate's own at each level, all in one look-up;
    // the nearest one not full holds the answer.
    std::vector<std::tuple<int, qint64, qint64>> siblings;
    for (int level = 1; level <= kCodeCountLevels; ++level) {
        const qint64 own = candidate >> (4 * level);
        const qint64 last = level == kCodeCountLevels ? (kTopCode >> (4 * level)) : (own | (kBlock - 1));
        if (own < last)
            siblings.emplace_back(level, own + 1, last);
    }
    // Changes written since the counts were brought up to date (a save meanwhile).
    std::map<std::pair<int, qint64>, qint64> pending;
    QSqlQuery changed = c.Exec("SELECT Codice, Delta FROM " + e->changes, {}, tableName);
    while (changed.next())
        if (const std::optional<qint64> n = NumberOf(changed.value(0).toString()))
            for (int level = 1; level <= kCodeCountLevels; ++level)
                pending[{level, *n >> (4 * level)}] += changed.value(1).toLongLong();
    std::map<std::pair<int, qint64>, qint64> counts = ReadCounts(c, *e, tableName, siblings);
    auto full = [&](int level, qint64 block) {
        const auto it = counts.find({level, block});
        const auto more = pending.find({level, block});
        return (it == counts.end() ? 0 : it->second) + (more == pending.end() ? 0 : more->second) >= BlockSize(level);
    };
    std::optional<std::pair<int, qint64>> open;
    for (const auto& [level, first, last] : siblings) {
        for (qint64 b = first; b <= last && !open; ++b)
            if (!full(level, b))
                open = {level, b};
        if (open)
            break;
    }
    if (!open)
        return {true, std::nullopt};
    // Downwards: the first child not full, level by level, to a block of 16 numbers.
    auto [level, block] = *open;
    while (level > 1) {
        --level;
        counts = ReadCounts(c, *e, tableName, {{level, block * kBlock, block * kBlock + kBlock - 1}});
        std::optional<qint64> child;
        for (qint64 b = block * kBlock; b < block * kBlock + kBlock && !child; ++b)
            if (!full(level, b))
                child = b;
        if (!child)
            return {false, std::nullopt};
        block = *child;
    }
    if (const auto n = freeAmong(block * kBlock, block * kBlock + kBlock - 1))
        return {true, n};
    return {false, std::nullopt};
}

namespace {
// Runs f in a transaction that holds the codes: the file's write lock, or on a server a plain
// transaction (its statements see one state each).
template <typename F> void InWriteTransaction(TDbConnection& c, const QString& tableName, F f) {
    if (c.OnServer())
        c.Begin(tableName);
    else
        c.BeginImmediate(tableName);
    try {
        f();
        c.Commit(tableName);
    } catch (...) {
        c.Rollback();
        throw;
    }
}

// The size of the next step: about StepMs long, growing or shrinking at most fourfold at a time.
qint64 NextStep(qint64 size, qint64 tookMs, const TCodeCountsSteps& steps) {
    return std::clamp<qint64>(size * std::max(1, steps.StepMs) / std::max<qint64>(1, tookMs), size / 4 + 1, size * 4);
}

// The mark of a build in steps: a row of level 0 in its counts table (the levels counted are
// 1 and up), whose block is the first code of the range not counted yet.
constexpr int kMarkLevel = 0;
} // namespace

bool BuildCodeCountsInSteps(TDbConnection& c, const QString& tableName, const TCodeCountsSteps& steps) {
    const std::unique_ptr<TCountsEngine> whole = CountsEngine(c, tableName);
    const std::unique_ptr<TCountsEngine> b = CountsEngine(c, tableName, true);
    auto scalar = [&](const QString& sql, const QVariantList& params) -> QVariant {
        QSqlQuery q = c.Exec(sql, params, tableName);
        return q.next() ? q.value(0) : QVariant();
    };
    bool done = false;
    // Begun, or taken up where a stopped build stood.
    InWriteTransaction(c, tableName, [&] {
        if (whole->Present(c, tableName)) {
            b->Drop(c, tableName);
            done = true;
        } else if (!b->Present(c, tableName) ||
                   scalar("SELECT count(*) FROM " + b->counts + " WHERE Level = ?", {kMarkLevel}).toInt() != 1) {
            b->Drop(c, tableName);
            b->MakeTables(c, tableName);
            b->MakeTriggers(c, tableName);
            c.Exec("INSERT INTO " + b->counts + " (Level, Block, Stored) VALUES (?, '', 0)", {kMarkLevel}, tableName);
        }
    });
    if (done) {
        // Changes written in bulk since are folded a step at a time.
        const qint64 pending = std::max<qint64>(1, Rows(c, whole->changes, tableName, 100000000));
        qint64 folded = 0;
        for (qint64 n = std::max(1, steps.FirstStepCodes);;) {
            if (steps.Stop && steps.Stop())
                return false;
            QElapsedTimer held;
            held.start();
            const bool more = whole->FoldSome(c, tableName, n);
            folded += n;
            if (steps.Progress)
                steps.Progress(more ? int(std::min<qint64>(99, folded * 100 / pending)) : 100);
            if (!more)
                return true;
            n = NextStep(n, held.elapsed(), steps);
            if (steps.PauseMs > 0)
                QThread::msleep(ulong(steps.PauseMs));
        }
    }
    const qint64 total =
        std::max<qint64>(1, scalar("SELECT count(*) FROM " + b->table, {}).toLongLong());
    qint64 counted = 0;
    qint64 stepCodes = std::max(1, steps.FirstStepCodes);
    const QString numbers = b->IsNumber("Codice");
    for (;;) {
        if (steps.Stop && steps.Stop())
            return false;
        const QString from = scalar("SELECT Block FROM " + b->counts + " WHERE Level = ?", {kMarkLevel}).toString();
        // The range: from the mark to the code stepCodes codes on (the rest of the table at the end).
        const QVariant to = scalar("SELECT Codice FROM " + b->table + " WHERE " + b->key + " >= ? AND " + numbers +
                                       " ORDER BY " + b->key + " LIMIT 1 OFFSET ?",
                                   {from, stepCodes});
        QElapsedTimer held;
        held.start();
        InWriteTransaction(c, tableName, [&] {
            QString range = b->key + " >= ?";
            QVariantList params{from};
            if (!to.isNull()) {
                range += " AND " + b->key + " < ?";
                params << to;
            }
            b->CountRange(c, tableName, range, params);
            if (!to.isNull()) {
                c.Exec("UPDATE " + b->counts + " SET Block = ? WHERE Level = ?", {to, kMarkLevel}, tableName);
                return;
            }
            // Whole: the tables and the triggers take their names (unless counts made at once by
            // another program meanwhile stand, which makes these superfluous).
            c.Exec("DELETE FROM " + b->counts + " WHERE Level = ?", {kMarkLevel}, tableName);
            if (whole->Present(c, tableName)) {
                b->Drop(c, tableName);
            } else {
                whole->Drop(c, tableName);
                b->DropTriggers(c, tableName);
                c.Exec("ALTER TABLE " + b->counts + " RENAME TO " + QuoteIdent(whole->countsName), {}, tableName);
                c.Exec("ALTER TABLE " + b->changes + " RENAME TO " + QuoteIdent(whole->changesName), {}, tableName);
                whole->MakeTriggers(c, tableName);
            }
            done = true;
        });
        counted += stepCodes;
        if (steps.Progress)
            steps.Progress(done ? 100 : int(std::min<qint64>(99, counted * 100 / total)));
        if (done)
            return true;
        stepCodes = NextStep(stepCodes, held.elapsed(), steps);
        if (steps.PauseMs > 0)
            QThread::msleep(ulong(steps.PauseMs));
    }
}

bool MakeCodeCountsWhole(TDbConnection& c, const QString& tableName) {
    QElapsedTimer took;
    took.start();
    try {
        const std::unique_ptr<TCountsEngine> e = CountsEngine(c, tableName);
        if (!e->Present(c, tableName))
            MakeCountsAtOnce(c, *e, tableName);
        e->Fold(c, tableName);
        qCInfo(lcStore) << tableName << "code counts made whole in" << took.elapsed() << "ms";
        return true;
    } catch (const TDbError& err) {
        qCInfo(lcStore) << "the code counts of" << tableName << "are left to the background build:" << err.Message();
        return false;
    }
}

void ForgetCodeCounts(TDbConnection& c, const QString& tableName) {
    c.ForgetLearnt();
    try {
        const std::unique_ptr<TCountsEngine> e = CountsEngine(c, tableName);
        e->Drop(c, tableName);
    } catch (const TDbError& err) {
        if (c.Abandoned())
            throw;
        qCInfo(lcStore) << "the code counts that disagree with the codes stay:" << err.Message();
    }
}
