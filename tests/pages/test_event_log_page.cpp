/*
 * Tests the event log page and the command-line log export against a configuration image whose log
 * section the helpers fill one record at a time. Each test clears the log, writes records of three
 * bytes (a code and two parameters), opens the page through the tree and checks GridRows. GridRows
 * holds a header row, one row per listed record and a trailing empty row, while the visible grid
 * shows only the records. Exports go through the page's save button with a queued file and filter
 * choice. Downloads use the simulator or an unplugged device, and any message the page raises
 * lands in ui.messages.
 */
#include "PageFixture.h"

#include "EventLog.h"
#include "EventLogPage.h"
#include "ImageFile.h"
#include "ProgramRun.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

namespace {
// Writes the code and both parameters into the first three bytes of record r, at the offset the
// image computes for it; any later bytes of the record are left as they were.
void SetRecord(TConfigImage& image, int r, uint8_t code, uint8_t p1, uint8_t p2) {
    uint8_t* record = image.at(TConfigImage::LogRecordOffset(r));
    record[0] = code;
    record[1] = p1;
    record[2] = p2;
}

void ClearLog(TConfigImage& image) {
    // Zeroes the whole log section so that no records left by the fixture's image or an earlier
    // step show up in the grid.
    std::fill_n(image.at(Image::LogOffset), Image::LogSize, uint8_t(0));
}

class EventLogTest : public PageTest {
  protected:
    TfrmLog* Open() {
        // Selects Root first so that selecting EventLog is a change of node; the tests call Open
        // again after editing the image and expect the new records to be listed.
        SelectNode(PageNode::Root);
        SelectNode(PageNode::EventLog);
        return Page<TfrmLog>();
    }
    // Exports through the page as if the user chose file and filter in the save dialog.
    void Export(TfrmLog* page, const QString& file, int filter) {
        // The choice is queued before the click; when an export ends without using it, the caller
        // clears NextSaveChoices itself, as the empty-log loop does.
        page->NextSaveChoices.push_back({file, filter});
        Find<QToolButton>("ToolButton2")->click();
    }
    // Reads the four visible cells of grid row r, using an empty string for a missing item so the
    // result compares equal to a GridRows entry; grid row r matches GridRows()[r + 1], because the
    // grid has no header row.
    QStringList Row(int r) {
        QTableWidget* grid = Find<QTableWidget>("GridLog");
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        return cells;
    }
};
} // namespace

TEST_F(EventLogTest, GridListsTheRecordsUpToTheFirstWithoutText) {
    ClearLog(Image());
    Image().SetEntryDescription(2, "Vigilanza Rossi");
    SetRecord(Image(), 0, 20, 22, 3);
    SetRecord(Image(), 1, 12, 2, 15);
    SetRecord(Image(), 2, 20, 22, 9); // no such event: the list ends here
    SetRecord(Image(), 3, 10, 18, 1);
    TfrmLog* page = Open();
    ASSERT_NE(page, nullptr);
    QTableWidget* grid = Find<QTableWidget>("GridLog");
    EXPECT_EQ(grid->columnCount(), 4);
    EXPECT_EQ(grid->rowCount(), 2); // the records; the export's empty row is not shown
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "#");
    const QStringList header = {"", Text(360), Text(32), Text(361)}; // as the export writes it
    // GridRows adds the header and the empty row, so the two listed records give four rows.
    const QList<QStringList> rows = page->GridRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], header);
    // Record 0 has no entry description, so its last cell is empty; its second parameter, 3, is
    // shown as " #3".
    EXPECT_EQ(rows[1], QStringList({"1", Text(10012), Text(139) + " #3", ""}));
    // With code 12 the first parameter, 2, is shown as " #2" and also selects entry description 2
    // for the last column.
    EXPECT_EQ(rows[2], QStringList({"2", Text(10009), Text(29) + " #2", "Vigilanza Rossi"}));
    EXPECT_EQ(rows[3], QStringList({"", "", "", ""}));
    EXPECT_EQ(Row(1), rows[2]);
    EXPECT_EQ(Find<QLabel>("pnlName")->text(), Text(137));
    for (const char* name : {"BtnGet", "ToolButton2"})
        EXPECT_FALSE(Find<QToolButton>(name)->accessibleName().isEmpty()) << name;

    // Every record valid: 256 rows, the empty row and the header.
    for (int r = 0; r < Image::LogRecordCount; ++r)
        SetRecord(Image(), r, 22, 0, uint8_t(r % 2 + 1));
    page = Open();
    EXPECT_EQ(page->GridRows().size(), 258);
    // Row(255) is the last record, numbered 256; because 255 is odd, its second parameter is 255 %
    // 2 + 1 = 2.
    EXPECT_EQ(Row(255), QStringList({"256", Text(10008), Text(140) + " #2", ""}));
}

TEST_F(EventLogTest, ExportsInBothLayoutsAsTxtAndAsksBeforeAnEmptyLog) {
    ClearLog(Image());
    Image().SetNome("Mario Rossi");
    TfrmLog* page = Open();
    // The visible grid is empty, yet GridRows still holds the header and the empty row.
    EXPECT_EQ(Find<QTableWidget>("GridLog")->rowCount(), 0);
    EXPECT_EQ(page->GridRows().size(), 2);
    // Not read yet: the export asks instead of writing an empty file; No writes nothing, Yes
    // reads the log first (here the port fails: nothing is written either).
    UnplugDevice();
    for (MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        ui.messages.clear();
        ui.answers = {answer};
        Export(page, dir.filePath("empty.txt"), 1);
        ASSERT_FALSE(ui.messages.isEmpty());
        EXPECT_EQ(ui.messages[0], Text(703));
        EXPECT_EQ(ui.messages.size() > 1, answer == MsgResult::Yes); // the failed read's message
        EXPECT_FALSE(QFile::exists(dir.filePath("empty.txt")));
        page->NextSaveChoices.clear();
    }
    // The dialog suggests the customer and the day.
    EXPECT_TRUE(page->SuggestedFileName().endsWith("Mario Rossi - " + QDate::currentDate().toString(Qt::ISODate) + ".txt"));

    SetRecord(Image(), 0, 20, 22, 3);
    page = Open();
    const QList<QStringList> rows = {{"", Text(360), Text(32), Text(361)},
                                     {"1", Text(10012), Text(139) + " #3", ""},
                                     {"", "", "", ""}};
    ASSERT_EQ(page->GridRows(), rows);
    // chosen is the name given in the dialog and written is the file expected on disk; the export
    // ends every name in .txt, replacing .csv and appending to a name without an extension.
    struct Case {
        const char* chosen;
        const char* written;
        int filter;
        TLogLayout layout;
    } cases[] = {
        {"log.csv", "log.txt", 1, TLogLayout::Tab},
        {"pipe", "pipe.txt", 2, TLogLayout::Pipe},
        {"log.txt", "log.txt", 2, TLogLayout::Pipe}, // an existing export is replaced
    };
    ui.messages.clear();
    for (const Case& c : cases) {
        Export(page, dir.filePath(c.chosen), c.filter);
        // EventLogText builds the expected bytes from the same rows, header and empty row
        // included, in the given layout.
        EXPECT_EQ(ReadAll(dir.filePath(c.written)), EventLogText(rows, c.layout)) << c.chosen;
        EXPECT_EQ(page->FileName(), dir.filePath(c.written));
    }
    EXPECT_TRUE(ReadAll(dir.filePath("pipe.txt")).startsWith("|" + Text(360).toLatin1() + "|"));
    // Only log.txt was written, so the .csv name never reaches the disk.
    EXPECT_FALSE(QFile::exists(dir.filePath("log.csv")));
    // None of the three exports asks or reports anything, not even the one that replaces an
    // existing file.
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(page->SuggestedFileName(), dir.filePath("log.txt")); // the last export's name

    // Cancelling writes nothing; a folder that is not there is reported.
    Export(page, "", 1);
    Export(page, dir.filePath("missing/log.txt"), 1);
    // The cancelled export adds no message, so the single message comes from the missing folder.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(365) + " \"")) << ui.messages[0].toStdString();
    // The export does not create the missing folder.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

TEST_F(EventLogTest, DownloadListsAWrappedLogOldestFirst) {
    // Slots 0..2 were written last; the device writes slot 3 next, so 3..255 are older.
    QByteArray records;
    for (int slot = 0; slot < Image::LogRecordCount; ++slot)
        records += slot < 3 ? QByteArray("20 11 0\n") : "10 18 " + QByteArray::number(slot % 4 + 1) + "\n";
    WriteAll(dir.filePath("records.txt"), records);
    ClearLog(Image());
    // --log-next 3 marks slot 3 as the next one the device writes, so the listing starts at slot 3
    // and wraps round to slots 0..2.
    ASSERT_TRUE(StartSimulator(nullptr, {"--log-records", dir.filePath("records.txt"), "--log-next", "3"}));
    TfrmLog* page = Open();
    EXPECT_EQ(page->GridRows().size(), 2);
    Find<QToolButton>("BtnGet")->click();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_FALSE(state.LinkBusy);
    const QList<QStringList> rows = page->GridRows();
    ASSERT_EQ(rows.size(), 258);
    EXPECT_EQ(rows[1], QStringList({"1", Text(10000), Text(139) + " #4", ""})); // slot 3
    EXPECT_EQ(rows[253], QStringList({"253", Text(10000), Text(139) + " #4", ""})); // slot 255
    // Rows 254..256 are slots 0..2, the newest records, which come last.
    EXPECT_EQ(rows[254], QStringList({"254", Text(10003), "", ""}));                // slot 0
    EXPECT_EQ(rows[256], QStringList({"256", Text(10003), "", ""}));

    // A failed download leaves the section as it is and lists what it holds.
    sim->Stop();
    UnplugDevice();
    // This record is written after the download and before the failing one; row 1 showing it
    // proves the failed download left the section untouched.
    SetRecord(Image(), 0, 15, 21, 0);
    Find<QToolButton>("BtnGet")->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(623)));
    EXPECT_TRUE(ui.messages[0].contains(Text(87)));
    EXPECT_EQ(page->GridRows()[1], QStringList({"1", Text(10004), "", ""}));
    EXPECT_FALSE(state.LinkBusy);
}

TEST_F(EventLogTest, CommandLineExportIsThePagesExportAndValidCsvAndJson) {
    ClearLog(Image());
    // The description holds a non-ASCII letter, quotes and a comma, which exercises the text
    // encoding and the CSV and JSON escaping.
    Image().SetEntryDescription(1, QString::fromUtf8("Caff\u00e8 \"Bar\", Roma"));
    SetRecord(Image(), 0, 12, 1, 22);
    SetRecord(Image(), 1, 12, 0, 15);  // no phonebook entry 0
    SetRecord(Image(), 2, 12, 40, 15); // nor 40
    SetRecord(Image(), 3, 20, 22, 20);
    const QString imageFile = dir.filePath("customer.tv2");
    QString error;
    ASSERT_TRUE(WriteImageFile(imageFile, Image(), error));
    const auto run = [&](const QStringList& args) {
        return RunTalvo2(QStringList{"--dir", dir.path()} + args, {{}, {}, 30000}).status;
    };
    TfrmLog* page = Open();
    // Four records plus the header and the empty row.
    ASSERT_EQ(page->GridRows().size(), 6);
    EXPECT_EQ(page->GridRows()[1][3], Image().EntryDescription(1));
    EXPECT_EQ(page->GridRows()[2].mid(2), QStringList({Text(29) + " #0", ""}));
    EXPECT_EQ(page->GridRows()[3].mid(2), QStringList({Text(29) + " #40", ""}));
    for (const auto& [format, filter] : {std::pair{"tab", 1}, std::pair{"pipe", 2}}) {
        // The page export appends .txt to this name; the comparison below reads page-<format>.txt.
        Export(page, dir.filePath(QString("page-") + format), filter);
        const QString out = dir.filePath(QString("cli-") + format + ".txt");
        ASSERT_EQ(run({"log", "export", imageFile, out, "--format", format}), 0) << format;
        const QByteArray bytes = ReadAll(out);
        EXPECT_EQ(bytes, ReadAll(dir.filePath(QString("page-") + format + ".txt"))) << format;
        EXPECT_TRUE(bytes.contains("Caff\xe8")) << format; // Windows-1252
    }

    ASSERT_EQ(run({"log", "export", imageFile, dir.filePath("log.csv"), "--format", "csv"}), 0);
    const QList<QByteArray> csv = ReadAll(dir.filePath("log.csv")).split('\n');
    ASSERT_EQ(csv.size(), 6); // header, four records, nothing after the last line end
    EXPECT_EQ(csv[0], "number,code,parameter1,parameter2,event,detail,entry\r");
    EXPECT_EQ(csv[1], "1,12,1,22," + Text(10010).toUtf8() + "," + Text(29).toUtf8() +
                          " #1,\"Caff\u00e8 \"\"Bar\"\", Roma\"\r");
    // Code 20 with these parameters gives no detail and no entry, so both fields are empty.
    EXPECT_EQ(csv[4], "4,20,22,20," + Text(10013).toUtf8() + ",,\r");

    ASSERT_EQ(run({"log", "export", imageFile, dir.filePath("log.json"), "--format", "json"}), 0);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(ReadAll(dir.filePath("log.json")), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    // The JSON array holds only the four records, with no header or empty row.
    ASSERT_EQ(json.array().size(), 4);
    const QJsonObject first = json.array()[0].toObject();
    EXPECT_EQ(first["number"].toInt(), 1);
    EXPECT_EQ(first["code"].toInt(), 12);
    EXPECT_EQ(first["event"].toString(), Text(10010));
    EXPECT_EQ(first["entry"].toString(), QString::fromUtf8("Caff\u00e8 \"Bar\", Roma"));
    // Record 1 points at entry 0, which has no description, so entry is an empty string.
    EXPECT_EQ(json.array()[1].toObject()["entry"].toString(), "");

    // --lang chooses the texts; bad input is a usage error or a failure, and OUT stays.
    ASSERT_EQ(run({"--lang", "Italiano", "log", "export", imageFile, dir.filePath("it.txt")}), 0);
    EXPECT_TRUE(ReadAll(dir.filePath("it.txt")).contains("Chiamata fallita"));
    WriteAll(dir.filePath("short.tv2"), "too short");
    WriteAll(dir.filePath("keep.txt"), "keep");
    // Status 2 covers usage errors (an unknown format, a missing OUT, an unknown subcommand);
    // status 1 covers an image that is too short or absent.
    struct Bad {
        QStringList args;
        int status;
    } bad[] = {
        {{"log", "export", imageFile, dir.filePath("keep.txt"), "--format", "xml"}, 2},
        {{"log", "export", imageFile}, 2},
        {{"log", "show", imageFile, dir.filePath("keep.txt")}, 2},
        {{"log", "export", dir.filePath("short.tv2"), dir.filePath("keep.txt")}, 1},
        {{"log", "export", dir.filePath("none.tv2"), dir.filePath("keep.txt")}, 1},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(run(b.args), b.status) << b.args.join(' ').toStdString();
        // After each failure keep.txt still holds its old text, because a failing export leaves
        // OUT untouched.
        EXPECT_EQ(ReadAll(dir.filePath("keep.txt")), "keep");
    }
}
