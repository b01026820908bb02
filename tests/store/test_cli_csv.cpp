// talvo2 customer export-csv / import-csv on table files and on a server database.
#include "CliRun.h"
#include "ImageFile.h"
#include "StoreFixture.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Parameterised by engine. SetUp gives two program directories, a and b, each with the English and
// Italiano catalogues, and on PostgreSQL one test database per directory; without a server every
// test is skipped.
class CliCsvTest : public ::testing::TestWithParam<TEngine> {
protected:
    QTemporaryDir tmp;
    // Null on table files, which is how Run tells the two engines apart.
    std::unique_ptr<TTestDatabase> dbA, dbB;

    void SetUp() override {
        for (const char* program : {"a", "b"})
            for (const char* language : {"English", "Italiano"}) {
                const QString dir = tmp.filePath(program + QString("/Language/") + language);
                QDir().mkpath(dir);
                QFile::copy(SourceLanguageDir() + '/' + language + '/' + language + ".ln2",
                            dir + '/' + language + ".ln2");
            }
        if (GetParam() == TEngine::PostgreSQL) {
            QString why;
            const std::optional<TDbServer> server = TestServer(&why);
            if (!server)
                GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
            dbA = std::make_unique<TTestDatabase>(*server);
            dbB = std::make_unique<TTestDatabase>(*server);
        }
    }
    // The tool on store "a" or "b": the table files of its program directory, or its database.
    TCliResult Run(const char* store, const QStringList& args) {
        // --db is added only on a server, with the URL of that store's own database; on table
        // files the tool works on the program directory's store.
        QStringList all{"--dir", tmp.filePath(store), "--quiet"};
        if (dbA)
            all << "--db" << (QString(store) == "a" ? dbA : dbB)->Server.Url();
        return RunTalvo2Captured(all + args);
    }
    void Save(const QString& code, const QString& name, const QString& note) {
        TConfigImage im;
        InitConfigImage(im, "Number", "Message");
        // The seed for the stored areas is the code's last digit, so "0000000001" gives 1 and
        // customers with different last digits get different configurations.
        FillStoredAreas(im, uint8_t(code.right(1).toInt()));
        im.SetCodice(code);
        im.SetNome(name);
        im.SetComune("Forlì");
        im.SetNote(note);
        const QString file = tmp.filePath(code + ".tv2");
        QString error;
        ASSERT_TRUE(WriteImageFile(file, im, error));
        // Each customer is written to a .tv2 file and saved through the tool on store a; b is left
        // untouched.
        const TCliResult r = Run("a", {"customer", "save", file});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    }
    QByteArray Bytes(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        QFile f(tmp.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

// Two names that need quoting, and a note with a CRLF and non-ASCII text, go through export,
// import into an empty store and export again.
TEST_P(CliCsvTest, ExportImportIntoAnEmptyStoreAndExportAgainIsTheSame) {
    ASSERT_NO_FATAL_FAILURE(Save("0000000001", "Rossi; \"Mario\"", "line 1\r\nline 2, € ‘x’"));
    ASSERT_NO_FATAL_FAILURE(Save("0000000002", "Bianchi", ""));
    const QString a = tmp.filePath("a.csv"), b = tmp.filePath("b.csv");
    TCliResult r = Run("a", {"customer", "export-csv", a});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
    // The file starts with the UTF-8 byte order mark, then the English header; with --quiet and a
    // file target, standard output stays empty.
    EXPECT_TRUE(Bytes(a).startsWith("\xEF\xBB\xBF" "Account code,Name,Address,Town,"));

    // A bad file makes no store in a folder that has none.
    r = Run("b", {"customer", "import-csv", Write("bad.csv", "Account code,Name\r\nxyz,Rossi\r\n")});
    // "xyz" is no valid code, so the import fails with status 1; on table files it must not even
    // create b's Data folder.
    EXPECT_EQ(r.Status, 1);
    if (!dbA) {
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath("b/Data"))) << r.Err.toStdString();
    }

    r = Run("b", {"customer", "import-csv", a});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // Both rows are new to b: two created, none updated, none unchanged.
    EXPECT_EQ(r.Out.trimmed(), "created 2, updated 0; 0 unchanged");
    r = Run("b", {"customer", "export-csv", b});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(Bytes(b), Bytes(a));

    // Italian: semicolons and Italian headers by default; to standard output without the mark.
    r = Run("b", {"--lang", "Italiano", "customer", "export-csv", "-"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // The header is matched from the first character, so output to "-" carries no byte order mark.
    // The name holding the separator and quotes is quoted with each quote doubled.
    EXPECT_TRUE(r.Out.startsWith("Codice account;Nome;Indirizzo;Comune;")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("\"Rossi; \"\"Mario\"\"\"")) << r.Out.toStdString();
    // A separator of "|" is refused with status 2.
    EXPECT_EQ(Run("b", {"customer", "export-csv", "-", "--separator", "|"}).Status, 2);
}

TEST_P(CliCsvTest, OneBadRowWritesNothingUnlessSkipped) {
    ASSERT_NO_FATAL_FAILURE(Save("0000000001", "Rossi", ""));
    const QString before = tmp.filePath("before.csv"), after = tmp.filePath("after.csv");
    ASSERT_EQ(Run("a", {"customer", "export-csv", before}).Status, 0);
    const QString file = Write("in.csv", "Account code,Name\r\n0000000001,Rossi Mario\r\n12345678901,Long code\r\n"
                                         "0000000003,Verdi\r\n");
    TCliResult r = Run("a", {"customer", "import-csv", file});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    // Without --skip-bad, one bad row fails the whole file with status 1 and names the file and
    // line. The export after it is the same as before.
    EXPECT_TRUE(r.Err.contains(file + ":3: the account code \"12345678901\"")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("nothing imported")) << r.Err.toStdString();
    ASSERT_EQ(Run("a", {"customer", "export-csv", after}).Status, 0);
    EXPECT_EQ(Bytes(after), Bytes(before));

    r = Run("a", {"customer", "import-csv", file, "--skip-bad", "--dry-run"});
    // With --skip-bad the status is 3 even though the good rows go through: one update for
    // 0000000001 and one create for 0000000003. --dry-run only reports them.
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    EXPECT_EQ(r.Out.trimmed(), "would create 1, update 1; 0 unchanged");
    ASSERT_EQ(Run("a", {"customer", "export-csv", after}).Status, 0);
    EXPECT_EQ(Bytes(after), Bytes(before));

    r = Run("a", {"customer", "import-csv", file, "--skip-bad"});
    EXPECT_EQ(r.Status, 3) << r.Err.toStdString();
    EXPECT_EQ(r.Out.trimmed(), "created 1, updated 1; 0 unchanged");
    r = Run("a", {"customer", "list"});
    EXPECT_TRUE(r.Out.contains("Rossi Mario"));
    EXPECT_TRUE(r.Out.contains("0000000003"));
}

TEST_P(CliCsvTest, NewCustomersTakeTheNamedTemplate) {
    ASSERT_NO_FATAL_FAILURE(Save("0000000005", "Standard site", ""));
    // Customer 5 is stored as template "Standard"; new rows of the import then take its
    // configuration.
    ASSERT_EQ(Run("a", {"customer", "template", "save", "0000000005", "Standard"}).Status, 0);
    const QString file = Write("new.csv", "Account code,Name\r\n0000000009,Verdi\r\n");
    // A template that is not stored writes nothing.
    TCliResult r = Run("a", {"customer", "import-csv", file, "--template", "Other"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("Other")) << r.Err.toStdString();
    EXPECT_FALSE(Run("a", {"customer", "list"}).Out.contains("0000000009"));

    r = Run("a", {"customer", "import-csv", file, "--template", "Standard"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QString made = tmp.filePath("made.tv2"), source = tmp.filePath("source.tv2");
    ASSERT_EQ(Run("a", {"customer", "load", "0000000009", made}).Status, 0);
    ASSERT_EQ(Run("a", {"customer", "load", "0000000005", source}).Status, 0);
    TConfigImage got, want;
    QString error;
    ASSERT_TRUE(ReadImageFile(made, got, error)) << error.toStdString();
    ASSERT_TRUE(ReadImageFile(source, want, error)) << error.toStdString();
    EXPECT_EQ(got.Nome(), "Verdi");
    // The template's town, Forlì, is not carried over; the row holds only code and name, so the
    // new customer has no town.
    EXPECT_EQ(got.Comune(), "");
    // The configuration is the template's, but for the access codes, which it did not keep.
    EXPECT_EQ(got.Section(0, Image::CodiciOffset), want.Section(0, Image::CodiciOffset));
    // after is the first byte past the access codes. The part before CodiciOffset and the part
    // from after up to AccountsOffset must match.
    const int after = Image::CodiciOffset + Image::CodiciSize;
    EXPECT_EQ(got.Section(after, Image::AccountsOffset - after), want.Section(after, Image::AccountsOffset - after));
}
} // namespace

// Every test runs once per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, CliCsvTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);
