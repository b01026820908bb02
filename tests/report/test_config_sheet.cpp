// The configuration sheet as a PDF: its texts read back with pdftotext, in both languages,
// access codes never in clear; the tool's report command.
#include "Catalogue.h"
#include "ConfigSheet.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "Version.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {
// The access codes are searched for in the extracted text, with blanks removed, to show they are
// not printed.
constexpr char kInstallerCode[] = "918273";
constexpr char kUserCode[] = "564738";

// Fills the customer data, two phonebook entries, one event, one output, the inputs byte, both
// codes and a message description; the expected strings of the first test are drawn from these
// values.
TConfigImage FilledImage() {
    TConfigImage im;
    InitConfigImage(im, "Number", "Message", QDate(2026, 12, 1));
    im.SetCodice("00000000A7");
    im.SetNome("Caffè Rossi & Figli");
    im.SetIndirizzo("Via Garibaldi 7");
    im.SetComune("Cantù");
    im.SetTelefono("031 556677");
    im.SetDescrImpianto("Bar with back shop");
    im.SetNote("Key at the neighbour's");
    im.SetEntryDescription(1, "Caserma Carabinieri");
    im.SetEntryNumber(1, "0,0212345678");
    im.SetEntryType(1, Image::TypeContactId);
    im.SetEntryCustomerCode(1, "4321");
    im.SetEntryDescription(2, "Owner mobile");
    im.SetEntryNumber(2, "3331234567");
    im.SetEntryType(2, Image::TypeVoice);
    im.SetEventNumbers(1, 0b11);
    im.SetEventMessage(1, 1, 2);
    im.SetEventMessage(1, 3, 5); // the third message of the event, after the numbers word
    im.SetEventContactId(1, "130");
    im.SetEventSia(1, "BA");
    im.SetOutputFunction(1, 0x80 | 0x02);
    im.SetOutputOnTime(1, 30);
    im.bytes[Image::InputsOffset] = 0x21; // input 1 high, input 2 blocked
    im.SetInstallerCode(kInstallerCode);
    im.SetUserCode(kUserCode);
    im.SetMessageDescription(1, "Burglary");
    return im;
}

// Each test gets its own temporary directory and an empty catalogue, which the test fills by
// loading a language.
class ConfigSheetTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TCatalogue texts;
    void SetUp() override {
        // Every test in this fixture is skipped when pdftotext is not on the path.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    // The PDF's text with every run of blanks made one blank.
    static QString PdfText(const QString& pdf) {
        QProcess p;
        p.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(30000));
        // simplified() folds each run of whitespace, line breaks included, into one blank, so
        // expected strings written with single spaces match wherever the PDF wraps.
        return QString::fromUtf8(p.readAllStandardOutput()).simplified();
    }
    static int PdfPages(const QString& pdf) {
        QProcess p;
        p.start("pdfinfo", {pdf});
        p.waitForFinished(30000);
        const QRegularExpressionMatch m =
            QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(p.readAllStandardOutput()));
        // If pdfinfo prints no "Pages:" line, the count is 0, which fails the check for two pages.
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // Pages as PNG files for a look (TALVO_GRAB_DIR set).
    static void Grab(const QString& pdf, const QString& name) {
        if (!qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
            return;
        QProcess p;
        // Each page is written as a 70 dpi PNG whose file name starts with name, inside the grab
        // directory.
        p.start("pdftoppm", {"-png", "-r", "70", pdf, qEnvironmentVariable("TALVO_GRAB_DIR") + "/" + name});
        p.waitForFinished(60000);
    }
};
} // namespace

TEST_F(ConfigSheetTest, HoldsTheConfigurationInEachLanguageWithoutAccessCodesInClear) {
    const TConfigImage image = FilledImage();
    struct Case {
        const char* language;
        QStringList expected;
    } cases[] = {
        {"English",
         {"Configuration sheet", "Caffè Rossi & Figli - [00000000A7]", "Via Garibaldi 7", "Cantù", "Phonebook",
          "Caserma Carabinieri", "0,0212345678", "ADEMCO Contact-ID", "4321", "Owner mobile", "Voice messages",
          "Events / Actions", "Input 1 alarm", "1, 2", "2, 5", "130", "BA", "Outputs", "Normally open", "Mains failure",
          "Monostable, 30 sec.", "Inputs", "High (H)", "Alarm when a positive appears", "Options", "Burglary",
          "Installer", "not printed", "Talvo 2 Console " + ConsoleVersion(), "page 1 of"}},
        {"Italiano",
         {"Scheda di configurazione", "Caffè Rossi & Figli - [00000000A7]", "Caserma Carabinieri", "0,0212345678",
          "Normalmente aperta", "Monostabile, 30 sec.", "Alta (H)", "non stampato", "pagina 1 di"}},
    };
    // The catalogue keeps the last language loaded, so the sheet with the user code below is
    // written in Italian.
    for (const Case& c : cases) {
        ASSERT_TRUE(texts.LoadLanguage(SourceLanguageDir(), c.language));
        const QString pdf = tmp.filePath(QString("sheet-%1.pdf").arg(c.language));
        QString error;
        ASSERT_TRUE(WriteConfigSheetPdf(pdf, texts, image, TSheetOptions{false, QDate(2026, 12, 13)}, &error))
            << error.toStdString();
        const QString text = PdfText(pdf);
        for (const QString& e : c.expected)
            EXPECT_TRUE(text.contains(e)) << c.language << ": " << e.toStdString() << "\n" << text.toStdString();
        QString bare = text;
        // Blanks are removed so that a code broken up by spaces in the extraction would still be
        // found.
        bare.remove(' ');
        EXPECT_FALSE(bare.contains(kInstallerCode)) << c.language;
        EXPECT_FALSE(bare.contains(kUserCode)) << c.language;
        // Two pages in either language: the longer Italian captions spill onto no third page.
        EXPECT_EQ(PdfPages(pdf), 2) << c.language;
        Grab(pdf, QString("sheet-%1").arg(c.language));
    }

    // The user code only when asked for; the installer code never.
    const QString pdf = tmp.filePath("with-user-code.pdf");
    QString error;
    // The first TSheetOptions field set to true asks for the user code to be printed. The
    // installer code must still be absent.
    ASSERT_TRUE(WriteConfigSheetPdf(pdf, texts, image, TSheetOptions{true, QDate(2026, 12, 13)}, &error));
    QString bare = PdfText(pdf);
    bare.remove(' ');
    EXPECT_TRUE(bare.contains(kUserCode));
    EXPECT_FALSE(bare.contains(kInstallerCode));
}

// A masked code shows nothing of itself, not even its length: sheets of images that differ
// only in their codes read the same.
TEST_F(ConfigSheetTest, MaskedCodesLookAlikeWhateverTheirLength) {
    ASSERT_TRUE(texts.LoadLanguage(SourceLanguageDir(), "English"));
    const struct {
        const char* installer;
        const char* user;
    } cases[] = {{"1234", "98765"}, {"98765", "1234"}, {"000000", "0000"}};
    QString first;
    for (const auto& c : cases) {
        TConfigImage image = FilledImage();
        image.SetInstallerCode(c.installer);
        image.SetUserCode(c.user);
        const QString pdf = tmp.filePath(QString("codes-%1.pdf").arg(c.installer));
        QString error;
        ASSERT_TRUE(
            WriteConfigSheetPdf(pdf, texts, image, TSheetOptions{false, QDate(2026, 12, 13)}, &error));
        const QString text = PdfText(pdf);
        for (const char* line : {"Installer ******** (not printed)", "User ******** (not printed)"})
            EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
        // The first sheet's text becomes the reference; later sheets are compared against it.
        if (first.isEmpty())
            first = text;
        EXPECT_EQ(text, first) << c.installer;
    }
}

// Every heading stands clear of what is above it, tables included, and the parts of the
// options (codes, voice messages) have headings of their own, not lines in the body's font.
TEST_F(ConfigSheetTest, HeadingsKeepTheirRoomAfterTables) {
    for (const char* language : {"English", "Italiano"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(texts.LoadLanguage(SourceLanguageDir(), language));
        QPdfWriter pdf(tmp.filePath("layout.pdf"));
        pdf.setResolution(300);
        QTextDocument doc;
        // The document is built in memory with the PDF writer as its paint device, so the layout
        // can be measured block by block.
        BuildConfigSheet(doc, texts, FilledImage(), {}, pdf);
        // A page 1e6 units tall keeps every block on one page, so no break can shift the measured
        // gaps.
        doc.setPageSize(QSizeF(2000, 1e6));                 // one long page: no page breaks in between
        // 3 mm expressed in device units: 3 / 25.4 inches times the dpi, which is about 35.4 at
        // 300 dpi.
        const qreal least = 3.0 / 25.4 * pdf.logicalDpiY(); // 3 mm
        QStringList headings;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const int level = b.blockFormat().headingLevel();
            // Level 0 means the block is no heading; only headings of level 2 and deeper are
            // checked.
            if (level < 2)
                continue;
            headings << QString::number(level) + ' ' + b.text();
            // The bottom of whatever comes before the heading (a table or a paragraph).
            qreal above = 0;
            // The bottom of the lowest table (child frame) that ends before the heading starts.
            for (QTextFrame* frame : doc.rootFrame()->childFrames())
                if (frame->lastPosition() < b.position())
                    above = std::max(above, doc.documentLayout()->frameBoundingRect(frame).bottom());
            for (QTextBlock p = b.previous(); p.isValid(); p = p.previous())
                if (!p.text().trimmed().isEmpty() && !p.text().contains(QChar::Nbsp)) {
                    above = std::max(above, doc.documentLayout()->blockBoundingRect(p).bottom());
                    break;
                }
            // The heading's first line is taken as its top, so the block's own top margin counts
            // toward the gap.
            const qreal top = doc.documentLayout()->blockBoundingRect(b).top() + b.layout()->lineAt(0).y();
            EXPECT_GE(top - above, least) << b.text().toStdString();
        }
        // Two option parts must appear as level 3 headings and one more text as a level 2 heading,
        // under their catalogue texts.
        EXPECT_TRUE(headings.contains("3 " + texts.LangText(161))) << headings.join(" | ").toStdString();
        EXPECT_TRUE(headings.contains("3 " + texts.LangText(28))) << headings.join(" | ").toStdString();
        EXPECT_TRUE(headings.contains("2 " + texts.LangText(26))) << headings.join(" | ").toStdString();
    }
}

TEST_F(ConfigSheetTest, AFileThatCannotBeWrittenIsAnError) {
    texts.LoadLanguage(SourceLanguageDir(), "English");
    QString error;
    // The target lies inside a directory that does not exist, so writing fails and the error names
    // the path.
    EXPECT_FALSE(WriteConfigSheetPdf(tmp.filePath("missing/dir/sheet.pdf"), texts, FilledImage(), {}, &error));
    EXPECT_TRUE(error.contains("missing/dir/sheet.pdf")) << error.toStdString();
}

TEST_F(ConfigSheetTest, TheToolWritesTheSheetAndSaysWhatWentWrong) {
    const QString tool = TALVO_BIN_DIR "/talvo2";
    // The tool's own report command is tested only when the binary has been built.
    if (!QFileInfo::exists(tool))
        GTEST_SKIP() << "talvo2 is not built";
    const QString image = tmp.filePath("customer.tv2");
    QString error;
    ASSERT_TRUE(WriteImageFile(image, FilledImage(), error)) << error.toStdString();
    // A program directory with the languages.
    const QString dir = tmp.filePath("program");
    // The tool is given a program directory laid out as Language/<name>/<name>.ln2, holding copies
    // of the source catalogues.
    ASSERT_TRUE(QDir().mkpath(dir + "/Language"));
    for (const char* language : {"English", "Italiano"}) {
        QDir().mkpath(dir + "/Language/" + language);
        QFile::copy(TCatalogue::LanguageFile(SourceLanguageDir(), language),
                    dir + "/Language/" + language + "/" + language + ".ln2");
    }
    auto run = [&](const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM is removed from the child's environment.
        env.remove("QT_QPA_PLATFORM"); // the tool needs no display of its own
        const TProgramRun r = RunTalvo2(QStringList{"--dir", dir, "--quiet"} + args, {{}, env});
        return std::make_pair(r.status, r.err);
    };
    const QString out = tmp.filePath("tool.pdf");
    auto [status, err] = run({"report", image, out, "--lang", "Italiano"});
    ASSERT_EQ(status, 0) << err.toStdString();
    EXPECT_TRUE(PdfText(out).contains("Scheda di configurazione"));

    // Missing the output argument and naming an unknown language both give status 2. An image file
    // that does not exist gives status 1, and the message names the file.
    EXPECT_EQ(run({"report", image}).first, 2);
    EXPECT_EQ(run({"report", image, out, "--lang", "Klingon"}).first, 2);
    auto [missing, why] = run({"report", tmp.filePath("none.tv2"), out});
    EXPECT_EQ(missing, 1);
    EXPECT_TRUE(why.contains("none.tv2")) << why.toStdString();
}
