#include "SchemaBuilder.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "StoreLog.h"
#include "UiHost.h"

#include <QDir>

namespace {
const QString& SecColumns(const TSchemaFieldRow& r, int i) { return i == 0 ? r.Sec1 : i == 1 ? r.Sec2 : r.Sec3; }
const QString& SecName(const TSchemaFieldRow& r, int i) {
    return i == 0 ? r.Sec1Name : i == 1 ? r.Sec2Name : r.Sec3Name;
}

void Run(const QString& directory, const QStringList& lines, TStatementLog* log) {
    if (log)
        log->push_back({directory, lines});
    qCDebug(lcStore).noquote() << "schema statement in" << directory << ":" << lines.join(' ');
    TDbQuery q;
    q.DatabaseName = directory;
    q.SQL = lines;
    q.ExecSQL();
}

// "C:\" and "/data/" alike lose their final separator; the root itself stays.
QString WithoutFinalSeparator(QString dir) {
    dir.replace('\\', '/');
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}
} // namespace

QString LengthClause(const QString& type, int length) {
    const QString t = type.trimmed();
    if (t.compare("CHAR", Qt::CaseInsensitive) == 0)
        return QStringLiteral("(%1)").arg(length);
    if (t.compare("BYTES", Qt::CaseInsensitive) == 0)
        return QStringLiteral("(%1)").arg(length + 1);
    return QString();
}

QStringList CreateTableStatement(const QString& tableName, const std::vector<TSchemaFieldRow>& fields) {
    QString primary;
    for (const TSchemaFieldRow& f : fields)
        if (!f.Primary.trimmed().isEmpty()) {
            primary = f.Primary.trimmed();
            break;
        }
    QStringList lines;
    lines << "CREATE TABLE \"" + tableName + '"';
    lines << "(";
    for (size_t i = 0; i < fields.size(); ++i) {
        const TSchemaFieldRow& f = fields[i];
        const bool last = i + 1 == fields.size();
        lines << f.Name + ' ' + f.Type + LengthClause(f.Type, f.LenCampoI) + (last && primary.isEmpty() ? "" : ",");
    }
    if (!primary.isEmpty())
        lines << "PRIMARY KEY(" + primary + ')';
    lines << ")";
    return lines;
}

std::vector<QStringList> CreateIndexStatements(const QString& tableName,
                                               const std::vector<TSchemaFieldRow>& fields) {
    std::vector<QStringList> out;
    for (int i = 0; i < 3; ++i)
        for (const TSchemaFieldRow& f : fields)
            if (!SecColumns(f, i).trimmed().isEmpty()) {
                out.push_back({"CREATE INDEX " + SecName(f, i) + " ON " + tableName + " (" + SecColumns(f, i) + ')'});
                break;
            }
    return out;
}

QStringList AlterTableStatement(const QString& tableName, const std::vector<TSchemaFieldRow>& missing) {
    if (missing.empty())
        return {};
    QStringList lines;
    lines << "ALTER TABLE \"" + tableName + ".DB \"";
    for (const TSchemaFieldRow& f : missing) {
        if (lines.size() > 1)
            lines.last() += ',';
        lines << "ADD " + f.Name + ' ' + f.Type + LengthClause(f.Type, f.LenCampoI);
    }
    return lines;
}

std::vector<TSchemaFieldRow> ReadFieldRows(const QString& schemaDir, int tableNum) {
    TDbQuery q;
    q.DatabaseName = schemaDir;
    q.SQL << "SELECT * FROM TalvoStruct2" << " WHERE TableNum = :NumTable";
    q.Params.insert(":NumTable", tableNum);
    q.Open();
    std::vector<TSchemaFieldRow> rows;
    auto text = [&](const char* col) { return q.FindField(col) ? q.Value(col).toString() : QString(); };
    for (; !q.Eof(); q.Next()) {
        TSchemaFieldRow r;
        r.TableNum = tableNum;
        r.Name = q.Value("NAME").toString();
        r.Type = q.Value("TYPE").toString();
        r.LenCampoI = q.Value("LenCampoI").toInt();
        r.Primary = text("Primary");
        r.Sec1 = text("Sec1");
        r.Sec1Name = text("Sec1Name");
        r.Sec2 = text("Sec2");
        r.Sec2Name = text("Sec2Name");
        r.Sec3 = text("Sec3");
        r.Sec3Name = text("Sec3Name");
        rows.push_back(r);
    }
    return rows;
}

bool TableHasColumn(const QString& tableDir, const QString& tableName, const QString& column) {
    TDbTable t;
    t.DatabaseName = tableDir;
    t.TableName = tableName;
    t.Open();
    const bool found = t.FindField(column);
    t.Close();
    return found;
}

void AddMissingColumns(const QString& schemaDir, const QString& tableDir, const QString& tableName, int tableNum,
                       TStatementLog* log) {
    std::vector<TSchemaFieldRow> missing;
    for (const TSchemaFieldRow& f : ReadFieldRows(schemaDir, tableNum))
        if (!TableHasColumn(tableDir, tableName, f.Name))
            missing.push_back(f);
    const QStringList statement = AlterTableStatement(tableName, missing);
    if (!statement.isEmpty())
        Run(tableDir, statement, log);
}

void BuildDatabaseSchema(const QString& schemaDir, const QString& dataDir, TUiHost* ui, TStatementLog* log) {
    const QString data = WithoutFinalSeparator(dataDir);

    // A schema that cannot be opened is the caller's to report.
    TDbTable struct1;
    struct1.DatabaseName = schemaDir;
    struct1.TableName = kSchemaTable1;
    struct1.Open();

    try {
        for (struct1.First(); !struct1.Eof(); struct1.Next()) {
            const int n = int(struct1.AsInteger("TABLENUM"));
            const QString fileName = struct1.AsString("TABLENAME");
            const QString tableName = fileName.left(std::max<qsizetype>(0, fileName.size() - 3));
            const QString path = struct1.AsString("PATH").trimmed();
            if (ui)
                ui->ProcessMessages();

            QString tableDir = path.isEmpty() ? data : JoinPath(data, path);
            if (ResolveExisting(tableDir).isEmpty() && MakePath(tableDir).isEmpty())
                throw TDbError(QStringLiteral("Cannot create directory %1").arg(QDir::toNativeSeparators(tableDir)));
            tableDir = ResolveForCreate(tableDir);

            const QString tableFile = JoinPath(tableDir, tableName + kTableFileExtension);
            if (!ResolveExisting(tableFile).isEmpty()) {
                AddMissingColumns(schemaDir, tableDir, tableName, n, log);
                continue;
            }
            const std::vector<TSchemaFieldRow> fields = ReadFieldRows(schemaDir, n);
            Run(tableDir, CreateTableStatement(tableName, fields), log);
            for (const QStringList& index : CreateIndexStatements(tableName, fields))
                Run(tableDir, index, log);
        }
    } catch (const TDbError& e) {
        qCWarning(lcStore).noquote() << "building the database stopped:" << e.Message();
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "building the database stopped:" << e.what();
    }
    struct1.Close();
}
