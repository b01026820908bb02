// Frames on the line, reply validation, retries and time-outs of the frame protocol.
#include "FakeDevice.h"
#include "LinkFixture.h"

#include <gtest/gtest.h>

namespace {

// Copies n raw bytes into a QByteArray, so frames and ReplyBuffer slices can be compared through
// toHex.
QByteArray Bytes(const uint8_t* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// A link talks to a scripted device here. env is declared first, so it is built before dev and
// link, which both read from it during construction.
class FrameTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    // The device runs on the environment's clock, so its latency and the link's time-outs are
    // measured on the same simulated time.
    TFakeDevice dev{env.Clock};
    TLink& link = *env.Link;

    void SetUp() override {
        // The channel must be attached before CommOpen, so the link talks to dev and not to a
        // device path.
        env.Comm.Channel = &dev;
        ASSERT_TRUE(CommOpen(env.Comm));
    }
    // Sends a request with the given payload and expects the reply code.
    bool Request(uint16_t code, const QByteArray& payload, uint16_t expected) {
        // BuildFrame works in place: the payload sits at the start of TxBuffer, and the call turns
        // it into the whole frame and returns its length.
        std::memcpy(link.TxBuffer, payload.constData(), size_t(payload.size()));
        const int n = BuildFrame(std::span<uint8_t>(link.TxBuffer), int(payload.size()), code);
        return Transact(link, link.TxBuffer, n, expected);
    }
    // The device answers every request with these bytes on the line.
    void AnswerWith(const QByteArray& line) {
        // The line is captured by value, so the callback keeps its bytes after the argument is
        // gone; every request gets the same answer, retries included.
        dev.Reply = [line](const TRequest&, const QByteArray&) { return line; };
    }
    // A failed transaction fills all of ReplyBuffer with 0xFF, as the failure tests below require.
    bool ReplyBufferIsBlank() const {
        return std::all_of(std::begin(link.ReplyBuffer), std::end(link.ReplyBuffer),
                           [](uint8_t b) { return b == 0xFF; });
    }
};

TEST(BuildFrame, WorkedExamplesAreByteExact) {
    struct Case {
        const char* payload;
        uint16_t code;
        const char* line;
    } cases[] = {
        // Table information for table 101.
        {"00 65", 0x8008, "7E 00 06 80 08 00 65 00 F3 7F"},
        // Firmware-upgrade entry: an ordinary frame with its checksum and end marker.
        {"05 E3 CF 03 94 68", 0x800C, "7E 00 0A 80 0C 05 E3 CF 03 94 68 03 4C 7F"},
        // Escaping in the payload; the checksum is taken over the unescaped bytes.
        {"00 7E 7D", 0x800C, "7E 00 07 80 0C 00 7D 01 7D 00 01 8E 7F"},
        // A checksum byte of 7F is escaped too.
        {"00 00 EE", 0x800A, "7E 00 07 80 0A 00 00 EE 01 7D 02 7F"},
        // No payload.
        {"", 0x8004, "7E 00 04 80 04 00 88 7F"},
    };
    // Each line is 7E, a two-byte length, the code, the escaped payload, a two-byte checksum and
    // 7F. The length counts code, payload and checksum: 2+2+2 = 6. The checksum sums length, code
    // and payload: 00+06+80+08+00+65 = F3. 7E, 7D and 7F are sent as 7D 01, 7D 00 and 7D 02.
    for (const Case& c : cases) {
        uint8_t buffer[Frame::BufferSize]{};
        const QByteArray payload = Hex(c.payload);
        std::memcpy(buffer, payload.constData(), size_t(payload.size()));
        const int n = BuildFrame(buffer, int(payload.size()), c.code);
        // The payload text names the failing case in the message.
        EXPECT_EQ(Bytes(buffer, n).toHex(' '), Hex(c.line).toHex(' ')) << c.payload;
    }
}

TEST(BuildFrame, RefusesFramesThatDoNotFitTheBuffer) {
    uint8_t buffer[Frame::BufferSize];
    std::memset(buffer, 0x11, sizeof buffer);
    // Eight framing bytes surround the payload, so 1016 payload bytes give exactly 1024, while
    // 1017 would need 1025.
    EXPECT_EQ(BuildFrame(buffer, 1017, 0x800C), 0);
    EXPECT_EQ(BuildFrame(buffer, 1016, 0x800C), 1024); // the largest frame that fits unescaped
    std::memset(buffer, 0x11, sizeof buffer);
    std::memset(buffer, 0x7E, sizeof buffer);
    // Each 7E doubles when escaped, so 600 bytes become 1200, more than the buffer, although 608
    // raw bytes would fit.
    EXPECT_EQ(BuildFrame(buffer, 600, 0x800C), 0); // fits raw, not once escaped
    // A refused frame leaves the buffer as it was, from the first byte to the last.
    EXPECT_EQ(buffer[0], 0x7E);
    EXPECT_EQ(buffer[1023], 0x7E); // left as it was
    uint8_t small[8]{};
    // Two payload bytes plus eight framing bytes exceed this 8-byte span, so the limit comes from
    // the span and not from Frame::BufferSize.
    EXPECT_EQ(BuildFrame(std::span<uint8_t>(small), 2, 0x8008), 0);
}

TEST_F(FrameTest, ShortestValidReplyIsKeptWithoutItsEndMarker) {
    // The 0x55 fill shows where the kept reply ends.
    std::memset(link.ReplyBuffer, 0x55, sizeof link.ReplyBuffer);
    AnswerWith(Hex("7E 00 04 80 04 00 88 7F"));
    ASSERT_TRUE(Request(0x800C, Hex("00 7E 7D"), 0x8004));
    // The seven bytes from 7E through checksum 00 88 are stored; the end marker is not, so index 7
    // still holds 0x55.
    EXPECT_EQ(Bytes(link.ReplyBuffer, 8).toHex(' '), QByteArray("7e 00 04 80 04 00 88 55"));
    // The request goes out escaped, with the same bytes as the third worked example of BuildFrame.
    EXPECT_EQ(dev.Written.toHex(' '), Hex("7E 00 07 80 0C 00 7D 01 7D 00 01 8E 7F").toHex(' '));
    EXPECT_EQ(env.Ui.processed, 1); // window messages once per attempt
}

TEST_F(FrameTest, AcceptedRepliesAreUnescaped) {
    struct Case {
        QByteArray line;
        QByteArray kept;
    } cases[] = {
        // Escaped payload bytes come back as 7D 7E 7F.
        {EncodeFrame(0x800B, Hex("00 10 7D 7E 7F")), Hex("7E 00 09 80 0B 00 10 7D 7E 7F 02 1E")},
        // Noise before the start marker is ignored.
        {Hex("00 13 FF") + EncodeFrame(0x800B, Hex("01 02")), Hex("7E 00 06 80 0B 01 02 00 94")},
        // An escape pair with an unknown value disappears.
        {Hex("7E 00 06 80 0B 01 7D 05 02 00 94 7F"), Hex("7E 00 06 80 0B 01 02 00 94")},
    };
    // The kept bytes run from 7E through the checksum, unescaped, and the checksum is checked on
    // them: 09+80+0B+00+10+7D+7E+7F = 21E. In the third case the pair 7D 05 is dropped, which
    // leaves 01 02; those still match the checksum 00 94.
    for (const auto& c : cases) {
        AnswerWith(c.line);
        ASSERT_TRUE(Request(0x800A, Hex("00 10 03"), 0x800B)) << c.line.toHex(' ').constData();
        // Only as many bytes as expected are compared; the rest of ReplyBuffer keeps what earlier
        // cases left.
        EXPECT_EQ(Bytes(link.ReplyBuffer, int(c.kept.size())).toHex(' '), c.kept.toHex(' '));
    }
}

TEST_F(FrameTest, FailedChecksAreRetriedAndNamed) {
    QByteArray corrupt = EncodeFrame(0x8004, Hex("01 02"));
    // Index 6 of 7E 00 06 80 04 01 02 is the second payload byte, so the length stays right and
    // the checksum goes wrong.
    corrupt[6] = 0x03; // a payload byte changed on the way
    // Only the first 12 of 28 bytes arrive and no end marker follows, so the attempt ends on its
    // time-out with a frame that is too short.
    const QByteArray truncated = EncodeFrame(0x800B, QByteArray(20, '\x21')).left(12);
    // 1100 payload bytes cannot fit in ReplyBuffer, so the frame must be rejected on its length.
    QByteArray tooLong = EncodeFrame(0x8004, QByteArray(1100, '\x22'));
    struct Case {
        const char* what;
        QByteArray line;
        QString error;
    } cases[] = {
        {"silent device", {}, T(89) + "\r\n"},
        {"start marker, then silence", Hex("7E"), T(89) + "\r\n"},
        {"end marker before any start", Hex("7F") + EncodeFrame(0x8004, {}), T(89) + "\r\n"},
        {"shorter than 7 bytes", Hex("7E 00 04 80 04 7F"), T(90) + "\r\n" + T(91)},
        {"length field wrong", Hex("7E 00 05 80 04 00 89 7F"), T(90) + "\r\n" + T(92)},
        {"cut short by the time-out", truncated, T(90) + "\r\n" + T(92)},
        {"longer than ReplyBuffer", tooLong, T(90) + "\r\n" + T(92)},
        {"checksum wrong", corrupt, T(90) + "\r\n" + T(93)},
        {"foreign reply code", EncodeFrame(0x8009, Hex("00 65 00 10 00 14")), T(90) + "\r\n" + T(94)},
    };
    // Every case must fail after three requests and three UI rounds and leave ReplyBuffer blank.
    // Silence yields T(89) and a line break; a frame that arrived but was rejected yields T(90), a
    // line break and a specific reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.Unsettled = false; // each case on a line in step
        // The counters are reset so the counts below belong to this case alone.
        dev.Requests.clear();
        env.Ui.processed = 0;
        AnswerWith(c.line);
        EXPECT_FALSE(Request(0x800C, Hex("00 20 01"), 0x8004));
        EXPECT_EQ(env.State.ErrorText, c.error);
        EXPECT_EQ(dev.Requests.size(), 3u);
        EXPECT_EQ(env.Ui.processed, 3);
        EXPECT_TRUE(ReplyBufferIsBlank());
        EXPECT_FALSE(link.LongTimeout); // nothing beyond ReplyBuffer was touched
    }
}

TEST_F(FrameTest, SilentDeviceTakesSixSecondsPerAttemptOnTheClock) {
    AnswerWith({});
    // With no reply, each attempt waits out its whole time-out, 6000 ms or 7000 ms with
    // LongTimeout, and less than a second beyond it: three attempts take 18000 to 21000 ms, or
    // 21000 to 24000.
    for (bool longTimeout : {false, true}) {
        link.LongTimeout = longTimeout;
        const int64_t start = env.Clock.now;
        EXPECT_FALSE(Request(0x8008, Hex("00 65"), 0x8009));
        const int64_t perAttempt = longTimeout ? 7000 : 6000;
        EXPECT_GE(env.Clock.now - start, 3 * perAttempt);
        EXPECT_LT(env.Clock.now - start, 3 * (perAttempt + 1000));
    }
}

TEST_F(FrameTest, ReplyJustInsideTheTimeOutIsTaken) {
    dev.LatencyMs = 5999; // whole seconds elapsed 5: not yet above the time-out of 5
    EXPECT_TRUE(Request(0x800C, Hex("00 20 01"), 0x8004));
    // The reply was taken on the first attempt.
    EXPECT_EQ(dev.Requests.size(), 1u);
    link.LongTimeout = true;
    // With LongTimeout the limit is one second later: 6999 ms is 6 whole seconds, not above 6.
    dev.LatencyMs = 6999;
    EXPECT_TRUE(Request(0x800C, Hex("00 20 01"), 0x8004));
}

TEST_F(FrameTest, ZeroAttemptsSendNothingAndChangeNothing) {
    // With no attempts nothing is written, ErrorText and ReplyBuffer keep their earlier contents,
    // and the result is false.
    env.State.Settings.Attempts = 0;
    env.State.ErrorText = "earlier";
    std::memset(link.ReplyBuffer, 0x42, sizeof link.ReplyBuffer);
    EXPECT_FALSE(Request(0x8008, Hex("00 65"), 0x8009));
    EXPECT_TRUE(dev.Written.isEmpty());
    EXPECT_EQ(env.State.ErrorText, "earlier");
    EXPECT_EQ(link.ReplyBuffer[0], 0x42);
    EXPECT_EQ(link.ReplyBuffer[1023], 0x42);
}

TEST_F(FrameTest, SuccessOnSecondAttemptKeepsTheFirstReason) {
    int calls = 0;
    // The first answer carries the foreign code 0x8009; the second passes on the frame handed to
    // the callback, which the request accepts.
    dev.Reply = [&calls](const TRequest&, const QByteArray& frame) {
        return ++calls == 1 ? EncodeFrame(0x8009, Hex("00 00 00 00 00 00")) : frame;
    };
    EXPECT_TRUE(Request(0x800C, Hex("00 20 01"), 0x8004));
    EXPECT_EQ(dev.Requests.size(), 2u);
    // Success does not clear ErrorText: the reason from the failed first attempt stays.
    EXPECT_EQ(env.State.ErrorText, T(90) + "\r\n" + T(94));
}

TEST_F(FrameTest, AfterARetryTheLineIsLeftUntilItIsQuiet) {
    struct Case {
        const char* what;
        std::vector<int> noiseAtMs; // after the accepted reply
        int64_t minMs, maxMs;       // how long the transaction takes after that reply
    } cases[] = {
        {"nothing more", {}, 100, 110},
        {"two stray frames", {30, 80}, 180, 190},
        {"a device that never stops", [] {
             std::vector<int> v;
             for (int t = 10; t < 20000; t += 50)
                 v.push_back(t);
             return v;
         }(), 5000, 5100},
    };
    // After a retry, the link reads on until the line has been quiet for about 100 ms, capped near
    // 5000 ms; strays at 30 and 80 ms end it near 180 ms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.Unsettled = false; // each case on a line in step
        int calls = 0;
        int64_t answeredAt = 0;
        // The second call injects the reply and the timed noise, then returns nothing, so only
        // injected bytes reach the line.
        dev.Reply = [&](const TRequest&, const QByteArray& frame) {
            if (++calls == 1)
                return EncodeFrame(0x8009, {}); // the first attempt fails
            answeredAt = env.Clock.now;
            dev.Inject(frame);
            for (int t : c.noiseAtMs)
                dev.Inject(EncodeFrame(0x8004, Hex("EE")), t);
            return QByteArray();
        };
        ASSERT_TRUE(Request(0x800C, Hex("00 20 01"), 0x8004));
        // Byte 2 is the low length byte: 04 for the empty reply, 05 for a stray with one payload
        // byte.
        EXPECT_EQ(link.ReplyBuffer[2], 0x04) << "the reply, not a stray frame";
        EXPECT_GE(env.Clock.now - answeredAt, c.minMs);
        EXPECT_LE(env.Clock.now - answeredAt, c.maxMs);
        // The callback captures this iteration's locals, so it is cleared; the clock then passes
        // the last noise at 19960 ms, and the drain empties the line.
        dev.Reply = nullptr;
        env.Clock.SleepMs(20000);
        CommDrain(env.Comm);
    }
}

// A sound frame that answers another request (a late answer, a copy the line delivered twice)
// is dropped, and the attempt goes on waiting for its own answer; when only such frames come,
// the attempt ends with its time-out and the reason of the last one.
TEST_F(FrameTest, AnswersToOtherRequestsAreDroppedWithinTheAttempt) {
    // In the cases, the right answers are six bytes starting 00 65 and five starting 10 00. A
    // stray differing in those leading bytes gives T(820), and one of the wrong length gives
    // T(92).
    const TReplyPattern info = TReplyPattern::Echoing(0x8009, 0x0065, 6, -1);
    const TReplyPattern read = TReplyPattern::Echoing(0x800B, 0x1000, 5, 5);
    struct Case {
        const char* what;
        uint16_t code;
        QByteArray payload;
        TReplyPattern expected;
        QByteArray answer, stray;
        QString reason;
    } cases[] = {
        {"another table's information", 0x8008, Hex("00 65"), info, Hex("00 65 00 10 00 14"),
         Hex("02 A4 00 24 00 04"), T(90) + "\r\n" + T(820)},
        {"a write acknowledgement", 0x8008, Hex("00 65"), info, Hex("00 65 00 10 00 14"), {}, T(90) + "\r\n" + T(94)},
        {"too short to carry the answer", 0x8008, Hex("00 65"), info, Hex("00 65 00 10 00 14"), Hex("00 65 00 10"),
         T(90) + "\r\n" + T(92)},
        {"another address", 0x800A, Hex("10 00 03"), read, Hex("10 00 01 02 03"), Hex("10 FF 01 02 03"),
         T(90) + "\r\n" + T(820)},
        {"another length", 0x800A, Hex("10 00 03"), read, Hex("10 00 01 02 03"), Hex("10 00 01 02 03 04"),
         T(90) + "\r\n" + T(92)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty stray whose reason ends in T(94) is sent as a bare 0x8004 frame; the other
        // strays carry the expected code.
        const QByteArray stray = EncodeFrame(c.stray.isEmpty() && c.reason.endsWith(T(94)) ? 0x8004 : c.expected.Code,
                                             c.stray);
        const QByteArray answer = EncodeFrame(c.expected.Code, c.answer);
        for (bool answered : {true, false}) {
            link.Unsettled = false;
            dev.Requests.clear();
            env.State.ErrorText.clear();
            // When answered, two strays come before the answer within one attempt, so they must be
            // dropped while that attempt keeps reading.
            AnswerWith(answered ? stray + stray + answer : stray);
            std::memcpy(link.TxBuffer, c.payload.constData(), size_t(c.payload.size()));
            const int n = BuildFrame(std::span<uint8_t>(link.TxBuffer), int(c.payload.size()), c.code);
            const int64_t start = env.Clock.now;
            // This Transact takes a reply pattern, which checks the payload as well as the code.
            EXPECT_EQ(Transact(link, link.TxBuffer, n, c.expected), answered);
            if (answered) {
                EXPECT_EQ(dev.Requests.size(), 1u);
                // Offset 5 skips 7E, the two length bytes and the two code bytes.
                EXPECT_EQ(Bytes(link.ReplyBuffer + 5, int(c.answer.size())).toHex(' '), c.answer.toHex(' '));
                EXPECT_TRUE(env.State.ErrorText.isEmpty());
            } else {
                EXPECT_EQ(dev.Requests.size(), 3u);
                EXPECT_EQ(env.State.ErrorText, c.reason);
                // Dropping a stray does not end an attempt early: each one still waits at least
                // 5000 ms.
                EXPECT_GE(env.Clock.now - start, 3 * 5000) << "each attempt waited for its answer";
                EXPECT_TRUE(ReplyBufferIsBlank());
                EXPECT_TRUE(link.Unsettled) << "its answer may still come";
            }
        }
    }
}

TEST_F(FrameTest, StaleBytesAreDrainedBeforeEachRequest) {
    // The frame is on the line before the request; if it were not drained, it would be read as the
    // reply in place of 0B 0B.
    dev.Inject(EncodeFrame(0x8004, Hex("0A 0A")));
    dev.Reply = [](const TRequest&, const QByteArray&) { return EncodeFrame(0x8004, Hex("0B 0B")); };
    ASSERT_TRUE(Request(0x800C, Hex("00 20 01"), 0x8004));
    // Byte 5 is the first payload byte.
    EXPECT_EQ(link.ReplyBuffer[5], 0x0B);
}

} // namespace
