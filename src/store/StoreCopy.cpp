#include "StoreCopy.h"

#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "DataProc.h"
#include "ServerLink.h"

#include <QSet>
#include <QSqlError>
#include <QSqlRecord>

namespace {
struct TTableRows {
    QString Table, Schema;
    QStringList Columns; // as the source spells them
    QList<QVariantList> Rows;
};

// A value as the target keeps it: a server's timestamp becomes the ISO text of the files.
QVariant Portable(const QVariant& v) {
    if (v.typeId() != QMetaType::QDateTime)
        return v;
    const QDateTime dt = StampFromDbValue(v);
    return dt.time().msec() ? StampToDbText(dt) : dt.toString(Qt::ISODate).remove('Z');
}
} // namespace

int CopyCustomers(TModuloDati& from, TModuloDati& to) {
    TStoreOperation operation;
    struct TSourceTable {
        QString name, schema;
    };
    std::vector<TSourceTable> tables = {{from.TabAccounts.Name(), QStringLiteral("main")},
                                        {from.TabMisc.Name(), QStringLiteral("misc")},
                                        {from.TabAgenda.Name(), QStringLiteral("agenda")},
                                        {from.TabLog.Name(), QStringLiteral("logger")}};

    std::vector<TTableRows> all;
    QSet<QString> codes;
    int customers = 0;
    {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(from);
        c->Begin(QStringLiteral("customer tables"));
        // The customers' history goes with them; a store older than the history has none.
        if (HistoryPresent(*c))
            tables.push_back({QString::fromLatin1(kHistoryTable), QString::fromLatin1(kHistorySchema)});
        for (const auto& t : tables) {
            TTableRows rows{t.name, t.schema, c->Columns(t.schema, t.name), {}};
            QSqlQuery q = c->Exec("SELECT * FROM " + c->Qualify(t.schema, rows.Table), {}, rows.Table);
            const QSqlRecord record = c->Record(q, rows.Table);
            const int code = record.indexOf(QStringLiteral("Codice"));
            if (code < 0)
                throw TDbError(StoreText::TableLacksColumn, {rows.Table, QStringLiteral("Codice")});
            while (q.next()) {
                QVariantList row;
                for (const QString& col : rows.Columns) {
                    row << Portable(q.value(record.indexOf(col)));
                    // A server cannot store a text holding the character 0: the customer is named
                    // before anything is written.
                    if (to.Location.Server && row.last().typeId() == QMetaType::QString &&
                        row.last().toString().contains(QChar(0)))
                        throw TDbError(StoreText::CopyZeroCharacter,
                                       {q.value(code).toString(), col, rows.Table});
                }
                codes.insert(q.value(code).toString());
                rows.Rows << row;
            }
            if (q.lastError().type() != QSqlError::NoError)
                throw TDbError(rows.Table + ": " + q.lastError().text());
            if (t.name == from.TabAccounts.Name() && t.schema == QLatin1String("main"))
                customers = int(rows.Rows.size());
            all.push_back(std::move(rows));
        }
        c->Rollback();
    }

    std::unique_ptr<TDbConnection> c = OpenCustomerTables(to);
    c->BeginImmediate(QStringLiteral("customer tables"));
    c->LockForWriting(to.TabAccounts.Name(), QStringLiteral("customer tables"));
    for (const TTableRows& rows : all) {
        // The target's spelling of each column the source has; a column the target lacks fails.
        const QStringList target = c->Columns(rows.Schema, rows.Table);
        QStringList cols;
        for (const QString& col : rows.Columns) {
            const auto it = std::find_if(target.cbegin(), target.cend(),
                                         [&](const QString& t) { return t.compare(col, Qt::CaseInsensitive) == 0; });
            if (it == target.cend())
                throw TDbError(StoreText::TargetLacksColumn, {col}, rows.Table);
            cols << QuoteIdent(*it);
        }
        const QString table = c->Qualify(rows.Schema, rows.Table);
        QSqlQuery del = c->Prepare("DELETE FROM " + table + " WHERE Codice = ?", rows.Table);
        for (const QString& code : codes)
            c->Run(del, {code}, rows.Table);
        const QString marks = QStringList(QList<QString>(cols.size(), QStringLiteral("?"))).join(',');
        QSqlQuery ins = c->Prepare("INSERT INTO " + table + " (" + cols.join(',') + ") VALUES (" + marks + ')', rows.Table);
        for (const QVariantList& row : rows.Rows)
            c->Run(ins, row, rows.Table);
    }
    c->Commit(QStringLiteral("customer tables"));
    to.LoadedVersions.clear();
    return customers;
}
