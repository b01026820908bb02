// The event log's texts, details and exports, as the page and talvo2 share them.
#include "Catalogue.h"
#include "EventLog.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace {
// Loads the shipped English texts so the rows' event and detail cells can be compared with plain
// English strings; the result of LoadLanguage is not checked, so a failed load shows up as empty
// cells in the row tests.
TCatalogue English() {
    TCatalogue catalogue;
    catalogue.LoadLanguage(SourceLanguageDir(), "English");
    return catalogue;
}

// Writes only the first three bytes of log record r (code, first parameter, second parameter) and
// leaves the rest of the record as it was.
void SetRecord(TConfigImage& image, int r, uint8_t code, uint8_t p1, uint8_t p2) {
    uint8_t* record = image.at(TConfigImage::LogRecordOffset(r));
    record[0] = code;
    record[1] = p1;
    record[2] = p2;
}
} // namespace

// Each case maps a record's code and two parameters to a text number, where 0 means the record has
// no text. The parameters can matter: code 20 with p1 22 gives 10012 for p2 1 and 8 but 0 for p2 0
// and 9. Code 12 is chosen by p2 (15 gives 10009, 20 gives 10014, 21 gives 0). Code 22 gives 10008
// whatever its parameters.
TEST(EventLog, EventTextNumbers) {
    struct Case {
        uint8_t code, p1, p2;
        int text;
    } cases[] = {
        {10, 18, 0, 10000},  {10, 18, 255, 10000}, {10, 19, 1, 0},
        {12, 5, 15, 10009},  {12, 5, 20, 10014},   {12, 5, 22, 10010},  {12, 5, 21, 0},
        {15, 11, 0, 10002},  {15, 19, 0, 10006},   {15, 21, 0, 10004},  {15, 18, 0, 0},
        {20, 11, 0, 10003},  {20, 18, 7, 10001},   {20, 19, 0, 10007},  {20, 21, 0, 10005},
        {20, 22, 1, 10012},  {20, 22, 8, 10012},   {20, 22, 0, 0},      {20, 22, 9, 0},
        {20, 22, 20, 10013}, {20, 22, 21, 10011},  {20, 22, 22, 0},     {20, 12, 0, 0},
        {22, 0, 0, 10008},   {22, 255, 255, 10008}, {0, 0, 0, 0},       {255, 255, 255, 0},
        {11, 18, 0, 0},
    };
    // The bytes are streamed as int so a failing case prints numbers rather than raw characters.
    for (const Case& c : cases)
        EXPECT_EQ(EventTextNumber(c.code, c.p1, c.p2), c.text) << int(c.code) << " " << int(c.p1) << " " << int(c.p2);
}

// Records 0 to 6 all have texts and record 7 has none, so the list stops there with 7 rows even
// though record 8 would have a text.
TEST(EventLog, RowsCarryTheirDetailsAndEndAtTheFirstRecordWithoutText) {
    const TCatalogue catalogue = English();
    TConfigImage image{};
    image.SetEntryDescription(2, "Rossi");
    image.SetEntryDescription(32, "Last");
    SetRecord(image, 0, 20, 22, 3);  // input alarms blocked, input 3
    SetRecord(image, 1, 12, 2, 15);  // call to entry 2
    SetRecord(image, 2, 12, 32, 22); // entry 32, the last there is
    SetRecord(image, 3, 12, 0, 22);  // entry 0 and 33 name no entry
    SetRecord(image, 4, 12, 33, 15);
    SetRecord(image, 5, 22, 9, 2); // output 2
    SetRecord(image, 6, 20, 21, 0);
    SetRecord(image, 7, 20, 22, 9); // no text: the list ends
    SetRecord(image, 8, 10, 18, 1);
    const QList<TEventLogRow> rows = EventLogRows(image, catalogue);
    ASSERT_EQ(rows.size(), 7);
    // Cells are row number (counting from 1), event, detail and phonebook description. Entries 2
    // and 32 give their descriptions; 0 and 33 still show "Number #n" but no description. For code
    // 22 the output number in the detail comes from the second parameter (2), while P1 keeps the
    // raw 9.
    const QStringList expected[] = {
        {"1", "Input alarms blocked", "Input #3", ""}, {"2", "Call successful", "Number #2", "Rossi"},
        {"3", "Call failed", "Number #32", "Last"},    {"4", "Call failed", "Number #0", ""},
        {"5", "Call successful", "Number #33", ""},    {"6", "Output switched remotely", "Output #2", ""},
        {"7", "Battery restored", "", ""},
    };
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(EventLogCells(rows[i]), expected[i]) << i;
    // Code 12 with second parameter 15 gives 10009, as in the table above.
    EXPECT_EQ(rows[1].TextNumber, 10009);
    EXPECT_EQ(rows[5].P1, 9);

    // A full log: 256 rows, 258 grid rows with the header and the empty row.
    for (int r = 0; r < Image::LogRecordCount; ++r)
        SetRecord(image, r, 15, 11, 0);
    // Code 15 with p1 11 has a text (10002), so no record ends the list and all 256 come back.
    const QList<TEventLogRow> full = EventLogRows(image, catalogue);
    EXPECT_EQ(full.size(), 256);
    EXPECT_EQ(full.last().Number, 256);
    EXPECT_EQ(EventLogGrid(full, catalogue).size(), 258);
}

// In the tab layout every column after the first is followed by two tabs, so the empty row is 1 +
// 2 + 2 = 5 tabs. The pipe layout uses single bars and leaves the "|" inside "a|b" as it is. "è"
// becomes the single byte E8.
TEST(EventLog, TextLayoutsAreWindows1252LinesEndedByCrLf) {
    const QList<QStringList> grid = {{"", "Event", "Description", "Phonebook entry"},
                                     {"12", QString::fromUtf8("Caff\u00e8"), "Number #1", "a|b"},
                                     {"", "", "", ""}};
    EXPECT_EQ(EventLogText(grid, TLogLayout::Tab),
              QByteArray("\tEvent\t\tDescription\t\tPhonebook entry\r\n"
                         "12\tCaff\xe8\t\tNumber #1\t\ta|b\r\n"
                         "\t\t\t\t\t\r\n"));
    EXPECT_EQ(EventLogText(grid, TLogLayout::Pipe),
              QByteArray("|Event|Description|Phonebook entry\r\n12|Caff\xe8|Number #1|a|b\r\n|||\r\n"));
}

// Only the entry field holds a quote, a comma and a newline, so it is the only one quoted: its
// quotes are doubled and the newline stays raw inside the quotes. An empty list still gives the
// header line for CSV and "[\n]" for JSON.
TEST(EventLog, CsvQuotesWhatNeedsItAndJsonKeepsEveryField) {
    TEventLogRow row;
    row.Number = 3;
    row.Code = 12;
    row.P1 = 1;
    row.P2 = 15;
    row.Event = "Call successful";
    row.Detail = "Number #1";
    row.Entry = QString::fromUtf8("Caff\u00e8 \"Bar\", Roma\nnord");
    EXPECT_EQ(EventLogCsv({row}), QByteArray("number,code,parameter1,parameter2,event,detail,entry\r\n"
                                             "3,12,1,15,Call successful,Number #1,\"Caff\u00e8 \"\"Bar\"\", Roma\nnord\"\r\n"));
    EXPECT_EQ(EventLogCsv({}), QByteArray("number,code,parameter1,parameter2,event,detail,entry\r\n"));
    EXPECT_EQ(EventLogJson({}).trimmed(), QByteArray("[\n]"));
    EXPECT_TRUE(EventLogJson({row}).contains("\"entry\": \"Caff\u00e8 \\\"Bar\\\", Roma\\nnord\""));
}

// Only the part after the last dot of the file name itself is replaced, so "a.tar.gz" keeps
// ".tar", a dot in a folder name is ignored, a leading-dot name such as ".log" gets ".txt" added,
// and a trailing dot is completed.
TEST(EventLog, ExportNamesEndInTxt) {
    const std::pair<const char*, const char*> cases[] = {
        {"log.csv", "log.txt"},          {"log", "log.txt"},           {"log.txt", "log.txt"},
        {"/a.b/log", "/a.b/log.txt"},   {"/x/.log", "/x/.log.txt"},   {"a.tar.gz", "a.tar.txt"},
        {"/x/log.", "/x/log.txt"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WithTxtExtension(given), expected) << given;
}

TEST(EventLog, FailedWriteLeavesTheExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    WriteAll(path, "old export");
    QString error;
    ASSERT_TRUE(WriteFileReplacing(path, "new", error));
    EXPECT_EQ(ReadAll(path), "new");

    // The file-size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    // SIGXFSZ is ignored so that going past the 1000-byte limit makes the write return an error
    // instead of ending the test process. Both the limit and the handler are restored before any
    // check so that later tests run without them.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = WriteFileReplacing(path, QByteArray(100000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    // The earlier content survives, and the folder listing shows that no partly written file was
    // left beside it.
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.txt"}); // no temporary file left

    // A path whose parent folder does not exist fails as well.
    EXPECT_FALSE(WriteFileReplacing(dir.filePath("missing/log.txt"), "x", error));
}
