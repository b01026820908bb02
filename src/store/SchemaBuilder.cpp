/*
 * Creates, extends and checks the table files of a data directory from a schema held in two
 * tables: kSchemaTable1 with one row per table (number, file name, optional sub-path) and
 * TalvoStruct2 with one row per field (name, type, length, primary key, up to three secondary
 * indexes). BuildDatabaseSchema walks the table rows and, per table, either creates the table and
 * its indexes or adds what an existing one lacks. ConfirmDatabaseSchema throws at the first
 * difference. ReadSchemaTables reads the schema once, and CheckDatabaseSchema then reports the
 * first damage as a value. Statements are built as lists of lines and executed through Run, which
 * also records them in the optional log.
 */
#include "SchemaBuilder.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "StoreLog.h"
#include "UiHost.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <utility>

namespace {
// Slot 0, 1 or 2 picks Sec1, Sec2 or Sec3; any other slot falls to Sec3.
const QString& SecColumns(const TSchemaFieldRow& r, int i) { return i == 0 ? r.Sec1 : i == 1 ? r.Sec2 : r.Sec3; }
const QString& SecName(const TSchemaFieldRow& r, int i) {
    return i == 0 ? r.Sec1Name : i == 1 ? r.Sec2Name : r.Sec3Name;
}

// Each statement is appended to the log, when one is given, before it is executed, so the log also
// holds a statement whose execution threw.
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
    // Backslashes become slashes first, so "C:\data\" ends as "C:/data"; the size check keeps a
    // lone "/".
    dir.replace('\\', '/');
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}
} // namespace

// The type is matched trimmed and in any case: CHAR 20 gives "(20)", BYTES 16 gives "(17)", and
// any other type gives no length.
QString LengthClause(const QString& type, int length) {
    const QString t = type.trimmed();
    if (t.compare("CHAR", Qt::CaseInsensitive) == 0)
        return QStringLiteral("(%1)").arg(length);
    if (t.compare("BYTES", Qt::CaseInsensitive) == 0)
        return QStringLiteral("(%1)").arg(length + 1);
    return QString();
}

QStringList CreateTableStatement(const QString& tableName, const std::vector<TSchemaFieldRow>& fields) {
    // The primary key is taken from the first field whose Primary is not blank; the Primary of any
    // later field is ignored.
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
        // Every column line but the last ends with a comma, and the last one also ends with a
        // comma when a PRIMARY KEY line follows. For example, fields A CHAR 10 and B INTEGER with
        // primary "A" give "A CHAR(10),", "B INTEGER," and "PRIMARY KEY(A)".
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
    // Each slot yields at most one index, from the first field that fills it, so a table gets at
    // most three indexes, in slot order.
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
        // The comma goes onto the previous ADD line; the ALTER TABLE line is never given one.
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
    // NAME, TYPE and LenCampoI are read unconditionally, but the key and index columns are read
    // only when the schema table has them; otherwise they stay empty.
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

// The table is opened and closed once per call, so AddMissingColumns opens it once per schema
// field.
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
    // All missing columns go into one ALTER statement; when none is missing nothing runs.
    const QStringList statement = AlterTableStatement(tableName, missing);
    if (!statement.isEmpty())
        Run(tableDir, statement, log);
}

namespace {
// The secondary indexes of a table as name -> statement.
std::vector<std::pair<QString, QStringList>> IndexesOf(const QString& tableName,
                                                       const std::vector<TSchemaFieldRow>& fields) {
    // The names are found by the same slot-then-first-field walk as CreateIndexStatements, so
    // statement k belongs to the k-th name found. The bound on k stops the walk if the two ever
    // disagree.
    std::vector<std::pair<QString, QStringList>> out;
    const std::vector<QStringList> statements = CreateIndexStatements(tableName, fields);
    size_t k = 0;
    for (int i = 0; i < 3 && k < statements.size(); ++i)
        for (const TSchemaFieldRow& f : fields)
            if (!SecColumns(f, i).trimmed().isEmpty()) {
                out.emplace_back(SecName(f, i).trimmed(), statements[k++]);
                break;
            }
    return out;
}

bool HasIndex(TDbConnection& c, const QString& index) {
    // The name is compared without regard to case, so an index that differs only in case still
    // counts as present.
    QSqlQuery q = c.Exec(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE type = 'index' AND name = ? "
                                        "COLLATE NOCASE"),
                         {index}, index);
    return q.next() && q.value(0).toInt() > 0;
}

// Rows held by all tables of a file.
qint64 RowsInFile(TDbConnection& c) {
    // All table names are collected before any row is counted.
    QStringList tables;
    QSqlQuery q = c.Exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table'"));
    while (q.next())
        tables << q.value(0).toString();
    qint64 rows = 0;
    for (const QString& t : tables) {
        QSqlQuery n = c.Exec("SELECT count(*) FROM main." + QuoteIdent(t), {}, t);
        if (n.next())
            rows += n.value(0).toLongLong();
    }
    return rows;
}

enum class TTableFile { Missing, Complete, Empty };

// What stands at the table's file: nothing, a file holding the table, or a file without the
// table and without rows (left by an interrupted first run). A file that holds other data, or
// one the engine cannot read, is never touched: it is reported.
TTableFile InspectTableFile(const QString& tableFile, const QString& tableName) {
    // A path that cannot be resolved means no file stands there.
    const QString path = ResolveExisting(tableFile);
    if (path.isEmpty())
        return TTableFile::Missing;
    const QString where = QDir::toNativeSeparators(path);
    try {
        TDbConnection c(path);
        if (c.HasTable("main", tableName))
            return TTableFile::Complete;
        // A file without the table counts as Empty only when none of its tables holds a row; the
        // table is then created inside it.
        if (RowsInFile(c) == 0)
            return TTableFile::Empty;
    } catch (const TDbError& e) {
        // An engine error while reading the file is rethrown with the file and table named,
        // carrying the original error.
        throw TDbError(StoreText::CannotReadAsTable, {where, tableName}, e);
    }
    // This throw stands outside the try, so the catch above does not turn it into a read error.
    throw TDbError(StoreText::OtherDataNoTable, {where, tableName});
}

// One row of TalvoStruct1 resolved: the table, its directory (created when missing) and its fields.
struct TTablePlan {
    int Num = 0;
    QString Name, Directory;
};

TTablePlan PlanTable(const TDbTable& struct1, const QString& data) {
    TTablePlan p;
    p.Num = int(struct1.AsInteger("TABLENUM"));
    const QString fileName = struct1.AsString("TABLENAME");
    // The last three characters of TABLENAME are dropped, so a 10-character name keeps its first
    // 7. A name shorter than three characters gives an empty name.
    p.Name = fileName.left(std::max<qsizetype>(0, fileName.size() - 3));
    const QString path = struct1.AsString("PATH").trimmed();
    QString tableDir = path.isEmpty() ? data : JoinPath(data, path);
    // The table's directory is created when it does not exist, and failing that throws.
    // ConfirmDatabaseSchema therefore also creates directories.
    if (ResolveExisting(tableDir).isEmpty() && MakePath(tableDir).isEmpty())
        throw TDbError(StoreText::CannotMakeFolder, {QDir::toNativeSeparators(tableDir)});
    p.Directory = ResolveForCreate(tableDir);
    return p;
}

void CreateMissingIndexes(const QString& tableDir, const QString& tableName, const std::vector<TSchemaFieldRow>& fields,
                          TStatementLog* log) {
    const auto indexes = IndexesOf(tableName, fields);
    if (indexes.empty())
        return;
    std::vector<QStringList> missing;
    {
        TDbConnection c(TableFilePath(tableDir, tableName));
        for (const auto& [name, statement] : indexes)
            if (!HasIndex(c, name))
                missing.push_back(statement);
    }
    for (const QStringList& statement : missing)
        Run(tableDir, statement, log);
}

template <typename F>
void ForEachSchemaRow(const QString& schemaDir, F f) {
    TDbTable struct1;
    struct1.DatabaseName = schemaDir;
    struct1.TableName = kSchemaTable1;
    struct1.Open();
    // Each row of the table schema is handed to f in the order the table is read.
    for (struct1.First(); !struct1.Eof(); struct1.Next())
        f(struct1);
    struct1.Close();
}
} // namespace

void BuildDatabaseSchema(const QString& schemaDir, const QString& dataDir, TUiHost* ui, TStatementLog* log) {
    const QString data = WithoutFinalSeparator(dataDir);
    ForEachSchemaRow(schemaDir, [&](const TDbTable& struct1) {
        // The UI host processes its messages once per table, between tables.
        if (ui)
            ui->ProcessMessages();
        const TTablePlan t = PlanTable(struct1, data);
        const QString tableFile = JoinPath(t.Directory, t.Name + kTableFileExtension);
        // When the file holds other data or cannot be read, InspectTableFile throws, and the build
        // stops at that table; earlier tables keep their changes.
        switch (InspectTableFile(tableFile, t.Name)) {
        case TTableFile::Complete:
            AddMissingColumns(schemaDir, t.Directory, t.Name, t.Num, log);
            // The field rows are read again here because AddMissingColumns does not return the
            // ones it read.
            CreateMissingIndexes(t.Directory, t.Name, ReadFieldRows(schemaDir, t.Num), log);
            break;
        case TTableFile::Missing:
        case TTableFile::Empty: {
            const std::vector<TSchemaFieldRow> fields = ReadFieldRows(schemaDir, t.Num);
            // A table row without any field rows cannot become a CREATE statement, so it stops the
            // build.
            if (fields.empty())
                throw TDbError(StoreText::NoFieldRows, {t.Name, QString::number(t.Num)});
            Run(t.Directory, CreateTableStatement(t.Name, fields), log);
            // A newly created table gets every index the schema describes, without checking for
            // existing ones.
            for (const QStringList& index : CreateIndexStatements(t.Name, fields))
                Run(t.Directory, index, log);
            break;
        }
        }
    });
}

void ConfirmDatabaseSchema(const QString& schemaDir, const QString& dataDir) {
    const QString data = WithoutFinalSeparator(dataDir);
    int tables = 0;
    ForEachSchemaRow(schemaDir, [&](const TDbTable& struct1) {
        ++tables;
        const TTablePlan t = PlanTable(struct1, data);
        // Nothing is created here (apart from the table directory made by PlanTable): the first
        // missing file, table, column or index throws, naming the file.
        const QString file = ResolveExisting(JoinPath(t.Directory, t.Name + kTableFileExtension));
        if (file.isEmpty())
            throw TDbError(StoreText::FileNotFound,
                           {QDir::toNativeSeparators(JoinPath(t.Directory, t.Name + kTableFileExtension))});
        const std::vector<TSchemaFieldRow> fields = ReadFieldRows(schemaDir, t.Num);
        TDbConnection c(file);
        const QString where = QDir::toNativeSeparators(file);
        if (!c.HasTable("main", t.Name))
            throw TDbError(StoreText::TableNotInFile, {t.Name}, where);
        const QStringList columns = c.Columns("main", t.Name);
        for (const TSchemaFieldRow& f : fields)
            if (!columns.contains(f.Name, Qt::CaseInsensitive))
                throw TDbError(StoreText::TableLacksColumn, {t.Name, f.Name}, where);
        for (const auto& [name, statement] : IndexesOf(t.Name, fields))
            if (!HasIndex(c, name))
                throw TDbError(StoreText::TableLacksIndex, {t.Name, name}, where);
    });
    // A schema that lists no table is itself an error, since nothing could be confirmed.
    if (tables == 0)
        throw TDbError(
            StoreText::DescribesNoTable,
            {QDir::toNativeSeparators(JoinPath(schemaDir, QString(kSchemaTable1) + kTableFileExtension))});
}

TSchemaSource ReadSchemaTables(const QString& schemaDir) {
    TSchemaSource source;
    ForEachSchemaRow(schemaDir, [&](const TDbTable& struct1) {
        TSchemaTableRow t;
        t.TableNum = int(struct1.AsInteger("TABLENUM"));
        t.TableName = struct1.AsString("TABLENAME");
        t.Path = struct1.AsString("PATH");
        source.Tables.push_back(t);
    });
    // Field rows are read only after the table rows have been walked and the table schema closed.
    // They are kept in table order.
    for (const TSchemaTableRow& t : source.Tables)
        for (const TSchemaFieldRow& f : ReadFieldRows(schemaDir, t.TableNum))
            source.Fields.push_back(f);
    return source;
}

TSchemaDamage CheckDatabaseSchema(const TSchemaSource& source, const QString& dataDir,
                                  const TCatalogue* texts, int lockWaitMs) {
    const QString data = WithoutFinalSeparator(dataDir);
    // Unlike ConfirmDatabaseSchema, this check neither creates directories nor throws for damage:
    // it returns the first damage found, with the file and the table, column or index named.
    for (const TSchemaTableRow& t : source.Tables) {
        const QString name = t.TableName.left(std::max<qsizetype>(0, t.TableName.size() - 3));
        const QString path = t.Path.trimmed();
        const QString dir = path.isEmpty() ? data : JoinPath(data, path);
        const QString expected = JoinPath(dir, name + kTableFileExtension);
        const QString file = ResolveExisting(expected);
        // A directory standing where the file should be counts as a missing file.
        if (file.isEmpty() || QFileInfo(file).isDir())
            return {TSchemaDamage::Kind::MissingFile, QDir::toNativeSeparators(expected), name};
        std::vector<TSchemaFieldRow> fields;
        // Fields are matched to the table by number from the single list read by ReadSchemaTables.
        for (const TSchemaFieldRow& f : source.Fields)
            if (f.TableNum == t.TableNum)
                fields.push_back(f);
        const QString where = QDir::toNativeSeparators(file);
        try {
            TDbConnection c(file, false, lockWaitMs, true);
            if (!c.HasTable("main", name))
                return {TSchemaDamage::Kind::MissingTable, where, name};
            const QStringList columns = c.Columns("main", name);
            // Field names are trimmed before the case-insensitive comparison, so padded names in
            // the schema still match.
            for (const TSchemaFieldRow& f : fields)
                if (!columns.contains(f.Name.trimmed(), Qt::CaseInsensitive))
                    return {TSchemaDamage::Kind::MissingColumn, where, name + "." + f.Name.trimmed()};
            for (const auto& [index, statement] : IndexesOf(name, fields))
                if (!HasIndex(c, index))
                    return {TSchemaDamage::Kind::MissingIndex, where, index};
        } catch (const TDbError& e) {
            // A lock held past the wait says nothing about the file's state.
            if (e.InUse())
                return {TSchemaDamage::Kind::Busy, where, e.Text(texts)};
            // Any other engine error means the file is damaged or not a table file, and its text
            // is given in the catalogue's language.
            return {TSchemaDamage::Kind::Unreadable, where, e.Text(texts)};
        }
    }
    // A default TSchemaDamage means every table was found whole.
    return {};
}
