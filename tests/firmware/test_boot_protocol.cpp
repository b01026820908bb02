/*
 * Tests the boot protocol: the exact bytes of command and block frames, how BootTransact judges
 * replies and how long it waits, and whole uploads through SendFirmwareImage and UpgradeFirmware
 * against the in-memory boot loader. Each case builds a fresh TUpgradeRig and may bend the
 * loader's replies through the channel's alter hook. It then checks the frames written, the flash
 * the loader kept, the messages shown, the progress calls and the fake clock's sleep total.
 */
#include "FirmwareTestSupport.h"
#include "HexReader.h"
#include "UpgradeFirmware.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray Bytes(const BootFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), int(f.size()));
}

// Fills every byte from its index so that pages differ. For example, byte 1025 gets (1025*31 + 1)
// mod 256 = 32. Tests compare against the image as returned after FinishFirmwareImage.
FirmwareImage NumberedImage() {
    FirmwareImage image;
    for (int i = 0; i < Firmware::ImageSize; ++i)
        image[i] = uint8_t(i * 31 + i / 1024);
    FinishFirmwareImage(image);
    return image;
}

// Page bounds are inclusive. Pages 0..3 cover 4096 bytes, as the upload test below expects of the
// untouched boot area.
QByteArray Pages(const QByteArray& flash, int first, int last) {
    return flash.mid(first * Firmware::PageSize, (last - first + 1) * Firmware::PageSize);
}
QByteArray Pages(const FirmwareImage& image, int first, int last) {
    return Pages(QByteArray(reinterpret_cast<const char*>(image.data()), Firmware::ImageSize), first, last);
}

// The reply of the boot loader with its status byte replaced.
QByteArray WithStatus(QByteArray reply, uint8_t status) {
    // Byte 3 of a reply is its status. Shorter replies pass through unchanged, so a missing reply
    // stays missing.
    if (reply.size() >= 4)
        reply[3] = char(status);
    return reply;
}

// Block frames differ from 8-byte command frames by their length. Bytes 4 and 5 hold the block
// within the page and the page.
bool IsBlock(const QByteArray& frame, int block, int page) {
    return frame.size() == Boot::BlockFrameSize && uint8_t(frame[4]) == block && uint8_t(frame[5]) == page;
}
} // namespace

namespace {
// Where the upload's own progress begins (its Show before the step back to 0), after the wait
// for the boot loader; the size of the list when it never began.
size_t UploadProgressStart(const std::vector<TRecordingUi::Call>& progress) {
    // The search starts at 1 because the Show is the call just before the step of -1. With no such
    // step, the upload's own progress never started.
    for (size_t i = 1; i < progress.size(); ++i)
        if (progress[i].command == Progress::Step && progress[i].value == -1)
            return i - 1;
    return progress.size();
}
} // namespace

TEST(BootFrames, CommandFramesOnTheLine) {
    EXPECT_EQ(Bytes(BootPingFrame()).toHex(' '), "3c 00 00 00 00 00 24 6f");
    EXPECT_EQ(Bytes(BootStopFrame()).toHex(' '), "c3 00 00 00 00 00 70 d0");
    EXPECT_EQ(Bytes(BootStartFrame(false)).toHex(' '), "aa e7 18 66 81 99 b6 64");
    EXPECT_EQ(Bytes(BootStartFrame(true)).toHex(' '), "55 99 81 e7 18 66 b5 f4");
    const QByteArray copy = Bytes(BootCopyPageFrame(9));
    EXPECT_EQ(copy.left(6).toHex(' '), "33 00 00 00 08 09");

    // The CRC in its augmented bit-by-bit form over the frame with zeros in bytes 6 and 7
    // gives the same value.
    for (const QByteArray& frame : {Bytes(BootPingFrame()), Bytes(BootStartFrame(true)), copy}) {
        // Each byte enters the register high bit first, and 0x1021 is XORed in whenever the bit
        // shifted out was set. The register starts at 0, and the two zero bytes push the last data
        // bits through.
        QByteArray zeroed = frame.left(6) + QByteArray(2, '\0');
        uint16_t reg = 0;
        for (char c : zeroed)
            for (int bit = 7; bit >= 0; --bit) {
                const bool top = reg & 0x8000;
                reg = uint16_t(reg << 1 | ((uint8_t(c) >> bit) & 1));
                if (top)
                    reg ^= 0x1021;
            }
        EXPECT_EQ(reg, uint16_t(uint8_t(frame[6]) << 8 | uint8_t(frame[7]))) << frame.toHex().constData();
    }
}

TEST(BootFrames, BlockFrameCarriesItsBlockAndCrc) {
    const FirmwareImage image = NumberedImage();
    const QByteArray frame = BootBlockFrame(image, 3, 9);
    ASSERT_EQ(frame.size(), 138);
    EXPECT_EQ(frame.left(6).toHex(' '), "5a 00 00 82 03 09");
    EXPECT_EQ(frame.left(8), Bytes(BootCommandFrame(0x5A, 0, 0, 0x82, 3, 9)));
    // Block 3 of page 9 starts at 9*1024 + 3*128 = 9600 in the image. Its 128 bytes follow the
    // 8-byte header.
    const int at = 9 * 1024 + 3 * 128;
    EXPECT_EQ(frame.mid(8, 128), QByteArray(reinterpret_cast<const char*>(image.data()) + at, 128));
    // The trailing CRC covers only the 128 data bytes, not the header, and is stored high byte
    // first in bytes 136 and 137.
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(frame.constData()) + 8, 128);
    EXPECT_EQ(uint8_t(frame[136]), crc >> 8);
    EXPECT_EQ(uint8_t(frame[137]), crc & 0xFF);
}

TEST(BootTransact, ReplyRules) {
    const QByteArray ok = QByteArray::fromHex("c3000000000000 00");
    // Taken together, the cases set these rules. Fewer than eight bytes means no reply. Byte 0
    // must echo the command and byte 2 must echo too, or the result is Failure. A status of aa
    // also yields Failure. Byte 1 and bytes past the eighth are not looked at.
    struct Case {
        const char* name;
        QByteArray reply;
        uint8_t status;
    } cases[] = {
        {"no reply", {}, Boot::NoReply},
        {"seven bytes only", QByteArray::fromHex("c3000000000000"), Boot::NoReply},
        {"status byte passed on", QByteArray::fromHex("c3000042000000 00"), 0x42},
        {"device failure", QByteArray::fromHex("c30000aa000000 00"), Boot::Failure},
        {"other command echoed", QByteArray::fromHex("3c000000000000 00"), Boot::Failure},
        {"byte 2 not echoed, whatever the status", QByteArray::fromHex("c3001100000000 00"), Boot::Failure},
        {"byte 1 is not examined", QByteArray::fromHex("c3770000000000 00"), 0x00},
        {"extra bytes beyond eight", ok + "xyz", 0x00},
    };
    for (const Case& c : cases) {
        TUpgradeRig rig;
        // The loader is made directly, so the stop frame reaches it without an entry frame. The
        // expected statuses hold only if the stale bytes already waiting are not taken as the
        // reply.
        rig.channel.loader = std::make_unique<TBootLoader>(TBootLoaderOptions{});
        rig.channel.alter = [&](const QByteArray&, const QByteArray&) { return c.reply; };
        rig.channel.waiting = "stale reply of an earlier command";
        const BootFrame stop = BootStopFrame();
        const int64_t before = rig.clock.slept;
        EXPECT_EQ(BootTransact(rig.comm, stop.data(), 8), c.status) << c.name;
        // The pause follows every exchange, answered or not; a silent device costs the
        // time-out first.
        const int64_t waited = rig.clock.slept - before;
        // A silent device costs 6000 ms of time-out plus the 50 ms pause, 6050 in all. A reply of
        // eight or more bytes costs only the 50.
        EXPECT_EQ(waited, c.reply.size() >= 8 ? 50 : 6000 + 50) << c.name;
    }
}

TEST(Upgrade, SendsTheApplicationPagesInOrder) {
    for (bool bootArea : {false, true}) {
        TUpgradeRig rig;
        const FirmwareImage image = NumberedImage();
        const TUpgradeResult result = SendFirmwareImage(rig.link, image, bootArea);
        EXPECT_EQ(result.Outcome, UpgradeOutcome::Completed);
        EXPECT_TRUE(rig.ui.messages.isEmpty()) << rig.ui.messages.join('|').toStdString();

        // Without the boot area, pages 0..3 are skipped: 28 pages of 8 blocks give 224 block
        // frames. With it, 32 pages give 256.
        const int first = bootArea ? 0 : 4, blocks = (32 - first) * 8;
        const auto& frames = rig.channel.frames;
        // The frames are one ping, the start, every block, one copy per page and the final stop.
        // Without the boot area that is 1+1+224+28+1 = 255.
        ASSERT_EQ(int(frames.size()), 1 + 1 + blocks + (32 - first) + 1);
        EXPECT_EQ(frames[0], Bytes(BootPingFrame()));
        EXPECT_EQ(frames[1], Bytes(BootStartFrame(bootArea)));
        EXPECT_EQ(frames[2], BootBlockFrame(image, 0, first));
        EXPECT_EQ(frames[2].mid(8, 128), Pages(image, first, first).left(128));
        // Frames 2..9 are the first page's eight blocks, so that page's copy follows them at frame
        // 10.
        EXPECT_EQ(frames[10], Bytes(BootCopyPageFrame(first)));
        EXPECT_EQ(frames.back(), Bytes(BootStopFrame()));

        ASSERT_TRUE(rig.channel.loader->Finished());
        const QByteArray flash = rig.channel.loader->Flash();
        EXPECT_EQ(Pages(flash, first, 31), Pages(image, first, 31));
        if (!bootArea) {
            EXPECT_EQ(Pages(flash, 0, 3), QByteArray(4096, '\xFF'));
        }

        // Progress: the wait for the boot loader (shown, a bar without a range), then shown,
        // back to 0, maximum one step per block, then a step per block.
        const auto& p = rig.ui.progress;
        ASSERT_GE(p.size(), 2u);
        EXPECT_EQ(p[0].command, Progress::Show);
        EXPECT_EQ(p[1].command, Progress::SetMaximum);
        EXPECT_EQ(p[1].value, 0);
        const size_t at = UploadProgressStart(p);
        // The 3 covers the Show, the step back to 0 and the SetMaximum; one step per block
        // follows.
        ASSERT_EQ(int(p.size() - at), 3 + blocks);
        EXPECT_EQ(p[at + 2].command, Progress::SetMaximum);
        EXPECT_EQ(p[at + 2].value, bootArea ? 256 : 224);
        for (size_t i = at + 3; i < p.size(); ++i)
            ASSERT_TRUE(p[i].command == Progress::Step && p[i].value == 1);
        EXPECT_EQ(rig.state.ProgressCaption, rig.state.LangText(178) + "...");

        // The entry command's settling time, the boot loader's start and a pause per exchange.
        const int exchanges = int(frames.size());
        // Without the boot area this is 500 + 1000 + 50*255 = 14250 ms of fake sleep.
        EXPECT_EQ(rig.clock.slept, 500 + 1000 + 50 * exchanges);
    }
}

TEST(Upgrade, PingsUntilTheBootLoaderAnswers) {
    // The loader first answers ping number PingFrom. With 3, frames 0..2 are pings and frame 3 is
    // the start. With 11, the console gives up after ten pings and sends a stop.
    TBootLoaderOptions third;
    third.PingFrom = 3;
    TUpgradeRig rig(third);
    EXPECT_EQ(SendFirmwareImage(rig.link, NumberedImage(), false).Outcome, UpgradeOutcome::Completed);
    const auto& frames = rig.channel.frames;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames[i], Bytes(BootPingFrame())) << i;
    EXPECT_EQ(frames[3], Bytes(BootStartFrame(false)));

    TBootLoaderOptions never;
    never.PingFrom = 11;
    TUpgradeRig silent(never);
    EXPECT_EQ(SendFirmwareImage(silent.link, NumberedImage(), false).Outcome, UpgradeOutcome::Failed);
    // The minute of pings is kept; the message says that nothing changed and what to check.
    ASSERT_EQ(silent.ui.messages.size(), 1);
    EXPECT_EQ(silent.ui.boxes, QStringList{"warning"});
    const QString said = silent.ui.messages[0];
    for (const char* part :
         {"Error! No response!", "Nothing was changed on the device",
          "did not answer the firmware upgrade for 61 s", "powered", "Check the cable and the port"})
        EXPECT_TRUE(said.contains(part)) << part << "\n" << said.toStdString();
    ASSERT_EQ(silent.channel.frames.size(), 11u);
    EXPECT_EQ(silent.channel.frames[9], Bytes(BootPingFrame()));
    EXPECT_EQ(silent.channel.frames[10], Bytes(BootStopFrame()));
    // Only the wait for the boot loader was shown: no range, no steps.
    for (const auto& call : silent.ui.progress)
        EXPECT_TRUE(call.command == Progress::Show || (call.command == Progress::SetMaximum && call.value == 0));
    EXPECT_EQ(UploadProgressStart(silent.ui.progress), silent.ui.progress.size());
}

TEST(Upgrade, RefusalEndsWithItsMessageAndAStop) {
    struct Case {
        const char* name;
        std::function<bool(const QByteArray&)> refuse;
        QString message;
    } cases[] = {
        {"start", [](const QByteArray& f) { return uint8_t(f[0]) == Boot::StartApp; }, "Error! Build start"},
        {"block 3 of page 9", [](const QByteArray& f) { return IsBlock(f, 3, 9); },
         "Error writing block data! (3-9)"},
        {"copy of page 7", [](const QByteArray& f) { return f == Bytes(BootCopyPageFrame(7)); },
         "Error copying to flash! (7)"},
        {"the final stop", [](const QByteArray& f) { return uint8_t(f[0]) == Boot::Stop; },
         "Error stopping!"},
    };
    for (const Case& c : cases) {
        TUpgradeRig rig;
        rig.channel.alter = [&](const QByteArray& frame, const QByteArray& reply) {
            return c.refuse(frame) ? WithStatus(reply, Boot::Failure) : reply;
        };
        const TUpgradeResult result = SendFirmwareImage(rig.link, NumberedImage(), false);
        EXPECT_EQ(result.Outcome, UpgradeOutcome::Failed) << c.name;
        EXPECT_EQ(rig.ui.messages, QStringList{c.message}) << c.name;
        const auto& frames = rig.channel.frames;
        // Nothing follows the refused command but one stop (a second one when the stop itself
        // was refused).
        int refused = 0;
        // Counts the frames before the first refused one. Exactly two more must follow: the
        // refused frame itself and one stop.
        while (refused < int(frames.size()) && !c.refuse(frames[refused]))
            ++refused;
        ASSERT_EQ(int(frames.size()), refused + 2) << c.name;
        EXPECT_EQ(frames.back(), Bytes(BootStopFrame())) << c.name;
    }

    // The block refused is block 3 of page 9: the steps before it reached the bar.
    TUpgradeRig rig;
    rig.channel.options.NakBlock = 3;
    rig.channel.options.NakPage = 9;
    SendFirmwareImage(rig.link, NumberedImage(), false);
    EXPECT_EQ(rig.ui.messages, QStringList{"Error writing block data! (3-9)"});
    // The count is 3 + (9-4)*8 + 3 = 46. That is Show, step back and maximum, eight steps for each
    // of pages 4..8, and blocks 0..2 of page 9 acknowledged before block 3 was refused.
    EXPECT_EQ(int(rig.ui.progress.size() - UploadProgressStart(rig.ui.progress)), 3 + (9 - 4) * 8 + 3);
}

TEST(Upgrade, MissingRepliesGoOnButAreNotASuccess) {
    TUpgradeRig rig;
    // Drops the replies to one block, one copy, the start and the stop. The upload still runs to
    // its end. Only the block and the copy count as unanswered, out of 224 + 28 data exchanges.
    rig.channel.alter = [](const QByteArray& frame, const QByteArray& reply) {
        const bool drop = IsBlock(frame, 2, 5) || frame == Bytes(BootCopyPageFrame(30)) ||
                          uint8_t(frame[0]) == Boot::StartApp || uint8_t(frame[0]) == Boot::Stop;
        return drop ? QByteArray() : reply;
    };
    const FirmwareImage image = NumberedImage();
    const TUpgradeResult result = SendFirmwareImage(rig.link, image, false);
    EXPECT_EQ(result.Outcome, UpgradeOutcome::Unconfirmed);
    EXPECT_EQ(result.Unanswered, 2);
    ASSERT_EQ(rig.ui.messages.size(), 1);
    EXPECT_EQ(rig.ui.messages[0], UpgradeText::Unconfirmed(rig.state, 2, 224 + 28));
    EXPECT_EQ(rig.channel.frames.size(), size_t(1 + 1 + 224 + 28 + 1));
    EXPECT_EQ(Pages(rig.channel.loader->Flash(), 4, 31), Pages(image, 4, 31));

    // A stop without reply alone is harmless.
    TUpgradeRig quiet;
    quiet.channel.alter = [](const QByteArray& frame, const QByteArray& reply) {
        return uint8_t(frame[0]) == Boot::Stop ? QByteArray() : reply;
    };
    EXPECT_EQ(SendFirmwareImage(quiet.link, image, false).Outcome, UpgradeOutcome::Completed);
    EXPECT_TRUE(quiet.ui.messages.isEmpty());
}

TEST(Upgrade, BadFileSendsNothing) {
    QTemporaryDir dir;
    const QString noTalvo = WriteFile(
        dir.path(), "gsm.hex", FirmwareFileContent({{"{-- Kestro GSM --}", PlainProgram(0x1000, 0x1100)}}));
    QList<QByteArray> damaged = PlainProgram(0x1000, 0x1100);
    damaged[3][20] = damaged[3][20] == '0' ? '1' : '0';
    const QString bad =
        WriteFile(dir.path(), "bad.hex", FirmwareFileContent({{"{-- Kestro Talvo --}", damaged}}));
    struct Case {
        QString file;
        QString message;
    } cases[] = {
        {noTalvo, QString()}, // the missing-section box, checked below
        {bad, "line 5"},
        {dir.filePath("absent.hex"), "absent.hex"},
    };
    for (const Case& c : cases) {
        TUpgradeRig rig;
        const TUpgradeResult result = UpgradeFirmware(rig.link, c.file, false, false, Firmware::TalvoSection);
        EXPECT_EQ(result.Outcome, UpgradeOutcome::NotStarted);
        ASSERT_EQ(rig.ui.messages.size(), 1) << c.file.toStdString();
        if (c.message.isEmpty())
            EXPECT_EQ(rig.ui.messages[0], rig.state.LangText(208));
        else
            EXPECT_TRUE(rig.ui.messages[0].contains(c.message)) << rig.ui.messages[0].toStdString();
        EXPECT_TRUE(rig.channel.entry.isEmpty());
        // Nothing may reach the port: no entry frame and no bytes counted as written.
        EXPECT_EQ(rig.comm.BytesWritten, 0u);
    }
}

TEST(Upgrade, FromFirmwareAndDisplayFiles) {
    QTemporaryDir dir;
    const QString file =
        WriteFile(dir.path(), "fw.hex",
                  FirmwareFileContent({{"{-- Kestro Talvo --}", PlainProgram(0x0000, 0x8000, 3)}}));
    FirmwareImage expected;
    QString error;
    // The image loaded straight from the file is the expectation. With bootArea true, all 32 pages
    // of flash must match it.
    ASSERT_EQ(LoadFirmwareFile(file, 4, expected, error), FirmwareLoad::Ok);
    TUpgradeRig rig;
    EXPECT_EQ(UpgradeFirmware(rig.link, file, true, false, Firmware::TalvoSection).Outcome,
              UpgradeOutcome::Completed);
    EXPECT_EQ(Pages(rig.channel.loader->Flash(), 0, 31), Pages(expected, 0, 31));
    // The link's entry command went first.
    EXPECT_EQ(rig.channel.entry.left(5).toHex(' '), "7e 00 0a 80 0c");

    TUpgradeRig display;
    display.state.ProgramDir = dir.path();
    // A display file goes over as it stands: its bytes land at flash offset 0x7000, and the byte
    // after them stays 0xFF.
    WriteFile(display.state.LanguageDir(), "Italiano/Italiano.dsp", "DISPLAY");
    EXPECT_EQ(UpgradeFirmware(display.link, "Italiano", false, true, 0).Outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(display.channel.loader->Flash().mid(0x7000, 8), QByteArray("DISPLAY\xFF"));
}
