// talvo2 customer ...: the command-line tool on a program directory of its own.
#include "CliRun.h"
#include "ImageFile.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The tool's exit status and its captured standard output and error.
struct Result {
    int status;
    QString out, err;
};

class CliCustomerTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, removed when the test ends.
    QTemporaryDir tmp;
    QString dir;
    void SetUp() override {
        // The program directory does not exist yet, so each test starts the tool from nothing.
        dir = tmp.filePath("program");
    }
    // The tool's commands in this process.
    Result Run(const QStringList& args) {
        // Every call points the tool at the test's own directory and quiets it before the
        // command's own arguments.
        const TCliResult r = RunTalvo2Captured(QStringList{"--dir", dir, "--quiet"} + args);
        return {r.Status, r.Out, r.Err};
    }
    QString WriteImage(const QString& name, const QString& code, uint8_t seed) {
        TConfigImage image;
        InitConfigImage(image, "N", "M");
        // Different seeds fill the stored areas differently, so images made with different seeds
        // differ.
        FillStoredAreas(image, seed);
        image.SetNome(name);
        image.SetCodice(code);
        // A name like "Neri", the character 0 and "x" is written to "Nerix.tv2".
        const QString file = tmp.filePath(QString(name).remove(QChar(0)) + ".tv2"); // a file name holds no 0
        QString error;
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the
        // path is returned either way.
        EXPECT_TRUE(WriteImageFile(file, image, error)) << error.toStdString();
        return file;
    }
};
} // namespace

TEST_F(CliCustomerTest, AStaleSuperJournalIsRemovedAtStart) {
    ASSERT_EQ(Run({"customer", "save", WriteImage("Rossi", "0000000001", 1)}).status, 0);
    // The test requires only that the next command deletes this file.
    const QString stale = dir + "/Data/Accounts.db-mj5E6F7A9B1";
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is the journal's path followed by a zero byte.
        f.write(QFile::encodeName(dir + "/Data/Accounts.db-journal") + '\0');
    }
    // Even a reading command removes the file.
    ASSERT_EQ(Run({"customer", "list"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(CliCustomerTest, FirstUseCreatesTheDatabaseAndCustomersRoundTrip) {
    const QString a = WriteImage("Rossi", "0000000000", 5);
    Result r = Run({"customer", "save", a});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The first save creates every one of these files, not only the accounts store.
    for (const char* f : {"TalvoStruct1.db", "TalvoStruct2.db", "Data/Accounts.db", "Data/Talvo/Miscellaneous.db",
                          "Data/Talvo/Agenda.db", "Data/Talvo/Logger.db", "Data/altflag.100"})
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + f)) << f;

    r = Run({"customer", "load", "0000000000", tmp.filePath("back.tv2")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    TConfigImage original, back;
    QString error;
    ASSERT_TRUE(ReadImageFile(a, original, error));
    ASSERT_TRUE(ReadImageFile(tmp.filePath("back.tv2"), back, error));
    // Only the accounts section is compared between the saved and the reloaded image.
    EXPECT_EQ(back.Section(0, Image::AccountsOffset), original.Section(0, Image::AccountsOffset));
    EXPECT_EQ(back.Nome(), "Rossi");

    r = Run({"customer", "list", "--json"});
    ASSERT_EQ(r.status, 0);
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject()["Codice"].toString(), "0000000000");
    EXPECT_EQ(list[0].toObject()["Centrale"].toInt(), 2);
    // new-code gives the code after the stored one: 0000000000, then 0000000001.
    EXPECT_EQ(Run({"customer", "new-code"}).out.trimmed(), "0000000001");

    // Another name under the same code is replaced only when asked to.
    const QString b = WriteImage("Verdi", "0000000000", 9);
    r = Run({"customer", "save", b});
    // Status 1: the save was refused and the stored customer stays as it was.
    EXPECT_EQ(r.status, 1);
    // What happened, not the question the tool never asks.
    EXPECT_EQ(r.err.trimmed(),
              "talvo2 customer: not saved: code 0000000000 belongs to \"Rossi\"; use --yes to overwrite");
    EXPECT_TRUE(Run({"customer", "list"}).out.contains("Rossi"));
    Result r2 = Run({"customer", "save", b, "--yes"});
    EXPECT_EQ(r2.status, 0);
    // With --yes no question mark appears in the error output.
    EXPECT_FALSE(r2.err.contains("?")) << r2.err.toStdString();
    EXPECT_TRUE(Run({"customer", "list"}).out.contains("Verdi"));

    EXPECT_EQ(Run({"customer", "delete", "0000000000"}).status, 0);
    // Deleting the same code a second time fails with status 1.
    r = Run({"customer", "delete", "0000000000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("no stored customer")) << r.err.toStdString();
    // With no customers the list prints nothing at all, not even its heading.
    EXPECT_EQ(Run({"customer", "list"}).out, "");
}

TEST_F(CliCustomerTest, ErrorsAndUsage) {
    // Status 2 is a usage error: no subcommand, an unknown one or a missing argument. A missing
    // file gives 1.
    EXPECT_EQ(Run({"customer"}).status, 2);
    EXPECT_EQ(Run({"customer", "frobnicate"}).status, 2);
    EXPECT_EQ(Run({"customer", "load", "0000000001"}).status, 2);
    Result r = Run({"customer", "save", tmp.filePath("missing.tv2")});
    EXPECT_EQ(r.status, 1);

    const QString a = WriteImage("Rossi", "0000000001", 5);
    // A lock held on Agenda.db alone is enough to refuse the save.
    TForeignLock lock(dir + "/Data/Talvo/Agenda.db");
    ASSERT_TRUE(lock.Locked());
    r = Run({"customer", "save", a});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("in use by another program")) << r.err.toStdString();
    // The refused save wrote no account, so nothing was partly saved.
    EXPECT_EQ(Scalar(dir + "/Data/Accounts.db", "SELECT count(*) FROM Accounts").toInt(), 0);
}

TEST_F(CliCustomerTest, ReadingCommandsRefuseADirectoryWithoutDatabase) {
    // Each of these reading commands must fail and name the directory.
    for (const QStringList& args : {QStringList{"list"}, QStringList{"load", "0000000001", tmp.filePath("x.tv2")},
                                    QStringList{"new-code"}, QStringList{"delete", "0000000001"}}) {
        const Result r = Run(QStringList{"customer"} + args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(dir)) << r.err.toStdString();
    }
    // None of the reading commands created the Data folder.
    EXPECT_FALSE(QFileInfo::exists(dir + "/Data")); // nothing was made by them
}

TEST_F(CliCustomerTest, SaveKeepsTheAccountRules) {
    // A code as an older tool wrote it is stored as the console reads it back.
    Result r = Run({"customer", "save", WriteImage("Rossi", "12ab", 1)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The second line of output is the first after the heading; "12ab" comes back padded to ten
    // characters and upper-cased.
    EXPECT_EQ(Run({"customer", "list"}).out.section('\n', 1, 1).left(10), "00000012AB");
    EXPECT_EQ(Run({"customer", "load", "00000012AB", tmp.filePath("back.tv2")}).status, 0);

    // A code that is not hexadecimal, or a name with a bracket or the character 0, cannot be mended.
    for (const QString& file : {WriteImage("Verdi", "12-4", 2), WriteImage("Bianchi [B]", "0000000002", 3),
                                WriteImage(QString("Neri") + QChar(0) + "x", "0000000003", 4)}) {
        r = Run({"customer", "save", file});
        // Status 2, not 1: the image itself is refused.
        EXPECT_EQ(r.status, 2) << file.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // The heading line and Rossi's line.
    EXPECT_EQ(Run({"customer", "list"}).out.count('\n'), 2); // the heading and Rossi
}

// The load is logged only once its image is written; a store damaged since its first run is named
// by the reading commands, and left as it is.
TEST_F(CliCustomerTest, LoadIsLoggedAfterTheImageIsWrittenAndDamageIsNamed) {
    ASSERT_EQ(Run({"customer", "save", WriteImage("Rossi", "0000000001", 1)}).status, 0);
    const QString logger = dir + "/Data/Talvo/Logger.db";
    const QString loads = "SELECT count(*) FROM Logger WHERE Operazione = 'Load'";
    // A path inside folders that do not exist, so writing the image fails.
    Result r = Run({"customer", "load", "0000000001", tmp.filePath("no/such/folder/x.tv2")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Scalar(logger, loads).toInt(), 0) << "a load that wrote nothing is not logged";
    ASSERT_EQ(Run({"customer", "load", "0000000001", tmp.filePath("x.tv2")}).status, 0);
    EXPECT_EQ(Scalar(logger, loads).toInt(), 1);

    // Dropping an index damages the accounts store after its first run.
    Exec(dir + "/Data/Accounts.db", "DROP INDEX AccountName");
    r = Run({"customer", "list"});
    EXPECT_EQ(r.status, 1);
    // The error names the damage, the file and the missing index.
    EXPECT_TRUE(r.err.contains("damaged") && r.err.contains(dir + "/Data/Accounts.db") && r.err.contains("AccountName"))
        << r.err.toStdString();
    EXPECT_EQ(Run({"customer", "save", WriteImage("Verdi", "0000000002", 2)}).status, 1);
    // The save is refused and the one stored account remains.
    EXPECT_EQ(Scalar(dir + "/Data/Accounts.db", "SELECT count(*) FROM Accounts").toInt(), 1);
}

// customer history, diff and load --version: the versions every save kept, compared field by
// field as verify does (exit 0 the same, 1 different), an old one written out and saved again
// after the customer was deleted.
TEST_F(CliCustomerTest, HistoryListsComparesAndBringsBackVersions) {
    const QString code = "00000000A1";
    const QString first = WriteImage("Rossi", code, 5);
    ASSERT_EQ(Run({"customer", "save", first}).status, 0);
    TConfigImage changed;
    QString error;
    ASSERT_TRUE(ReadImageFile(first, changed, error));
    // Changing phonebook entry 2 makes version 2 differ from version 1 in exactly one field.
    changed.SetEntryNumber(2, "0612345");
    ASSERT_TRUE(WriteImageFile(tmp.filePath("changed.tv2"), changed, error));
    ASSERT_EQ(Run({"customer", "save", tmp.filePath("changed.tv2")}).status, 0);

    Result r = Run({"customer", "history", code});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.trimmed().split('\n');
    // Two versions, newest first, the newest naming the changed field.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].trimmed().startsWith("2  ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("phonebook.2.number")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("first version")) << lines[1].toStdString();

    struct {
        QStringList args;
        int status;
        QString out;
    } const diffs[] = {{{"1", "2"}, 1, "phonebook.2.number:"}, {{"2"}, 0, ""}, {{"2", "2"}, 0, ""}};
    for (const auto& d : diffs) {
        r = Run(QStringList{"customer", "diff", code} + d.args);
        EXPECT_EQ(r.status, d.status) << d.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(d.out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(d.out)) << r.out.toStdString();
    }
    // Version 0 and a non-numeric version are usage errors.
    for (const QStringList& bad : {QStringList{"diff", code, "0"}, QStringList{"load", code, "x.tv2", "--version", "z"}})
        EXPECT_EQ(Run(QStringList{"customer"} + bad).status, 2) << bad.join(' ').toStdString();
    // A version that does not exist gives 1.
    EXPECT_EQ(Run({"customer", "diff", code, "1", "7"}).status, 1);

    // The history outlives the deletion of the customer.
    ASSERT_EQ(Run({"customer", "delete", code}).status, 0);
    r = Run({"customer", "history", code, "--json"});
    ASSERT_EQ(r.status, 0);
    const QJsonArray versions = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(versions.size(), 2);
    // The newest version is marked deleted and still lists its changed field.
    EXPECT_TRUE(versions[0].toObject()["deleted"].toBool());
    EXPECT_EQ(versions[0].toObject()["changes"].toArray(), QJsonArray{"phonebook.2.number"});
    // Times are written in UTC, ending in Z.
    EXPECT_TRUE(versions[1].toObject()["time"].toString().endsWith('Z'));

    const QString old = tmp.filePath("old.tv2");
    // Version 1 can be written out even though the customer is deleted.
    r = Run({"customer", "load", code, old, "--version", "1"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    TConfigImage original, back;
    ASSERT_TRUE(ReadImageFile(first, original, error));
    ASSERT_TRUE(ReadImageFile(old, back, error));
    EXPECT_EQ(back.Section(0, Image::AccountsOffset), original.Section(0, Image::AccountsOffset));
    ASSERT_EQ(Run({"customer", "save", old}).status, 0);
    r = Run({"customer", "history", code});
    // Saving it again adds a third version at the top.
    EXPECT_TRUE(r.out.trimmed().startsWith("3  ")) << r.out.toStdString();
    // Version 3 is the same as version 1, so diff gives 0.
    EXPECT_EQ(Run({"customer", "diff", code, "1", "3"}).status, 0);
}
