// The simulator's boot loader, driven byte by byte without any line.
#include "BootLoader.h"
#include "BootProtocol.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Copies a frame into a QByteArray so that frames can be joined and fed to the loader in one call.
QByteArray Bytes(const BootFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), int(f.size()));
}

// Each byte is i ^ (i >> 8) cut to eight bits, so equal offsets in different pages hold different
// bytes: offset 2 holds 0x02, while offset 258 (0x102) holds 0x102 ^ 0x1 = 0x103, kept as 0x03.
FirmwareImage PatternImage() {
    FirmwareImage image;
    for (int i = 0; i < Firmware::ImageSize; ++i)
        image[i] = uint8_t(i ^ (i >> 8));
    return image;
}

// Blocks 0 to 7 make one page; seven of these block frames are 7 * 138 bytes, which is how a case
// further down cuts a page short.
QByteArray WholePage(const FirmwareImage& image, int page) {
    QByteArray frames;
    for (int b = 0; b < 8; ++b)
        frames += BootBlockFrame(image, b, page);
    return frames;
}

// Status of each 8-byte reply in a run of replies.
std::vector<int> Statuses(const QByteArray& replies) {
    std::vector<int> s;
    // The loop stops before a trailing partial reply; byte 3 is the status, 0x00 when accepted and
    // 0xAA when refused in these tests.
    for (int i = 0; i + 8 <= replies.size(); i += 8)
        s.push_back(uint8_t(replies[i + 3]));
    return s;
}
} // namespace

// The ping is fed first as single bytes and then whole, and the loader's state carries into the
// second half of the test, which feeds a start, a page and a copy in one call.
TEST(SimBootLoader, AnswersEachCommandWithEchoAndStatus) {
    TBootLoader loader({});
    const QByteArray ping = Bytes(BootPingFrame());
    // Fed a byte at a time, a frame is answered once it is complete.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(loader.Feed(ping.mid(i, 1)).isEmpty());
    // The eighth byte completes the frame, so only this call gets a reply.
    const QByteArray reply = loader.Feed(ping.mid(7));
    ASSERT_EQ(reply.size(), 8);
    EXPECT_EQ(reply[0], ping[0]);
    EXPECT_EQ(reply[2], ping[2]);
    EXPECT_EQ(uint8_t(reply[3]), 0x00);
    // The last two reply bytes are the CRC-16/XMODEM of its first six, high byte first.
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(reply.constData()), 6),
              uint16_t(uint8_t(reply[6]) << 8 | uint8_t(reply[7])));

    // Several frames in one read get one reply each.
    const FirmwareImage image = PatternImage();
    const QByteArray replies =
        loader.Feed(Bytes(BootStartFrame(false)) + WholePage(image, 4) + Bytes(BootCopyPageFrame(4)));
    // The start, eight blocks and the copy are ten frames, hence ten accepted statuses.
    EXPECT_EQ(Statuses(replies), std::vector<int>(10, 0x00));
    // Copying page 4 puts its 1024 bytes at 4 * 1024 = 4096 in the simulated flash.
    EXPECT_EQ(loader.Flash().mid(4096, 1024),
              QByteArray(reinterpret_cast<const char*>(image.data()) + 4096, 1024));
}

TEST(SimBootLoader, RefusesWhatIsWrong) {
    const FirmwareImage image = PatternImage();
    QByteArray badHeader = Bytes(BootPingFrame());
    // Flipping the lowest bit of the last byte leaves the frame's length intact but breaks its
    // check.
    badHeader[7] = char(badHeader[7] ^ 1);
    QByteArray badBlock = BootBlockFrame(image, 0, 5);
    // Offset 50 lies inside the 128 data bytes, which start at offset 8, so only the block's data
    // check can fail.
    badBlock[50] = char(badBlock[50] ^ 0x10);
    QByteArray badKey = Bytes(BootCommandFrame(0xAA, 0xE7, 0x18, 0x66, 0x81, 0x98));
    const QByteArray start = Bytes(BootStartFrame(false));
    struct Case {
        const char* name;
        QByteArray before; // accepted first
        QByteArray frame;
    } cases[] = {
        {"command CRC", {}, badHeader},
        {"block CRC", start, badBlock},
        {"start key", {}, badKey},
        {"block before any start", {}, BootBlockFrame(image, 0, 5)},
        {"boot area after an application start", start, BootBlockFrame(image, 7, 3)},
        {"copy of a page not fully received", start + WholePage(image, 5).left(7 * 138),
         Bytes(BootCopyPageFrame(5))},
        {"copy of another page", start + WholePage(image, 5), Bytes(BootCopyPageFrame(6))},
        {"page 32", Bytes(BootStartFrame(true)),
         Bytes(BootCommandFrame(0x5A, 0, 0, 0x82, 0, 32)) + QByteArray(130, '\0')},
        {"unknown command", {}, Bytes(BootCommandFrame(0x11, 0, 0, 0, 0, 0))},
    };
    // A fresh loader for each case keeps one case's accepted start or page from affecting the
    // next.
    for (const Case& c : cases) {
        TBootLoader loader({});
        const QByteArray first = loader.Feed(c.before);
        // With nothing fed before, the reply is empty and the expected list has zero entries.
        EXPECT_EQ(Statuses(first), std::vector<int>(size_t(first.size() / 8), 0x00)) << c.name;
        const QByteArray reply = loader.Feed(c.frame);
        ASSERT_EQ(reply.size(), 8) << c.name;
        EXPECT_EQ(uint8_t(reply[3]), 0xAA) << c.name;
        EXPECT_EQ(reply[0], c.frame[0]) << c.name;
    }
}

TEST(SimBootLoader, InjectedFaultsAndLatePings) {
    TBootLoaderOptions options;
    // The first two pings go unanswered and the third gets a reply.
    options.PingFrom = 3;
    // Every command other than a ping is refused.
    options.NakProbability = 1.0;
    TBootLoader loader(options);
    const QByteArray ping = Bytes(BootPingFrame());
    EXPECT_TRUE(loader.Feed(ping).isEmpty());
    EXPECT_TRUE(loader.Feed(ping).isEmpty());
    EXPECT_EQ(Statuses(loader.Feed(ping)), std::vector<int>{0x00}); // pings are never refused
    EXPECT_EQ(Statuses(loader.Feed(Bytes(BootStartFrame(true)))), std::vector<int>{0xAA});

    TBootLoaderOptions one;
    // The Nak and Silent settings each name a block and a page, here blocks 3 and 4 of page 9.
    one.NakBlock = 3;
    one.NakPage = 9;
    one.SilentBlock = 4;
    one.SilentPage = 9;
    TBootLoader targeted(one);
    const FirmwareImage image = PatternImage();
    const QByteArray replies = targeted.Feed(Bytes(BootStartFrame(false)) + WholePage(image, 9));
    // The start and blocks 0 to 3 give five statuses, with the refusal fifth; block 4 adds none,
    // and blocks 5 to 7 add three, so there are eight in all instead of nine.
    EXPECT_EQ(Statuses(replies), (std::vector<int>{0, 0, 0, 0, 0xAA, 0, 0, 0})); // block 4 unanswered
}

TEST(SimBootLoader, DropsAHalfFrameAfterAPause) {
    int64_t now = 0;
    TBootLoaderOptions options;
    // Time comes from the test's own counter, so a pause costs nothing.
    options.NowMs = [&] { return now; };
    TBootLoader loader(options);
    const QByteArray ping = Bytes(BootPingFrame());
    EXPECT_TRUE(loader.Feed(ping.left(5)).isEmpty());
    // A pause of 1000 ms discards the five buffered bytes, so the full ping fed next is read from
    // its own first byte and gets exactly one reply.
    now += 1000;
    EXPECT_EQ(Statuses(loader.Feed(ping)), std::vector<int>{0x00});
    EXPECT_TRUE(loader.Feed(ping.left(5)).isEmpty());
    now += 10;
    EXPECT_EQ(loader.Feed(ping.mid(5)).size(), 8); // a short gap inside a frame is fine
}

TEST(SimBootLoader, StopWritesTheFlash) {
    QTemporaryDir dir;
    const FirmwareImage image = PatternImage();
    // One pass writes the first and last pages after an application start; the other stops without
    // any start.
    for (bool started : {true, false}) {
        TBootLoaderOptions options;
        options.FlashOut = dir.filePath(started ? "flash.bin" : "idle.bin");
        TBootLoader loader(options);
        QByteArray session;
        if (started)
            session = Bytes(BootStartFrame(true)) + WholePage(image, 0) + Bytes(BootCopyPageFrame(0)) +
                      WholePage(image, 31) + Bytes(BootCopyPageFrame(31));
        loader.Feed(session);
        EXPECT_FALSE(loader.Finished());
        EXPECT_EQ(Statuses(loader.Feed(Bytes(BootStopFrame()))), std::vector<int>{0x00});
        EXPECT_TRUE(loader.Finished());
        // Once stopped, the loader answers nothing more.
        EXPECT_TRUE(loader.Feed(Bytes(BootPingFrame())).isEmpty()); // the line is no longer its own
        QFile out(options.FlashOut);
        // The flash file is written only by the pass that had a start.
        EXPECT_EQ(out.exists(), started);
        if (started && out.open(QIODevice::ReadOnly)) {
            const QByteArray flash = out.readAll();
            // 32768 bytes is 32 pages of 1024.
            ASSERT_EQ(flash.size(), 32768);
            const QByteArray all(reinterpret_cast<const char*>(image.data()), 32768);
            EXPECT_EQ(flash.left(1024), all.left(1024));
            // Pages 1 to 30 were never copied and keep the erased value 0xFF.
            EXPECT_EQ(flash.mid(1024, 30 * 1024), QByteArray(30 * 1024, '\xFF'));
            EXPECT_EQ(flash.right(1024), all.right(1024));
        }
    }
}
