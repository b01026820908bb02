#include "ServerSchema.h"

#include "CustomerHistory.h"
#include "DeviceState.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "FirstRun.h"
#include "SchemaTables.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "StoreRecovery.h"
#include "Templates.h"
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
// The customer tables every command reads, as a server database must hold them.
const char* const kServerTables[] = {"Accounts", "Miscellaneous", "Agenda", "Logger"};

// Which customer tables a server database lacks, and whether the connected user may make them.
struct TServerTables {
    QStringList Missing;
    bool MayCreate = false;
    QString Database, User, Owner;
};

TServerTables LookAtServerTables(const TDbServer& server) {
    TServerTables t;
    TDbConnection c(server);
    QStringList wanted;
    for (const char* name : kServerTables)
        wanted << "'" + QString::fromLatin1(name).toLower() + "'";
    // The catalogue itself, which every user may read (a table without rights is no missing one).
    QSqlQuery present = c.Exec(
        "SELECT lower(c.relname) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'f') AND lower(c.relname) IN (" +
        wanted.join(", ") + ")");
    QStringList found;
    while (present.next())
        found << present.value(0).toString();
    for (const char* name : kServerTables)
        if (!found.contains(QString::fromLatin1(name).toLower()))
            t.Missing << QString::fromLatin1(name);
    if (t.Missing.isEmpty())
        return t;
    QSqlQuery who = c.Exec(QStringLiteral(
        "SELECT coalesce(has_schema_privilege(current_schema(), 'CREATE'), false), current_user, current_database(), "
        "pg_get_userbyid(d.datdba) FROM pg_catalog.pg_database d WHERE d.datname = current_database()"));
    if (who.next()) {
        t.MayCreate = who.value(0).toBool();
        t.User = who.value(1).toString();
        t.Database = who.value(2).toString();
        t.Owner = who.value(3).toString();
    }
    return t;
}

// The installer's words for customer tables that are missing and that this user may not make.
QString NoTablesText(const TServerTables& t, const TCatalogue* texts) {
    if (t.Missing.size() == int(std::size(kServerTables)))
        return StoreWords(texts, StoreText::NoTablesYet, {t.Database, t.User, t.Owner});
    return StoreWords(texts, StoreText::TablesMissing, {t.Database, t.Missing.join(", "), t.User, t.Owner});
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
    AddTemplatesTable(where);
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
            // A user who may not make the missing tables is told who can, not the server's refusal.
            if (const TServerTables t = LookAtServerTables(*where.Server); !t.Missing.isEmpty() && !t.MayCreate) {
                if (error)
                    *error = NoTablesText(t, texts);
                return false;
            }
            if (writeSchema)
                EnsureSchemaTables(BuiltInSchemaSource(), programDir);
            BuildServerSchema(programDir, *where.Server, ui);
            AddHistoryTable(where);
            AddDeviceStateTable(where);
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

bool RequireServerTables(const TStoreLocation& where, const QString& programDir, TUiHost* ui, QString* error,
                         const TCatalogue* texts) {
    if (!where.Server)
        return true;
    TStoreOperation operation;
    try {
        const TServerTables t = LookAtServerTables(*where.Server);
        if (t.Missing.isEmpty())
            return true;
        if (!t.MayCreate) {
            if (error)
                *error = NoTablesText(t, texts);
            return false;
        }
    } catch (const TDbError& e) {
        if (error)
            *error = e.Text(texts);
        return false;
    }
    return PrepareStore(where, programDir, true, ui, error, texts);
}
