// The upgrade against talvo2-sim through a real pseudo-terminal.
#include "FirmwareTestSupport.h"
#include "HexReader.h"
#include "Transfers.h"
#include "UpgradeFirmware.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The data directory is given both as --dir to the command line and as ProgramDir to the console
// state; the language texts are loaded from it.
const QString kDataDir = QStringLiteral(TALVO_SOURCE_DATA_DIR);

QByteArray Bytes(const BootFrame& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data()), int(f.size()));
}


// Byte range of pages first to last inclusive: pages 4 to 31 start at 4 * PageSize and run for 28
// pages.
QByteArray Pages(const QByteArray& image, int first, int last) {
    return image.mid(first * Firmware::PageSize, (last - first + 1) * Firmware::PageSize);
}

// A block frame carries its block number in byte 4 and its page in byte 5, as the first block's
// header below shows for page 4.
bool IsBlock(const QByteArray& frame, int block, int page) {
    return frame.size() == Boot::BlockFrameSize && uint8_t(frame[4]) == block && uint8_t(frame[5]) == page;
}

// SetUp packs a plain program as board 4 into a release file that already holds a Mainboard
// section, then extracts that board's image; the packing must come first, because the image is
// read from the packed file.
class FirmwareOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The last argument changes the bytes of the program, as the check of the Mainboard byte
        // at 0x3FF further down relies on.
        plain = WriteFile(dir.path(), "plain.hex", PlainProgram(0x0000, 0x8000, 9).join("\n") + "\n");
        firmware = dir.filePath("release.hex");
        // The release already holds another board's section; packing keeps it.
        WriteFile(dir.path(), "release.hex",
                  FirmwareFileContent({{"{-- Kestro Mainboard --}", PlainProgram(0x0000, 0x0400, 2)}}));
        QString err;
        ASSERT_EQ(RunCli({"firmware", "pack", plain, "--board", "4", "-o", firmware}, &err), 0)
            << err.toStdString();
        ASSERT_EQ(RunCli({"firmware", "image", firmware, "-o", dir.filePath("image.bin")}, &err), 0)
            << err.toStdString();
        image = ReadAll(dir.filePath("image.bin"));
        // Every test compares against this full-size image, so a short one stops the test here.
        ASSERT_EQ(image.size(), Firmware::ImageSize);
    }

    QTemporaryDir dir;
    QString plain, firmware;
    QByteArray image;
};
} // namespace

// The one test that takes the protocol's real pauses (about 14 s): the command-line tool with
// the system clock, as an installer runs it.
TEST_F(FirmwareOnSimulator, CommandLineUpgradeFlashesThePackedImage) {
    const QString flash = dir.filePath("flash.bin"), trace = dir.filePath("trace.txt");
    // The simulator writes its flash and a trace of the line to the temporary directory.
    TSimRun sim({"--flash-out", flash, "--trace", trace});
    ASSERT_TRUE(sim.Started());
    QString err;
    EXPECT_EQ(
        RunCli({"--dir", kDataDir, "--quiet", "--device", sim.device, "firmware", "upgrade", firmware}, &err),
        0)
        << err.toStdString();
    // Without the boot area the upgrade starts at page 4, so only pages 4 to 31 are compared.
    EXPECT_EQ(Pages(ReadAll(flash), 4, 31), Pages(image, 4, 31));

    const std::vector<QByteArray> frames = BootFramesFromTrace(trace);
    // One ping, one start, 28 pages of 8 blocks, 28 copies and one stop: 255 frames.
    ASSERT_EQ(frames.size(), size_t(1 + 1 + 224 + 28 + 1));
    EXPECT_EQ(frames[0].toHex(' '), "3c 00 00 00 00 00 24 6f");
    EXPECT_EQ(frames[1].toHex(' '), "aa e7 18 66 81 99 b6 64");
    const QByteArray& first = frames[2];
    EXPECT_EQ(first.left(6).toHex(' '), "5a 00 00 82 00 04");
    // Block data starts at byte 8; page 4 begins at 4 * 1024 = 0x1000 in the image.
    EXPECT_EQ(first.mid(8, 128), image.mid(0x1000, 128));
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(first.constData()) + 8, 128);
    // Padding the hex to four digits keeps two bytes even for a CRC below 0x1000; the CRC goes
    // high byte first.
    EXPECT_EQ(first.right(2), QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(4, '0')));
    // Ping, start and the eight blocks of page 4 come before the copy of page 4 at index 10; 17
    // characters are six bytes in spaced hex.
    EXPECT_EQ(frames[10].toHex(' ').left(17), "33 00 00 00 08 04");
    EXPECT_EQ(frames.back().toHex(' '), "c3 00 00 00 00 00 70 d0");
    // The upgrade entry command of the table protocol came first.
    const QStringList console = ConsoleLinesOfTrace(trace);
    ASSERT_FALSE(console.isEmpty());
    EXPECT_TRUE(console[0].startsWith("C> 7E 00 0A 80 0C 05 E3 CF 03 94 68")) << console[0].toStdString();
}

// The console's routine on the line to the simulator, its pauses and time-outs on a fake clock.
TEST_F(FirmwareOnSimulator, OutcomesOverThePseudoTerminal) {
    struct Case {
        const char* name;
        QStringList args;
        bool bootArea;
        UpgradeOutcome outcome;
        QString message; // the start of the one message shown; empty for none
    } cases[] = {
        {"third ping, boot area", {"--ping-from", "3"}, true, UpgradeOutcome::Completed, {}},
        {"refused block 3 of page 9",
         {"--nak-block", "3-9"},
         false,
         UpgradeOutcome::Failed,
         "Error writing block data! (3-9)"},
        {"lost reply to block 2 of page 5",
         {"--silent-block", "2-5"},
         false,
         UpgradeOutcome::Unconfirmed,
         "Upgrade not confirmed!"},
        {"boot loader refuses everything",
         {"--fault", "nak"},
         false,
         UpgradeOutcome::Failed,
         "Error! Build start"},
    };
    // Flash and trace files are removed first, so a previous case's output cannot satisfy this
    // one's checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString flash = dir.filePath("flash.bin"), trace = dir.filePath("trace.txt");
        QFile::remove(flash);
        QFile::remove(trace);
        TSimRun sim(QStringList{"--flash-out", flash, "--trace", trace} + c.args);
        ASSERT_TRUE(sim.Started());

        // The fake clock lets the console's pauses and time-outs pass without real waiting.
        TFakeClock clock;
        TRecordingUi ui;
        TAppState state;
        state.Ui = &ui;
        state.ProgramDir = kDataDir;
        // The English texts are loaded because the expected messages are English.
        state.Catalogue.LoadLanguage(state.LanguageDir(), "English");
        TComm comm;
        comm.DevicePath = sim.device;
        comm.Clock = &clock;
        TLink link(comm, state);
        ASSERT_TRUE(OpenLink(link));
        const TUpgradeResult result =
            UpgradeFirmware(link, firmware, c.bootArea, false, Firmware::TalvoSection);
        CloseLink(link);
        // Closing the input ends the simulator; waiting for it lets it finish writing the trace
        // and flash before they are read.
        sim.process.closeWriteChannel();
        sim.process.waitForFinished(5000);

        EXPECT_EQ(result.Outcome, c.outcome);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
        } else {
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_TRUE(ui.messages[0].startsWith(c.message)) << ui.messages[0].toStdString();
        }
        const std::vector<QByteArray> frames = BootFramesFromTrace(trace);
        ASSERT_FALSE(frames.empty());
        // Whatever the outcome, the last frame on the line is the stop.
        EXPECT_EQ(frames.back(), Bytes(BootStopFrame()));
        const QByteArray flashed = ReadAll(flash);
        if (c.outcome == UpgradeOutcome::Completed) {
            // Exactly three pings, then the start of an upgrade with the boot area from page 0.
            ASSERT_GE(frames.size(), 5u);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(frames[i], Bytes(BootPingFrame()));
            EXPECT_EQ(frames[3].toHex(' '), "55 99 81 e7 18 66 b5 f4");
            EXPECT_TRUE(IsBlock(frames[4], 0, 0));
            // The wait for the boot loader runs the bar without a range; the blocks count.
            std::vector<int> maxima;
            for (const auto& call : ui.progress)
                if (call.command == Progress::SetMaximum)
                    maxima.push_back(call.value);
            // 256 is 32 pages of 8 blocks, the whole image with the boot area.
            EXPECT_EQ(maxima, std::vector<int>({0, 256}));
            EXPECT_EQ(state.ProgressCaption, state.LangText(178) + "...");
            EXPECT_EQ(flashed, image);
        } else if (c.outcome == UpgradeOutcome::Unconfirmed) {
            // Even with a reply lost, every page from 4 to 31 reached the flash.
            EXPECT_EQ(Pages(flashed, 4, 31), Pages(image, 4, 31));
        } else if (c.bootArea == false && c.message.startsWith("Error writing")) {
            ASSERT_GE(frames.size(), 2u);
            // The refused block is the frame just before the stop.
            EXPECT_TRUE(IsBlock(frames[frames.size() - 2], 3, 9));
        }
    }
}

TEST_F(FirmwareOnSimulator, FilesThatCannotBeSentNeverReachTheLine) {
    QList<QByteArray> damagedRecords = PlainProgram(0x1000, 0x1100);
    // 'Q' is not a hex digit, so that record cannot be parsed.
    damagedRecords[2][15] = 'Q';
    // A file holding only a GSM section has nothing for this board; text 208 is the message
    // expected.
    const QString gsmOnly = WriteFile(
        dir.path(), "gsm.hex", FirmwareFileContent({{"{-- Kestro GSM --}", PlainProgram(0x1000, 0x1100)}}));
    const QString damaged =
        WriteFile(dir.path(), "damaged.hex", FirmwareFileContent({{"{-- Kestro Talvo --}", damagedRecords}}));
    TAppState english;
    english.ProgramDir = kDataDir;
    english.Catalogue.LoadLanguage(english.LanguageDir(), "English");
    struct Case {
        QString file;
        QString message;
    } cases[] = {
        {gsmOnly, english.LangText(208)},
        {damaged, "line 4 is not a valid Intel HEX record"},
        {dir.filePath("none.hex"), "none.hex"},
    };
    const QString trace = dir.filePath("idle-trace.txt");
    TSimRun sim({"--trace", trace});
    ASSERT_TRUE(sim.Started());
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(RunCli({"--dir", kDataDir, "--device", sim.device, "firmware", "upgrade", c.file}, &err),
                  1);
        EXPECT_FALSE(c.message.isEmpty());
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
    }
    sim.process.closeWriteChannel();
    sim.process.waitForFinished(5000);
    // No console line in the trace means none of these files led to anything being sent.
    EXPECT_TRUE(ConsoleLinesOfTrace(trace).isEmpty());
}

TEST_F(FirmwareOnSimulator, CommandLineUsageAndPacking) {
    // 2 is expected for usage errors, 1 for failures and 0 for success, per case.
    struct Case {
        QStringList args;
        int rc;
    } cases[] = {
        {{"firmware"}, 2},
        {{"firmware", "flash", "x"}, 2},
        {{"firmware", "pack", plain, "-o", dir.filePath("x.hex")}, 2},
        {{"firmware", "pack", plain, "--board", "7", "-o", dir.filePath("x.hex")}, 2},
        {{"firmware", "image", firmware}, 2},
        {{"firmware", "upgrade"}, 2},
        {{"firmware", "upgrade", firmware, "--boot"}, 2},
        {{"firmware", "image", firmware, "--board", "1", "-o", dir.filePath("main.bin")}, 0},
        {{"firmware", "image", firmware, "--board", "2", "-o", dir.filePath("loop.bin")}, 1},
        {{"firmware", "pack", dir.filePath("image.bin"), "--board", "2", "-o", firmware}, 1},
        {{"firmware", "pack", "/dev/zero", "--board", "2", "-o", dir.filePath("zero.hex")}, 1},
        {{"firmware", "image", "/dev/zero", "-o", dir.filePath("zero.bin")}, 1},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(RunCli(c.args, &err), c.rc) << c.args.join(' ').toStdString() << ": " << err.toStdString();
        // One line per failure.
        if (c.rc == 1) {
            // A failure is reported on one line.
            EXPECT_EQ(err.trimmed().count('\n'), 0) << c.args.join(' ').toStdString() << ": " << err.toStdString();
        }
    }
    // The Mainboard section stayed where it was, and packing a section again replaces it.
    FirmwareImage board;
    QString error;
    ASSERT_EQ(LoadFirmwareFile(firmware, 1, board, error), FirmwareLoad::Ok);
    // The byte follows the Mainboard program's pattern with its last argument 2.
    EXPECT_EQ(board[0x3FF], uint8_t(0x3FF * 7 + 0x3FF / 251 + 2 * 13));
    const QString other = WriteFile(dir.path(), "other.hex", PlainProgram(0x2000, 0x2010, 4).join("\n"));
    // Packing board 1 again replaces its whole section: 0x3FF, outside the new range, reads 0xFF,
    // and 0x2000 takes the new pattern.
    ASSERT_EQ(RunCli({"firmware", "pack", other, "--board", "1", "-o", firmware}), 0);
    ASSERT_EQ(LoadFirmwareFile(firmware, 1, board, error), FirmwareLoad::Ok);
    EXPECT_EQ(board[0x3FF], 0xFF);
    EXPECT_EQ(board[0x2000], uint8_t(0x2000 * 7 + 0x2000 / 251 + 4 * 13));
    FirmwareImage talvo;
    ASSERT_EQ(LoadFirmwareFile(firmware, 4, talvo, error), FirmwareLoad::Ok);
    // The board 4 section still matches the image taken in SetUp.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(talvo.data()), Firmware::ImageSize), image);
}
