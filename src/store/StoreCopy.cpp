#include "StoreCopy.h"

#include "CustomerCodes.h"

#include "CustomerHistory.h"
#include "DeviceState.h"
#include "Templates.h"
#include "CustomerLog.h"
#include "DataProc.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "UiHost.h"

#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <climits>

namespace {
// A value as the target keeps it: a server's timestamp becomes the ISO text of the files.
QVariant Portable(const QVariant& v) {
    if (v.typeId() != QMetaType::QDateTime)
        return v;
    const QDateTime dt = StampFromDbValue(v);
    return dt.time().msec() ? StampToDbText(dt) : dt.toString(Qt::ISODate).remove('Z');
}

// An array literal of texts for a server, each element quoted.
QString TextArray(const QList<QString>& texts) {
    QStringList quoted;
    for (QString t : texts)
        quoted << '"' + t.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\"")) + '"';
    return '{' + quoted.join(',') + '}';
}

struct TCopiedTable {
    QString Name, Schema;
    // What names a row's owner: a customer's code in every customer table; a template's name.
    QString Key = QStringLiteral("Codice");
    bool TargetEmpty = false; // nothing of the target's to replace
};

constexpr int kBatchRows = 2000;       // rows read from the source at a time
constexpr int kServerValues = 2000;    // values to one statement on a server

// The source's rows of one table, a batch at a time, so that the memory a copy takes does not
// grow with the store: a server's rows through a cursor, the table files' as the engine steps.
class TSourceRows {
public:
    TSourceRows(TDbConnection& c, const QString& schema, const QString& table) : c_(c), table_(table) {
        const QString select = "SELECT * FROM " + c.Qualify(schema, table);
        if (c.OnServer()) {
            c.Exec("DECLARE copy_rows NO SCROLL CURSOR FOR " + select, {}, table);
            cursor_ = true;
            Fetch();
        } else {
            q_ = c.Exec(select, {}, table);
        }
        record_ = c.Record(q_, table);
    }
    ~TSourceRows() {
        if (!cursor_)
            return;
        try {
            q_ = QSqlQuery();
            c_.Exec(QStringLiteral("CLOSE copy_rows"), {}, table_);
        } catch (const TDbError&) {
            // the read transaction ends with the copy in any case
        }
    }
    const QSqlRecord& Record() const { return record_; }
    // The next row, or false at the end (a server's cursor is at its end when a fetch brings
    // no row).
    bool Next() {
        for (;;) {
            if (q_.next()) {
                ++inBatch_;
                return true;
            }
            if (q_.lastError().type() != QSqlError::NoError)
                throw TDbError(table_ + ": " + q_.lastError().text());
            if (!cursor_ || inBatch_ == 0)
                return false;
            Fetch();
        }
    }
    QVariant Value(int i) const { return q_.value(i); }

private:
    void Fetch() {
        q_ = c_.Exec(QStringLiteral("FETCH FORWARD %1 FROM copy_rows").arg(kBatchRows), {}, table_);
        inBatch_ = 0;
    }
    TDbConnection& c_;
    QString table_;
    QSqlQuery q_;
    QSqlRecord record_;
    bool cursor_ = false;
    int inBatch_ = 0;
};

// Progress through the UI host, hidden again however the copy ends.
struct TCopyProgress {
    TUiHost* Ui = nullptr;
    explicit TCopyProgress(TUiHost* ui, qint64 total) : Ui(ui) {
        if (!Ui)
            return;
        Ui->Progress(Progress::Show);
        Ui->Progress(Progress::SetMaximum, int(std::min<qint64>(total, INT_MAX)));
    }
    void Step(int rows) {
        if (Ui && rows > 0)
            Ui->Progress(Progress::Step, rows);
    }
    ~TCopyProgress() {
        if (Ui)
            Ui->Progress(Progress::Hide);
    }
};
} // namespace

int CopyCustomers(TModuloDati& from, TModuloDati& to, TUiHost* ui) {
    TStoreOperation operation;
    const QString context = QStringLiteral("customer tables");
    std::vector<TCopiedTable> tables = {{from.TabAccounts.Name(), QStringLiteral("main")},
                                        {from.TabMisc.Name(), QStringLiteral("misc")},
                                        {from.TabAgenda.Name(), QStringLiteral("agenda")},
                                        {from.TabLog.Name(), QStringLiteral("logger")}};

    // One read transaction on the source, one write transaction on the target: a failure leaves
    // the target as it was.
    std::unique_ptr<TDbConnection> source = OpenCustomerTables(from);
    source->Begin(context);
    if (source->OnServer())
        source->Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {}, context);
    // The customers' history goes with them; a store older than the history has none.
    if (HistoryPresent(*source))
        tables.push_back({QString::fromLatin1(kHistoryTable), QString::fromLatin1(kHistorySchema)});
    // So does what their devices hold, where both stores keep it.
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(to);
    if (DeviceStatePresent(*source) && DeviceStatePresent(*c))
        tables.push_back({QString::fromLatin1(kDeviceStateTable), QString::fromLatin1(kLogAlias)});
    // And the office's templates, where the target can keep them: a template of the same name in
    // the target is replaced, as a customer of the same code is.
    const QString logSchema = QString::fromLatin1(kLogAlias);
    if (source->HasTable(logSchema, kTemplatesTable) && c->HasTable(logSchema, kTemplatesTable))
        tables.push_back({QString::fromLatin1(kTemplatesTable), logSchema, QStringLiteral("Nome")});
    qint64 total = 0;
    for (const TCopiedTable& t : tables) {
        QSqlQuery q = source->Exec("SELECT count(*) FROM " + source->Qualify(t.Schema, t.Name), {}, t.Name);
        if (q.next())
            total += q.value(0).toLongLong();
    }

    c->BeginImmediate(context);
    c->LockForWriting(to.TabAccounts.Name(), context);
    for (TCopiedTable& t : tables) {
        QSqlQuery q = c->Exec("SELECT count(*) FROM (SELECT 1 FROM " + c->Qualify(t.Schema, t.Name) + " LIMIT 1) AS x", {},
                              t.Name);
        t.TargetEmpty = q.next() && q.value(0).toInt() == 0;
    }
    TCopyProgress progress(ui, total);

    // Each code is taken out of every table of the target the first time the copy meets it, before
    // its first row goes in: the rows the target holds under a copied code are replaced, whichever
    // of the source's tables holds it. A template's name likewise, in the templates alone.
    QHash<QString, QSet<QString>> seen; // key column -> the keys met
    std::vector<QSqlQuery> deletes;
    for (const TCopiedTable& t : tables)
        deletes.push_back(t.TargetEmpty ? QSqlQuery()
                          : c->OnServer()
                              ? c->Prepare("DELETE FROM " + c->Qualify(t.Schema, t.Name) + " WHERE " + t.Key +
                                               " = ANY(?::text[])",
                                           t.Name)
                              : c->Prepare("DELETE FROM " + c->Qualify(t.Schema, t.Name) + " WHERE " + t.Key + " = ?",
                                           t.Name));
    auto replace = [&](const QString& key, const QList<QString>& codes) {
        if (codes.isEmpty())
            return;
        for (size_t i = 0; i < tables.size(); ++i) {
            if (tables[i].TargetEmpty || tables[i].Key != key)
                continue;
            if (c->OnServer()) {
                c->Run(deletes[i], {TextArray(codes)}, tables[i].Name);
            } else {
                for (const QString& code : codes)
                    c->Run(deletes[i], {code}, tables[i].Name);
            }
        }
    };

    int customers = 0;
    for (const TCopiedTable& t : tables) {
        const bool accounts = t.Name == from.TabAccounts.Name() && t.Schema == QLatin1String("main");
        TSourceRows rows(*source, t.Schema, t.Name);
        const QSqlRecord& record = rows.Record();
        const int codeColumn = record.indexOf(t.Key);
        if (codeColumn < 0)
            throw TDbError(StoreText::TableLacksColumn, {t.Name, t.Key});
        QSet<QString>& met = seen[t.Key];
        // The target's spelling of each column the source has; a column the target lacks fails.
        const QStringList target = c->Columns(t.Schema, t.Name);
        QStringList cols;
        for (int i = 0; i < record.count(); ++i) {
            const QString col = record.fieldName(i);
            const auto it = std::find_if(target.cbegin(), target.cend(),
                                         [&](const QString& x) { return x.compare(col, Qt::CaseInsensitive) == 0; });
            if (it == target.cend())
                throw TDbError(StoreText::TargetLacksColumn, {col}, t.Name);
            cols << QuoteIdent(*it);
        }
        // A server takes many rows to a statement (one round trip each), the files one row to a
        // prepared statement, which is quicker for them.
        const int perStatement = c->OnServer() ? std::max(1, kServerValues / int(cols.size())) : 1;
        const QString table = c->Qualify(t.Schema, t.Name);
        const QString row = '(' + QStringList(QList<QString>(cols.size(), QStringLiteral("?"))).join(',') + ')';
        auto insertOf = [&](int n) {
            return c->Prepare("INSERT INTO " + table + " (" + cols.join(',') + ") VALUES " +
                                  QStringList(QList<QString>(n, row)).join(','),
                              t.Name);
        };
        QSqlQuery full = insertOf(perStatement);

        bool more = true;
        while (more) {
            // A batch of rows: their codes replaced first, then the rows written.
            std::vector<QVariantList> batch;
            QList<QString> fresh;
            while (int(batch.size()) < kBatchRows && (more = rows.Next())) {
                QVariantList values;
                values.reserve(record.count());
                for (int i = 0; i < record.count(); ++i) {
                    values << Portable(rows.Value(i));
                    // A server cannot store a text holding the character 0: the customer is named
                    // and nothing is stored.
                    if (to.Location.Server && values.last().typeId() == QMetaType::QString &&
                        values.last().toString().contains(QChar(0)))
                        throw TDbError(StoreText::CopyZeroCharacter,
                                       {rows.Value(codeColumn).toString(), record.fieldName(i), t.Name});
                }
                const QString code = rows.Value(codeColumn).toString();
                if (!met.contains(code)) {
                    met.insert(code);
                    fresh << code;
                }
                batch.push_back(std::move(values));
            }
            replace(t.Key, fresh);
            for (size_t start = 0; start < batch.size(); start += size_t(perStatement)) {
                const int n = int(std::min(batch.size() - start, size_t(perStatement)));
                QVariantList values;
                for (size_t i = start; i < start + size_t(n); ++i)
                    values += batch[i];
                if (n == perStatement) {
                    c->Run(full, values, t.Name);
                } else {
                    QSqlQuery last = insertOf(n);
                    c->Run(last, values, t.Name);
                }
            }
            if (accounts)
                customers += int(batch.size());
            progress.Step(int(batch.size()));
        }
    }
    source->Rollback();
    c->Commit(context);
    // Every code copied waits to be counted: counted now, at once (the copy held every other
    // writer far longer), so that a new code is found from the counts and not along the index
    // until a console's background build has made them whole. The copy stands either way.
    if (customers > 0) {
        try {
            MakeCodeCountsWhole(*OpenCustomerTables(to), to.TabAccounts.Name());
        } catch (const TDbError& e) {
            qCInfo(lcStore) << "the copied codes are left to the background build:" << e.Message();
        }
    }
    return customers;
}
