#include "ServerSchema.h"

#include "CustomerHistory.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "FirstRun.h"
#include "SchemaTables.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "StoreRecovery.h"
#include "UiHost.h"

namespace {
void Run(const TDbServer& server, const QStringList& lines, TStatementLog* log) {
    if (log)
        log->push_back({server.Url(), lines});
    qCDebug(lcStore).noquote() << "schema statement on" << server.Url() << ":" << lines.join(' ');
    TDbQuery q;
    q.Server = server;
    q.SQL = lines;
    q.ExecSQL();
}
// The customer history's table, when the store lacks it. A user who may not create it (an
// installer's role on an office server) still works with the customers; the saves keep no
// versions until a user who may has started once.
void AddHistoryTable(const TStoreLocation& where) {
    try {
        EnsureHistoryTable(where);
    } catch (const TDbError& e) {
        qCWarning(lcStore).noquote() << "the customer history table could not be added, saves keep no versions:"
                                     << e.Message();
    }
}
} // namespace

void BuildServerSchema(const QString& schemaDir, const TDbServer& server, TUiHost* ui, TStatementLog* log) {
    TDbTable struct1;
    struct1.DatabaseName = schemaDir;
    struct1.TableName = kSchemaTable1;
    struct1.Open();
    std::vector<std::pair<int, QString>> tables;
    for (struct1.First(); !struct1.Eof(); struct1.Next()) {
        const QString fileName = struct1.AsString("TABLENAME");
        tables.emplace_back(int(struct1.AsInteger("TABLENUM")), TableNameOf(fileName));
    }
    struct1.Close();

    for (const auto& [n, name] : tables) {
        if (ui)
            ui->ProcessMessages();
        const std::vector<TSchemaFieldRow> fields = ReadFieldRows(schemaDir, n);
        if (fields.empty())
            throw TDbError(StoreText::NoColumnsListed, {name}, kSchemaTable2);
        QStringList present;
        {
            TDbConnection c(server);
            c.ForgetLearnt(); // another console may have changed the tables: read them anew
            if (c.HasTable("main", name))
                present = c.Columns("main", name);
        }
        if (present.isEmpty()) {
            Run(server, CreateTableStatement(name, fields), log);
            for (const QStringList& index : CreateIndexStatements(name, fields))
                Run(server, index, log);
            continue;
        }
        std::vector<TSchemaFieldRow> missing;
        for (const TSchemaFieldRow& f : fields)
            if (!present.contains(f.Name, Qt::CaseInsensitive))
                missing.push_back(f);
        const QStringList statement = AlterTableStatement(name, missing);
        if (!statement.isEmpty())
            Run(server, statement, log);
    }
}

bool PrepareStore(const TStoreLocation& where, const QString& programDir, bool writeSchema, TUiHost* ui,
                  QString* error, const TCatalogue* texts) {
    TStoreOperation operation;
    try {
        if (where.Server) {
            if (writeSchema)
                EnsureSchemaTables(BuiltInSchemaSource(), programDir);
            BuildServerSchema(programDir, *where.Server, ui);
            AddHistoryTable(where);
            return true;
        }
        // The table files are prepared as every start of the console prepares them.
        TStoreStartSteps steps;
        steps.WriteSchema = writeSchema;
        steps.Ui = ui;
        steps.Texts = texts;
        const TStoreStart start = PrepareTableFiles(where.ProgramDir, steps);
        if (!start.Usable() && error)
            *error = start.Error;
        return start.Usable();
    } catch (const TDbError& e) {
        if (error)
            *error = e.Text(texts);
        return false;
    }
}
