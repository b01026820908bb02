/*
 * Checks the language catalogue. LoadLanguage reads <name>/<name>.ln2 for the selected language
 * and for English. LangText looks a number up in the selected texts first, and takes the English
 * text when one is missing or empty. Fields such as Yes, Ok and WarningTitle are cached on load.
 * Also covered: line parsing, Windows-1252 decoding, case-blind file names, warnings for
 * unreadable files through the ui, and language names that would lead outside the folder.
 */
#include "Catalogue.h"
#include "TestSupport.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

namespace {
class CatalogueTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    TCatalogue catalogue;
    TRecordingUi ui;

    // Writes content to <dir>/<name>/<name>.ln2 unless fileName gives another file name, creating
    // the folder first.
    void Write(const QString& name, const QByteArray& content, const QString& fileName = QString()) {
        QDir(dir.path()).mkpath(name);
        QFile f(QDir(dir.path()).filePath(name + '/' + (fileName.isEmpty() ? name + ".ln2" : fileName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void WriteEnglish() {
        // The English baseline used for fallback, with numbers 1, 6, 7, 8, 12, 20, 40 and 10000.
        Write("English",
              "00001=File\r\n00006=Yes\r\n00007=No\r\n00008=OK\r\n00012=Warning\r\n00020=Only English\r\n"
              "00040=Get\r\n10000=Event zero\r\n");
    }
    bool Load(const QString& name) { return catalogue.LoadLanguage(dir.path(), name, &ui); }
};
} // namespace

TEST_F(CatalogueTest, SelectedLanguageWithEnglishFallback) {
    WriteEnglish();
    // The selected file mixes good lines with a line without "=", a non-numeric key, an empty
    // value and blanks around values.
    Write("Italiano", "00001=Archivio\r\n00006=\r\n00007=No\r\nnot an entry\r\nabc=def\r\n00030=a = b \r\n"
                      "00008=  OK  \r\n");
    ASSERT_TRUE(Load("Italiano"));
    EXPECT_TRUE(ui.messages.isEmpty());
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {1, "Archivio"},      // selected language
        {20, "Only English"}, // missing in the selected file
        {6, "Yes"},           // present but empty in the selected file
        {30, "a = b "},       // only the first "=" separates; blanks kept
        {8, "  OK  "},
        {10000, "Event zero"},
        {99, ""}, // nowhere
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogue.LangText(c.number), QString::fromUtf8(c.text)) << c.number;
    // Cached texts follow the same lookup. Ok keeps its blanks, and ErrorTitle stays empty because
    // neither file gives its number.
    EXPECT_EQ(catalogue.Yes, "Yes");
    EXPECT_EQ(catalogue.No, "No");
    EXPECT_EQ(catalogue.Ok, "  OK  ");
    EXPECT_EQ(catalogue.WarningTitle, "Warning");
    EXPECT_EQ(catalogue.GetHint, "Get");
    EXPECT_EQ(catalogue.ErrorTitle, "");
}

// Every line that gives a number keeps its text, whatever the padding of its number and the
// order of the lines: no line can hide another's text.
TEST_F(CatalogueTest, EveryNumberedLineKeepsItsTextWhateverItsPaddingOrPlace) {
    WriteEnglish();
    struct Case {
        const char* what;
        QByteArray file;
        std::vector<std::pair<int, const char*>> expected;
    } cases[] = {
        {"fewer than five digits", "1=One\r\n20=Twenty\r\n6=Si\r\n", {{1, "One"}, {20, "Twenty"}, {6, "Si"}}},
        {"a short number before a padded one", "5=i\r\n06=\r\n", {{5, "i"}, {6, "Yes"}}},
        {"a leading blank", "00001=A\r\n 00098=B\r\n00099=C\r\n00100=D\r\n",
         {{1, "A"}, {98, "B"}, {99, "C"}, {100, "D"}}},
        {"out of order, longer than five digits", "00300=C\r\n123456=Big\r\n00002=B\r\n0000007=N\r\n",
         {{300, "C"}, {123456, "Big"}, {2, "B"}, {7, "N"}}},
        {"the same number twice: the first in text order", "00005=b\r\n00005=A\r\n", {{5, "A"}}},
        {"not numbers", "=x\r\n0=zero\r\n-3=minus\r\nx5=y\r\n00001\r\n", {{1, "File"}, {3, ""}}},
    };
    // Every case rewrites "Other" and reloads. The last case expects 1 from English although an
    // earlier case gave it "A", so a reload drops the previous file's texts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("Other", c.file);
        Load("Other");
        for (const auto& [number, text] : c.expected)
            EXPECT_EQ(catalogue.LangText(number), QString::fromUtf8(text)) << number;
    }
}

TEST_F(CatalogueTest, ABlankBeforeOneLineOfTheShippedFileHidesNothing) {
    QFile shipped(SourceLanguageDir() + "/English/English.ln2");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    const qsizetype at = text.indexOf("\n00098=");
    ASSERT_GT(at, 0);
    // The blank goes just after the newline, so it starts the 00098 line.
    text.insert(at + 1, ' ');
    Write("English", text);
    Load("English");
    int numbered = 0;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        bool ok = false;
        // Mirrors the parsing the test expects: the key is the text before the first "=", trimmed,
        // and must be a positive integer.
        const int n = line.left(eq).trimmed().toInt(&ok);
        if (eq < 0 || !ok || n <= 0)
            continue;
        ++numbered;
        QByteArray expected = line.mid(eq + 1);
        if (expected.endsWith('\r'))
            expected.chop(1);
        EXPECT_EQ(catalogue.LangText(n), FromAnsi(expected)) << n; // the files are Windows-1252
    }
    // Guards that the shipped file was really parsed and not skipped as empty.
    EXPECT_GT(numbered, 150);
}

TEST_F(CatalogueTest, LineEndsZeroByteAndCodePage) {
    WriteEnglish();
    Write("Mixed",
          QByteArray("00001=A\r00002=B\n00003=Perch\xE8 \x80\r\n00004=D") + '\0' + "\r\n00005=E\r\n");
    Load("Mixed");
    EXPECT_EQ(catalogue.LangText(1), "A");
    EXPECT_EQ(catalogue.LangText(2), "B");
    EXPECT_EQ(catalogue.LangText(3), QString::fromUtf8("Perchè €"));
    EXPECT_EQ(catalogue.LangText(4), "D");
    EXPECT_EQ(catalogue.LangText(5), ""); // after the zero byte
}

TEST_F(CatalogueTest, FilesFoundWithoutRegardToCase) {
    WriteEnglish();
    // The folder is lower-case and the file upper-case, while a third spelling is asked for.
    Write("italiano", "00001=Archivio\r\n", "ITALIANO.LN2");
    EXPECT_TRUE(Load("Italiano"));
    EXPECT_EQ(catalogue.LangText(1), "Archivio");
}

TEST_F(CatalogueTest, UnreadableFilesAreReportedAndTheOtherStillServes) {
    // A missing selected language: a warning, and every text from English.
    WriteEnglish();
    // LoadLanguage returns false whenever a file cannot be read, even though English still serves.
    EXPECT_FALSE(Load("Deutsch"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("Deutsch.ln2"));
    EXPECT_EQ(catalogue.LangText(1), "File");
    EXPECT_EQ(catalogue.Yes, "Yes");

    // A missing English file: a warning, and the selected texts still show.
    ui.messages.clear();
    Write("Italiano", "00001=Archivio\r\n00006=Si\r\n");
    QFile::remove(QDir(dir.path()).filePath("English/English.ln2"));
    EXPECT_FALSE(Load("Italiano"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("English.ln2"));
    EXPECT_EQ(catalogue.LangText(1), "Archivio");
    EXPECT_EQ(catalogue.LangText(20), "");
    EXPECT_EQ(catalogue.Yes, "Si");

    // Nothing readable at all: two warnings, no texts, and no crash without a ui.
    ui.messages.clear();
    EXPECT_FALSE(catalogue.LoadLanguage(dir.filePath("nowhere"), "Italiano", &ui));
    EXPECT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(catalogue.LangText(1), "");
    EXPECT_EQ(catalogue.Yes, "");
    // Both files are missing, giving two warnings, and the second call, with no ui, must not
    // crash.
    EXPECT_FALSE(catalogue.LoadLanguage(dir.filePath("nowhere"), "Italiano"));
}

TEST(Catalogue, CachedTextsEmptyBeforeTheFirstLoad) {
    TCatalogue catalogue;
    EXPECT_TRUE(catalogue.Yes.isEmpty());
    EXPECT_TRUE(catalogue.WarningTitle.isEmpty());
    EXPECT_TRUE(catalogue.LangText(1).isEmpty());
}

TEST(Catalogue, IndexOfFirstContaining) {
    const QStringList list = {"Com 1", "Com 12 - busy", "Com 2"};
    // A match is by substring in list order, so "Com 1" finds index 0 before "Com 12 - busy".
    // Letter case counts.
    EXPECT_EQ(IndexOfFirstContaining(list, "Com 1"), 0);
    EXPECT_EQ(IndexOfFirstContaining(list, "Com 2"), 2);
    EXPECT_EQ(IndexOfFirstContaining(list, "busy"), 1);
    EXPECT_EQ(IndexOfFirstContaining(list, "com 2"), -1); // letter case counts
    EXPECT_EQ(IndexOfFirstContaining({}, "x"), -1);
}

TEST(Catalogue, WindowMenuTextsAreKeptOnTheWindow) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("English");
    QFile f(dir.filePath("English/English.ln2"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "00018=Close\r\n00019=Restore\r\n00020=Move\r\n00021=Size\r\n00022=Minimise\r\n00023=Maximise\r\n");
    f.close();
    TCatalogue catalogue;
    catalogue.LoadLanguage(dir.path(), "English");
    QObject window;
    ApplyWindowMenuTexts(&window, catalogue);
    // Texts 19..23 come first and 18 last. A null window is ignored.
    EXPECT_EQ(window.property("windowMenuTexts").toStringList(),
              QStringList({"Restore", "Move", "Size", "Minimise", "Maximise", "Close"}));
    ApplyWindowMenuTexts(nullptr, catalogue);
}

TEST_F(CatalogueTest, LanguageNamesNeverLeadOutsideTheLanguageFolder) {
    WriteEnglish();
    for (const QString& name : {QString(), QString("."), QString(".."), QString("../x"), QString("/tmp")}) {
        // Empty, dot, parent and absolute names all resolve to the English file inside the folder.
        EXPECT_EQ(TCatalogue::LanguageFile(dir.path(), name), TCatalogue::LanguageFile(dir.path(), "English"))
            << name.toStdString();
        EXPECT_TRUE(TCatalogue::LanguageFile(dir.path(), name).startsWith(dir.path() + '/')) << name.toStdString();
        EXPECT_TRUE(Load(name)) << name.toStdString();
        EXPECT_EQ(catalogue.LangText(20), "Only English");
    }
}
