// The customer list as CSV: the text format on its own, then export and import on both engines,
// on a store the console's start-up prepared at its first start and after a later one.
#include "CsvText.h"
#include "CustomerCsv.h"
#include "CustomerHistory.h"
#include "StoreFixture.h"

#include <QBuffer>
#include <QStringDecoder>

namespace {
// Reads every record from the bytes through a QBuffer. A null separator leaves the reader to guess
// it from the header row, and the encoding defaults to UTF-8.
std::vector<TCsvRecord> Records(const QByteArray& bytes, QChar separator = {},
                                TCsvReader::TEncoding encoding = TCsvReader::TEncoding::Utf8) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TCsvReader reader(buffer, separator, encoding);
    std::vector<TCsvRecord> records;
    TCsvRecord r;
    while (reader.Next(r))
        records.push_back(r);
    return records;
}
} // namespace

// For each separator, only the fields that need it are quoted, such as those holding the
// separator, quotes or line ends, and every field reads back unchanged.
TEST(CsvText, FieldsAreQuotedOnlyWhereTheyMustAndReadBackAsWritten) {
    const QStringList fields{"plain", "a,b", "a;b", "say \"hi\"", "two\r\nlines", "lf\nonly", "", " blank ",
                             "Caffè € ‘x’"};
    for (const QChar sep : {QChar(u','), QChar(u';'), QChar(u'\t')}) {
        SCOPED_TRACE(int(sep.unicode()));
        // CsvRecord ends the record with its line end, which is why two records can be joined and
        // read back as two.
        const QString line = CsvRecord(fields, sep);
        EXPECT_TRUE(line.startsWith("plain" + QString(sep)));
        EXPECT_TRUE(line.contains("\"say \"\"hi\"\"\""));
        // A field with a comma is quoted only when the comma is the separator, and likewise for
        // the semicolon.
        EXPECT_EQ(line.contains("\"a,b\""), sep == u',');
        EXPECT_EQ(line.contains("\"a;b\""), sep == u';');
        // Two records, the second on the line after the first one's embedded line ends.
        const auto records = Records((line + CsvRecord({"x", "y"}, sep)).toUtf8(), sep);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Fields, fields);
        EXPECT_FALSE(records[0].QuotesUnpaired);
        EXPECT_EQ(records[0].Line, 1);
        EXPECT_EQ(records[1].Line, 4); // after the two line ends inside the first record
    }
}

TEST(CsvText, ReadingToleratesWhatSpreadsheetsWrite) {
    // A byte order mark, line ends of every kind, the separator guessed from the header row.
    auto records = Records("\xEF\xBB\xBF" "a;b;\"c,d\"\rx;y;z\ny;\"q\nq\";1\r\n");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Fields, (QStringList{"a", "b", "c,d"}));
    EXPECT_EQ(records[1].Fields, (QStringList{"x", "y", "z"}));
    EXPECT_EQ(records[2].Fields, (QStringList{"y", "q\nq", "1"}));
    EXPECT_EQ(records[2].Line, 3);
    // A quote left open at the end, and text after a closing quote, are said.
    records = Records("a,b\n\"open,x\n");
    ASSERT_EQ(records.size(), 2u);
    // An unclosed quote at the end of input still returns the record, flagged.
    EXPECT_TRUE(records[1].QuotesUnpaired);
    records = Records("a,b\n\"x\"y,z\n");
    EXPECT_TRUE(records[1].QuotesUnpaired);
    // Text after a closing quote is kept, so "x"y reads as xy, and the record is flagged.
    EXPECT_EQ(records[1].Fields[0], "xy");
    // Windows-1252 bytes as spreadsheets save "CSV".
    records = Records("a,b\n\x80,Caff\xE8\n", {}, TCsvReader::TEncoding::Windows1252);
    EXPECT_EQ(records[1].Fields, (QStringList{"€", "Caffè"}));
    // A field longer than one read of the file, and a character split across two reads.
    const QString longText = QString(70000, u'x') + "è";
    records = Records(CsvRecord({"code", longText}, u',').toUtf8() + "1,2\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Fields[1], longText);
}

namespace {
using TCsvCase = std::tuple<TEngine, int>; // the engine, the console's starts before the test

// Runs on each engine, on a store prepared by one or two console starts; bad and done collect what
// the import reports through its callbacks.
class CsvTest : public StoreTest, public ::testing::WithParamInterface<TCsvCase> {
protected:
    TEngine Engine() const override { return std::get<0>(GetParam()); }
    int ConsoleStarts() const override { return std::get<1>(GetParam()); }
    // Each bad row as "line: reason", in the order reported.
    QStringList bad;
    std::vector<std::pair<qint64, TCsvAction>> done;

    // Every stored customer's address, phone and description hold quotes, separator characters and
    // non-ASCII text, so each export exercises quoting. CurrentImage is pointed at the local image
    // for the save and set back after it.
    void Store(const QString& code, const QString& name, const QString& town, const QString& note, uint8_t seed) {
        TConfigImage im;
        InitConfigImage(im, "Number", "Message");
        FillStoredAreas(im, seed);
        im.SetCodice(code);
        im.SetNome(name);
        im.SetIndirizzo("Via Roma 1, \"scala B\"");
        im.SetComune(town);
        im.SetTelefono("02 1234;5678");
        im.SetDescrImpianto("Caffè € ‘bar’");
        im.SetNote(note);
        state.CurrentImage = &im;
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << code.toStdString();
        state.CurrentImage = &image;
    }
    QByteArray Export(QChar separator = u',') {
        QByteArray text;
        // The writer callback appends each chunk to text; a failed answer fails the test with its
        // reason.
        const TStoreAnswer<qint64> n = WriteCustomerCsv(*dm, {separator, true, {}}, [&](const QByteArray& b, QString*) {
            text += b;
            return true;
        });
        EXPECT_TRUE(n.Ok()) << n.Reason().toStdString();
        return text;
    }
    QString FileWith(const QByteArray& bytes) {
        const QString path = tmp.filePath("list.csv");
        QFile f(path);
        // Truncate, since every Import writes to the same list.csv.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // Clears bad and done so a result shows only that run. LanguageDirs gives the import the
    // catalogues whose header names it may meet.
    TStoreAnswer<TCsvImportReport> Import(const QByteArray& bytes, TCsvImport how = {}) {
        bad.clear();
        done.clear();
        how.LanguageDirs = {SourceLanguageDir()};
        how.BadRow = [&](qint64 line, const QString& reason) { bad << QString::number(line) + ": " + reason; };
        how.Done = [&](qint64 line, const QString&, TCsvAction a) { done.push_back({line, a}); };
        return ImportCustomerCsv(*dm, FileWith(bytes), how);
    }
    // The header row in the state's catalogue language, ending in CRLF; an empty store's export is
    // the byte order mark and this row.
    QByteArray Header(const QString& separator = ",") {
        return CsvHeader(&state.Catalogue).join(separator).toUtf8() + "\r\n";
    }
};

// For each separator: export, delete all three customers, check the empty export, import, and
// export again to the same bytes.
TEST_P(CsvTest, ExportImportIntoAnEmptyStoreAndExportAgainGivesTheSameBytes) {
    Store("00000000A1", "Rossi, Mario", "Milano", "first line\r\nsecond; \"quoted\"\r\n\ttabbed", 1);
    Store("0000000002", "Bar \"Sport\"", "Forlì", "", 2);
    Store("0000000003", "Ünal € Œuvre", "", "ž š Ÿ … †", 3);
    for (const QChar sep : {QChar(u','), QChar(u';')}) {
        SCOPED_TRACE(sep.toLatin1());
        const QByteArray first = Export(sep);
        ASSERT_TRUE(first.startsWith("\xEF\xBB\xBF"));
        for (const char* code : {"00000000A1", "0000000002", "0000000003"})
            ASSERT_TRUE(DeleteCustomer(*dm, code));
        ASSERT_EQ(Export(sep), "\xEF\xBB\xBF" + Header(sep));

        const auto r = Import(first);
        ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
        EXPECT_TRUE(r->Whole());
        // The separator is detected from the file, so it matches the one the export used.
        EXPECT_EQ(r->Separator, sep);
        EXPECT_EQ(r->Created, 3);
        EXPECT_EQ(Export(sep), first);
        // The same file again changes nothing and saves nothing.
        const size_t versions = ReadHistory(*dm, "0000000002").size();
        const auto again = Import(first);
        ASSERT_TRUE(again.Ok());
        EXPECT_EQ(again->Unchanged, 3);
        EXPECT_EQ(ReadHistory(*dm, "0000000002").size(), versions);
    }
}

// The row gives the code as "1"; it is padded to 0000000001 and updates that customer.
TEST_P(CsvTest, AnUpdateReplacesTheAccountFieldsOnlyInASaveWithItsVersion) {
    Store("0000000001", "Rossi", "Milano", "old note", 7);
    const QByteArray configuration = [&] {
        TConfigImage im;
        LoadCustomer(*dm, im, "0000000001");
        return im.Section(0, Image::AccountsOffset);
    }();
    // Counted before the import, so the one new version the update adds can be checked.
    const size_t versions = ReadHistory(*dm, "0000000001").size();
    // Only code, name and note in the file: the other fields stay as stored.
    const auto r = Import("Account code;Name;Note\n1;Rossi Mario;\"new\nnote\"\n");
    ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
    EXPECT_EQ(r->Updated, 1);
    TConfigImage back;
    ASSERT_TRUE(Done(LoadCustomer(*dm, back, "0000000001")));
    EXPECT_EQ(back.Nome(), "Rossi Mario");
    EXPECT_EQ(back.Note(), "new\nnote");
    EXPECT_EQ(back.Comune(), "Milano");
    // The configuration bytes before AccountsOffset are untouched by an update.
    EXPECT_EQ(back.Section(0, Image::AccountsOffset), configuration);
    EXPECT_EQ(ReadHistory(*dm, "0000000001").size(), versions + 1);
}

// how.Base supplies the configuration for new customers; their name and code still come from the
// row, not from Base's name.
TEST_P(CsvTest, NewCustomersTakeTheGivenConfiguration) {
    TConfigImage base;
    InitConfigImage(base, "Number", "Message");
    FillStoredAreas(base, 9);
    base.SetNome("Template name");
    TCsvImport how;
    how.Base = &base;
    const auto r = Import("Account code,Name\n0000000005,Verdi\n", how);
    ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
    EXPECT_EQ(r->Created, 1);
    TConfigImage back;
    ASSERT_TRUE(Done(LoadCustomer(*dm, back, "0000000005")));
    EXPECT_EQ(back.Section(0, Image::AccountsOffset), base.Section(0, Image::AccountsOffset));
    EXPECT_EQ(back.Nome(), "Verdi");
    EXPECT_EQ(back.Codice(), "0000000005");
}

TEST_P(CsvTest, AFileWithBadRowsWritesNothingAndNamesEachLineAndWhy) {
    Store("0000000001", "Rossi", "Milano", "", 1);
    const QStringList before = DumpAll();
    const QByteArray file = Header() +
                            "0000000002,Good,,,,,,,\r\n"                 // line 2
                            "00000G0003,Bad code,,,,,,,\r\n"             // 3
                            "0000000004,Name [x],,,,,,,\r\n"              // 4
                            "0000000005," + QByteArray(51, 'n') + ",,,,,,,\r\n" // 5
                            "0000000006,Smile ☺,,,,,,,\r\n"              // 6
                            "0000000007,Two,\"Via\nRoma\",,,,,,\r\n"      // 7 (and 8)
                            "0000000002,Again,,,,,,,\r\n"                 // 9
                            "0000000010,Short\r\n"                        // 10
                            "0000000011,\"open,,,,,,,\r\n";               // 11
    const auto r = Import(file);
    ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
    EXPECT_TRUE(r->WroteNothing);
    EXPECT_EQ(r->BadRows, 8);
    EXPECT_EQ(r->Created + r->Updated, 0);
    EXPECT_EQ(DumpAll(), before);
    const QStringList expected{"3: the account code \"00000G0003\"",
                               "4: Name holds “[”, “]”",
                               "5: Name: 51 characters, at most 50 fit",
                               "6: Name holds “☺”",
                               "7: Address holds U+000A",
                               "9: account code 0000000002 is already on line 2",
                               "10: 2 fields where the header row has 9",
                               "11: the quotes of this row do not pair up"};
    ASSERT_EQ(bad.size(), expected.size()) << bad.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(bad[i].startsWith(expected[i])) << bad[i].toStdString();

    // --skip-bad: the good row only.
    TCsvImport skip;
    skip.SkipBad = true;
    const auto s = Import(file, skip);
    ASSERT_TRUE(s.Ok());
    EXPECT_FALSE(s->Whole());
    EXPECT_EQ(s->Created, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 2);
    EXPECT_TRUE(CustomerStored(*dm, "0000000002").Value());
    EXPECT_FALSE(CustomerStored(*dm, "0000000004").Value());
}

// The code "1F" is padded to 000000001F. The Italian names, extra columns included, are recognised
// even though they come in another order than export writes them.
TEST_P(CsvTest, HeadersOfAnyLanguageAndSpreadsheetFilesAreRead) {
    // Italian headers in another order, Windows-1252 text, a short code a spreadsheet shortened.
    const QByteArray file = "Nome;Codice account;Comune;Stato dispositivo;Ultima modifica\r\n"
                            "Caff\xE8 \x80;1F;Forl\xEC;;2020-01-01\r\n";
    TCsvImport dry;
    dry.DryRun = true;
    auto r = Import(file, dry);
    ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
    // This file's bytes are read as Windows-1252, and the report says so.
    EXPECT_TRUE(r->ReadAsWindows1252);
    EXPECT_EQ(r->Created, 1);
    // DryRun counts the customer it would create but stores nothing.
    EXPECT_FALSE(CustomerStored(*dm, "000000001F").Value());
    r = Import(file);
    ASSERT_TRUE(r.Ok());
    TConfigImage back;
    ASSERT_TRUE(Done(LoadCustomer(*dm, back, "000000001F")));
    EXPECT_EQ(back.Nome(), "Caffè €");
    EXPECT_EQ(back.Comune(), "Forlì");

    // A header that is no customer list fails before anything.
    r = Import("Name,Town\nx,y\n");
    // A header without the code column, or with a name no catalogue knows, fails the whole import
    // with a reason.
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.Reason().contains("no \"Account code\" column")) << r.Reason().toStdString();
    r = Import("Account code,Colour\n1,red\n");
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.Reason().contains("\"Colour\" is unknown")) << r.Reason().toStdString();
}

// A save that fails half-way through the file: the customers saved before and after it stand,
// that one is named and stored as it was, and the same file run again completes it.
TEST_P(CsvTest, AFailedSaveIsNamedAndRunningTheFileAgainCompletesIt) {
    Store("0000000002", "Bianchi", "Roma", "", 2);
    const QByteArray file = "Account code,Name\r\n0000000001,Rossi\r\n0000000002,Bianchi Anna\r\n0000000003,Verdi\r\n";
    int saves = 0;
    dm->AfterSavePart = [&](int part) {
        if (part == 2 && ++saves == 2)
            throw TDbError("disk full");
    };
    QStringList notWritten;
    TCsvImport how;
    how.NotWritten = [&](qint64 line, const QString& code, const QString& why) {
        notWritten << QString::number(line) + " " + code + " " + why;
    };
    auto r = Import(file, how);
    ASSERT_TRUE(r.Ok()) << r.Reason().toStdString();
    EXPECT_FALSE(r->Whole());
    EXPECT_EQ(r->Created, 2);
    EXPECT_EQ(r->NotWritten, 1);
    ASSERT_EQ(notWritten.size(), 1);
    EXPECT_TRUE(notWritten[0].startsWith("3 0000000002 ")) << notWritten[0].toStdString();
    EXPECT_TRUE(notWritten[0].contains("disk full")) << notWritten[0].toStdString();
    TConfigImage back;
    ASSERT_TRUE(Done(LoadCustomer(*dm, back, "0000000002")));
    // The failed save leaves the stored customer as it was.
    EXPECT_EQ(back.Nome(), "Bianchi");

    dm->AfterSavePart = nullptr;
    r = Import(file);
    ASSERT_TRUE(r.Ok());
    EXPECT_TRUE(r->Whole());
    // The second run updates only 0000000002; the other two already match the file.
    EXPECT_EQ(r->Updated, 1);
    EXPECT_EQ(r->Unchanged, 2);
    EXPECT_EQ(state.CurrentImage, &image); // the import worked on images of its own
}

TEST_P(CsvTest, AStoreThatCannotBeReadWritesNoListAndImportsNothing) {
    Store("0000000001", "Rossi", "Milano", "", 1);
    // With the accounts removed the store cannot be read. The export fails before writing a byte,
    // not even the header, and the import fails too.
    RemoveAccounts();
    QByteArray text;
    const TStoreAnswer<qint64> n = WriteCustomerCsv(*dm, {}, [&](const QByteArray& b, QString*) {
        text += b;
        return true;
    });
    EXPECT_FALSE(n.Ok());
    EXPECT_FALSE(n.Reason().isEmpty());
    EXPECT_TRUE(text.isEmpty());
    const auto r = Import(Header() + "0000000002,Verdi,,,,,,,\r\n");
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Reason().isEmpty());
}
} // namespace

// Four cases, each engine with one console start before the test and with two, named for example
// SQLiteFirstStart.
INSTANTIATE_TEST_SUITE_P(EnginesAndStarts, CsvTest,
                         ::testing::Combine(::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<TCsvCase>& info) {
                             return std::string(std::get<0>(info.param) == TEngine::SQLite ? "SQLite" : "PostgreSQL") +
                                    (std::get<1>(info.param) == 1 ? "FirstStart" : "LaterStart");
                         });
