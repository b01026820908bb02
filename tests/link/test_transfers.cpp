// Section transfers against the in-memory device: the table map, conversions, progress,
// failures and the event log order.
#include "FakeDevice.h"
#include "LinkFixture.h"
#include "Transfers.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::pair<::Progress, int>>;

// Each test gets a fresh environment whose channel is the fake device, with the configuration
// tables installed, an initialised image made current and the link opened. An assertion stops the
// test if the open fails, before any transfer runs.
class TransferTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    // dev is built from env.Clock and link from env.Link. Members initialise in declaration order,
    // so env must stay declared above them.
    TFakeDevice dev{env.Clock};
    TLink& link = *env.Link;
    TConfigImage image;

    void SetUp() override {
        // The channel is set before OpenLink below, so the link opens against the fake device.
        env.Comm.Channel = &dev;
        dev.AddConfigurationTables();
        InitConfigImage(image, "Entry", "Message");
        env.State.CurrentImage = &image;
        ASSERT_TRUE(OpenLink(link));
    }
    // The recorded progress calls are flattened to (command, value) pairs, so a whole sequence
    // compares in one EXPECT_EQ.
    Calls Progress() const {
        Calls out;
        for (const auto& c : env.Ui.progress)
            out.emplace_back(c.command, c.value);
        return out;
    }
    // Builds the sequence of a transfer in which every table succeeds. Course(2), for example, is
    // SetMaximum 2, Show 0, Step 1, Step 1, Hide 0.
    static Calls Course(int maximum) {
        Calls c{{Progress::SetMaximum, maximum}, {Progress::Show, 0}};
        for (int i = 0; i < maximum; ++i)
            c.emplace_back(Progress::Step, 1);
        c.emplace_back(Progress::Hide, 0);
        return c;
    }
    // Table numbers of the write (or read) requests, in order.
    std::vector<uint16_t> TablesAsked() const {
        std::vector<uint16_t> out;
        // Only table-information requests are kept, one per attempt at a table, so a retried table
        // appears more than once (123 three times in the failure test).
        for (const TRequest& r : dev.Requests)
            if (r.Code == Frame::TableInfo)
                out.push_back(r.Table());
        return out;
    }
    // A seeded generator gives the same image on every run, so a failure replays identically.
    void FillRandom(TConfigImage& img, quint32 seed) {
        QRandomGenerator rng(seed);
        for (auto& b : img.bytes)
            b = uint8_t(rng.bounded(256));
    }
};

TEST_F(TransferTest, PhonebookSendFollowsTheTableMap) {
    for (int n = 1; n <= 32; ++n) {
        image.SetEntryNumber(n, QString::number(1000 + n));
        image.SetEntryType(n, uint8_t(n % 3));
    }
    image.SetEntryCustomerCode(1, QByteArray("12AB "));
    image.SetEntryCustomerCode(2, QByteArray("fG9\0a", 5));

    ASSERT_TRUE(SendPhonebook(link, image));
    EXPECT_EQ(TablesAsked(), (std::vector<uint16_t>{101, 112, 123, 141, 181}));
    // The 32 numbers are spread as 11 + 11 + 10 records of 20 bytes. Number n starts at 20*(n-1)
    // in the joined tables and matches the 20 image bytes at offset 51 of entry n.
    const QByteArray numbers = dev.TableBytes(101, 11) + dev.TableBytes(112, 11) + dev.TableBytes(123, 10);
    for (int n = 1; n <= 32; ++n)
        EXPECT_EQ(numbers.mid(20 * (n - 1), 20), image.Section(TConfigImage::EntryOffset(n) + 51, 20)) << n;
    const QByteArray types = dev.TableBytes(141, 32);
    // n % 3 gives 1 for entry 1 and 2 for entry 32.
    EXPECT_EQ(types[0], 1);
    EXPECT_EQ(types[31], 32 % 3);
    const QByteArray codes = dev.TableBytes(181, 32);
    // One byte per code character. "12AB " gives 01 02 0a 0b 00, with the blank as 00. "fG9\0a"
    // gives 0f 00 09 00 0a: lower-case f is accepted, while G and the zero byte both become 00.
    EXPECT_EQ(codes.left(10).toHex(' '), QByteArray("01 02 0a 0b 00 0f 00 09 00 0a"));
    // Bytes 15..19 are entry 4's code, never set here, so its "00000" default from InitConfigImage
    // arrives as zero bytes.
    EXPECT_EQ(codes.mid(15, 5).toHex(' '), QByteArray("00 00 00 00 00")); // "00000"
    EXPECT_EQ(Progress(), Course(5));
    EXPECT_EQ(env.State.ProgressCaption, T(78) + "...");
}

TEST_F(TransferTest, PhonebookReceiveConvertsCodesToHexCharacters) {
    // The expected codes show the mapping back to characters: 01 02 0A 0B 00 reads "12AB0", and 1F
    // AB 0F 10 FF reads "1AF1F".
    dev.SetTableBytes(181, Hex("01 02 0A 0B 00 1F AB 0F 10 FF"));
    // 220 bytes fill table 101's 11 records of 20 bytes. Entry 11 is the last of them and reads as
    // twenty '5's.
    dev.SetTableBytes(101, QByteArray(220, '\x05'));
    ASSERT_TRUE(ReceivePhonebook(link, image));
    EXPECT_EQ(image.EntryCustomerCode(1), QByteArray("12AB0"));
    EXPECT_EQ(image.EntryCustomerCode(2), QByteArray("1AF1F"));
    EXPECT_EQ(image.EntryNumber(11), QString(20, '5'));
    EXPECT_EQ(env.State.ProgressCaption, T(85) + "...");
}

TEST_F(TransferTest, OutputsAndOptionsKeepImageByteOrder) {
    image.SetOutputFunction(1, 0x81);
    image.SetOutputOnTime(1, 5);
    image.SetOutputFunction(2, 0x02);
    image.SetOutputOnTime(2, 0);
    ASSERT_TRUE(SendOutputs(link, image.Word32(Image::UsciteOffset)));
    // Output 1's function and on-time land in tables 410 and 419, and output 2's in 420 and 429,
    // in image order.
    EXPECT_EQ(dev.TableBytes(410, 1) + dev.TableBytes(419, 1) + dev.TableBytes(420, 1) +
                  dev.TableBytes(429, 1),
              Hex("81 05 02 00"));
    EXPECT_EQ(Progress(), Course(4));

    // Progress is cleared so the options transfer's sequence is compared on its own.
    env.Ui.progress.clear();
    image.SetOptionsWord(0x0103);
    image.SetByte(Image::RingsOffset, 7);
    image.SetByte(Image::InputsOffset, 0x44);
    ASSERT_TRUE(SendOptions(link, OpzioniOf(image)));
    // The request list is not cleared, so the 4 output tables are counted with the 8 option
    // tables.
    EXPECT_EQ(TablesAsked().size(), 4u + 8u);
    // The options word 0x0103 is stored low byte first, so table 300 holds 03 01.
    EXPECT_EQ(dev.TableBytes(300, 1), Hex("03 01"));
    EXPECT_EQ(dev.TableBytes(323, 1), Hex("07"));
    EXPECT_EQ(dev.TableBytes(400, 1), Hex("44"));
    // Table 250's two records carry the 12 bytes at CodiciOffset.
    EXPECT_EQ(dev.TableBytes(250, 2), image.Section(Image::CodiciOffset, 12));
    EXPECT_EQ(Progress(), Course(8));

    // Back into a blank image: the same bytes arrive where they came from.
    TConfigImage other{};
    // The blank image is made current before receiving. Only the transferred sections are then
    // expected to match.
    env.State.CurrentImage = &other;
    ASSERT_TRUE(ReceiveOutputs(link, UsciteOf(other)));
    ASSERT_TRUE(ReceiveOptions(link, OpzioniOf(other)));
    EXPECT_EQ(other.Section(Image::UsciteOffset, 4), image.Section(Image::UsciteOffset, 4));
    EXPECT_EQ(other.Section(Image::OpzioniOffset, 8), image.Section(Image::OpzioniOffset, 8));
    EXPECT_EQ(other.Section(Image::CodiciOffset, 12), image.Section(Image::CodiciOffset, 12));
    EXPECT_EQ(other.bytes[Image::MessageDescriptionsOffset], 0); // descriptions are not transferred
}

TEST_F(TransferTest, OptionsStepBeforeEachWrite) {
    dev.Tables.erase(321); // the third table does not answer
    EXPECT_FALSE(SendOptions(link, OpzioniOf(image)));
    // Three steps appear although only two tables were written, because the step comes before each
    // write. No step follows the failed table.
    EXPECT_EQ(Progress(), (Calls{{Progress::SetMaximum, 8},
                                 {Progress::Show, 0},
                                 {Progress::Step, 1},
                                 {Progress::Step, 1},
                                 {Progress::Step, 1},
                                 {Progress::Hide, 0}}));
    // A single message names the failing table and ends in "!".
    EXPECT_EQ(env.Ui.messages, QStringList{T(86) + " 321!"});
}

TEST_F(TransferTest, EventsMapEveryFieldToItsOwnTable) {
    FillRandom(image, 7);
    ASSERT_TRUE(SendEvents(link, EventiOf(image)));
    const std::vector<uint16_t> tables = TablesAsked();
    // 61 tables: 16 numbers tables (records 1..16), then 15 each for the voice-message, Contact-ID
    // and SIA rows. Odd records use the 61x..64x tables and even records the 65x..68x ones, while
    // record 16 has only its numbers, in 619.
    ASSERT_EQ(tables.size(), 61u);
    EXPECT_EQ(tables[0], 611);
    EXPECT_EQ(tables[1], 651);
    EXPECT_EQ(tables[15], 619); // record 16: numbers only
    EXPECT_EQ(tables[16], 621); // then the voice messages row
    EXPECT_EQ(tables[31], 631); // the Contact-ID row
    EXPECT_EQ(tables[46], 641); // the SIA row
    EXPECT_EQ(tables[60], 648);
    // Even record 14 is the seventh of its group (14 / 2 = 7), giving 657, 667, 677 and 687. Its
    // fields are 4, 3, 3 and 2 bytes at offsets 0, 4, 7 and 10.
    const int k = 14; // an even record: the 65x..68x tables
    const int at = TConfigImage::EventOffset(k);
    EXPECT_EQ(dev.TableBytes(657, 1), image.Section(at, 4));
    EXPECT_EQ(dev.TableBytes(667, 1), image.Section(at + 4, 3));
    EXPECT_EQ(dev.TableBytes(677, 1), image.Section(at + 7, 3));
    EXPECT_EQ(dev.TableBytes(687, 1), image.Section(at + 10, 2));
    EXPECT_EQ(dev.TableBytes(619, 1), image.Section(TConfigImage::EventOffset(16), 4));
    EXPECT_EQ(Progress(), Course(61));
}

// A Contact-ID table that the device answers wrongly is shown, noted and passed over; one that
// gets no reply at all ends the transfer there, as any other table does.
TEST_F(TransferTest, FailedContactIdTableIsShownAndSkipped) {
    // Only the request for table 633 gets the broken frame. Every other request gets the fake's
    // normal answer.
    dev.Reply = [](const TRequest& r, const QByteArray& frame) {
        // A frame whose checksum does not add up.
        return r.Code == Frame::TableInfo && r.Table() == 633 ? Hex("7E 00 04 80 09 FF FF 7F") : frame;
    };
    FillRandom(image, 11);
    ASSERT_TRUE(SendEvents(link, EventiOf(image)));
    // 633 is the Contact-ID table of record 5: odd, (5 + 1) / 2 = 3.
    EXPECT_EQ(env.Ui.messages, QStringList{T(86) + " 633!"});
    EXPECT_EQ(link.SkippedTables, QList<uint16_t>{633});
    // Record 1's SIA field in 641 comes after 633, so the transfer went on past the bad table.
    EXPECT_EQ(dev.TableBytes(641, 1), image.Section(TConfigImage::EventOffset(1) + 10, 2)); // went on
    const Calls progress = Progress();
    // Only 60 steps for 61 tables: the passed-over table adds none.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), std::make_pair(Progress::Step, 1)), 60);

    // Receiving: the record keeps its previous Contact-ID code; the other tables arrive.
    TConfigImage other = image;
    // Bytes 7..9 of record 5 are its Contact-ID field. They are saved to show that receiving
    // leaves them as they were.
    const QByteArray before = other.Section(TConfigImage::EventOffset(5) + 7, 3);
    // Table 633 still answers badly, while 623 (record 5's voice field, offset 4) arrives.
    dev.SetTableBytes(633, Hex("01 02 03"));
    dev.SetTableBytes(623, Hex("09 09 09"));
    env.Ui.messages.clear();
    env.Ui.progress.clear();
    link.SkippedTables.clear();
    ASSERT_TRUE(ReceiveEvents(link, EventiOf(other)));
    // Receiving gathers its report into one message. The skipped table ends in "." here, not "!".
    EXPECT_EQ(env.Ui.messages, QStringList{T(90) + "\r\n" + T(93) + "\r\n" + T(86) + " 633."});
    EXPECT_EQ(link.SkippedTables, QList<uint16_t>{633});
    EXPECT_EQ(other.Section(TConfigImage::EventOffset(5) + 7, 3), before);
    EXPECT_EQ(other.Section(TConfigImage::EventOffset(5) + 4, 3), Hex("09 09 09"));
    // Progress is still hidden at the end although a table was skipped.
    EXPECT_EQ(env.Ui.progress.back().command, Progress::Hide);

    // No reply at all: the line is gone, nothing after 633 is asked.
    dev.Reply = [](const TRequest& r, const QByteArray& frame) {
        // An empty reply stands for no answer at all.
        return r.Code == Frame::TableInfo && r.Table() == 633 ? QByteArray() : frame;
    };
    for (const bool sending : {true, false}) {
        env.Ui.messages.clear();
        link.SkippedTables.clear();
        dev.Requests.clear();
        // The messages, the skipped list and the requests are cleared each pass, so each
        // direction's counts stand alone.
        EXPECT_FALSE(sending ? SendEvents(link, EventiOf(image)) : ReceiveEvents(link, EventiOf(other)));
        EXPECT_EQ(env.Ui.messages.size(), 1);
        // Unlike a bad frame, a silent table is not listed as skipped. The link is left Silent
        // instead.
        EXPECT_TRUE(link.SkippedTables.isEmpty());
        EXPECT_TRUE(link.Silent);
        const std::vector<uint16_t> asked = TablesAsked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), 633);
    }
}

TEST_F(TransferTest, FailureStopsTheTransferAfterOneMessage) {
    dev.Tables.erase(123);
    EXPECT_FALSE(SendPhonebook(link, image));
    // Table 123 is asked three times before the transfer gives up.
    EXPECT_EQ(TablesAsked(), (std::vector<uint16_t>{101, 112, 123, 123, 123}));
    EXPECT_EQ(env.Ui.messages, QStringList{T(86) + " 123!"});
    // Only 101 and 112 step. The failed table adds no step.
    EXPECT_EQ(Progress(), (Calls{{Progress::SetMaximum, 5},
                                 {Progress::Show, 0},
                                 {Progress::Step, 1},
                                 {Progress::Step, 1},
                                 {Progress::Hide, 0}}));
    // Load all stops at the failing section.
    dev.Requests.clear();
    // ReceiveAll begins with the phonebook tables (101 first in the round-trip test), so it also
    // stops at 123.
    EXPECT_FALSE(ReceiveAll(link, image));
    EXPECT_EQ(TablesAsked().back(), 123);
}

TEST_F(TransferTest, EventLogIsUnwrappedOldestFirst) {
    struct Case {
        const char* what;
        uint8_t position;
        uint8_t firstByteAtPosition;
        std::vector<int> expected; // device record per section record; -1: unchanged
    } cases[] = {
        {"not wrapped", 5, 0, {0, 1, 2, 3, 4, 5, -1}}, {"wrapped", 5, 12, {5, 6, 7}},
        {"wrapped at slot 0", 0, 9, {0, 1, 2}},        {"empty log", 0, 0, {0, -1}},
        {"no position", 255, 12, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray log;
        for (int r = 0; r < 256; ++r)
            log += QByteArray(1, char(r == c.position ? c.firstByteAtPosition : 1 + r % 200)) + char(r) +
                   char(r >> 8);
        dev.SetTableBytes(1, log);
        // Table 2 holds the position byte.
        dev.SetTableBytes(2, QByteArray(1, char(c.position)));
        // Filling with AB makes records the receive leaves alone recognisable.
        std::fill(image.at(Image::LogOffset), image.at(Image::LogOffset) + Image::LogSize, uint8_t(0xAB));
        env.Ui.progress.clear();
        ASSERT_TRUE(ReceiveEventLog(link, LogOf(image)));
        // Traced from the cases: with a zero at position 5, device records 0..5 are copied in
        // place and record 6 keeps AB. With a non-zero byte there, copying starts at device record
        // 5. Position 255 starts from 0.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const QByteArray got = image.Section(TConfigImage::LogRecordOffset(int(i)), 3);
            if (c.expected[i] < 0)
                EXPECT_EQ(got, QByteArray(3, '\xAB')) << "record " << i;
            else
                EXPECT_EQ(got, log.mid(3 * c.expected[i], 3)) << "record " << i;
        }
        if (c.firstByteAtPosition != 0 && c.position != 255) { // wrapped: the last record is the newest
            // Wrapped at 5, the last section record is device record (5 + 255) % 256 = 4. Wrapped
            // at 0, it is 255.
            EXPECT_EQ(image.Section(TConfigImage::LogRecordOffset(255), 3),
                      log.mid(3 * ((c.position + 255) % 256), 3));
        }
        EXPECT_EQ(Progress(), (Calls{{Progress::SetMaximum, 3},
                                     {Progress::Show, 0},
                                     {Progress::Step, 1},
                                     {Progress::Step, 1},
                                     {Progress::Hide, 0}}));
        EXPECT_EQ(env.State.ProgressCaption, "Uploading log...");
    }
    // Table 1 is read with one table-information request and four reads.
    EXPECT_EQ(std::count_if(dev.Requests.end() - 7, dev.Requests.end(),
                            [](const TRequest& r) { return r.Code == Frame::ReadTable; }),
              5);
}

TEST_F(TransferTest, SendAllThenReceiveAllRestoresEveryTransferredByte) {
    TConfigImage source;
    FillRandom(source, 99);
    // 4099 is 0x1003, so entry 1 gets 0x11003, which is "11003". Five upper-case hex digits per
    // entry.
    for (int n = 1; n <= 32; ++n) // codes as the device keeps them: hex digits only
        source.SetEntryCustomerCode(n, QByteArray::number(0x10000 + n * 4099, 16).right(5).toUpper());
    ASSERT_TRUE(SendAll(link, source));
    // 78 = 5 phonebook + 4 output + 8 option + 61 event tables.
    EXPECT_EQ(TablesAsked().size(), 78u);

    TConfigImage target;
    // A different seed makes bytes the receive must not touch recognisable against the source.
    FillRandom(target, 100);
    const TConfigImage untouched = target;
    dev.Requests.clear();
    ASSERT_TRUE(ReceiveAll(link, target));
    EXPECT_EQ(TablesAsked().size(), 78u);
    EXPECT_EQ(TablesAsked().front(), 101);
    EXPECT_EQ(TablesAsked().back(), 250);

    for (int n = 1; n <= 32; ++n) {
        const int e = TConfigImage::EntryOffset(n);
        // The 26 bytes from offset 51 carry what the phonebook tables transfer. The 51 bytes
        // before them are the description, which is not sent.
        EXPECT_EQ(target.Section(e + 51, 26), source.Section(e + 51, 26)) << "entry " << n;
        EXPECT_EQ(target.Section(e, 51), untouched.Section(e, 51)); // descriptions stay
    }
    // Codes, outputs and events 1..15 whole; of record 16 only its numbers to call.
    EXPECT_EQ(target.Section(Image::CodiciOffset, 12 + 4 + 180),
              source.Section(Image::CodiciOffset, 12 + 4 + 180));
    const int last = TConfigImage::EventOffset(16);
    EXPECT_EQ(target.Section(last, 4), source.Section(last, 4));
    // The other 8 bytes of record 16 keep the target's own values.
    EXPECT_EQ(target.Section(last + 4, 8), untouched.Section(last + 4, 8));
    EXPECT_EQ(target.Section(Image::OpzioniOffset, 8), source.Section(Image::OpzioniOffset, 8));
    EXPECT_EQ(
        target.Section(Image::MessageDescriptionsOffset, Image::Size - Image::MessageDescriptionsOffset),
        untouched.Section(Image::MessageDescriptionsOffset, Image::Size - Image::MessageDescriptionsOffset));
}

TEST_F(TransferTest, OpenLinkLeavesAnOpenPortAloneAndNamesAPortThatFails) {
    // SetUp already opened the link, so a second open leaves the baud index alone, and Opens stays
    // at 1.
    env.Comm.BaudIndex = 3;
    EXPECT_TRUE(OpenLink(link));
    EXPECT_EQ(env.Comm.BaudIndex, 3);
    EXPECT_EQ(dev.Opens, 1);

    CloseLink(link);
    // Closing resets the handle to -1.
    EXPECT_EQ(env.Comm.Handle, -1);
    dev.OpenFails = true;
    env.Comm.PortNumber = 2;
    EXPECT_FALSE(OpenLink(link));
    // The message names the port as "COM 2" and appends the fake's error text. The same text is
    // kept as ErrorText.
    const QString expected = T(87) + " \"COM 2\"!\r\nfake port absent";
    EXPECT_EQ(env.Ui.messages, QStringList{expected});
    EXPECT_EQ(env.State.ErrorText, expected);
    EXPECT_EQ(env.Comm.BaudIndex, 11);
}

} // namespace
