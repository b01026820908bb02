// Customer persistence: save, load, delete and new codes on a real store in a temporary
// program directory, on the table files and on the test server alike.
#include "StoreFixture.h"
#include "Helpers.h"

#include <gtest/gtest.h>

#include "CustomerCodes.h"
#include "SearchIndex.h"
#include "StoreCopy.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>

namespace {
// Fixed customer code for most tests below: ten characters with upper-case hex letters, the same
// form the Codes helper and NewCustomerCode produce.
const QString kCode = "00000000A1";


// The image bytes a save stores: sections and the account texts (length byte + characters).
QByteArray StoredBytes(const TConfigImage& im) {
    // The image's raw bytes up to AccountsOffset, then the account texts read back through their
    // accessors: the code as Latin-1, the other fields as UTF-8, joined by '|'. Two images compare
    // equal when their decoded texts agree, whatever bytes sit after each text in its slot.
    QByteArray b = im.Section(0, Image::AccountsOffset);
    b += im.Codice().toLatin1() + '|' + im.Nome().toUtf8() + '|' + im.Indirizzo().toUtf8() + '|' +
         im.Comune().toUtf8() + '|' + im.Telefono().toUtf8() + '|' + im.DescrImpianto().toUtf8() + '|' +
         im.Note().toUtf8();
    return b;
}
} // namespace

// Rows of code in a table.
#define COUNT(table, code) \
    Value(table, "SELECT count(*) FROM " + QuoteIdent(table) + " WHERE Codice = ?", {code}).toInt()

// One save of a fresh code must write exactly one Accounts row, one Miscellaneous row, and Agenda
// rows for every number 1 through 32 (counted as distinct Numero values, so a duplicate row would
// not pass for a missing one).
TEST_P(StoreEngineTest, NewCustomerGetsOneAccountRow32EntriesAndOneSectionRow) {
    image.SetNome("Rossi");
    EXPECT_TRUE(SaveThroughUi(*dm, kCode)) << state.ErrorText.toStdString();
    EXPECT_EQ(COUNT("Accounts", kCode), 1);
    EXPECT_EQ(COUNT("Miscellaneous", kCode), 1);
    EXPECT_EQ(Value("Agenda", "SELECT count(DISTINCT Numero) FROM \"Agenda\" WHERE Codice = ? AND Numero BETWEEN 1 AND 32",
                    {kCode}).toInt(),
              32);
    // A fresh row gets Centrale 2, bit one alone; see the test below, where an existing 5 becomes
    // 7.
    EXPECT_EQ(Value("Accounts", "SELECT Centrale FROM \"Accounts\"").toInt(), 2);
    // The stored LastChange is the save's own date and differs from the image's, while the image
    // in memory keeps its date, as the next line checks.
    EXPECT_EQ(CellText(Value("Accounts", "SELECT LastChange FROM \"Accounts\"")), "2025-03-14T00:00:00");
    EXPECT_DOUBLE_EQ(image.LastChange(), DateToDays(QDate(2020, 1, 1))) << "the image keeps its own date";
    // The save reports exactly three progress calls, each a single Step of one; no Show or Hide
    // appears here.
    ASSERT_EQ(ui.progress.size(), 3u);
    for (const auto& p : ui.progress)
        EXPECT_TRUE(p.command == Progress::Step && p.value == 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(state.ErrorText.isEmpty());
}

// Round trip over awkward text: a character outside Latin-1, the euro sign, a C1 control (0x81), a
// 100-character address, and a note with CR LF and double quotes.
TEST_P(StoreEngineTest, SaveThenLoadRoundTripsEveryStoredByte) {
    FillStoredAreas(image, 7);
    image.SetCodice(kCode);
    image.SetNome(QString("R\u00f6ssi \u20ac") + QChar(0x81));
    image.SetIndirizzo(QString(100, 'i'));
    image.SetComune("Milano");
    image.SetTelefono("02 1234");
    image.SetDescrImpianto("Villa");
    image.SetNote("line1\r\nline2 \"quoted\"");
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));

    TConfigImage loaded{};
    // Every byte is preset to 0x5A, so any byte the load does not write still reads 0x5A
    // afterwards and can be told apart from loaded data.
    loaded.bytes.fill(0x5A);
    state.CurrentImage = &loaded;
    ui.progress.clear();
    ASSERT_TRUE(Done(LoadOpen(*dm, kCode)));
    EXPECT_EQ(StoredBytes(loaded), StoredBytes(image));
    EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), image.Section(0, Image::AccountsOffset));
    // After loading, LastChange is the date the save wrote into the row, not the 2020 date the
    // saved image carried.
    EXPECT_DOUBLE_EQ(loaded.LastChange(), DateToDays(QDate(2025, 3, 14)));
    // Bytes that are not stored keep what the image held.
    EXPECT_EQ(loaded.Section(Image::LogOffset, Image::LogSize), QByteArray(Image::LogSize, 0x5A));
    // The log section and the Centrale byte are not restored from the store: both keep the 0x5A
    // fill.
    EXPECT_EQ(loaded.bytes[Image::CentraleOffset], 0x5A);
    EXPECT_EQ(ui.progress.size(), 3u);
}

// A row from elsewhere with Centrale 5 (binary 101) saved through the console becomes 7 (111): bit
// one is ORed in and bits zero and two stay. Saving again leaves 7 and still one row.
TEST_P(StoreEngineTest, CentraleKeepsItsOtherBitsAndGainsBitOne) {
    PutAccount(kCode, "Number", 5);
    image.SetNome("Number");
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    EXPECT_EQ(Value("Accounts", "SELECT Centrale FROM \"Accounts\" WHERE Codice = ?", {kCode}).toInt(), 7);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    EXPECT_EQ(Value("Accounts", "SELECT Centrale FROM \"Accounts\" WHERE Codice = ?", {kCode}).toInt(), 7);
    EXPECT_EQ(COUNT("Accounts", kCode), 1);
    // The stored name equals the image's name, so the overwrite question of the next test is not
    // asked.
    EXPECT_TRUE(ui.messages.isEmpty()) << "same name: no question";
}

// Overwriting a code whose stored name differs from the image's name asks first; the answer
// decides whether anything is written.
TEST_P(StoreEngineTest, NameClashAsksBeforeOverwriting) {
    image.SetNome("Bianchi");
    FillStoredAreas(image, 1);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    const QStringList stored = DumpAll();

    TConfigImage other{};
    InitConfigImage(other, "N", "M");
    other.SetNome("Verdi");
    state.CurrentImage = &other;

    // Answer No: the save reports Declined, and DumpAll shows every table exactly as before.
    ui.answers = {MsgResult::No};
    EXPECT_EQ(SaveThroughUi(*dm, kCode).Outcome(), TSaveOutcome::Declined);
    ASSERT_EQ(ui.messages.size(), 1);
    // The question is built from the stored name ("Bianchi", not the new "Verdi") and the code in
    // brackets, framed by language texts 167 and 168.
    EXPECT_EQ(ui.messages[0], state.LangText(167) + " \"Bianchi\" - [" + kCode + "] " + state.LangText(168));
    EXPECT_EQ(DumpAll(), stored);

    ui.answers = {MsgResult::Cancel}; // closing the box goes on with the save
    EXPECT_TRUE(SaveThroughUi(*dm, kCode));
    EXPECT_EQ(Value("Accounts", "SELECT Nome FROM \"Accounts\"").toString(), "Verdi");
    // The Cancel round asked again, so two messages in all.
    EXPECT_EQ(ui.messages.size(), 2);
}

// Stored values of the wrong length or type are padded, cut or skipped rather than overrunning the
// image.
TEST_P(StoreEngineTest, ShortAndOddStoredValuesAreLoadedSafely) {
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    // Five bytes for a 12-byte section, 10 for 192, NULL for 4, 500 for 176: each shows a
    // different padding or truncation rule on load.
    Run("Miscellaneous",
        "UPDATE \"Miscellaneous\" SET DataCodici = ?, DataEventi = ?, DataUscite = NULL, DataOpzioni = ?",
        {QByteArray("\x01\x02\x03\x04\x05", 5), QByteArray(10, char(0x11)), QByteArray(500, char(0x22))});
    Run("Agenda", "UPDATE \"Agenda\" SET Data = ? WHERE Numero = 3", {QByteArray("abc")});
    // Agenda rows numbered 0 and 33 lie outside the 32 entries; on table files a row whose Numero
    // is the text 'x' is added as well.
    Run("Agenda", "INSERT INTO \"Agenda\" (Codice, Numero, Data) VALUES (?, 0, ?), (?, 33, ?)",
        {kCode, QByteArray(77, 'Z'), kCode, QByteArray(77, 'Z')});
    if (!OnServer()) // a server refuses text in a number column
        Run("Agenda", "INSERT INTO Agenda (Codice, Numero, Data) VALUES (?, 'x', ?)", {kCode, QByteArray(77, 'Z')});
    Run("Accounts", "UPDATE \"Accounts\" SET Note = ?, Nome = ?", {QString(300, 'n'), QString(60, 'm')});

    TConfigImage loaded{};
    loaded.bytes.fill(0x5A);
    state.CurrentImage = &loaded;
    ASSERT_TRUE(Done(LoadOpen(*dm, kCode)));
    // A short Codici value is padded with 0xFF: 5 stored bytes plus 7 bytes of 0xFF make the
    // 12-byte section.
    EXPECT_EQ(loaded.Section(Image::CodiciOffset, 12), QByteArray("\x01\x02\x03\x04\x05", 5) + QByteArray(7, char(0xFF)));
    // A short Eventi value is padded with zero bytes instead: 10 stored plus 182 zeros make 192. A
    // NULL Uscite loads as 4 zeros, and a 500-byte Opzioni keeps only its first 176.
    EXPECT_EQ(loaded.Section(Image::EventiOffset, 192), QByteArray(10, char(0x11)) + QByteArray(182, '\0'));
    EXPECT_EQ(loaded.Section(Image::UsciteOffset, 4), QByteArray(4, '\0'));
    EXPECT_EQ(loaded.Section(Image::OpzioniOffset, 176), QByteArray(176, char(0x22)));
    // A short phonebook value fills only the start of its entry; rows outside 1..32 are skipped.
    const int e3 = TConfigImage::EntryOffset(3);
    // Phonebook entries are not padded: the three bytes "abc" overwrite the start of entry 3, and
    // its other 74 bytes keep the 0x5A preset.
    EXPECT_EQ(loaded.Section(e3, 3), QByteArray("abc"));
    EXPECT_EQ(loaded.Section(e3 + 3, 74), QByteArray(74, 0x5A));
    // None of the 77-byte 'Z' rows landed anywhere: entry 32 still holds what the save wrote.
    EXPECT_EQ(loaded.Section(TConfigImage::EntryOffset(32), 77), image.Section(TConfigImage::EntryOffset(32), 77));
    // Over-long texts are cut to their slot: a 300-character note to 255, a 60-character name to
    // 50.
    EXPECT_EQ(loaded.Note(), QString(255, 'n'));
    EXPECT_EQ(loaded.Nome(), QString(50, 'm'));
}

// An unknown code still reports Done and leaves every byte of the current image untouched.
TEST_P(StoreEngineTest, LoadingAnUnknownCustomerLeavesTheImage) {
    image.SetNome("Kept");
    const TConfigImage before = image;
    EXPECT_TRUE(Done(LoadOpen(*dm, "0000000999")));
    EXPECT_EQ(image.bytes, before.bytes);
}

// The code holds quotes, a semicolon, SQL text, é and €. It is only ever passed as a bound value,
// so the save, load and delete all reach exactly that one customer.
TEST_P(StoreEngineTest, CodesAreBoundWhateverTheyHold) {
    const QString nasty = QString("a\"'; DELETE FROM Accounts; --") + QChar(0xE9) + QChar(0x20AC);
    PutAccount("0000000001", "Other", 2);
    image.SetNome("Nasty");
    ASSERT_TRUE(SaveThroughUi(*dm, nasty)) << state.ErrorText.toStdString();
    EXPECT_EQ(COUNT("Accounts", nasty), 1);
    EXPECT_EQ(COUNT("Agenda", nasty), 32);
    TConfigImage loaded{};
    state.CurrentImage = &loaded;
    ASSERT_TRUE(Done(LoadOpen(*dm, nasty)));
    EXPECT_EQ(loaded.Nome(), "Nasty");
    ASSERT_TRUE(Done(DeleteCustomer(*dm, nasty)));
    EXPECT_EQ(COUNT("Accounts", nasty), 0);
    // The neighbour 0000000001 survives the delete, so the code text was matched whole.
    EXPECT_EQ(COUNT("Accounts", "0000000001"), 1);
}

// Delete must clear all three tables for the code, even when its Centrale is 1, a value that lacks
// bit one and that the customer list leaves out.
TEST_P(StoreEngineTest, DeleteRemovesTheCustomerFromAllThreeTables) {
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000002"));
    Run("Accounts", "UPDATE \"Accounts\" SET Centrale = 1 WHERE Codice = ?", {kCode});
    ASSERT_TRUE(Done(DeleteCustomer(*dm, kCode)));
    EXPECT_EQ(COUNT("Accounts", kCode) + COUNT("Miscellaneous", kCode) +
                  COUNT("Agenda", kCode),
              0);
    // The other customer keeps all 32 of its Agenda rows.
    EXPECT_EQ(COUNT("Agenda", "0000000002"), 32);
}

// While another connection holds any one table, both save and delete fail with a reason, and
// nothing is half written.
TEST_P(StoreEngineTest, ALockedTableFailsSaveAndDeleteAndChangesNothing) {
    image.SetNome("Neri");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    const QStringList stored = DumpAll();
    // The image now differs from what is stored, so any partial write would show up in DumpAll.
    FillStoredAreas(image, 9);

    // Logger is held as well: the loop expects a hold on any of the four tables, Logger included,
    // to make both the save and the delete fail.
    for (const QString table : {"Accounts", "Miscellaneous", "Agenda", "Logger"}) {
        SCOPED_TRACE(table.toStdString());
        const auto held = Hold(table);
        ASSERT_TRUE(held->Held());
        state.ErrorText.clear();
        const TSaveResult busy = SaveThroughUi(*dm, kCode);
        EXPECT_EQ(busy.Outcome(), TSaveOutcome::Failed);
        // Reasons start with the customer's code and say the table is in use, so the user learns
        // which save failed and why.
        EXPECT_TRUE(busy.Reason().startsWith("Customer " + kCode + " not saved: ")) << busy.Reason().toStdString();
        EXPECT_TRUE(busy.Reason().contains("in use by another program")) << busy.Reason().toStdString();
        const TStoreStatus deleted = DeleteCustomer(*dm, kCode);
        EXPECT_FALSE(deleted);
        EXPECT_TRUE(deleted.Reason().contains("not deleted")) << deleted.Reason().toStdString();
    }
    EXPECT_EQ(DumpAll(), stored);
    CloseIdleServerLinks(); // the one kept for the next operation
    // No named Qt SQL connection is left open after the failures.
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// A database error raised midway through the save must leave the previously stored version whole:
// the account and phonebook parts that already ran are undone along with the refused section row.
TEST_P(StoreEngineTest, AFailureHalfWayThroughASaveKeepsThePreviousVersion) {
    image.SetNome("Gialli");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    const QStringList stored = DumpAll();

    // The section table refuses the new row after the account and phonebook parts ran.
    if (OnServer()) {
        // On the server the refusal is a PL/pgSQL trigger function raising 'disk trouble' before
        // each insert into Miscellaneous.
        Run("Miscellaneous", "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disk trouble'; "
                             "END $$ LANGUAGE plpgsql");
        Run("Miscellaneous", "CREATE TRIGGER refuse BEFORE INSERT ON \"Miscellaneous\" FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else {
        // On table files the trigger is created directly in the Miscellaneous file and aborts with
        // the same message, which the failure reason must carry.
        Exec(MiscFile(), "CREATE TRIGGER Refuse BEFORE INSERT ON Miscellaneous BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    }
    FillStoredAreas(image, 9);
    const TSaveResult failed = SaveThroughUi(*dm, kCode);
    EXPECT_EQ(failed.Outcome(), TSaveOutcome::Failed);
    EXPECT_TRUE(failed.Reason().startsWith("Customer " + kCode + " not saved: ")) << failed.Reason().toStdString();
    EXPECT_TRUE(failed.Reason().contains("disk trouble")) << failed.Reason().toStdString();
    EXPECT_EQ(DumpAll(), stored);
}

// The process is killed while a save is in flight. The child process runs the save, and the test
// then checks that the store still holds the earlier version.
TEST_P(StoreEngineTest, ACrashHalfWayThroughASaveKeepsThePreviousVersion) {
    image.SetNome("Blu");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, kCode));
    const QStringList stored = DumpAll();

    const pid_t child = fork();
    if (child == 0) {
        FillStoredAreas(image, 11);
        image.SetNome("Blu");
        // The save calls this hook after each part; at part 2 the child exits at once, with the
        // transaction open and uncommitted.
        dm->AfterSavePart = [](int part) {
            if (part == 2)
                _exit(0); // the process dies with the transaction open
        };
        SaveThroughUi(*dm, kCode);
        // Reached only if the save finished without the hook firing at part 2; exit status 1 then
        // fails the parent's check.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 0 proves the child died inside the save, so the unchanged dump shows the open
    // transaction was discarded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(DumpAll(), stored);
}

namespace {
// The codes of the numbers first..last, less those of except.
QStringList Codes(int first, int last, std::initializer_list<int> except = {}) {
    // Numbers become upper-case hex padded to ten characters, e.g. 0x1F gives "000000001F".
    // Numbers listed in except are left out, which makes gaps.
    QStringList codes;
    for (int n = first; n <= last; ++n)
        if (std::find(except.begin(), except.end(), n) == except.end())
            codes << QString::number(n, 16).toUpper().rightJustified(10, '0');
    return codes;
}
} // namespace

// The new code is the lowest number free of both the stored codes and the open tabs. The cases
// show the rule: an open code is compared by its number value (a non-number counts as 0), while a
// stored code counts only in the exact upper-case ten-character form, so "000000000a" leaves 0x0A
// free.
TEST_P(StoreEngineTest, NewCustomerCodeSkipsStoredAndOpenCodes) {
    struct Case {
        const char* what;
        QStringList stored, open;
        QString expected;
    } cases[] = {
        {"empty store, no tab", {}, {}, "0000000000"},
        {"0 and 1 stored, 2 open", {"0000000000", "0000000001"}, {"0000000002"}, "0000000003"},
        {"0..9 stored", {"0000000000", "0000000001", "0000000002", "0000000003", "0000000004", "0000000005",
                         "0000000006", "0000000007", "0000000008", "0000000009"}, {}, "000000000A"},
        {"open code not a number counts as 0", {}, {"Z", "0000000001"}, "0000000002"},
        {"lower-case stored codes are other codes", {"000000000a"}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         "000000000A"},
        {"a gap is used", {"0000000000", "0000000002"}, {}, "0000000001"},
        // Larger stores, where the free code is found by counting the stored codes of ranges.
        {"full up to the last stored code", Codes(0, 0x10F), {}, "0000000110"},
        {"the one gap deep in the store", Codes(0, 0x10F, {0xEE}), {}, "00000000EE"},
        {"the first of several gaps", Codes(0, 0x10F, {0x100, 0x23, 0x24}), {}, "0000000023"},
        {"a gap found after cutting a range twice", Codes(0, 0x150, {0x12F, 0x140}), {}, "000000012F"},
        {"the search goes on after open tabs, from the next number", Codes(0, 0x130, {0x110, 0x111}),
         {"0000000110", "0000000111"}, "0000000131"},
        {"codes of the last numbers do not fill the gaps below", Codes(0, 0x30, {0x11}) + QStringList{"FFFFFFFFFE", "FFFFFFFFFF"},
         {}, "0000000011"},
        {"codes of another form among the numbers hide no gap",
         Codes(0, 0x30, {0x11}) + QStringList{"000000001:", "00000001", "000000001a", "000000001G", "00000000 1"},
         {}, "0000000011"},
        {"open tabs after a full store", Codes(0, 0x10F), {"0000000110", "0000000111"}, "0000000112"},
        {"a gap past full blocks of 256 and 4096 numbers", Codes(0, 0x1234, {0x1200}), {}, "0000001200"},
        {"a code stored far above the others", Codes(0, 0x20) + QStringList{"0123456789"}, {}, "0000000021"},
    };
    // Each case starts from an empty Accounts table; its stored codes go in inside one transaction
    // before asking for a new code with the case's open codes.
    for (const Case& c : cases) {
        Run("Accounts", "DELETE FROM \"Accounts\"");
        {
            auto db = Connect("Accounts");
            db->Begin();
            for (const QString& code : c.stored)
                db->Exec("INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES (?, 'x', 2)", {code});
            db->Commit();
        }
        const TStoreAnswer<QString> code = NewCustomerCode(*dm, c.open);
        ASSERT_TRUE(code) << c.what << ": " << code.Reason().toStdString();
        EXPECT_EQ(*code, c.expected) << c.what;
    }
    // CodeFromCaption takes up to ten characters after the first '[': with "A [b] - [0000000001]"
    // that first bracket is the one before "b", so the result is "b] - [0000"; with "x - [12]"
    // only "12]" remains.
    EXPECT_EQ(CodeFromCaption("Rossi - [00000000A1]"), "00000000A1");
    EXPECT_EQ(CodeFromCaption("A [b] - [0000000001]"), "b] - [0000");
    EXPECT_EQ(CodeFromCaption("x - [12]"), "12]");

    // A store that cannot be read answers no code, only why; nothing is shown from the store.
    RemoveAccounts();
    // With the Accounts table gone, no code is answered; the reason names the table, and no
    // message box is shown.
    const TStoreAnswer<QString> none = NewCustomerCode(*dm, {});
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.Reason().contains("Accounts")) << none.Reason().toStdString();
    EXPECT_TRUE(ui.messages.empty());
}

// The new-code search reads counts of the stored codes per block, which the engine keeps on
// every change of the codes, whoever makes it; counts that disagree with the codes are not
// trusted: that search counts along the index and the counts are made anew.
TEST_P(StoreEngineTest, NewCodesFollowEveryChangeOfTheStoredCodes) {
    // Every change here is folded by the next search, also the deletion of all 8,192 codes.
    const qint64 foldedAtOnce = CodeChangesFoldedAtOnce;
    // 10000 is more than the 8,192 codes inserted below, so even deleting every row is folded by
    // the next search.
    CodeChangesFoldedAtOnce = 10000;
    // The guard puts the global limit back even when an ASSERT leaves the test early, so later
    // tests see the usual value.
    const auto restore = qScopeGuard([&] { CodeChangesFoldedAtOnce = foldedAtOnce; });
    {
        auto db = Connect("Accounts");
        db->Begin();
        for (const QString& code : Codes(0, 0x1FFF, {0x1234}))
            db->Exec("INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES (?, 'x', 2)", {code});
        db->Commit();
    }
    // 0x0..0x1FFF except 0x1234 are stored, so 0x1234 is the only gap.
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000001234") << "counts made from the stored codes";
    // Each step changes the codes directly in SQL, outside the console's own save and delete, and
    // the next new code must follow the change.
    const struct {
        const char* what;
        QString sql;
        QString expected;
    } steps[] = {
        {"the gap filled", "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES ('0000001234', 'x', 2)",
         "0000002000"},
        {"a code deleted", "DELETE FROM \"Accounts\" WHERE Codice = '0000000100'", "0000000100"},
        {"a code changed into the free one", "UPDATE \"Accounts\" SET Codice = '0000000100' WHERE Codice = '0000000FFF'",
         "0000000FFF"},
        {"a code changed into another form", "UPDATE \"Accounts\" SET Codice = '0000000aaa' WHERE Codice = '0000000AAA'",
         "0000000AAA"},
        {"another row changed, its code kept", "UPDATE \"Accounts\" SET Nome = 'y' WHERE Codice = '0000000001'",
         "0000000AAA"},
        {"every row deleted", "DELETE FROM \"Accounts\"", "0000000000"},
    };
    for (const auto& step : steps) {
        Run("Accounts", step.sql);
        const TStoreAnswer<QString> code = NewCustomerCode(*dm, {});
        ASSERT_TRUE(code) << step.what << ": " << code.Reason().toStdString();
        EXPECT_EQ(*code, step.expected) << step.what;
    }

    // A save and a delete of the store itself keep them too.
    image.SetNome("Rossi");
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000000"));
    // After the console saves 0000000000, the next free code is 1; deleting it makes 0 free again.
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000001");
    ASSERT_TRUE(Done(DeleteCustomer(*dm, "0000000000")));
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000000");

    // Counts that say the blocks hold fewer codes than they do.
    for (const QString& code : Codes(0, 0x2F))
        Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES (?, 'x', 2)", {code});
    // On the server the table has a lower-case name, because PostgreSQL folds unquoted identifiers
    // to lower case.
    const QString counts = OnServer() ? "accountscodecounts" : "AccountsCodeCounts";
    // Zero everywhere makes every block look empty; trusted as they are, the counts would give
    // 0000000000. The answer 0x30 shows the search noticed the mismatch and counted along the
    // index.
    Run("Accounts", "UPDATE \"" + counts + "\" SET Stored = 0");
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000030");
    // The counts that went left no trigger behind that would fail the next write.
    Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES ('0000000030', 'x', 2)");
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000031");
    // The level-1 block '000000001' is the codes 0x10 to 0x1F, all 16 stored, so its remade count
    // is 16.
    EXPECT_EQ(Value("Accounts", "SELECT Stored FROM \"" + counts + "\" WHERE Level = 1 AND Block = '000000001'").toInt(), 16)
        << "made anew";
}

// A large store's indexes take seconds to make: the start makes them, not the first list or
// new code.
TEST_P(StoreEngineTest, TheStartMakesTheIndexesOfTheListAndTheCodes) {
    // The server has one more index to check, accountscodeorder. Names are compared in lower case:
    // pg_class holds them folded, and on table files lower(name) removes any case difference.
    QStringList wanted{"accountslistcode", "accountsothercodes"};
    if (OnServer())
        wanted << "accountscodeorder";
    const QString sql = OnServer() ? "SELECT count(*) FROM pg_class WHERE relkind = 'i' AND relname = ?"
                                   : "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = ?";
    for (const QString& name : wanted)
        EXPECT_EQ(Value("Accounts", sql, {name}).toInt(), 1) << name.toStdString();
}

namespace {
// The code counts' limits lowered, so that a table of a few hundred codes is a large one, until
// the object goes.
struct TSmallCountsLimits {
    // These default member initializers run before the constructor body, so the global limits are
    // saved before the body lowers them.
    const qint64 AtOnce = CodeCountsMadeAtOnce, FoldedAtOnce = CodeChangesFoldedAtOnce;
    TSmallCountsLimits() {
        // With at most 100 codes counted at once and 50 changes folded at once, the tests' tables
        // of a few hundred or thousand codes take the large-store paths.
        CodeCountsMadeAtOnce = 100;
        CodeChangesFoldedAtOnce = 50;
    }
    ~TSmallCountsLimits() {
        CodeCountsMadeAtOnce = AtOnce;
        CodeChangesFoldedAtOnce = FoldedAtOnce;
    }
    // Copying is deleted so that each lowering is undone by exactly one destructor.
    TSmallCountsLimits(const TSmallCountsLimits&) = delete;
    TSmallCountsLimits& operator=(const TSmallCountsLimits&) = delete;
};
} // namespace

// A large store gets its counts from the background build, a range of codes at a time beside
// the saves; until they are whole no search uses them, and a build stopped half-way goes on.
TEST_P(StoreEngineTest, ALargeStoresCodeCountsAreMadeInStepsBesideTheSaves) {
    const TSmallCountsLimits limits;
    {
        auto db = Connect("Accounts");
        db->Begin();
        // 0x800 numbers less 0x123, plus two codes of other forms, make 2,049 rows, well above the
        // lowered limit of 100.
        for (const QString& code : Codes(0, 0x7FF, {0x123}) + QStringList{"000000001a", "Z"})
            db->Exec("INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES (?, 'x', 2)", {code});
        db->Commit();
    }
    const QString counts = OnServer() ? "accountscodecounts" : "AccountsCodeCounts";
    auto countsStand = [&] { return Connect("Accounts")->HasTable("main", counts); };
    // The counts are not there, so the gap 0x123 is found along the index.
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000123") << "along the index";
    EXPECT_FALSE(countsStand()) << "not made at once for a large table";

    auto db = Connect("Accounts");
    int step = 0;
    TCodeCountsSteps steps;
    // Steps of 40, then at most 160 and 640 codes: the fourth would reach the end.
    steps.FirstStepCodes = 40;
    steps.StepMs = 1000;
    steps.PauseMs = 0;
    // Stop is called between steps. At the third call it changes codes on both sides of the point
    // already counted; at the fourth it returns true, which stops the build before it finishes.
    steps.Stop = [&] {
        if (++step == 3) {
            // Between two steps: codes counted already and codes not counted yet change.
            Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES ('0000000123', 'x', 2)");
            Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice IN ('0000000002', '0000000004')");
            Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = '0000000700'");
            Run("Accounts", "UPDATE \"Accounts\" SET Codice = '0000000900' WHERE Codice = '0000000003'");
            Run("Accounts", "UPDATE \"Accounts\" SET Codice = '0000000004' WHERE Codice = '0000000600'");
            // 0 and 1 are stored, while 2 was just deleted; the partial counts are ignored and the
            // gap is still found.
            EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000002") << "half-made counts are not used";
        }
        return step == 4;
    };
    EXPECT_FALSE(BuildCodeCountsInSteps(*db, "Accounts", steps)) << "stopped";
    EXPECT_FALSE(countsStand());
    Run("Accounts", "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES ('0000000002', 'x', 2)");
    // Code 2 is stored again, and 3 was renamed to 0x900, so 3 is the next free code.
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000003");

    // The console's background build goes on from where the steps stood.
    TSearchIndexBuild::TOptions options;
    options.PauseMs = 0;
    // The background build started with a zero pause goes on from where the steps stopped and
    // finishes the counts.
    EXPECT_EQ(TSearchIndexBuild(SearchIndexPlaceOf(*dm), options).Run(), TSearchIndexBuild::Outcome::Built);
    ASSERT_TRUE(countsStand());
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000003") << "from the counts";

    // Changes written in bulk are left to the background build, which folds them in steps.
    const QString changes = OnServer() ? "accountscodechanges" : "AccountsCodeChanges";
    const QString pending = "SELECT count(*) FROM \"" + changes + "\"";
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice >= '0000000100' AND Codice < '0000000200'");
    EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "0000000003");
    // Deleting 0x100..0x1FF logs 256 changes, more than the 50 a search folds at once, so the
    // search leaves them pending.
    EXPECT_EQ(Value("Accounts", pending).toInt(), 256) << "not folded by a search";
    options.FirstBatchRows = 30;
    // With batches starting at 30 rows, the background build folds all 256 pending changes in
    // several steps.
    EXPECT_EQ(TSearchIndexBuild(SearchIndexPlaceOf(*dm), options).Run(), TSearchIndexBuild::Outcome::Built);
    EXPECT_EQ(Value("Accounts", pending).toInt(), 0);

    // They are the counts a build at once makes.
    auto read = [&] {
        auto c = Connect("Accounts");
        EXPECT_TRUE(EnsureCodeCounts(*c, "Accounts")); // takes in the changes written since
        QStringList rows;
        QSqlQuery q = c->Exec("SELECT Level, Block, Stored FROM \"" + counts + "\" WHERE Stored <> 0 ORDER BY 1, 2");
        while (q.next())
            rows << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
        return rows;
    };
    const QStringList inSteps = read();
    {
        auto c = Connect("Accounts");
        ForgetCodeCounts(*c, "Accounts");
    }
    // The original limit is restored before the second read, so the second read rebuilds the
    // counts from scratch under the usual limit, for comparison with the stepped ones.
    CodeCountsMadeAtOnce = limits.AtOnce;
    EXPECT_EQ(inSteps, read()) << "made at once";
    EXPECT_FALSE(inSteps.isEmpty());
}

// A store copied in has its code counts whole at once, whether the target counted its codes
// before (the copied codes' changes folded) or not (the counts made): the next new code comes
// from them, not along the index until a console's background build has made them whole.
TEST_P(StoreEngineTest, AStoreCopiedInHasItsCodeCountsWhole) {
    // The copied store must arrive with its counts complete and no pending changes, whichever
    // state the target's counts were in before.
    const TSmallCountsLimits limits;
    // The source: table files the console's start-up prepared, codes 0 .. 0x1FF but 0x0FF.
    TOtherFilesStore source;
    const QString why = source.Prepare(&ui);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    {
        TDbConnection c(source.Dir.filePath("Data/Accounts.db"));
        c.Begin();
        // 0x200 numbers less 0x0FF: 511 codes, the number CopyCustomers must report below.
        for (const QString& code : Codes(0, 0x1FF, {0x0FF}))
            c.Exec("INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES (?, 'x', 2)", {code});
        c.Commit();
    }
    const QString counts = OnServer() ? "accountscodecounts" : "AccountsCodeCounts";
    const QString pending = "SELECT count(*) FROM \"" + QString(OnServer() ? "accountscodechanges" : "AccountsCodeChanges") + "\"";
    // The first round keeps the target's counts and folds the copied codes into them; the second
    // forgets them, so the copy must make them.
    for (const bool countedBefore : {true, false}) {
        SCOPED_TRACE(countedBefore ? "counted before" : "not counted before");
        {
            auto c = Connect("Accounts");
            if (countedBefore)
                ASSERT_TRUE(EnsureCodeCounts(*c, "Accounts"));
            else
                ForgetCodeCounts(*c, "Accounts");
        }
        EXPECT_EQ(CopyCustomers(*source.Dm, *dm), 511);
        ASSERT_TRUE(Connect("Accounts")->HasTable("main", counts));
        EXPECT_EQ(Value("Accounts", pending).toInt(), 0);
        auto c = Connect("Accounts");
        EXPECT_TRUE(EnsureCodeCounts(*c, "Accounts")) << "the counts serve the next new code";
        // 0x0FF is the copied store's only gap, and it is found from the counts.
        EXPECT_EQ(NewCustomerCode(*dm, {}).Value(), "00000000FF");
    }
}

// The list shows each column as stored, with no reformatting.
TEST_P(StoreEngineTest, CustomerListShowsEveryColumnAsStored) {
    const QString insert = "INSERT INTO \"Accounts\" (Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, "
                           "LastChange, Note, Centrale) VALUES (?,?,?,?,?,?,?,?,?)";
    // Row 1 has a 120-character address, which lists cut to IndirizzoCapacity. Row 2 is all NULL
    // with Centrale -1 and lists as empty texts, the 1899-12-30 date and -1. Row 3 has Centrale 1
    // and is left out of the list.
    Run("Accounts", insert,
        {"0000000001", QString("Citt\u00e0 \u20ac \u00d1"), QString(120, 'i'), "Como", "031 1", "Villa",
         "2024-05-01T13:30:15", "line1\r\nline2", 3});
    Run("Accounts", insert, {"0000000002", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                             QVariant(), -1});
    Run("Accounts", insert, {"0000000003", "Other", "", "", "", "", "2024-05-01T00:00:00", "", 1});
    const QStringList expected = {
        "0000000001|Citt\u00e0 \u20ac \u00d1|" + QString(Image::IndirizzoCapacity, 'i') +
            "|Como|031 1|Villa|2024-05-01T13:30:15|line1\r\nline2|3",
        "0000000002||||||1899-12-30T00:00:00||-1"};
    auto listed = [&] {
        QStringList lines;
        const TStoreAnswer<std::vector<TAccountRecord>> read = ReadCustomerList(*dm);
        EXPECT_TRUE(Done(read));
        if (!read)
            return lines;
        for (const TAccountRecord& r : *read)
            lines << QStringList{r.Codice, r.Nome, r.Indirizzo, r.Comune, r.Telefono, r.DescrImpianto,
                                 DaysToDbValue(r.LastChange).toString(), r.Note, QString::number(r.Centrale)}
                         .join('|');
        return lines;
    };
    EXPECT_EQ(listed(), expected);
    if (OnServer()) {
        // A column of another type than the store makes is read all the same.
        Run("Accounts", "ALTER TABLE \"Accounts\" ALTER COLUMN Centrale TYPE text");
        EXPECT_EQ(listed(), expected);
    }
}

// Only rows with bit one of Centrale set are listed: 3, 2 and -1 pass, 1 does not. Rows come back
// in code order, not insertion order.
TEST_P(StoreEngineTest, CustomerListHoldsOnlyThisConsolesCustomersInCodeOrder) {
    PutAccount("0000000003", "Three", 3);
    PutAccount("0000000001", "One", 1);
    PutAccount("0000000002", "Two", 2);
    PutAccount("0000000004", "Four", -1);
    const TStoreAnswer<std::vector<TAccountRecord>> list = ReadCustomerList(*dm);
    EXPECT_TRUE(Done(list));
    QStringList codes;
    for (const TAccountRecord& r : list ? *list : std::vector<TAccountRecord>())
        codes << r.Codice + ":" + r.Nome;
    EXPECT_EQ(codes, QStringList({"0000000002:Two", "0000000003:Three", "0000000004:Four"}));

    // Without the Accounts table the list read fails, with a reason that names the table.
    RemoveAccounts();
    const TStoreAnswer<std::vector<TAccountRecord>> failed = ReadCustomerList(*dm);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(failed.Reason().contains("Accounts")) << failed.Reason().toStdString();
}

// Every test of the fixture runs once on table files (SQLite) and once on the PostgreSQL server.
INSTANTIATE_TEST_SUITE_P(Engines, StoreEngineTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL), EngineName);
