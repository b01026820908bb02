#include "ServerSchema.h"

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
            throw TDbError(QStringLiteral("%1: the schema lists no columns for table %2").arg(kSchemaTable2, name));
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
            return true;
        }
        RemoveStaleSuperJournals(JoinPath(where.ProgramDir, "Data"));
        if (!FirstRunPending(where.ProgramDir))
            return CheckCustomerTables(where.ProgramDir, error, texts);
        if (writeSchema)
            EnsureSchemaTables(BuiltInSchemaSource(), where.ProgramDir);
    } catch (const TDbError& e) {
        if (error)
            *error = e.Text(texts);
        return false;
    }
    return CreateDatabase(where.ProgramDir, ui, error, texts);
}
