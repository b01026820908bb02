// The link against the simulator through a real pseudo-terminal: every transfer in both
// directions, the bytes on the wire, and the faults the simulator can put on the line.
#include "LinkFixture.h"
#include "Transfers.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Fills every byte from a generator seeded with seed, so equal seeds give equal images, then
// overwrites each of the 32 entries' customer codes. Each code is drawn from 0x10000 up to
// 0xFFFFE, so it always has five hex digits (0x10000 gives "10000"), and right(5) keeps all of
// them.
void FillRandom(TConfigImage& image, quint32 seed) {
    QRandomGenerator rng(seed);
    for (auto& b : image.bytes)
        b = uint8_t(rng.bounded(256));
    // The device keeps one hexadecimal digit per code character.
    for (int n = 1; n <= 32; ++n)
        image.SetEntryCustomerCode(
            n, QByteArray::number(0x10000 + rng.bounded(0xFFFFF - 0x10000), 16).right(5).toUpper());
}

// Returns true only if the file opens and exactly Image::Size bytes are written, so a short write
// counts as failure.
bool WriteImage(const QString& path, const TConfigImage& image) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(image.data()), Image::Size) == Image::Size;
}

// Returns false when the file cannot be opened or holds fewer than Image::Size bytes.
bool ReadImage(const QString& path, TConfigImage& image) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) &&
           f.read(reinterpret_cast<char*>(image.data()), Image::Size) == Image::Size;
}

// Every byte the section transfers move, compared between two images.
void ExpectTransferredEqual(const TConfigImage& a, const TConfigImage& b) {
    // For each of the 32 phonebook entries, compares the 26 bytes that start at the entry-number
    // field. Hex with spaces makes any difference readable in the failure message.
    for (int n = 1; n <= 32; ++n) {
        const int e = TConfigImage::EntryOffset(n) + Image::EntryNumber;
        EXPECT_EQ(a.Section(e, 26).toHex(' '), b.Section(e, 26).toHex(' ')) << "phonebook entry " << n;
    }
    EXPECT_EQ(a.Section(Image::CodiciOffset, 12).toHex(' '), b.Section(Image::CodiciOffset, 12).toHex(' '));
    EXPECT_EQ(a.Section(Image::UsciteOffset, 4).toHex(' '), b.Section(Image::UsciteOffset, 4).toHex(' '));
    // Event records 1 to 15 are compared over 12 bytes, but record 16 only over its first 4.
    for (int k = 1; k <= 16; ++k) {
        const int size = k == 16 ? 4 : 12;
        EXPECT_EQ(a.Section(TConfigImage::EventOffset(k), size).toHex(' '),
                  b.Section(TConfigImage::EventOffset(k), size).toHex(' '))
            << "event record " << k;
    }
    EXPECT_EQ(a.Section(Image::OpzioniOffset, 8).toHex(' '), b.Section(Image::OpzioniOffset, 8).toHex(' '));
}

// Start must run before any transfer. It launches the simulator, points the fixture's port at the
// simulator's device, then opens the link. A failure at either step is reported with the
// simulator's start error or the link's error text.
class SimTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    TLink& link = *env.Link;
    // Held by pointer so that each call to Start can replace the simulator object of the previous
    // one.
    std::unique_ptr<TSimulator> sim;

    void Start(const QStringList& args) {
        sim = std::make_unique<TSimulator>(args);
        ASSERT_TRUE(sim->Started()) << sim->StartError.toStdString();
        env.Comm.DevicePath = sim->Device;
        ASSERT_TRUE(OpenLink(link)) << env.State.ErrorText.toStdString();
    }
    QString File(const QString& name) const { return env.Dir.filePath(name); }
};

// The device image (seed 1) and the console image (seed 2) differ, so after the transfer every
// compared section must come from the device. The untouched ranges must keep the console's own
// bytes.
TEST_F(SimTest, GetAllReadsTheDeviceTablesIntoTheImage) {
    TConfigImage device;
    FillRandom(device, 1);
    ASSERT_TRUE(WriteImage(File("device.tv2"), device));
    Start({"--image", File("device.tv2")});

    TConfigImage image;
    FillRandom(image, 2);
    const TConfigImage before = image;
    env.State.CurrentImage = &image;
    ASSERT_TRUE(ReceiveAll(link, image)) << env.State.ErrorText.toStdString();
    ExpectTransferredEqual(image, device);
    // Descriptions, messages' texts, the account and the log are the console's own.
    EXPECT_EQ(image.Section(0, 51), before.Section(0, 51));
    EXPECT_EQ(
        image.Section(Image::MessageDescriptionsOffset, Image::Size - Image::MessageDescriptionsOffset),
        before.Section(Image::MessageDescriptionsOffset, Image::Size - Image::MessageDescriptionsOffset));
    EXPECT_TRUE(env.Ui.messages.isEmpty());
}

// The dump is read only after the link is closed and the simulator has stopped successfully.
TEST_F(SimTest, SendAllWritesEveryTableOfTheImage) {
    Start({"--dump", File("dump.tv2")});
    TConfigImage image;
    FillRandom(image, 3);
    ASSERT_TRUE(SendAll(link, image)) << env.State.ErrorText.toStdString();
    CloseLink(link);
    ASSERT_TRUE(sim->Stop());
    TConfigImage dump;
    ASSERT_TRUE(ReadImage(File("dump.tv2"), dump));
    ExpectTransferredEqual(dump, image);
}

// Line r of the file reads "r+1 10r 7", so slot 3 holds 04 1e 07 and slot 2 holds 03 14 07. The
// expectations show slot 3 landing at log position 0 and slot 2 at position 255.
TEST_F(SimTest, EventLogComesOldestFirst) {
    QFile records(File("log.txt"));
    ASSERT_TRUE(records.open(QIODevice::WriteOnly));
    for (int r = 0; r < 10; ++r)
        records.write(QByteArray::number(r + 1) + " " + QByteArray::number(r * 10) + " 7\n");
    records.close();
    Start({"--log-records", File("log.txt"), "--log-next", "3"});
    TConfigImage image{};
    ASSERT_TRUE(ReceiveEventLog(link, LogOf(image)));
    // Slot 3 holds a record, so the log has wrapped: slots 3..255 first, then 0..2.
    EXPECT_EQ(image.Section(TConfigImage::LogRecordOffset(0), 3).toHex(' '), QByteArray("04 1e 07"));
    EXPECT_EQ(image.Section(TConfigImage::LogRecordOffset(6), 3).toHex(' '), QByteArray("0a 5a 07"));
    EXPECT_EQ(image.Section(TConfigImage::LogRecordOffset(253), 3).toHex(' '), QByteArray("01 00 07"));
    EXPECT_EQ(image.Section(TConfigImage::LogRecordOffset(255), 3).toHex(' '), QByteArray("03 14 07"));
}

// The trace file is written by the simulator, not by this process. The loop below polls it for up
// to about a second of real time until the upgrade frame appears. The text is uppercased so the
// match does not depend on hex case.
TEST_F(SimTest, FramesOnTheWireAreTheWorkedExamples) {
    Start({"--trace", File("trace.txt")});
    TTableInfo info;
    ASSERT_TRUE(GetTableInfo(link, 101, info));
    EXPECT_EQ(info.RecordSize, 20);
    EXPECT_TRUE(EnterUpgradeMode(link));
    env.Clock.SleepMs(0);
    QFile trace(File("trace.txt"));
    QByteArray text;
    for (int i = 0; i < 100 && !text.contains("80 0C 05 E3"); ++i) {
        ::usleep(10 * 1000);
        if (trace.open(QIODevice::ReadOnly)) {
            text = trace.readAll().toUpper();
            trace.close();
        }
    }
    EXPECT_TRUE(text.contains("C> 7E 00 06 80 08 00 65 00 F3 7F")) << text.constData();
    EXPECT_TRUE(text.contains("C> 7E 00 0A 80 0C 05 E3 CF 03 94 68 03 4C 7F")) << text.constData();
}

// Each case restarts the simulator with its fault set on table 419, and reads the outputs section.
TEST_F(SimTest, FaultsEndInSuccessAfterARetryOrInTheirErrorText) {
    struct Case {
        const char* fault;
        bool succeeds;
        QStringList errors; // any of these
    } cases[] = {
        {"drop", true, {}},
        {"corrupt=once", true, {}},
        {"truncate=once", true, {}},
        {"wrong-code=once", true, {}},
        {"garbage", true, {}}, // noise before the start marker is ignored
        {"corrupt", false, {T(90) + "\r\n" + T(93)}},
        {"wrong-code", false, {T(90) + "\r\n" + T(94)}},
        {"truncate", false, {T(90) + "\r\n" + T(91), T(90) + "\r\n" + T(92)}},
        {"silent", false, {T(89) + "\r\n"}},
        {"late", false, {T(89) + "\r\n"}},
    };
    // One device image is written once and serves every case.
    TConfigImage expected;
    FillRandom(expected, 4);
    ASSERT_TRUE(WriteImage(File("device.tv2"), expected));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The link is closed because Start opens it again. Messages are cleared so that the count
        // below belongs to this case alone.
        CloseLink(link);
        env.Ui.messages.clear();
        Start(
            {"--image", File("device.tv2"), "--fault", c.fault, "--fault-table", "419", "--late-ms", "2000"});
        TConfigImage image{};
        const bool ok = ReceiveOutputs(link, UsciteOf(image));
        EXPECT_EQ(ok, c.succeeds) << env.State.ErrorText.toStdString();
        if (ok) {
            EXPECT_EQ(image.Section(Image::UsciteOffset, 4), expected.Section(Image::UsciteOffset, 4));
            continue;
        }
        // Only one message may be shown. For "silent" it is T(89) + "\r\n" + "\r\n" + T(86) + "
        // 419.", and cutting it at the last "\r\n" leaves T(89) + "\r\n", which is that case's
        // listed error.
        ASSERT_EQ(env.Ui.messages.size(), 1);
        // The first request for the table (its information) fails; the read names the table.
        const QString shown = env.Ui.messages[0];
        EXPECT_TRUE(shown.endsWith("\r\n" + T(86) + " 419.")) << shown.toStdString();
        EXPECT_TRUE(c.errors.contains(shown.left(shown.lastIndexOf("\r\n")))) << shown.toStdString();
        EXPECT_EQ(image.bytes[Image::UsciteOffset], expected.bytes[Image::UsciteOffset]); // 410 came before
    }
}

} // namespace
