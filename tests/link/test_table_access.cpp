// Table information, block reads, writes and the upgrade entry, against the in-memory device.
#include "FakeDevice.h"
#include "LinkFixture.h"
#include "LineTrace.h"
#include "TableAccess.h"

#include <gtest/gtest.h>
#include <QFile>
#include <map>
#include <sys/stat.h>

namespace {

class TableTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    TFakeDevice dev{env.Clock};
    TLink& link = *env.Link;
    uint8_t block[Table::BlockSize]{};

    void SetUp() override {
        env.Comm.Channel = &dev;
        ASSERT_TRUE(CommOpen(env.Comm));
        for (int i = 0; i < 65536; ++i)
            dev.Memory[i] = uint8_t(i * 7 + 3);
    }
    std::vector<TRequest> Reads() const {
        std::vector<TRequest> out;
        for (const TRequest& r : dev.Requests)
            if (r.Code == Frame::ReadTable)
                out.push_back(r);
        return out;
    }
};

TEST_F(TableTest, ReadsInBlocksOfAtMost255Bytes) {
    struct Case {
        uint8_t recordSize;
        uint16_t count;
        std::vector<int> blocks;
    } cases[] = {
        {3, 256, {255, 255, 255, 3}}, // the event log
        {255, 2, {255, 255}},         // exactly 510 bytes
        {255, 1, {255}},
        {20, 11, {220}}, // eleven phonebook numbers
        {20, 0, {0}},    // a count of 0 still asks once, for nothing
        {0, 5, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.recordSize) << " x " << c.count);
        dev.Requests.clear();
        dev.AddTable(77, 0x2000, c.recordSize);
        std::memset(block, 0xEE, sizeof block);
        ASSERT_TRUE(ReadTable(link, 77, c.count, block));
        ASSERT_EQ(dev.Requests.size(), c.blocks.size() + 1);
        EXPECT_EQ(dev.Requests[0].Code, Frame::TableInfo);
        EXPECT_EQ(dev.Requests[0].Table(), 77);
        const auto reads = Reads();
        int offset = 0;
        for (size_t b = 0; b < reads.size(); ++b) {
            EXPECT_EQ(reads[b].Address(), 0x2000 + offset);
            EXPECT_EQ(reads[b].Count(), c.blocks[b]);
            offset += c.blocks[b];
        }
        const int total = c.recordSize * c.count;
        for (int i = 0; i < total; ++i)
            ASSERT_EQ(block[i], dev.Memory[0x2000 + i]) << "byte " << i;
        EXPECT_EQ(block[total], 0xEE); // nothing past the table
    }
}

TEST_F(TableTest, DeviceClaimLargerThanTheDestinationIsRefused) {
    dev.AddTable(1, 0x3000, 5); // 5 x 256 = 1280 bytes would not fit a 1024-byte block
    std::memset(block, 0xEE, sizeof block);
    EXPECT_FALSE(ReadTable(link, 1, 256, block));
    EXPECT_TRUE(Reads().empty());
    EXPECT_TRUE(env.State.ErrorText.startsWith(T(86) + " 1.\r\n"));
    EXPECT_TRUE(env.State.ErrorText.contains("1280"));
    EXPECT_EQ(block[0], 0xEE);

    uint8_t small[4];
    dev.AddTable(5, 0x3000, 5);
    EXPECT_FALSE(ReadTable(link, 5, 1, small));
}

TEST_F(TableTest, ReadReplyMustCarryExactlyTheBytesAskedFor) {
    struct Case {
        uint8_t recordSize;
        QByteArray replyPayload;
        bool accepted;
    } cases[] = {
        {2, Hex("40 00 01"), false},       // one of the two bytes asked for
        {2, Hex("40 00 01 02 03"), false}, // one more than asked for: another request's answer
        {0, Hex("40 00"), true},           // nothing asked for: nothing is read from the reply
        {0, Hex("40 00 09"), true},        // ... whatever follows the address
        {0, {}, false},                    // but the answer names the address asked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replyPayload.toHex(' ').constData());
        link.Unsettled = false; // each case on a line in step
        dev.Requests.clear();
        dev.AddTable(300, 0x4000, c.recordSize);
        dev.Reply = [&c](const TRequest& r, const QByteArray& frame) {
            return r.Code == Frame::ReadTable ? EncodeFrame(0x800B, c.replyPayload) : frame;
        };
        env.State.ErrorText.clear();
        std::memset(block, 0xEE, sizeof block);
        EXPECT_EQ(ReadTable(link, 300, 1, block), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(env.State.ErrorText, T(90) + "\r\n" + T(92));
            EXPECT_EQ(Reads().size(), 3u) << "each attempt fails";
        }
        EXPECT_EQ(block[0], 0xEE);
        EXPECT_EQ(block[1], 0xEE);
    }
}

TEST_F(TableTest, FailureTextsNameTheTable) {
    // No answer to the table information: a read keeps the reason in front, a write replaces it.
    EXPECT_FALSE(ReadTable(link, 101, 11, block));
    EXPECT_EQ(env.State.ErrorText, T(89) + "\r\n\r\n" + T(86) + " 101.");
    EXPECT_FALSE(WriteTable(link, 65535, 1, block));
    EXPECT_EQ(env.State.ErrorText, T(86) + " 65535!");
    // Three tries each, and never a write request; the write's first request is the read of
    // no bytes that brings the line back in step after the silence.
    ASSERT_EQ(dev.Requests.size(), 7u);
    for (size_t i = 0; i < dev.Requests.size(); ++i)
        EXPECT_EQ(dev.Requests[i].Code, i == 3 ? Frame::ReadTable : Frame::TableInfo) << i;
    EXPECT_EQ(dev.Requests[3].Count(), 0);

    TTableInfo info;
    EXPECT_FALSE(GetTableInfo(link, 9, info));
    EXPECT_EQ(env.State.ErrorText, T(89) + "\r\n");

    // A read block that fails keeps the reason of its transaction; earlier blocks stay.
    dev.AddTable(1, 0x5000, 3);
    int reads = 0;
    dev.Reply = [&reads](const TRequest& r, const QByteArray& frame) {
        return r.Code == Frame::ReadTable && r.Count() > 0 && ++reads >= 2 ? QByteArray() : frame;
    };
    std::memset(block, 0xEE, sizeof block);
    EXPECT_FALSE(ReadTable(link, 1, 256, block));
    EXPECT_EQ(env.State.ErrorText, T(89) + "\r\n");
    EXPECT_EQ(block[254], dev.Memory[0x5000 + 254]);
    EXPECT_EQ(block[255], 0xEE);
}

TEST_F(TableTest, WriteSendsRecordSizeTimesCountBytesFromTheBlock) {
    dev.AddTable(611, 0x0100, 4);
    for (int i = 0; i < Table::BlockSize; ++i)
        block[i] = uint8_t(0xA0 + i);
    ASSERT_TRUE(WriteTable(link, 611, 1, block));
    ASSERT_EQ(dev.Requests.size(), 2u);
    EXPECT_EQ(dev.Requests[1].Code, Frame::WriteTable);
    EXPECT_EQ(dev.Requests[1].Payload.toHex(' '), QByteArray("01 00 a0 a1 a2 a3"));
    EXPECT_EQ(dev.Memory[0x0103], 0xA3);
    EXPECT_EQ(dev.Memory[0x0104], uint8_t(0x104 * 7 + 3));
}

TEST_F(TableTest, WriteOfRecordsLargerThanTheBufferIsRefused) {
    dev.AddTable(181, 0x0100, 200); // 200 x 32 bytes
    EXPECT_FALSE(WriteTable(link, 181, 32, block));
    EXPECT_TRUE(env.State.ErrorText.startsWith(T(86) + " 181!\r\n"));
    EXPECT_EQ(dev.Requests.size(), 1u);

    dev.AddTable(182, 0x0100, 250); // 1000 bytes fit raw, but not once every byte is escaped
    std::memset(block, 0x7E, sizeof block);
    EXPECT_FALSE(WriteTable(link, 182, 4, block));
    EXPECT_EQ(dev.Requests.size(), 2u);

    dev.AddTable(183, 0x0100, 169); // 1014 bytes: the largest write, a frame of exactly 1024
    std::memset(block, 0x11, sizeof block);
    dev.Written.clear();
    EXPECT_TRUE(WriteTable(link, 183, 6, block));
    EXPECT_EQ(dev.Requests.back().Count(), 1014);
    EXPECT_EQ(dev.Written.size(), 10 + 1024);
}

TEST_F(TableTest, TableInfoReplyTooShortToCarryTheAnswerIsRefused) {
    dev.Reply = [](const TRequest& r, const QByteArray& frame) {
        return r.Code == Frame::TableInfo ? EncodeFrame(0x8009, Hex("00 65 00 10 00")) : frame;
    };
    TTableInfo info;
    EXPECT_FALSE(GetTableInfo(link, 101, info));
    EXPECT_EQ(env.State.ErrorText, T(90) + "\r\n" + T(92));
    dev.Reply = [](const TRequest& r, const QByteArray& frame) {
        return r.Code == Frame::TableInfo ? EncodeFrame(0x8009, Hex("00 65 00 10 00 14")) : frame;
    };
    ASSERT_TRUE(GetTableInfo(link, 101, info));
    EXPECT_EQ(info.StartAddress, 0x1000);
    EXPECT_EQ(info.RecordSize, 0x14);
}

// A device that answers in order but sometimes after the console gave up waiting: a late
// answer, or the answer to the repeat, must never be taken for the data of a later request.
TEST_F(TableTest, LateAnswersAreNeverTakenForALaterRequest) {
    constexpr int kLate = 7000; // beyond the 6 s an attempt waits
    struct Case {
        const char* what;
        std::map<int, int> delayMs; // request index -> delay of its answer (default 2 ms)
        int gapAfterLateMs;         // the answer after a late one comes this much later
    } cases[] = {
        {"a read block answered late, its repeat right after", {{1, kLate}}, 0},
        {"the repeat answered 50 ms after the late answer", {{1, kLate}}, 50},
        {"the repeat late as well", {{1, kLate}, {2, kLate}}, 0},
        {"a table information answered late", {{0, kLate}}, 50},
        {"late again on the next table", {{2, kLate}, {5, kLate}, {6, kLate}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.Unsettled = false;
        dev.Requests.clear();
        dev.AddTable(1, 0x1000, 255);
        dev.AddTable(2, 0x3000, 255);
        int index = 0;
        int64_t busyUntil = 0;
        bool previousLate = false;
        dev.Reply = [&](const TRequest& r, const QByteArray&) {
            const auto it = c.delayMs.find(index++);
            const bool late = it != c.delayMs.end();
            int64_t at = env.Clock.now + (late ? it->second : 2);
            at = std::max(at, busyUntil + (previousLate ? c.gapAfterLateMs : 0));
            busyUntil = at;
            previousLate = late;
            QByteArray reply;
            if (r.Code == Frame::TableInfo) {
                const auto& t = dev.Tables.at(r.Table());
                reply = EncodeFrame(0x8009, r.Payload.left(2) + '\0' + char(t.Address >> 8) + char(t.Address) +
                                                char(t.RecordSize));
            } else {
                QByteArray data = r.Payload.left(2);
                for (int i = 0; i < r.Count(); ++i)
                    data.append(char(dev.Memory[uint16_t(r.Address() + i)]));
                reply = EncodeFrame(0x800B, data);
            }
            dev.Inject(reply, int(at - env.Clock.now));
            return QByteArray();
        };
        for (uint16_t table : {1, 2}) {
            const uint16_t address = table == 1 ? 0x1000 : 0x3000;
            std::memset(block, 0xEE, sizeof block);
            ASSERT_TRUE(ReadTable(link, table, 2, block)) << "table " << table;
            for (int i = 0; i < 510; ++i)
                ASSERT_EQ(block[i], dev.Memory[address + i]) << "table " << table << " byte " << i;
        }
    }
}

// A line that delivers every reply a second time, a little later: the copy reaches the
// console while it waits for the answer to a later request. A table-information answer must
// name the table asked for, a read answer the address and the length asked for; the copy is
// dropped and the attempt goes on waiting for its own answer.
TEST_F(TableTest, RepliesDeliveredTwiceAreNeverTakenForALaterRequest) {
    for (int gapMs : {0, 5, 50, 100}) {
        SCOPED_TRACE(gapMs);
        link.Unsettled = false;
        dev.Requests.clear();
        dev.AddTable(101, 0x1000, 20);
        dev.AddTable(676, 0x2400, 4);
        dev.AddTable(1, 0x3000, 255);
        // Every reply goes out twice: the original after 2 ms, the copy after the gap. The
        // line keeps their order, so the next answer comes behind the copy.
        dev.Reply = [&](const TRequest&, const QByteArray& frame) {
            dev.Inject(frame, 2);
            return frame;
        };
        dev.LatencyMs = 2 + gapMs;

        TTableInfo info;
        ASSERT_TRUE(GetTableInfo(link, 101, info));
        ASSERT_TRUE(GetTableInfo(link, 676, info));
        EXPECT_EQ(info.StartAddress, 0x2400);
        EXPECT_EQ(info.RecordSize, 4);

        for (int i = 0; i < Table::BlockSize; ++i)
            block[i] = uint8_t(0x40 + i + gapMs);
        const QByteArray before101 = dev.TableBytes(101, 1);
        ASSERT_TRUE(WriteTable(link, 676, 1, block));
        EXPECT_EQ(dev.TableBytes(676, 1), QByteArray(reinterpret_cast<const char*>(block), 4));
        EXPECT_EQ(dev.TableBytes(101, 1), before101) << "table 676's data at table 101's address";

        std::memset(block, 0xEE, sizeof block);
        ASSERT_TRUE(ReadTable(link, 1, 3, block)); // three blocks of 255 bytes
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 765), dev.TableBytes(1, 3));

        // Each request was answered at its first attempt: the copies were dropped, not failed on.
        EXPECT_EQ(dev.Requests.size(), 2u + 2u + 4u);
        // A copy of the write acknowledgement came astray. An acknowledgement names nothing of
        // its request, so from now on a write is done only once the device has answered a later
        // request (a read of no bytes): the device answers in order. (A copy that comes with
        // its original is drained before the next request and never seen.)
        EXPECT_EQ(link.AcksAstray, gapMs > 0);
        if (gapMs > 0) {
            dev.Requests.clear();
            ASSERT_TRUE(WriteTable(link, 101, 1, block));
            ASSERT_EQ(dev.Requests.size(), 3u);
            EXPECT_EQ(dev.Requests[1].Code, Frame::WriteTable);
            EXPECT_EQ(dev.Requests[2].Code, Frame::ReadTable);
            EXPECT_EQ(dev.Requests[2].Count(), 0);
        }
        link.AcksAstray = false;
        dev.Reply = nullptr;
        dev.LatencyMs = 0;
        env.Clock.SleepMs(1000);
        CommDrain(env.Comm);
    }
}

// The trace goes to support: the installer and user codes never stand in it, in reads or in
// writes, and it says they were masked; other tables stay readable. Only the user reads it.
TEST_F(TableTest, AccessCodesAreMaskedInTheLineTrace) {
    const QString path = env.Dir.filePath("trace.txt");
    TLineTrace trace;
    QString error;
    const mode_t old = ::umask(022);
    ASSERT_TRUE(trace.Open(path, "test", error)) << error.toStdString();
    ::umask(old);
    env.Comm.Trace = &trace;
    dev.AddTable(Table::AccessCodes, 0x0700, 6);
    dev.AddTable(300, 0x0800, 2);
    // Codes chosen so that some bytes are escaped on the line.
    const QByteArray codes = Hex("31 32 7E 34 35 36 39 38 37 7D 35 34");
    std::memcpy(block, codes.constData(), size_t(codes.size()));
    ASSERT_TRUE(WriteTable(link, Table::AccessCodes, 2, block));
    std::memset(block, 0, sizeof block);
    ASSERT_TRUE(ReadTable(link, Table::AccessCodes, 2, block));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 12), codes);
    block[0] = 0x5A;
    block[1] = 0xA5;
    ASSERT_TRUE(WriteTable(link, 300, 1, block));
    env.Comm.Trace = nullptr;
    trace.Close();

    const QString text = QString::fromLatin1(ReadAll(path));
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.first().contains("masked")) << "the trace says so from its first line";
    int masked = 0;
    for (const QString& line : lines) {
        if (line.startsWith("C> 7E 00 12 80 0C 07 00") || line.startsWith("D> 7E 00 12 80 0B 07 00")) {
            ++masked;
            EXPECT_TRUE(line.contains("07 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **")) << line.toStdString();
            EXPECT_TRUE(line.contains("12 bytes of access codes masked")) << line.toStdString();
        }
        EXPECT_FALSE(line.contains("31 32 7D 01 34")) << line.toStdString();
    }
    EXPECT_EQ(masked, 2) << text.toStdString();
    EXPECT_TRUE(text.contains("C> 7E 00 08 80 0C 08 00 5A A5")) << "other tables stay readable";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TableTest, UpgradeEntryIsOneFrameWithoutReply) {
    dev.Reply = [](const TRequest&, const QByteArray&) { return QByteArray(); };
    dev.Inject(Hex("01 02 03")); // stale bytes are drained first
    const int64_t before = env.Clock.now;
    EXPECT_TRUE(EnterUpgradeMode(link));
    EXPECT_EQ(dev.Written.toHex(' '), Hex("7E 00 0A 80 0C 05 E3 CF 03 94 68 03 4C 7F").toHex(' '));
    EXPECT_EQ(dev.BytesWaiting(), 0u);
    EXPECT_EQ(env.Clock.now - before, Table::UpgradeEntrySettleMs);

    // No device at all.
    CommClose(env.Comm);
    EXPECT_TRUE(EnterUpgradeMode(link));
}

} // namespace
