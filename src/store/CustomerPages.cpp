#include "CustomerPages.h"

#include "ConfigImage.h"
#include "DbPaths.h"
#include "DeviceState.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "TextCodec.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
// How many rows of a narrowed list are looked for before it is shown.
constexpr qint64 kBehindQuickRows = 1000;

struct TListColumn {
    const char* Name;
    int Capacity;
};
constexpr TListColumn kSortColumns[kListSortColumns] = {{"Codice", Image::CodiceCapacity},
                                                        {"Nome", Image::NomeCapacity},
                                                        {"Comune", Image::ComuneCapacity},
                                                        {"DescrImpianto", Image::DescrImpiantoCapacity}};

// The characters that Windows-1252 places at 0x80..0x9F, each with the control character of
// its byte. A server translates all of them in one call. The table files' engine has no such
// call and parses a statement with a stack of fixed depth, which holds a chain of about 25
// replacements: the five that no name, town or description is likely to hold (dagger, double
// dagger, circumflex, per mille, tilde) are left out there, and sort after "y" with diaeresis.
const QString& HighCharacters(bool server) {
    static const QString all =
        FromAnsi(QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93"
                            "\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"));
    static const QString files = FromAnsi(QByteArray("\x80\x82\x83\x84\x85\x8A\x8B\x8C\x8E\x91\x92\x93"
                                                     "\x94\x95\x96\x97\x99\x9A\x9B\x9C\x9E\x9F"));
    return server ? all : files;
}
QString AsControls(const QString& characters) {
    QString out;
    for (const char b : ToAnsi(characters))
        out += QChar(char16_t(uchar(b)));
    return out;
}

// Bit 1 of Centrale: the rows of this console. The same text in the indexes and the statements,
// so that the engines recognise that an index holds exactly the rows a statement wants. A server
// reads a column of another type (text) as a number too, as the list always did; the cast is a
// real one for an integer column as well, so that the indexes survive a change of its type.
QString ConsoleRows(bool server) {
    return QStringLiteral("(%1 & %2) <> 0")
        .arg(server ? QStringLiteral("CAST(Centrale AS bigint)") : QStringLiteral("Centrale"))
        .arg(1 << kCentraleConsoleBit);
}

// The rows that are not this console's (on the table files).
QString OtherRows() {
    return QStringLiteral("(Centrale & %1) = 0 OR Centrale IS NULL").arg(1 << kCentraleConsoleBit);
}

// The key of a sort column as an expression of the engine's own functions.
QString KeyOf(bool server, int column) {
    const TListColumn& col = kSortColumns[column];
    const QString cut = QStringLiteral("substr(coalesce(%1, ''), 1, %2)").arg(col.Name).arg(col.Capacity);
    const QString high = HighCharacters(server);
    if (server)
        return QStringLiteral("(translate(%1, '%2', '%3') COLLATE \"C\")").arg(cut, high, AsControls(high));
    QString key = cut;
    for (const QChar c : high)
        key = QStringLiteral("replace(%1, '%2', char(%3))")
                  .arg(key, QString(c))
                  .arg(int(uchar(ToAnsi(QString(c))[0])));
    return key;
}

// On the table files, the value of KeyOf with the replacements made only in a text that holds
// one of their characters (one pass over it first): for a sort that computes every row's key
// (twenty replacements a row took most of its time), never for an index, whose expression the
// statements must repeat.
QString SortKeyOf(int column) {
    const TListColumn& col = kSortColumns[column];
    // As text, as the replacements give it (a value stored as bytes or as a number included).
    const QString cut = QStringLiteral("CAST(substr(coalesce(%1, ''), 1, %2) AS TEXT)").arg(col.Name).arg(col.Capacity);
    return QStringLiteral("CASE WHEN %1 GLOB '*[%2]*' THEN %3 ELSE %1 END")
        .arg(cut, HighCharacters(false), KeyOf(false, column));
}

// The code as the list has always ordered it (its bytes), then on the table files the stored
// order.
QStringList BaseTerms(bool server) {
    if (server)
        return {QStringLiteral("Codice COLLATE \"C\"")};
    return {QStringLiteral("Codice"), QStringLiteral("rowid")};
}

struct TTerm {
    QString Expr;
    bool Descending = false;
};

std::vector<TTerm> TermsOf(bool server, const TListOrder& order) {
    std::vector<TTerm> terms;
    for (const TListKey& k : order.Keys)
        terms.push_back({KeyOf(server, k.Column), k.Descending});
    for (const QString& t : BaseTerms(server))
        terms.push_back({t, false});
    return terms;
}

QString OrderBy(const std::vector<TTerm>& terms, bool reversed) {
    QStringList parts;
    for (const TTerm& t : terms)
        parts << t.Expr + ((t.Descending != reversed) ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

constexpr char kRowColumns[] =
    "Codice, Centrale, Nome, Indirizzo, Comune, Telefono, DescrImpianto, LastChange, Note";

// The rows' columns, or with idsOnly what names a row only (its id and stored code).
QString RowSelect(TDbConnection& c, const QString& table, const QString& narrowing = {}, bool idsOnly = false) {
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE ")
               .arg(c.OnServer() ? QStringLiteral("Codice") : QStringLiteral("rowid"),
                    idsOnly ? QStringLiteral("Codice") : QLatin1String(kRowColumns),
                    c.Qualify(QStringLiteral("main"), table)) +
           ConsoleRows(c.OnServer()) + narrowing;
}

// A stored text as the list reads it: bytes one character each, no value empty.
QString StoredText(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    return v.isNull() ? QString() : v.toString();
}

TListRow RowFrom(const QSqlQuery& q) {
    TListRow row;
    row.Id = q.value(0);
    row.StoredCode = q.value(1);
    TAccountRecord& r = row.Record;
    auto text = [&](int i) { return StoredText(q.value(i + 1)); };
    r.Codice = text(0).left(Image::CodiceCapacity);
    r.Centrale = qint32(q.value(2).toLongLong());
    r.Nome = text(2).left(Image::NomeCapacity);
    r.Indirizzo = text(3).left(Image::IndirizzoCapacity);
    r.Comune = text(4).left(Image::ComuneCapacity);
    r.Telefono = text(5).left(Image::TelefonoCapacity);
    r.DescrImpianto = text(6).left(Image::DescrImpiantoCapacity);
    r.LastChange = DbValueToDays(q.value(8));
    r.Note = text(8).left(Image::NoteCapacity);
    return row;
}

void ReadRows(QSqlQuery& q, const QString& table, std::vector<TListRow>& rows, bool idsOnly = false) {
    while (q.next()) {
        if (idsOnly) {
            TListRow row;
            row.Id = q.value(0);
            row.StoredCode = q.value(1);
            rows.push_back(std::move(row));
        } else {
            rows.push_back(RowFrom(q));
        }
    }
    if (q.lastError().type() != QSqlError::NoError)
        throw TDbError(table + ": " + q.lastError().text());
}

struct TWantedIndex {
    QString Name, Definition;
};

std::vector<TWantedIndex> WantedIndexes(TDbConnection& c, const QString& table) {
    const bool server = c.OnServer();
    const QString lower = table.toLower();
    const QString code = server ? QStringLiteral("Codice COLLATE \"C\"") : QStringLiteral("Codice");
    const QString on = " ON " + QuoteIdent(table) + " (";
    const QString where = ") WHERE " + ConsoleRows(server);
    std::vector<TWantedIndex> wanted;
    wanted.push_back({lower + "listcode", on + code + where});
    for (int column = 0; column < kListSortColumns; ++column) {
        const QString key = KeyOf(server, column);
        // A server answers a count from the index alone only when it holds the column the key
        // is made of as well.
        const QString with = server && column > 0 ? QStringLiteral(" INCLUDE (%1)").arg(kSortColumns[column].Name)
                                                  : QString();
        const QString filter = with + " WHERE " + ConsoleRows(server);
        wanted.push_back({lower + "listup" + QString::number(column), on + key + ", " + code + ")" + filter});
        wanted.push_back({lower + "listdown" + QString::number(column), on + key + " DESC, " + code + ")" + filter});
    }
    // The table files count the list as all rows less those of other consoles: the engine counts
    // a whole table without looking at its rows.
    if (!server)
        wanted.push_back({lower + "listother", on + code + ") WHERE " + OtherRows()});
    return wanted;
}
} // namespace

namespace {
// An expression the engine cannot look up in an index (the same value, the same order): the
// terms a statement must not be driven by.
QString Unindexed(const QString& expr) {
    return "(" + expr + " || '')";
}

// A walk along the list's order: the rows that follow a place in it (or, with before, precede
// it), read range by range, each range one statement in the order of the terms from its own on.
// A range in which every term after the equal ones is walked along an index is read as such. A
// range ordered by two keys or more is read a group of its first key at a time: the value that
// many rows further on bounds the rows before it (fewer than wanted, sorted), then the group of
// that value is read ordered by the next key. Within a group (the keys before equal to the
// row's), the engine sorts the group when it is small, and walks the index of the next key,
// passing over the rows of other groups, when it is large: a sort costs the rows of the group,
// the walk about the rows wanted times the share of the list the group holds.
class TOrderWalk {
  public:
    TOrderWalk(TDbConnection& c, const QString& table, const QString& narrowing, const TListOrder& order,
               bool before, bool idsOnly, int count, int skip, int groupRows)
        : c_(c), table_(table), narrowing_(narrowing), terms_(TermsOf(c.OnServer(), order)),
          keys_(order.Keys.size()), before_(before), idsOnly_(idsOnly), count_(count), skip_(skip),
          groupRows_(groupRows) {}

    std::vector<TListRow> Rows;
    int Need() const { return count_ - int(Rows.size()); }

    // The rows equal to prefix in the terms before term i and after bound in term i (every
    // value of it without one).
    void Level(size_t i, const QVariantList& prefix, const std::optional<QVariant>& bound) {
        if (Need() <= 0)
            return;
        if (i + 2 <= keys_)
            Grouped(i, prefix, bound);
        else
            Plain(i, prefix, bound);
    }

  private:
    TDbConnection& c_;
    QString table_, narrowing_;
    std::vector<TTerm> terms_;
    size_t keys_;
    bool before_, idsOnly_;
    int count_, skip_, groupRows_;
    qint64 listSize_ = -1;
    QHash<QString, qint64> groups_;

    bool Greater(size_t i) const { return terms_[i].Descending == before_; }

    // " AND " the terms before prefix.size() equal to it; those not indexable as Unindexed.
    QString Equal(const QVariantList& prefix, QVariantList& params, int drive) const {
        QString sql;
        for (qsizetype j = 0; j < prefix.size(); ++j) {
            const QString& expr = terms_[size_t(j)].Expr;
            if (prefix[j].isNull()) {
                sql += " AND " + expr + " IS NULL";
            } else {
                sql += " AND " + (drive < 0 || drive == int(j) ? expr : Unindexed(expr)) + " = ?";
                params << prefix[j];
            }
        }
        return sql;
    }

    // Up to limit rows of a group of one key (the index of the key counts them).
    qint64 GroupSize(size_t j, const QVariant& value, qint64 limit) {
        const QString cacheKey = QString::number(j) + '\x1f' + value.toString();
        if (auto it = groups_.constFind(cacheKey); it != groups_.constEnd())
            return *it;
        QSqlQuery q = c_.Exec(
            "SELECT count(*) FROM (SELECT 1 FROM " + c_.Qualify(QStringLiteral("main"), table_) + " WHERE " +
                ConsoleRows(c_.OnServer()) + " AND " + terms_[j].Expr + " = ? LIMIT ?) AS g",
            {value, limit}, table_);
        if (!q.next())
            throw TDbError(table_ + ": " + q.lastError().text());
        const qint64 n = q.value(0).toLongLong();
        groups_.insert(cacheKey, n);
        return n;
    }

    // The size of a group from which walking the next key's index costs no more than a sort.
    qint64 LargeGroup() {
        if (groupRows_ > 0)
            return groupRows_;
        if (listSize_ < 0) {
            QSqlQuery q =
                c_.OnServer()
                    ? c_.Exec(QStringLiteral("SELECT reltuples::bigint FROM pg_class WHERE relname = ? AND "
                                             "relnamespace = current_schema()::regnamespace"),
                              {table_.toLower() + "listcode"}, table_)
                    : c_.Exec("SELECT max(rowid) FROM " + c_.Qualify(QStringLiteral("main"), table_), {},
                              table_);
            listSize_ = q.next() ? std::max<qint64>(0, q.value(0).toLongLong()) : 0;
        }
        const double rows = double(std::max(1, skip_ + Need())) * double(std::max<qint64>(1, listSize_));
        return std::max<qint64>(1000, qint64(std::sqrt(rows)));
    }

    // How the range is read: as the engine likes, walking the index of term i (a server's
    // planner, which guesses that a condition it cannot look up keeps few rows, would rather
    // sort every row for more than a few hundred rows, so it is told not to sort for this
    // statement), or sorting the rows another index found (the order by term i in a form no
    // index holds, else a server may walk its index past most of the list instead).
    enum class TPlan { Any, Walk, Sort };
    // Runs a statement and hands its answer to use, under the plan's setting.
    template <typename F> void Run(const QString& sql, const QVariantList& params, TPlan plan, F use) {
        const bool noSort = plan == TPlan::Walk && c_.OnServer();
        if (noSort)
            c_.Exec(QStringLiteral("SET enable_sort = off"), {}, table_);
        QSqlQuery q = c_.Exec(sql, params, table_);
        use(q);
        q.finish();
        if (noSort)
            c_.Exec(QStringLiteral("RESET enable_sort"), {}, table_);
    }

    void Read(const QString& where, const QVariantList& params, size_t i, TPlan plan = TPlan::Any) {
        Run(RowSelect(c_, table_, narrowing_, idsOnly_) + where + OrderBy(Rest(i, plan), before_) +
                " LIMIT ? OFFSET ?",
            params + QVariantList{Need(), skip_}, plan,
            [&](QSqlQuery& q) { ReadRows(q, table_, Rows, idsOnly_); });
        skip_ = 0;
    }

    std::vector<TTerm> Rest(size_t i, TPlan plan) const {
        std::vector<TTerm> rest(terms_.begin() + qsizetype(i), terms_.end());
        if (plan == TPlan::Sort)
            rest.front().Expr = Unindexed(rest.front().Expr);
        return rest;
    }

    // Passes over the rows of where when they are fewer than the rows still to pass (counted up
    // to that many, along the index the read would walk); true when rows of it are to be read
    // (after passing over the rest).
    bool Pass(const QString& where, const QVariantList& params, size_t i, TPlan plan = TPlan::Any) {
        if (skip_ <= 0)
            return true;
        qint64 in = 0;
        Run("SELECT count(*) FROM (" + RowSelect(c_, table_, narrowing_, true) + where +
                (plan == TPlan::Walk ? OrderBy(Rest(i, plan), before_) : QString()) + " LIMIT ?) AS passed",
            params + QVariantList{skip_}, plan, [&](QSqlQuery& n) {
                if (!n.next())
                    throw TDbError(table_ + ": " + n.lastError().text());
                in = n.value(0).toLongLong();
            });
        if (in < skip_) {
            skip_ -= int(in);
            return false;
        }
        return true;
    }

    // Term i is the last key or a base term: one statement per range.
    void Plain(size_t i, const QVariantList& prefix, const std::optional<QVariant>& bound) {
        // Which index drives the statement: with keys equal to the row's, the smallest of their
        // groups when it is small or the range holds no other key, else the index of the key
        // of the range.
        int drive = -1;
        if (!prefix.isEmpty() && i <= keys_) {
            const qint64 large = LargeGroup();
            qint64 smallest = -1;
            for (size_t j = 0; j < i; ++j) {
                const qint64 n = GroupSize(j, prefix[qsizetype(j)], large);
                if (smallest < 0 || n < smallest) {
                    smallest = n;
                    drive = int(j);
                }
            }
            if (smallest >= large && i < keys_)
                drive = int(i);
        }
        QVariantList params;
        const QString equal = Equal(prefix, params, drive);
        const TTerm& t = terms_[i];
        const QString expr = i >= keys_ || drive < 0 || drive == int(i) ? t.Expr : Unindexed(t.Expr);
        QStringList ranges;
        QList<QVariantList> rangeParams;
        if (!bound) {
            ranges << QString();
            rangeParams << QVariantList{};
        } else if (bound->isNull()) {
            // No code: only on the table files, before every code.
            if (Greater(i)) {
                ranges << " AND " + t.Expr + " IS NOT NULL";
                rangeParams << QVariantList{};
            }
        } else {
            ranges << " AND " + expr + (Greater(i) ? " > ?" : " < ?");
            rangeParams << QVariantList{*bound};
            if (!c_.OnServer() && !Greater(i) && t.Expr == QLatin1String("Codice")) {
                ranges << QStringLiteral(" AND Codice IS NULL");
                rangeParams << QVariantList{};
            }
        }
        for (qsizetype r = 0; r < ranges.size() && Need() > 0; ++r) {
            const QString where = equal + ranges[r];
            const TPlan plan = drive < 0         ? TPlan::Any
                               : drive == int(i) ? TPlan::Walk
                               : i < keys_       ? TPlan::Sort
                                                 : TPlan::Any;
            if (Pass(where, params + rangeParams[r], i, plan))
                Read(where, params + rangeParams[r], i, plan);
        }
    }

    // Terms i and i + 1 are keys: a group of term i at a time.
    void Grouped(size_t i, const QVariantList& prefix, std::optional<QVariant> bound) {
        const TTerm& t = terms_[i];
        const QString next = Greater(i) ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
        const QString until = Greater(i) ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
        // Within a group of the keys before (an order by three columns or more), the group's
        // rows are sorted, as the engine did before groups were read one by one; else a server
        // may walk the index of this key past most of the list.
        const TPlan plan = prefix.isEmpty() ? TPlan::Any : TPlan::Sort;
        const QString orderBy = plan == TPlan::Sort ? Unindexed(t.Expr) : t.Expr;
        while (Need() > 0) {
            QVariantList params;
            QString where = Equal(prefix, params, -1);
            if (bound) {
                where += " AND " + t.Expr + next;
                params << *bound;
            }
            // The value of the key as many rows on as are to be passed and read.
            const qint64 reach = qint64(skip_) + Need();
            QSqlQuery v =
                c_.Exec("SELECT " + t.Expr + " FROM " + c_.Qualify(QStringLiteral("main"), table_) +
                            " WHERE " + ConsoleRows(c_.OnServer()) + narrowing_ + where + " ORDER BY " +
                            orderBy + (Greater(i) ? " ASC" : " DESC") + " LIMIT 1 OFFSET ?",
                        params + QVariantList{reach - 1}, table_);
            if (!v.next()) {
                if (v.lastError().type() != QSqlError::NoError)
                    throw TDbError(table_ + ": " + v.lastError().text());
                // Fewer rows remain than are wanted: sorted whole.
                if (Pass(where, params, i))
                    Read(where, params, i, plan);
                return;
            }
            const QVariant value = v.value(0);
            v.finish();
            // The rows before its group: fewer than are wanted, sorted.
            const QString before = where + " AND " + t.Expr + until;
            if (Pass(before, params + QVariantList{value}, i))
                Read(before, params + QVariantList{value}, i, plan);
            Level(i + 1, prefix + QVariantList{value}, std::nullopt);
            bound = value;
        }
    }
};
} // namespace

QString ListWindowSql(TDbConnection& c, const QString& table, const TListOrder& order, bool fromEnd,
                      const QString& narrowing) {
    return RowSelect(c, table, narrowing) + OrderBy(TermsOf(c.OnServer(), order), fromEnd) + " LIMIT ? OFFSET ?";
}

void TListOrder::SortBy(int column, bool descending) {
    Keys.erase(
        std::remove_if(Keys.begin(), Keys.end(), [&](const TListKey& k) { return k.Column == column; }),
        Keys.end());
    Keys.insert(Keys.begin(), TListKey{column, descending});
}

void EnsureListIndexes(TDbConnection& c, const QString& table) {
    const QString fact = "list indexes of " + table;
    if (c.Learnt(fact))
        return;
    const std::vector<TWantedIndex> wanted = WantedIndexes(c, table);
    QStringList names;
    for (const TWantedIndex& w : wanted)
        names << w.Name;
    auto present = [&] {
        QSet<QString> found;
        QSqlQuery q = c.OnServer()
                          ? c.Exec(QStringLiteral("SELECT relname FROM pg_class WHERE relkind = 'i' AND "
                                                  "relnamespace = current_schema()::regnamespace AND "
                                                  "relname LIKE ?"),
                                   {table.toLower() + "list%"}, table)
                          : c.Exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = "
                                                  "'index' AND lower(name) LIKE ?"),
                                   {table.toLower() + "list%"}, table);
        while (q.next())
            found.insert(q.value(0).toString());
        return found;
    };
    try {
        const QSet<QString> have = present();
        QElapsedTimer timer;
        timer.start();
        int made = 0;
        for (const TWantedIndex& w : wanted) {
            if (have.contains(w.Name))
                continue;
            try {
                c.Exec("CREATE INDEX IF NOT EXISTS " + w.Name + w.Definition, {}, table);
                ++made;
            } catch (const TDbError&) {
                // Another program may be making the same index at the same moment.
                if (c.Abandoned() || !present().contains(w.Name))
                    throw;
            }
        }
        if (made > 0)
            qCInfo(lcStore) << made << "list indexes made on" << table << "in" << timer.elapsed() << "ms";
        c.Learn(fact);
    } catch (const TDbError& e) {
        if (c.Abandoned())
            throw;
        qCInfo(lcStore) << "the list's indexes could not be made:" << e.Message();
    }
}

TListSource TListSource::Of(const TModuloDati& dm) {
    TListSource s;
    s.Server = dm.Location.Server;
    s.AccountsFile = dm.TabAccounts.FilePath();
    s.AccountsTable = dm.TabAccounts.Name();
    s.LogFile = dm.TabLog.FilePath();
    s.BusyTimeoutMs = dm.BusyTimeoutMs;
    return s;
}

TCustomerPages::TCustomerPages(const TModuloDati& dm) : source_(TListSource::Of(dm)) {}
TCustomerPages::TCustomerPages(TListSource source) : source_(std::move(source)) {}
TCustomerPages::~TCustomerPages() = default;

TDbConnection& TCustomerPages::Connection() {
    if (!c_) {
        c_ = source_.Server
                 ? std::make_unique<TDbConnection>(*source_.Server, source_.BusyTimeoutMs)
                 : std::make_unique<TDbConnection>(source_.AccountsFile, false, source_.BusyTimeoutMs);
        if (source_.MakeIndexes)
            EnsureListIndexes(*c_, source_.AccountsTable);
        // Whose device is behind is told by the history and the device states, in the log's file.
        if (behindOnly_ && !c_->OnServer())
            c_->Attach(source_.LogFile, QString::fromLatin1(kLogAlias));
    }
    return *c_;
}

void TCustomerPages::SetBehindOnly(bool on) {
    if (on == behindOnly_)
        return;
    behindOnly_ = on;
    if (c_ && c_->InTransaction())
        c_->Rollback();
    c_.reset();
}

QString TCustomerPages::Narrowing(TDbConnection& c) {
    if (!behindOnly_)
        return {};
    return " AND " + DeviceBehindCondition(c, QuoteIdent(source_.AccountsTable) + ".Codice",
                                           QString::fromLatin1(kLogAlias));
}

template <typename F> auto TCustomerPages::Guarded(F f) -> decltype(f()) {
    TStoreOperation operation;
    try {
        return f();
    } catch (const TDbError&) {
        // A store that failed is opened anew by the next read.
        if (c_ && c_->InTransaction())
            c_->Rollback();
        c_.reset();
        throw;
    }
}

qint64 TCustomerPages::Count() {
    return Guarded([&] {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        const QString from = " FROM " + c.Qualify(QStringLiteral("main"), table);
        auto count = [&](const QString& sql) {
            QSqlQuery q = c.Exec(sql, {}, table);
            if (!q.next())
                throw TDbError(table + ": " + q.lastError().text());
            return q.value(0).toLongLong();
        };
        if (c.OnServer() || behindOnly_)
            return count("SELECT count(*)" + from + " WHERE " + ConsoleRows(c.OnServer()) + Narrowing(c));
        // Read in one transaction, so that both counts see the same rows.
        const bool own = !c.InTransaction();
        if (own)
            c.Begin(table);
        const qint64 all = count("SELECT count(*)" + from);
        const qint64 others = count("SELECT count(*)" + from + " WHERE " + OtherRows());
        if (own)
            c.Commit(table);
        return all - others;
    });
}

std::vector<TListRow> TCustomerPages::Rows(qint64 first, int count, const TListOrder& order, qint64 total) {
    return Guarded([&] {
        std::vector<TListRow> rows;
        if (count <= 0 || first < 0)
            return rows;
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        // From the nearer end of the list: the engine walks the index past the rows before the
        // window, which near the end would be nearly all of them.
        const bool fromEnd = first + count / 2 > total / 2 && first + count <= total;
        const qint64 offset = fromEnd ? total - first - count : first;
        if (order.Keys.size() >= 2) {
            // No index holds the order: read a group of the first key at a time.
            TOrderWalk walk(c, table, Narrowing(c), order, fromEnd, false, count,
                            int(std::min<qint64>(offset, std::numeric_limits<int>::max())), GroupRows);
            walk.Level(0, {}, std::nullopt);
            rows = std::move(walk.Rows);
        } else {
            QSqlQuery q =
                c.Exec(ListWindowSql(c, table, order, fromEnd, Narrowing(c)), {count, offset}, table);
            ReadRows(q, table, rows);
        }
        if (fromEnd)
            std::reverse(rows.begin(), rows.end());
        return rows;
    });
}

TCustomerPages::TQuickCount TCustomerPages::QuickCount(qint64 exactFrom) {
    // No statistics count the customers whose device is behind: those found among the first
    // rows of the code order stand for the list until it is counted (off the painting thread).
    if (behindOnly_) {
        const qint64 bound = std::clamp<qint64>(exactFrom, 1, kBehindQuickRows);
        const qint64 found = Guarded([&]() -> qint64 {
            TDbConnection& c = Connection();
            const QString table = source_.AccountsTable;
            QSqlQuery q = c.Exec("SELECT count(*) FROM (" + RowSelect(c, table, Narrowing(c), true) + " LIMIT ?) AS found",
                                 {bound}, table);
            if (!q.next())
                throw TDbError(table + ": " + q.lastError().text());
            return q.value(0).toLongLong();
        });
        return {found, found < bound};
    }
    const qint64 estimate = Guarded([&]() -> qint64 {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        // A server's count of the entries of the index of this console's rows, as of its last
        // statistics (none yet: -1 or 0); on the table files every row ever numbered.
        QSqlQuery q = c.OnServer()
                          ? c.Exec(QStringLiteral("SELECT reltuples::bigint FROM pg_class WHERE relname = ? AND "
                                                  "relnamespace = current_schema()::regnamespace"),
                                   {table.toLower() + "listcode"}, table)
                          : c.Exec("SELECT max(rowid) FROM " + c.Qualify(QStringLiteral("main"), table), {}, table);
        return q.next() ? q.value(0).toLongLong() : 0;
    });
    if (estimate >= exactFrom)
        return {estimate, false};
    return {Count(), true};
}

std::optional<std::vector<TListRow>> TCustomerPages::RowsNextTo(const QVariant& id, bool before, int count,
                                                                const TListOrder& order, int skip) {
    return NextTo(id, before, count, order, skip, false);
}

std::optional<std::vector<TListRow>> TCustomerPages::IdsNextTo(const QVariant& id, int count,
                                                               const TListOrder& order) {
    return NextTo(id, false, count, order, 0, true);
}

std::vector<TListRow> TCustomerPages::FirstIds(int count, const TListOrder& order) {
    return Guarded([&] {
        std::vector<TListRow> rows;
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        if (order.Keys.size() >= 2) {
            TOrderWalk walk(c, table, Narrowing(c), order, false, true, std::max(0, count), 0, GroupRows);
            walk.Level(0, {}, std::nullopt);
            return std::move(walk.Rows);
        }
        QSqlQuery q = c.Exec(RowSelect(c, table, Narrowing(c), true) + OrderBy(TermsOf(c.OnServer(), order), false) +
                                 " LIMIT ?",
                             {std::max(0, count)}, table);
        ReadRows(q, table, rows, true);
        return rows;
    });
}

void TCustomerPages::EachIdSorted(const TListOrder& order, int chunk,
                                  const std::function<bool(const std::vector<TListRow>&)>& each,
                                  const std::function<bool()>& goOn) {
    Guarded([&] {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        chunk = std::max(1, chunk);
        // Hands over the rows of an answer a chunk at a time: how many, or -1 when stopped.
        const auto handOver = [&](QSqlQuery& q) -> qint64 {
            std::vector<TListRow> rows;
            qint64 given = 0;
            while (q.next()) {
                rows.push_back({{}, q.value(0), q.value(1)});
                ++given;
                if (int(rows.size()) == chunk) {
                    if (!each(rows))
                        return -1;
                    rows.clear();
                }
            }
            if (q.lastError().type() != QSqlError::NoError)
                throw TDbError(table + ": " + q.lastError().text());
            return rows.empty() || each(rows) ? given : -1;
        };
        if (c.OnServer()) {
            // A cursor lives in a transaction: the caller's, or one of its own.
            const bool own = !c.InTransaction();
            if (own)
                c.Begin(table);
            c.Exec("DECLARE talvo_sorted NO SCROLL CURSOR FOR " + RowSelect(c, table, Narrowing(c), true) +
                       OrderBy(TermsOf(true, order), false),
                   {}, table);
            for (bool more = true; more;) {
                QSqlQuery q = c.Exec("FETCH FORWARD " + QString::number(chunk) + " FROM talvo_sorted", {}, table);
                more = handOver(q) == chunk;
            }
            c.Exec(QStringLiteral("CLOSE talvo_sorted"), {}, table);
            if (own)
                c.Commit(table);
            return;
        }
        // The keys of the order, the code and the row's number (the last tie-breaks) copied a
        // range of rows at a time: each statement a short read, so that other consoles save
        // meanwhile.
        QStringList columns{QStringLiteral("Codice")}, keys{QStringLiteral("Codice")};
        std::vector<TTerm> terms;
        for (const TListKey& k : order.Keys) {
            columns << QStringLiteral("k%1").arg(k.Column);
            keys << SortKeyOf(k.Column);
            terms.push_back({columns.last(), k.Descending});
        }
        for (const QString& t : BaseTerms(false))
            terms.push_back({t, false});
        const QString list = columns.join(", ");
        c.Exec(QStringLiteral("DROP TABLE IF EXISTS temp.talvo_sorted"), {}, table);
        c.Exec("CREATE TEMP TABLE talvo_sorted (" + list + ")", {}, table);
        const auto drop = qScopeGuard([&] {
            try {
                c.Exec(QStringLiteral("DROP TABLE IF EXISTS temp.talvo_sorted"), {}, table);
            } catch (const TDbError&) {
                // The connection is closed with the failure that ended the walk.
            }
        });
        const QString copy = "INSERT INTO temp.talvo_sorted (rowid, " + list + ") SELECT rowid, " + keys.join(", ") + " FROM " +
                             c.Qualify(QStringLiteral("main"), table) + " WHERE rowid > ? AND " +
                             ConsoleRows(false) + Narrowing(c) + " ORDER BY rowid LIMIT ?";
        constexpr int kCopied = 20000;
        QElapsedTimer timer;
        timer.start();
        for (qint64 after = -1;;) {
            if (!goOn())
                return;
            c.Exec(copy, {after, kCopied}, table);
            QSqlQuery last = c.Exec(QStringLiteral("SELECT max(rowid), count(*) > 0 FROM temp.talvo_sorted WHERE rowid > ?"),
                                    {after}, table);
            if (!last.next() || !last.value(1).toBool())
                break;
            after = last.value(0).toLongLong();
        }
        if (!goOn())
            return;
        const qint64 copied = timer.restart();
        QSqlQuery q = c.Exec("SELECT rowid, Codice FROM temp.talvo_sorted" + OrderBy(terms, false), {}, table);
        const qint64 rows = handOver(q);
        qCInfo(lcStore) << "customer list sorted once:" << rows << "rows copied in" << copied << "ms, sorted and read in"
                        << timer.elapsed() << "ms";
    });
}

std::optional<TListRow> TCustomerPages::RowWithId(const QVariant& id) {
    return Guarded([&]() -> std::optional<TListRow> {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        const QString idColumn = c.OnServer() ? QStringLiteral("Codice") : QStringLiteral("rowid");
        std::vector<TListRow> rows;
        QSqlQuery q = c.Exec(RowSelect(c, table, Narrowing(c)) + " AND " + idColumn + " = ?", {id}, table);
        ReadRows(q, table, rows);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    });
}

std::vector<TListRow> TCustomerPages::RowsWithIds(const std::vector<QVariant>& ids) {
    return Guarded([&] {
        std::vector<TListRow> rows(ids.size());
        if (ids.empty())
            return rows;
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        const QString idColumn = c.OnServer() ? QStringLiteral("Codice") : QStringLiteral("rowid");
        // A statement of a bounded number of parameters at a time (a page is far below it).
        constexpr size_t kBatch = 500;
        QHash<QString, size_t> at;
        for (size_t i = 0; i < ids.size(); ++i)
            at.insert(ids[i].toString(), i);
        for (size_t from = 0; from < ids.size(); from += kBatch) {
            const size_t to = std::min(ids.size(), from + kBatch);
            QStringList marks;
            QVariantList params;
            for (size_t i = from; i < to; ++i) {
                marks << QStringLiteral("?");
                params << ids[i];
            }
            std::vector<TListRow> found;
            QSqlQuery q = c.Exec(RowSelect(c, table) + " AND " + idColumn + " IN (" + marks.join(',') + ")", params,
                                 table);
            ReadRows(q, table, found);
            for (TListRow& r : found)
                if (const auto it = at.constFind(r.Id.toString()); it != at.cend())
                    rows[*it] = std::move(r);
        }
        return rows;
    });
}

std::vector<TListRow> TCustomerPages::OrderedIds(const std::vector<QVariant>& ids, const TListOrder& order) {
    return Guarded([&] {
        std::vector<TListRow> rows;
        if (ids.empty())
            return rows;
        TDbConnection& c = Connection();
        const bool server = c.OnServer();
        const QString table = source_.AccountsTable;
        // The ids as one parameter, a JSON array both engines read as a set of values.
        QJsonArray list;
        for (const QVariant& id : ids)
            list.append(server ? QJsonValue(id.toString()) : QJsonValue(id.toLongLong()));
        const QString in = server ? QStringLiteral(" AND Codice IN (SELECT json_array_elements_text(CAST(? AS json)))")
                                  : QStringLiteral(" AND rowid IN (SELECT value FROM json_each(?))");
        QSqlQuery q = c.Exec(RowSelect(c, table, {}, true) + in + OrderBy(TermsOf(server, order), false),
                             {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}, table);
        ReadRows(q, table, rows, true);
        return rows;
    });
}

std::optional<std::vector<TListRow>> TCustomerPages::NextTo(const QVariant& id, bool before, int count,
                                                            const TListOrder& order, int skip, bool idsOnly) {
    return Guarded([&]() -> std::optional<std::vector<TListRow>> {
        TDbConnection& c = Connection();
        const bool server = c.OnServer();
        const QString table = source_.AccountsTable;
        const std::vector<TTerm> terms = TermsOf(server, order);
        const QString idColumn = server ? QStringLiteral("Codice") : QStringLiteral("rowid");
        QStringList keys;
        for (const TTerm& t : terms)
            keys << t.Expr;
        QSqlQuery k = c.Exec("SELECT " + keys.join(", ") + " FROM " + c.Qualify(QStringLiteral("main"), table) + " WHERE " +
                                 idColumn + " = ? AND " + ConsoleRows(server),
                             {id}, table);
        if (!k.next())
            return std::nullopt;
        QVariantList values;
        for (size_t i = 0; i < terms.size(); ++i)
            values << k.value(int(i));
        k.finish();
        // The rows after it are, for each term from the last to the first, those equal to it in
        // the terms before and after it in this one, read in turn until enough. The table files
        // may hold rows without a code, which come before every code. The rows to pass over are
        // counted range by range, never more than are still to pass in one.
        TOrderWalk walk(c, table, Narrowing(c), order, before, idsOnly, count, skip, GroupRows);
        for (size_t i = terms.size(); i-- > 0 && walk.Need() > 0;)
            walk.Level(i, values.mid(0, qsizetype(i)), values[qsizetype(i)]);
        if (before)
            std::reverse(walk.Rows.begin(), walk.Rows.end());
        return std::move(walk.Rows);
    });
}

qint64 TCustomerPages::RowOf(const QVariant& id, const TListOrder& order) {
    return Guarded([&]() -> qint64 {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        const std::vector<TTerm> terms = TermsOf(c.OnServer(), order);
        const QString qualified = c.Qualify(QStringLiteral("main"), table);
        const QString idColumn = c.OnServer() ? QStringLiteral("Codice") : QStringLiteral("rowid");
        // The row's keys first; then the rows before it: those whose first differing key comes
        // before the row's.
        QStringList keys;
        for (const TTerm& t : terms)
            keys << t.Expr;
        const QString narrowing = Narrowing(c);
        QSqlQuery k = c.Exec("SELECT " + keys.join(", ") + " FROM " + qualified + " WHERE " + idColumn +
                                 " = ? AND " + ConsoleRows(c.OnServer()) + narrowing,
                             {id}, table);
        if (!k.next())
            return -1;
        QVariantList values;
        for (size_t i = 0; i < terms.size(); ++i)
            values << k.value(int(i));
        k.finish();
        // The rows before it: for each key, those equal to the row in the keys before it and
        // before it in this one. One count each, plain conjunctions that walk an index's range
        // (and keep the statements shallow for the table files' parser).
        // On the table files the rows without a code come before every code.
        qint64 before = 0;
        for (size_t i = 0; i < terms.size(); ++i) {
            QString equal = ConsoleRows(c.OnServer()) + narrowing;
            QVariantList params;
            for (size_t j = 0; j < i; ++j) {
                if (values[int(j)].isNull()) {
                    equal += " AND " + terms[j].Expr + " IS NULL";
                } else {
                    equal += " AND " + terms[j].Expr + " = ?";
                    params << values[int(j)];
                }
            }
            QStringList ranges;
            QList<QVariantList> rangeParams;
            const QVariant& v = values[int(i)];
            if (v.isNull()) {
                if (terms[i].Descending) {
                    ranges << terms[i].Expr + " IS NOT NULL";
                    rangeParams << QVariantList{};
                }
            } else {
                ranges << terms[i].Expr + (terms[i].Descending ? " > ?" : " < ?");
                rangeParams << QVariantList{v};
                if (!c.OnServer() && !terms[i].Descending && terms[i].Expr == QLatin1String("Codice")) {
                    ranges << QStringLiteral("Codice IS NULL");
                    rangeParams << QVariantList{};
                }
            }
            for (qsizetype r = 0; r < ranges.size(); ++r) {
                QSqlQuery q = c.Exec("SELECT count(*) FROM " + qualified + " WHERE " + equal + " AND " + ranges[r],
                                     params + rangeParams[r], table);
                if (!q.next())
                    throw TDbError(table + ": " + q.lastError().text());
                before += q.value(0).toLongLong();
            }
        }
        return before;
    });
}

void TCustomerPages::EachInCodeOrder(const std::function<bool(const TListRow&)>& each, int batch) {
    Guarded([&] {
        TDbConnection& c = Connection();
        const QString table = source_.AccountsTable;
        const bool server = c.OnServer();
        const QString order = OrderBy(TermsOf(server, {}), false) + " LIMIT ?";
        const QString narrowing = Narrowing(c);
        std::optional<TListRow> last;
        for (;;) {
            QString sql = RowSelect(c, table, narrowing);
            QVariantList params;
            if (last) {
                // After the last row read: a later code, or on the table files the same code
                // stored later.
                if (server) {
                    sql += " AND Codice COLLATE \"C\" > ?";
                    params << last->Id;
                } else if (last->StoredCode.isNull()) {
                    sql += " AND (Codice IS NOT NULL OR rowid > ?)";
                    params << last->Id;
                } else {
                    sql += " AND (Codice, rowid) > (?, ?)";
                    params << last->StoredCode << last->Id;
                }
            }
            params << std::max(1, batch);
            std::vector<TListRow> rows;
            QSqlQuery q = c.Exec(sql + order, params, table);
            ReadRows(q, table, rows);
            q.finish();
            for (const TListRow& r : rows)
                if (!each(r))
                    return;
            if (int(rows.size()) < batch)
                return;
            last = rows.back();
        }
    });
}

void TCustomerPages::Begin() {
    Guarded([&] {
        TDbConnection& c = Connection();
        c.Begin(source_.AccountsTable);
        if (c.OnServer())
            c.Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), {},
                   source_.AccountsTable);
    });
}

void TCustomerPages::End() {
    if (c_ && c_->InTransaction())
        Guarded([&] { c_->Commit(source_.AccountsTable); });
}
