/*
 * Turns the schema's text source into rows and writes those rows as the two schema table files.
 * ParseSchemaSource accepts only lines of exactly 3 cells (TalvoStruct1) or 11 cells
 * (TalvoStruct2), and ReadSchemaSource and BuiltInSchemaSource feed it from a directory or from
 * the library's resource. WriteTableFile builds each file under a ".new" name and renames it into
 * place. EnsureSchemaTables rewrites only the files that SchemaTableUsable rejects, and both of
 * them when the first is rejected.
 */
#include "SchemaTables.h"

#include "DbEngine.h"
#include "DbPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSaveFile>
#include <cstdio>

namespace {
// Trimming comes after the split, so "1 | Accounts.db | " gives three cells: "1", "Accounts.db"
// and an empty one. A trailing "|" therefore still counts as a cell.
QStringList Cells(const QString& line) {
    QStringList cells = line.split('|');
    for (QString& c : cells)
        c = c.trimmed();
    return cells;
}

int ToInt(const QString& cell, const QString& where, const char* column) {
    // An empty cell reads as 0, while a cell such as "12a" throws with the file, line and column.
    if (cell.isEmpty())
        return 0;
    bool ok = false;
    const int v = cell.toInt(&ok);
    if (!ok)
        throw TDbError(QStringLiteral("%1: %2 is not a number: \"%3\"").arg(where, QLatin1String(column), cell));
    return v;
}

template <typename F>
void ForEachLine(const QString& text, const QString& file, int cellCount, F f) {
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Line numbers count the skipped comment and blank lines too, so they match the text
        // file's own numbering.
        const QString where = QStringLiteral("%1 line %2").arg(file).arg(i + 1);
        const QStringList cells = Cells(line);
        // The count must match exactly: a stray "|" inside a name shifts every later cell and
        // throws here rather than filling the wrong fields.
        if (cells.size() != cellCount)
            throw TDbError(
                QStringLiteral("%1: %2 cells expected, %3 found").arg(where).arg(cellCount).arg(cells.size()));
        f(cells, where);
    }
}

QString ReadText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TDbError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// Builds one schema table file beside its final place and moves it there when complete.
template <typename F>
void WriteTableFile(const QString& directory, const QString& table, const QString& createSql, F fill) {
    const QString target = TableFilePath(directory, table);
    const QString temp = target + ".new";
    // Clears a ".new" file left by an earlier killed run, so the CREATE TABLE below does not meet
    // an existing table.
    QFile::remove(temp);
    try {
        {
            // The connection lives only inside this block, so the file is closed before it is
            // renamed.
            TDbConnection c(temp, true);
            c.Begin(table);
            c.Exec(createSql, {}, table);
            fill(c);
            c.Commit(table);
        }
        // rename() replaces the old file in one step: a killed write leaves the old or the new one.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
            throw TDbError(StoreText::CannotWrite, {QDir::toNativeSeparators(target)});
    } catch (...) {
        // On any failure the target keeps its old contents; only the temporary file and its
        // journal are removed before rethrowing.
        QFile::remove(temp);
        QFile::remove(temp + "-journal");
        throw;
    }
}
} // namespace

TSchemaSource ParseSchemaSource(const QString& struct1Text, const QString& struct2Text) {
    TSchemaSource s;
    ForEachLine(struct1Text, QStringLiteral("TalvoStruct1.txt"), 3, [&](const QStringList& c, const QString& where) {
        TSchemaTableRow r;
        r.TableNum = ToInt(c[0], where, "TABLENUM");
        r.TableName = c[1];
        r.Path = c[2];
        s.Tables.push_back(r);
    });
    ForEachLine(struct2Text, QStringLiteral("TalvoStruct2.txt"), 11, [&](const QStringList& c, const QString& where) {
        TSchemaFieldRow r;
        r.TableNum = ToInt(c[0], where, "TableNum");
        r.Name = c[1];
        r.Type = c[2];
        r.LenCampoI = ToInt(c[3], where, "LenCampoI");
        r.Primary = c[4];
        r.Sec1 = c[5];
        r.Sec1Name = c[6];
        r.Sec2 = c[7];
        r.Sec2Name = c[8];
        r.Sec3 = c[9];
        r.Sec3Name = c[10];
        s.Fields.push_back(r);
    });
    return s;
}

TSchemaSource ReadSchemaSource(const QString& directory) {
    return ParseSchemaSource(ReadText(JoinPath(directory, "TalvoStruct1.txt")),
                             ReadText(JoinPath(directory, "TalvoStruct2.txt")));
}

TSchemaSource BuiltInSchemaSource() {
    // Registers the resource compiled into the library so that the ":/talvo/schema" path can be
    // read.
    Q_INIT_RESOURCE(schema_source);
    return ReadSchemaSource(QStringLiteral(":/talvo/schema"));
}

namespace {
const char kStruct1Sql[] = "CREATE TABLE \"TalvoStruct1\" (TABLENUM INTEGER, TABLENAME TEXT, PATH TEXT)";
// "Primary" is quoted because PRIMARY is an SQL keyword.
const char kStruct2Sql[] = "CREATE TABLE \"TalvoStruct2\" (TableNum INTEGER, NAME TEXT, TYPE TEXT, "
                           "LenCampoI INTEGER, \"Primary\" TEXT, Sec1 TEXT, Sec1Name TEXT, Sec2 TEXT, "
                           "Sec2Name TEXT, Sec3 TEXT, Sec3Name TEXT)";

void WriteStruct1(const TSchemaSource& source, const QString& directory) {
    WriteTableFile(directory, kSchemaTable1, QString::fromLatin1(kStruct1Sql), [&](TDbConnection& c) {
        for (const TSchemaTableRow& r : source.Tables)
            c.Exec(QStringLiteral("INSERT INTO \"TalvoStruct1\" VALUES (?, ?, ?)"), {r.TableNum, r.TableName, r.Path},
                   kSchemaTable1);
    });
}

void WriteStruct2(const TSchemaSource& source, const QString& directory) {
    WriteTableFile(directory, kSchemaTable2, QString::fromLatin1(kStruct2Sql), [&](TDbConnection& c) {
        for (const TSchemaFieldRow& r : source.Fields)
            c.Exec(QStringLiteral("INSERT INTO \"TalvoStruct2\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {r.TableNum, r.Name, r.Type, r.LenCampoI, r.Primary, r.Sec1, r.Sec1Name, r.Sec2, r.Sec2Name,
                    r.Sec3, r.Sec3Name},
                   kSchemaTable2);
    });
}

// True when the schema table stands in directory with its columns and at least one row.
bool SchemaTableUsable(const QString& directory, const char* table, const QStringList& columns) {
    const QString file = ResolveExisting(JoinPath(directory, QString(table) + kTableFileExtension));
    // No file found means unusable, and the caller writes it anew.
    if (file.isEmpty())
        return false;
    try {
        TDbConnection c(file);
        if (!c.HasTable("main", table))
            return false;
        const QStringList present = c.Columns("main", table);
        // Names are compared ignoring case, and extra columns are allowed.
        for (const QString& col : columns)
            if (!present.contains(col, Qt::CaseInsensitive))
                return false;
        QSqlQuery q = c.Exec("SELECT count(*) FROM main." + QuoteIdent(table), {}, table);
        // A table with zero rows also counts as unusable, so an emptied file is rewritten.
        return q.next() && q.value(0).toLongLong() > 0;
    } catch (const TDbError&) {
        // Any engine error while reading marks the table unusable rather than failing the caller.
        return false;
    }
}
} // namespace

void WriteSchemaTables(const TSchemaSource& source, const QString& directory) {
    if (MakePath(directory).isEmpty())
        throw TDbError(StoreText::CannotMakeFolder, {QDir::toNativeSeparators(directory)});
    // TalvoStruct1 is replaced first, so a failure in WriteStruct2 leaves the new TalvoStruct1
    // beside the old TalvoStruct2.
    WriteStruct1(source, directory);
    WriteStruct2(source, directory);
}

bool SchemaTablesPresent(const QString& directory) {
    return !ResolveExisting(JoinPath(directory, QString(kSchemaTable1) + kTableFileExtension)).isEmpty();
}

int EnsureSchemaTables(const TSchemaSource& source, const QString& directory) {
    int written = 0;
    if (!SchemaTableUsable(directory, kSchemaTable1, {"TABLENUM", "TABLENAME", "PATH"})) {
        WriteSchemaTables(source, directory);
        // Returns 2 without looking at TalvoStruct2, since both were just written.
        return 2;
    }
    // Only these four columns are checked; the key and index columns are not required.
    if (!SchemaTableUsable(directory, kSchemaTable2, {"TableNum", "NAME", "TYPE", "LenCampoI"})) {
        WriteStruct2(source, directory);
        ++written;
    }
    // Either 0 or 1 here.
    return written;
}
