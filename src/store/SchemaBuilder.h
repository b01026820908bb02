#pragma once
// The schema builder: on the first run it reads the description of every table from the schema
// tables in the program directory, creates the tables that are missing and adds the columns
// that an older table lacks. Statements are built as lists of lines in the table engine's own
// dialect and run through the engine, which translates them.

#include "SchemaTables.h"

#include <QString>
#include <QStringList>
#include <vector>

class TCatalogue;
class TUiHost;

// One statement the builder ran (or tried to run): its lines and the directory it ran in.
struct TSchemaStatement {
    QString Directory;
    QStringList Lines;
};
using TStatementLog = std::vector<TSchemaStatement>;

// "(n)" for CHAR, "(n + 1)" for BYTES (letter case ignored), nothing for any other type.
QString LengthClause(const QString& type, int length);

// CREATE TABLE "<name>" / "(" / one line per field / [PRIMARY KEY(<cols>)] / ")". The key is
// the first field row with a non-blank Primary.
QStringList CreateTableStatement(const QString& tableName, const std::vector<TSchemaFieldRow>& fields);
// One single-line CREATE INDEX per secondary index (first, second, third), each taken from the
// first field row with that index's column list.
std::vector<QStringList> CreateIndexStatements(const QString& tableName,
                                               const std::vector<TSchemaFieldRow>& fields);
// ALTER TABLE "<name>.DB " / ADD <col> ... for the fields given; empty for no fields.
QStringList AlterTableStatement(const QString& tableName, const std::vector<TSchemaFieldRow>& missing);

// Creates the missing tables and adds the missing columns and indexes. A table file that holds
// no table and no rows (left by an interrupted build) is built again; a file that holds other
// data or cannot be read is never touched. Any failure ends the build at that point, the tables
// already handled staying as they are, and is thrown (TDbError) with its reason. ui lets
// pending window messages run between tables; log, when given, receives every statement tried.
void BuildDatabaseSchema(const QString& schemaDir, const QString& dataDir, TUiHost* ui = nullptr,
                         TStatementLog* log = nullptr);

// Checks that every table the schema describes stands in its file with all its columns and
// secondary indexes; the first thing missing is thrown (TDbError) naming the file.
void ConfirmDatabaseSchema(const QString& schemaDir, const QString& dataDir);

// The schema tables of schemaDir as a source (every table row with its field rows). Throws
// TDbError when they cannot be read.
TSchemaSource ReadSchemaTables(const QString& schemaDir);

// What is wrong with a built store, found without writing to any file. Busy is no damage:
// another program held a file's lock for longer than the wait, and the file was not read.
struct TSchemaDamage {
    enum class Kind { None, MissingFile, Unreadable, MissingTable, MissingColumn, MissingIndex, Busy } What = Kind::None;
    QString File;   // the table file
    QString Detail; // the table, column or index, or the engine's words
};
// Checks the tables, columns and secondary indexes of every table the source describes (not
// the data); every file is opened for reading only, waiting up to lockWaitMs for another
// program's lock. Returns the first damage found, the engine's words in the catalogue's
// language when texts is given.
TSchemaDamage CheckDatabaseSchema(const TSchemaSource& source, const QString& dataDir,
                                  const TCatalogue* texts = nullptr, int lockWaitMs = 0);

// Brings one existing table up to its field rows (keys and indexes untouched). Throws TDbError.
void AddMissingColumns(const QString& schemaDir, const QString& tableDir, const QString& tableName, int tableNum,
                       TStatementLog* log = nullptr);

// Opens the table, looks the column up by name, closes the table. Throws when the table
// cannot be opened.
bool TableHasColumn(const QString& tableDir, const QString& tableName, const QString& column);

// The field rows of table n, in stored order, read from TalvoStruct2 in the schema directory.
std::vector<TSchemaFieldRow> ReadFieldRows(const QString& schemaDir, int tableNum);
