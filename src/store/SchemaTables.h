#pragma once
// The schema tables TalvoStruct1 (one row per table) and TalvoStruct2 (one row per column)
// that describe the customer database. They ship in the program directory as table files,
// made by the build from a readable text source (data/schema/TalvoStruct1.txt and
// TalvoStruct2.txt, also built into the store library).

#include <QString>
#include <vector>

struct TSchemaTableRow {
    int TableNum = 0;
    QString TableName; // file name, "Accounts.db"
    QString Path;      // subdirectory of the data directory, empty for the directory itself
};

struct TSchemaFieldRow {
    int TableNum = 0;
    QString Name, Type;
    int LenCampoI = 0;
    QString Primary, Sec1, Sec1Name, Sec2, Sec2Name, Sec3, Sec3Name;
};

// A column of a table the program adds beside the schema source's (the history and its kin).
inline TSchemaFieldRow ColumnRow(const char* name, const char* type, int length, const char* primary = "") {
    TSchemaFieldRow r;
    r.Name = QString::fromLatin1(name);
    r.Type = QString::fromLatin1(type);
    r.LenCampoI = length;
    r.Primary = QString::fromLatin1(primary);
    return r;
}

struct TSchemaSource {
    std::vector<TSchemaTableRow> Tables;
    std::vector<TSchemaFieldRow> Fields;
};

inline constexpr char kSchemaTable1[] = "TalvoStruct1";
inline constexpr char kSchemaTable2[] = "TalvoStruct2";

// Reads the text source: cells separated by "|", blanks around a cell ignored, "#" lines and
// empty lines skipped. A malformed line throws TDbError naming the file and line.
TSchemaSource ParseSchemaSource(const QString& struct1Text, const QString& struct2Text);
// The text source built into the library.
TSchemaSource BuiltInSchemaSource();
// Reads data/schema/TalvoStruct1.txt and TalvoStruct2.txt from a directory.
TSchemaSource ReadSchemaSource(const QString& directory);

// Writes TalvoStruct1.db and TalvoStruct2.db into directory, replacing older ones as a whole.
void WriteSchemaTables(const TSchemaSource& source, const QString& directory);
// True when TalvoStruct1 stands in directory (letter case ignored).
bool SchemaTablesPresent(const QString& directory);
// Checks both schema tables in directory (present, readable, with their columns and rows) and
// writes from source each one that is missing or damaged; returns how many were written.
// TalvoStruct2 is only meaningful beside its TalvoStruct1, so a bad TalvoStruct1 rewrites both.
int EnsureSchemaTables(const TSchemaSource& source, const QString& directory);
