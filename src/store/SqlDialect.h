#pragma once
// Translation of the console's table statements into SQLite. The schema builder speaks the
// dialect of the table engine the console grew up with: table names in double quotes, with or
// without their ".DB" extension and directory; CHAR(n) and BYTES(n) columns; ALTER TABLE with
// several ADD clauses. Each statement is parsed into the table file it touches and the SQLite
// statements that do its work.

#include <QString>
#include <QStringList>

// Files: SQLite table files; Server: one PostgreSQL database.
enum class TSqlTarget { Files, Server };

enum class TStatementKind { CreateTable, CreateIndex, AlterTable, Select, Delete };

struct TTableRef {
    QString File; // path of the table file (case-insensitive match when it exists)
    QString Name; // the table inside it
};

struct TTranslatedStatement {
    TStatementKind Kind;
    TTableRef Table;
    // SQLite statements that do the work, run in order (one per added column for ALTER
    // TABLE, the index statement after CREATE TABLE's own); the table appears as
    // QuoteIdent(Table.Name), to be qualified by the runner where needed.
    QStringList Sql;
};

// Resolves a table reference of a statement ("Accounts", "Accounts.DB ", "dir/Accounts.db",
// a backslash path) against directory.
TTableRef ResolveTableRef(const QString& reference, const QString& directory);

// The SQLite column type of a declared type: CHAR -> TEXT, BYTES -> BLOB, INTEGER -> INTEGER,
// TIMESTAMP -> TEXT ... Unknown types throw TDbError.
QString SqliteColumnType(const QString& declaredType);
// The same for a server: CHAR -> text, BYTES -> bytea, INTEGER -> integer, TIMESTAMP -> timestamp ...
QString ServerColumnType(const QString& declaredType);

// Parses statement (lines joined by newlines); throws TDbError naming what it could not read.
TTranslatedStatement TranslateStatement(const QString& statement, const QString& directory,
                                        TSqlTarget target = TSqlTarget::Files);
