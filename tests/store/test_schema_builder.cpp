// The schema builder: the statements it makes from the field rows, and what it does with the
// tables on disk, including the first-run marker.
#include "DbPaths.h"
#include "SchemaBuilder.h"
#include "StoreFixture.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Checks a schema builder that turns field rows into CREATE TABLE, CREATE INDEX and ALTER TABLE
// lines, and that builds, extends and checks table files from the schema tables TalvoStruct1 and
// TalvoStruct2. The helpers make field rows on table 1 and flatten a statement log into one line
// per statement. BuilderTest collects tables and fields into a TSchemaSource, which
// WriteSchemaTables must write before any build. CreateDatabase succeeds only when every statement
// runs, and only then does FirstRunPending turn false, with the altflag.100 marker present. The
// failure cases check that the build stops at the first failing statement, names the file or
// directory, and keeps data it did not make.
TSchemaFieldRow Field(const QString& name, const QString& type, int len, const QString& primary = {}) {
    TSchemaFieldRow f;
    f.TableNum = 1;
    f.Name = name;
    f.Type = type;
    f.LenCampoI = len;
    f.Primary = primary;
    return f;
}

// Joins each statement's lines with " / ", so a log printed in a failure message shows one row per
// statement.
QStringList Lines(const TStatementLog& log) {
    QStringList all;
    for (const TSchemaStatement& s : log)
        all << s.Lines.join(" / ");
    return all;
}

// Opens the table file and looks for the column among those of its "main" schema.
bool HasColumn(const QString& file, const QString& table, const QString& column) {
    TDbConnection c(file);
    return c.Columns("main", table).contains(column);
}
} // namespace

// Traced from the cases: BYTES gets its length plus one (77 gives 78, 4 gives 5) and CHAR keeps
// its length, in whichever case the type is written. Other types such as Integer are bare. With a
// key, the last column keeps its comma before PRIMARY KEY; without one, it has none.
TEST(SchemaStatements, CreateTableLines) {
    struct Case {
        const char* what;
        std::vector<TSchemaFieldRow> fields;
        QStringList expected;
    } cases[] = {
        {"key on the first row",
         {Field("Codice", "CHAR", 10, "Codice"), Field("Nome", "CHAR", 50), Field("Indirizzo", "CHAR", 100)},
         {"CREATE TABLE \"T\"", "(", "Codice CHAR(10),", "Nome CHAR(50),", "Indirizzo CHAR(100),",
          "PRIMARY KEY(Codice)", ")"}},
        {"no key",
         {Field("Codice", "CHAR", 10), Field("Nome", "CHAR", 50), Field("Indirizzo", "CHAR", 100)},
         {"CREATE TABLE \"T\"", "(", "Codice CHAR(10),", "Nome CHAR(50),", "Indirizzo CHAR(100)", ")"}},
        {"bytes one longer, other types bare, lower-case char",
         {Field("Data", "BYTES", 77), Field("N", "Integer", 4), Field("B", "bytes", 4), Field("S", "char", 3)},
         {"CREATE TABLE \"T\"", "(", "Data BYTES(78),", "N Integer,", "B bytes(5),", "S char(3)", ")"}},
        {"first non-blank key wins",
         {Field("A", "CHAR", 1, "  "), Field("B", "CHAR", 2, " B "), Field("C", "CHAR", 3, "C")},
         {"CREATE TABLE \"T\"", "(", "A CHAR(1),", "B CHAR(2),", "C CHAR(3),", "PRIMARY KEY(B)", ")"}},
    };
    // In the last case the blank key "  " is passed over and " B " is trimmed to B, so C's key is
    // never used.
    for (const Case& c : cases)
        EXPECT_EQ(CreateTableStatement("T", c.fields), c.expected) << c.what;
}

// ByBC, from a Sec1 row, comes first although the Sec2 row ByA is on an earlier field. The C row's
// Sec1 makes no third index.
TEST(SchemaStatements, IndexAndAlterLines) {
    std::vector<TSchemaFieldRow> fields = {Field("A", "CHAR", 1), Field("B", "CHAR", 2), Field("C", "CHAR", 3)};
    fields[0].Sec2 = "A";
    fields[0].Sec2Name = "ByA";
    fields[1].Sec1 = "B, C";
    fields[1].Sec1Name = "ByBC";
    fields[2].Sec1 = "C";
    fields[2].Sec1Name = "Ignored";
    const std::vector<QStringList> indexes = CreateIndexStatements("T", fields);
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0], QStringList({"CREATE INDEX ByBC ON T (B, C)"}));
    EXPECT_EQ(indexes[1], QStringList({"CREATE INDEX ByA ON T (A)"}));

    // With no fields there is no ALTER at all. Added columns size their types as CREATE does, so
    // BYTES 8 becomes BYTES(9).
    EXPECT_TRUE(AlterTableStatement("T", {}).isEmpty());
    EXPECT_EQ(AlterTableStatement("T", {Field("X", "CHAR", 5), Field("Y", "BYTES", 8)}),
              QStringList({"ALTER TABLE \"T.DB \"", "ADD X CHAR(5),", "ADD Y BYTES(9)"}));
}

// StoreTest has already run the console's first start, so the files and the marker exist before
// the first line runs.
TEST_F(StoreTest, FirstRunBuildsEveryTableAndASecondBuildChangesNothing) {
    for (const QString& f : {AccountsFile(), MiscFile(), AgendaFile(), DataPath("Talvo/Logger.db"),
                             DataPath("altflag.100")})
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_FALSE(FirstRunPending(tmp.path()));
    EXPECT_EQ(SchemaTablesPresent(tmp.path()), true);

    struct Expect {
        QString file, table;
        QStringList columns;
    } expected[] = {
        {AccountsFile(), "Accounts",
         {"Codice", "Nome", "Indirizzo", "Comune", "Telefono", "DescrImpianto", "LastChange", "Note", "Centrale", "Ricerca"}},
        {MiscFile(), "Miscellaneous", {"Codice", "DataCodici", "DataUscite", "DataEventi", "DataOpzioni", "DataComuni"}},
        {AgendaFile(), "Agenda", {"Codice", "Numero", "Data"}},
    };
    for (const Expect& e : expected) {
        TDbConnection c(e.file);
        EXPECT_EQ(c.Columns("main", e.table), e.columns) << e.table.toStdString();
    }

    // Every table already exists with its columns, so a second build must run no statement.
    TStatementLog log;
    BuildDatabaseSchema(tmp.path(), DataPath(""), &ui, &log);
    EXPECT_TRUE(log.empty()) << Lines(log).join('\n').toStdString();
}

TEST_F(StoreTest, AddedFieldRowBecomesAColumnWithoutTouchingData) {
    PutAccount("0000000001", "Rossi", 2);
    const QStringList before = Dump(AccountsFile(), "Accounts");

    // The built-in source plus two Accounts fields, written back so the next CreateDatabase reads
    // them.
    TSchemaSource source = BuiltInSchemaSource();
    TSchemaFieldRow email = Field("Email", "CHAR", 80);
    TSchemaFieldRow fax = Field("Fax", "CHAR", 20);
    source.Fields.push_back(email);
    source.Fields.push_back(fax);
    WriteSchemaTables(source, tmp.path());

    // The marker is there: nothing happens until it is deleted.
    EXPECT_FALSE(FirstRunPending(tmp.path()));
    // Removing the marker is what lets CreateDatabase run again on an existing store.
    ASSERT_TRUE(QFile::remove(DataPath("altflag.100")));
    ASSERT_TRUE(FirstRunPending(tmp.path()));
    QString error;
    ASSERT_TRUE(CreateDatabase(tmp.path(), &ui, &error)) << error.toStdString();
    EXPECT_FALSE(FirstRunPending(tmp.path()));

    EXPECT_TRUE(HasColumn(AccountsFile(), "Accounts", "Email"));
    EXPECT_TRUE(HasColumn(AccountsFile(), "Accounts", "Fax"));
    const QStringList after = Dump(AccountsFile(), "Accounts");
    ASSERT_EQ(after.size(), 1);
    // Dump separates columns with '|', so the two new empty columns add exactly "||" to the old
    // row.
    EXPECT_EQ(after[0], before[0] + "||") << "the row keeps its values, new columns empty";

    TStatementLog log;
    // Once the columns exist, adding missing columns for table 1 logs nothing.
    AddMissingColumns(tmp.path(), DataPath(""), "Accounts", 1, &log);
    EXPECT_TRUE(log.empty());
}

namespace {
// Each test gets its own temporary program directory, so no marker or table file is carried
// between tests.
class BuilderTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TSchemaSource source;
    // Stamps each field with the table's number, since Field always sets table 1.
    void Table(int n, const QString& file, const QString& path, std::vector<TSchemaFieldRow> fields) {
        source.Tables.push_back({n, file, path});
        for (TSchemaFieldRow& f : fields) {
            f.TableNum = n;
            source.Fields.push_back(f);
        }
    }
};
} // namespace

// Table 2's unknown type fails. First.db stays, Second.db is not left on disk, and Third.db is
// never reached.
TEST_F(BuilderTest, AStatementFailureEndsTheBuildWithItsReasonAndNoMarker) {
    Table(1, "First.db", "", {Field("A", "CHAR", 5, "A")});
    Table(2, "Second.db", "", {Field("A", "NOSUCHTYPE", 5)});
    Table(3, "Third.db", "", {Field("A", "CHAR", 5)});
    WriteSchemaTables(source, tmp.path());
    TStatementLog log;
    EXPECT_THROW(BuildDatabaseSchema(tmp.path(), tmp.filePath("Data"), nullptr, &log), TDbError);
    EXPECT_TRUE(QFile::exists(tmp.filePath("Data/First.db")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("Data/Second.db")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("Data/Third.db")));
    // The log holds the statement that worked and the one that failed, and nothing after it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Lines.join(" / "), "CREATE TABLE \"Second\" / ( / A NOSUCHTYPE / )");

    QString error;
    EXPECT_FALSE(CreateDatabase(tmp.path(), nullptr, &error));
    EXPECT_TRUE(error.contains("NOSUCHTYPE")) << error.toStdString();
    // The error names the data directory in native separators, so it reads as the platform shows
    // paths.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(tmp.filePath("Data")))) << error.toStdString();
    EXPECT_TRUE(FirstRunPending(tmp.path()));
}

TEST_F(BuilderTest, DirectoriesAndPaths) {
    Table(1, "Top.db", "", {Field("A", "CHAR", 5)});
    // Both '\' and '/' in a table's path become nested directories.
    Table(2, "Deep.db", "One\\Two/Three", {Field("A", "BYTES", 5)});
    WriteSchemaTables(source, tmp.path());
    TStatementLog log;
    // A data directory with a final separator gives paths with one separator.
    BuildDatabaseSchema(tmp.path(), tmp.path() + "/Data/", nullptr, &log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Directory, tmp.path() + "/Data");
    EXPECT_EQ(log[1].Directory, tmp.path() + "/Data/One/Two/Three");
    EXPECT_TRUE(QFile::exists(tmp.filePath("Data/One/Two/Three/Deep.db")));
}

TEST_F(BuilderTest, MissingSchemaTables) {
    // Without TalvoStruct1 the caller hears of it, and the first run leaves no marker.
    EXPECT_THROW(BuildDatabaseSchema(tmp.path(), tmp.filePath("Data")), TDbError);
    QString error;
    EXPECT_FALSE(CreateDatabase(tmp.path(), nullptr, &error));
    EXPECT_TRUE(error.contains("TalvoStruct1")) << error.toStdString();
    EXPECT_TRUE(FirstRunPending(tmp.path()));

    // Without TalvoStruct2 nothing is built, and the caller hears of that too.
    Table(1, "Top.db", "", {Field("A", "CHAR", 5)});
    WriteSchemaTables(source, tmp.path());
    // TalvoStruct1 is present here, so the error must come from the second schema table.
    ASSERT_TRUE(QFile::remove(tmp.filePath("TalvoStruct2.db")));
    EXPECT_THROW(BuildDatabaseSchema(tmp.path(), tmp.filePath("Data")), TDbError);
    EXPECT_FALSE(QFile::exists(tmp.filePath("Data/Top.db")));
    EXPECT_FALSE(CreateDatabase(tmp.path(), nullptr, &error));
    EXPECT_TRUE(error.contains("TalvoStruct2")) << error.toStdString();
    EXPECT_TRUE(FirstRunPending(tmp.path()));
}

// What an interrupted first run leaves behind: table files without their table, a table without
// its index, a schema table cut short. The next run finishes the job; data is never deleted.
TEST(InterruptedFirstRun, TheNextRunBuildsWhatIsMissingAndKeepsData) {
    QTemporaryDir tmp;
    const QString program = tmp.path();
    // The data directory is the program's Data, and the Talvo tables sit under Data/Talvo.
    const QString data = program + "/Data";
    WriteSchemaTables(BuiltInSchemaSource(), program);
    ASSERT_TRUE(QDir().mkpath(data + "/Talvo"));
    auto make = [](const QString& file, const QString& sql) {
        TDbConnection c(file, true);
        if (!sql.isEmpty())
            c.Exec(sql);
    };
    {
        QFile empty(data + "/Accounts.db"); // created, nothing written yet
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    make(data + "/Talvo/Miscellaneous.db", {});                          // header, no table
    make(data + "/Talvo/Agenda.db", "CREATE TABLE Other (x INTEGER)"); // a table-less file, no rows
    make(data + "/Talvo/Logger.db",                                      // killed before its index
         "CREATE TABLE Logger (Codice TEXT, DataOra TEXT, Operazione TEXT, Esito INTEGER, Descrizione TEXT)");
    // One row in the table with no index, to prove the next run keeps it.
    Exec(data + "/Talvo/Logger.db", "INSERT INTO Logger (Codice) VALUES ('0000000001')");

    QString error;
    ASSERT_TRUE(CreateDatabase(program, nullptr, &error)) << error.toStdString();
    EXPECT_FALSE(FirstRunPending(program));
    // After the repair the whole schema checks out, the index on Logger included.
    EXPECT_NO_THROW(ConfirmDatabaseSchema(program, data));
    EXPECT_EQ(Scalar(data + "/Talvo/Logger.db", "SELECT Codice FROM Logger").toString(), "0000000001");
    EXPECT_EQ(Scalar(data + "/Talvo/Logger.db",
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'LoggerCodice'")
                  .toInt(),
              1);
}

// Unlike the empty table-less Agenda.db accepted above, a file with rows or one that is not a
// table file stops the first run.
TEST(InterruptedFirstRun, AFileHoldingOtherDataOrGarbageIsReportedAndKept) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"other rows",
         [](const QString& f) {
             TDbConnection c(f, true);
             c.Exec("CREATE TABLE Other (x INTEGER)");
             c.Exec("INSERT INTO Other VALUES (7)");
         }},
        {"not a table file",
         [](const QString& f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        WriteSchemaTables(BuiltInSchemaSource(), tmp.path());
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("Data/Talvo")));
        const QString file = tmp.filePath("Data/Talvo/Agenda.db");
        c.make(file);
        // The bytes are read before the run so the test can show that the file is left exactly as
        // it was.
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        QString error;
        EXPECT_FALSE(CreateDatabase(tmp.path(), nullptr, &error)) << c.what;
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file))) << c.what << ": " << error.toStdString();
        // The failed run writes no marker, so the next start tries again.
        EXPECT_TRUE(FirstRunPending(tmp.path())) << c.what;
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        EXPECT_EQ(before.readAll(), bytes) << c.what;
    }
}

TEST(SchemaTablesCheck, AMissingOrDamagedSchemaTableIsWrittenAgain) {
    QTemporaryDir tmp;
    const TSchemaSource source = BuiltInSchemaSource();
    // The counts are the schema tables written: 2 in an empty directory, 0 once both are there, 1
    // after one is removed.
    EXPECT_EQ(EnsureSchemaTables(source, tmp.path()), 2);
    EXPECT_EQ(EnsureSchemaTables(source, tmp.path()), 0);
    ASSERT_TRUE(QFile::remove(tmp.filePath("TalvoStruct2.db")));
    EXPECT_EQ(EnsureSchemaTables(source, tmp.path()), 1);
    {
        QFile cut(tmp.filePath("TalvoStruct1.db"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly)); // emptied
    }
    // An emptied TalvoStruct1 makes it report 2 again, and the store can then be built.
    EXPECT_EQ(EnsureSchemaTables(source, tmp.path()), 2);
    QString error;
    EXPECT_TRUE(CreateDatabase(tmp.path(), nullptr, &error)) << error.toStdString();
}

TEST(SchemaSource, MalformedLinesAreNamed) {
    // The first call must throw.
    EXPECT_THROW(ParseSchemaSource("1 | A.db", ""), TDbError);
    try {
        ParseSchemaSource("# comment\n\n1 | A.db |\n", "1 | A | CHAR | ten | | | | | | |");
        ADD_FAILURE();
    } catch (const TDbError& e) {
        EXPECT_TRUE(e.Message().contains("TalvoStruct2.txt line 1")) << e.Message().toStdString();
    }
    const TSchemaSource s = BuiltInSchemaSource();
    // The built-in source has four tables, and the second lives under the Talvo directory.
    EXPECT_EQ(s.Tables.size(), 4u);
    EXPECT_EQ(s.Tables[1].Path, "Talvo");
}
