/*
 * Checks the image commands: new, show and diff, their error and usage exits, and how input,
 * settings and language files are handled. Most tests call the tool in this process through Run,
 * which always points --dir at the test's temporary folder, and the images it writes go into that
 * same folder. Patch then changes single bytes at fixed offsets of an image made by "image new",
 * so each check can tie one field of the output to the bytes that feed it. The FIFO test starts
 * the program as a process of its own instead.
 */
#include "CliRun.h"
#include "ConfigImage.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

namespace {
// The exit status and the captured output of one in-process run, as text.
struct TRun {
    int status;
    QString out, err;
};

// Each test gets a fresh temporary folder that is both the program directory and the place where
// its image files are made.
class CliImageTest : public ::testing::Test {
  protected:
    QTemporaryDir dir; // a program directory without language files of its own

    // The tool's commands in this process (the special files below run the program itself).
    TRun Run(const QStringList& args) {
        const TCliResult r = RunTalvo2Captured(QStringList{"--dir", dir.path()} + args);
        return {r.Status, r.Out, r.Err};
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    // Opening ReadWrite keeps the rest of the file, so only the given bytes change and the length
    // stays the same unless they reach past the end. The file is closed when f goes out of scope.
    void Patch(const char* name, int offset, QByteArray bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(offset);
        f.write(bytes);
    }
};
} // namespace

TEST_F(CliImageTest, NewWritesADefaultImage) {
    TRun r = Run({"image", "new", Path("a.tv2"), "--name", "Mario Rossi", "--code", "00000000AB"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QFile f(Path("a.tv2"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // The whole file must be exactly one image, because the memcpy below copies Image::Size bytes
    // into the TConfigImage.
    ASSERT_EQ(data.size(), Image::Size);
    TConfigImage image;
    std::memcpy(image.data(), data.constData(), Image::Size);
    EXPECT_EQ(image.EntryDescription(1), "Number 1"); // text 29 from the shipped files
    EXPECT_EQ(image.MessageDescription(8), "Message 8");
    EXPECT_EQ(image.Nome(), "Mario Rossi");
    EXPECT_EQ(image.Codice(), "00000000AB");

    // The same name a second time is refused with exit 1 and a hint at --force. With --force the
    // next call replaces the file.
    r = Run({"image", "new", Path("a.tv2")});
    EXPECT_EQ(r.status, 1); // not replaced without --force
    EXPECT_TRUE(r.err.contains("--force"));
    EXPECT_EQ(Run({"image", "new", Path("a.tv2"), "--force"}).status, 0);
}

TEST_F(CliImageTest, ShowListsEveryFieldWithItsMeaning) {
    ASSERT_EQ(Run({"image", "new", Path("a.tv2")}).status, 0);
    Patch("a.tv2", 51, QByteArray("\x00\x02\x0A\x01\x02\x03", 6)); // entry 1 number "02,123"
    Patch("a.tv2", 71, QByteArray(1, '\x09'));                     // SIA
    Patch("a.tv2", 2672, QByteArray("\x09\x02", 2));               // options bits 0, 3 and 9
    Patch("a.tv2", 3480 + 3 * 5, QByteArray("\x14\x16\x03", 3));   // log record 5
    const TRun r = Run({"image", "show", Path("a.tv2")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The options value 0x0209 comes from the low byte 0x09 (bits 0 and 3) and the high byte 0x02
    // (bit 9). "20 22 3" is log record 5's bytes 0x14, 0x16 and 0x03 in decimal.
    for (const char* expected :
         {"phonebook.1.number", "02,123", "monitoring centre, SIA", "codes.installer", "1234",
          "dial-tone check, voice on line, bit 9", "0x0209", "messages start on voice on the line",
          "Input 1 alarm", "log.5", "20 22 3", "account.LastChange", "account.Note", "log.255"})
        EXPECT_TRUE(r.out.contains(expected)) << expected;

    // The JSON listing keeps the text listing's order, from the first phonebook description to the
    // last log record.
    const TRun json = Run({"image", "show", Path("a.tv2"), "--json"});
    ASSERT_EQ(json.status, 0);
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray fields = doc["fields"].toArray();
    ASSERT_FALSE(fields.isEmpty());
    EXPECT_EQ(fields[0].toObject()["name"].toString(), "phonebook.1.description");
    EXPECT_EQ(fields[0].toObject()["value"].toString(), "Number 1");
    EXPECT_EQ(fields.last().toObject()["name"].toString(), "log.255");
}

TEST_F(CliImageTest, DiffNamesTheFieldsThatDiffer) {
    ASSERT_EQ(Run({"image", "new", Path("a.tv2")}).status, 0);
    QFile::copy(Path("a.tv2"), Path("b.tv2"));
    TRun r = Run({"image", "diff", Path("a.tv2"), Path("b.tv2")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.trimmed(), "no differences");

    Patch("b.tv2", 2476, QByteArray(1, '\x81')); // O1: normally open, follows PSTN fault
    // Each of the two patches changes one field, so the diff must hold exactly two lines: the
    // outputs field first and a "common:" field second.
    Patch("b.tv2", 2848 + 7, QByteArray(1, '\x01'));
    r = Run({"image", "diff", Path("a.tv2"), Path("b.tv2")});
    EXPECT_EQ(r.status, 0);
    const QStringList lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("outputs.O1.function: normally closed"));
    EXPECT_TRUE(lines[0].contains("-> normally open; follows: PSTN line fault (0x81)"));
    EXPECT_TRUE(lines[1].startsWith("common: "));
}

// 100 zero bytes is shorter than an image, so show and diff must refuse the file as a file error
// (exit 1), not read it.
TEST_F(CliImageTest, ErrorsAndUsage) {
    QFile shortFile(Path("short.tv2"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write(QByteArray(100, '\0'));
    shortFile.close();
    // The expected exit status: 1 for a file that cannot be read or written, 2 for a usage error,
    // 0 for --help.
    struct Case {
        QStringList args;
        int status;
    } cases[] = {
        {{"image", "show", Path("missing.tv2")}, 1},
        {{"image", "show", Path("short.tv2")}, 1},
        {{"image", "diff", Path("short.tv2"), Path("short.tv2")}, 1},
        {{"image", "new", Path("no/such/dir/x.tv2")}, 1},
        {{"image"}, 2},
        {{"image", "rename"}, 2},
        {{"image", "show"}, 2},
        {{"image", "show", "a", "b"}, 2},
        {{"image", "diff", "a"}, 2},
        {{"image", "show", "a", "--yaml"}, 2},
        {{"image", "--help"}, 0},
        {{"image", "new", "--help"}, 0},
        {{"image", "show", "--help"}, 0},
        {{"image", "diff", "--help"}, 0},
    };
    for (const auto& c : cases) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        // Help goes to stdout with a usage line, and every failure must explain itself on stderr.
        if (c.status == 0)
            EXPECT_TRUE(r.out.contains("usage:"));
        else
            EXPECT_FALSE(r.err.isEmpty());
    }
    // The refusal names the file's actual size.
    EXPECT_TRUE(Run({"image", "show", Path("short.tv2")}).err.contains("100 bytes"));
}

// A FIFO (or another special file) given as input, or standing where the settings or the
// language texts are read, makes no command wait: it is refused with a message naming it.
TEST_F(CliImageTest, SpecialFilesAreRefusedNotWaitedOn) {
    // This starts the program as a separate process, which Run's comment says these special-file
    // cases need, and keeps only the exit status and stderr.
    auto run = [this](const QStringList& args) {
        const TProgramRun r = RunTalvo2(QStringList{"--dir", dir.path()} + args, {dir.path(), {}, 10000});
        return std::pair{r.status, r.err};
    };
    // A failed mkfifo ends only this lambda, but it still marks the test failed.
    auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    ASSERT_EQ(Run({"image", "new", Path("a.tv2")}).status, 0);
    fifo(Path("fifo"));
    const QStringList commands[] = {
        {"image", "show", Path("fifo")},
        {"image", "diff", Path("a.tv2"), Path("fifo")},
        {"log", "export", Path("fifo"), Path("out.txt")},
        {"firmware", "image", Path("fifo"), "-o", Path("out.bin")},
        {"customer", "save", Path("fifo")},
    };
    // Each command gets the FIFO as an input. It must exit 1, naming the path and calling it a
    // FIFO.
    for (const QStringList& args : commands) {
        const auto [status, err] = run(args);
        EXPECT_EQ(status, 1) << args.join(' ').toStdString() << "\n" << err.toStdString();
        EXPECT_TRUE(err.contains(Path("fifo")) && err.contains("FIFO")) << err.toStdString();
    }

    // The settings file: the command runs on with the defaults and says why.
    QDir().mkpath(Path("Language"));
    // A FIFO in place of the settings file is not fatal: show still succeeds, and stderr names
    // Defaults.ini and the FIFO.
    fifo(Path("Language/Defaults.ini"));
    auto [status, err] = run({"image", "show", Path("a.tv2")});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(err.contains("Defaults.ini") && err.contains("FIFO")) << err.toStdString();
    QFile::remove(Path("Language/Defaults.ini"));
    // A regular settings file of one section header followed by 4 × 1024 × 1024 = 4194304
    // semicolons is also passed over with a warning, and the command still exits 0.
    WriteAll(Path("Language/Defaults.ini"), "[Serial]\r\n" + QByteArray(4 * 1024 * 1024, ';'));
    std::tie(status, err) = run({"image", "show", Path("a.tv2")});
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(err.contains("Defaults.ini") && err.contains("larger than")) << err.toStdString();
    QFile::remove(Path("Language/Defaults.ini"));

    // The language file.
    QDir().mkpath(Path("Language/English"));
    // With a FIFO as the language file, the only check is that the status is not -1, meaning the
    // run finished.
    fifo(Path("Language/English/English.ln2"));
    std::tie(status, err) = run({"image", "show", Path("a.tv2")});
    EXPECT_NE(status, -1) << "finished";
}

TEST_F(CliImageTest, NewKeepsTheAccountRules) {
    // Reads the whole file back and copies one image's worth of bytes into a TConfigImage.
    auto imageOf = [&](const char* name) {
        TConfigImage image;
        std::memcpy(image.data(), ReadAll(Path(name)).constData(), Image::Size);
        return image;
    };
    // A code the console can read back: upper case, padded on the left to 10 digits.
    TRun r = Run({"image", "new", Path("a.tv2"), "--code", "12ab"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(imageOf("a.tv2").Codice(), "00000012AB");
    EXPECT_TRUE(r.err.contains("00000012AB")) << r.err.toStdString();

    // A long name is cut, and the tool says so.
    r = Run({"image", "new", Path("b.tv2"), "--name", QString(60, u'n')});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(imageOf("b.tv2").Nome(), QString(50, u'n'));
    EXPECT_TRUE(r.err.contains("cut to 50")) << r.err.toStdString();

    // What cannot be mended is refused as a usage error, and nothing is written.
    for (const QStringList& args : {QStringList{"--code", "123456789012345"}, QStringList{"--code", "12G4"},
                                    QStringList{"--name", "Rossi [Mario]"}, QStringList{"--name", "ul. Łódzka"}}) {
        r = Run(QStringList{"image", "new", Path("c.tv2")} + args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(QFile::exists(Path("c.tv2"))) << args.join(' ').toStdString();
    }
    // After the loop, r holds the last case, the "ul. Łódzka" name, so the message must quote the
    // character it refused.
    EXPECT_TRUE(r.err.contains("Ł")) << r.err.toStdString(); // the character is named
    // Characters of the code page are kept as they are.
    r = Run({"image", "new", Path("d.tv2"), "--name", "Müller € “Bar”"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(imageOf("d.tv2").Nome(), "Müller € “Bar”");
}
