// The firmware upgrade dialog, driven offscreen against a boot loader in memory.
#include "FirmwareTestSupport.h"
#include "FirmwareUpgradeDialog.h"
#include "HexReader.h"
#include "UpgradeFirmware.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Records like TRecordingUi and lets a test act while the upgrade reports progress.
class TActingUi : public TRecordingUi {
public:
    // Hook run after each progress call has been recorded, so a test can click, reject or cancel
    // while the upgrade is still running.
    std::function<void()> onProgress;
    // Records first and only then calls the hook, so inside the hook rig.ui.progress.back() is the
    // call that triggered it.
    void Progress(::Progress command, int value) override {
        TRecordingUi::Progress(command, value);
        if (onProgress)
            onProgress();
    }
};

// Wires the dialog's state and port record to one fake clock, one recording UI and one in-memory
// loader channel, with the catalogue loaded in the given language.
struct DialogRig {
    explicit DialogRig(const QString& language = QStringLiteral("English")) {
        state.Ui = &ui;
        // Points the program folder at the source data, so LanguageDir() finds the real catalogues
        // and LangText() returns the same texts the dialog shows.
        state.ProgramDir = QStringLiteral(TALVO_SOURCE_DATA_DIR);
        state.Catalogue.LoadLanguage(state.LanguageDir(), language);
        // The upgrade's waits are measured on this fake clock, which lets a test check a minute of
        // pinging without spending it.
        comm.Clock = &clock;
        comm.Channel = &channel;
    }
    TFakeClock clock;
    TActingUi ui;
    TAppState state;
    TComm comm;
    TLoaderChannel channel;
};

// Writes a file with a single Talvo section holding data from 0x1000 to the end of the image, and
// returns its path.
QString MakeFirmware(const QString& dir, const QString& name) {
    return WriteFile(dir, name,
                     FirmwareFileContent({{"{-- Kestro Talvo --}", PlainProgram(0x1000, 0x8000, 5)}}));
}
} // namespace

// Start (ToolButton1) is enabled only when the line names an existing file, not a folder, whose
// extension is .hex in any letter case.
TEST(FirmwareDialog, StartNeedsAnExistingHexFile) {
    QTemporaryDir dir;
    const QString lower = MakeFirmware(dir.path(), "fw.hex");
    MakeFirmware(dir.path(), "UPPER.HEX");
    MakeFirmware(dir.path(), "Mixed.HeX");
    MakeFirmware(dir.path(), "fw.txt");
    // A folder with a .hex name shows that the check requires a file, not just an existing path.
    QDir(dir.path()).mkdir("folder.hex");
    DialogRig rig;
    TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
    dialog.show();
    // The line starts empty, so Start starts disabled.
    EXPECT_FALSE(dialog.ToolButton1->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), rig.state.LangText(156));
    EXPECT_LE(dialog.height(), 160);

    struct Case {
        QString name;
        bool enabled;
    } cases[] = {
        {dir.filePath("fw.hex"), true},       {dir.filePath("UPPER.HEX"), true},
        {dir.filePath("Mixed.HeX"), true},    {dir.filePath("fw.hex") + " ", false},
        {dir.filePath("missing.hex"), false}, {dir.filePath("fw.txt"), false},
        {dir.filePath("folder.hex"), false},  {QString(), false},
    };
    // Each setText() counts as a change and must update Start right away, with no further event.
    for (const Case& c : cases) {
        dialog.eCodeSource->setText(c.name);
        EXPECT_EQ(dialog.ToolButton1->isEnabled(), c.enabled) << c.name.toStdString();
    }
    // Typing counts as a change too.
    dialog.eCodeSource->clear();
    // Typed character by character, Start is off until the full path has been typed; an added
    // space then disables it again.
    QTest::keyClicks(dialog.eCodeSource, lower);
    EXPECT_TRUE(dialog.ToolButton1->isEnabled());
    QTest::keyClick(dialog.eCodeSource, Qt::Key_Space);
    EXPECT_FALSE(dialog.ToolButton1->isEnabled());
}

// The ChooseFile hook stands in for the file dialog: it returns answer and records the filter it
// was given.
TEST(FirmwareDialog, BrowseFillsTheFileName) {
    QTemporaryDir dir;
    const QString file = MakeFirmware(dir.path(), "release.hex");
    DialogRig rig;
    TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
    QString filterSeen;
    QString answer = file;
    dialog.ChooseFile = [&](QWidget*, const QString&, const QString&, const QString& filter) {
        filterSeen = filter;
        return answer;
    };
    QTest::mouseClick(dialog.BtnBrowse, Qt::LeftButton);
    // Compared after fromNativeSeparators because the line may show the path with the platform's
    // separators.
    EXPECT_EQ(QDir::fromNativeSeparators(dialog.eCodeSource->text()), file);
    EXPECT_TRUE(dialog.ToolButton1->isEnabled());
    // The filter is text 159 followed by both letter cases of the extension.
    EXPECT_EQ(filterSeen, rig.state.LangText(159) + " (*.hex *.HEX)");
    answer.clear(); // cancelled: the name stays
    QTest::mouseClick(dialog.BtnBrowse, Qt::LeftButton);
    EXPECT_EQ(QDir::fromNativeSeparators(dialog.eCodeSource->text()), file);
}

// Four outcomes (success, no Talvo section, a refused block, a busy port) must each end with the
// port closed, the progress hidden and the dialog ready for another start.
TEST(FirmwareDialog, EveryOutcomeLeavesThePortClosedAndTheProgressHidden) {
    QTemporaryDir dir;
    const QString good = MakeFirmware(dir.path(), "good.hex");
    const QString gsm = WriteFile(
        dir.path(), "gsm.hex", FirmwareFileContent({{"{-- Kestro GSM --}", PlainProgram(0x1000, 0x1100)}}));
    struct Case {
        const char* name;
        QString file;
        bool busyPort;
        int nakBlock, nakPage;
        QStringList messages; // empty entries stand for text 87 / text 208, filled below
    };
    DialogRig texts;
    // The busy-port message is text 87 with the quoted port name, then the channel's reason on a
    // new line.
    const QString busy = texts.state.LangText(87) + " \"COM 1\"!\r\nheld by another program";
    Case cases[] = {
        {"upgrade completed", good, false, -1, -1, {texts.state.LangText(408)}},
        {"no section for this board", gsm, false, -1, -1, {texts.state.LangText(208)}},
        {"block refused", good, false, 3, 9, {"Error writing block data! (3-9)"}},
        {"port in use", good, true, -1, -1, {busy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no clock time, answers or loader state carry over between
        // cases.
        DialogRig rig;
        // Only the "port in use" case makes the channel refuse to open.
        rig.channel.refuseOpen = c.busyPort;
        // The loader refuses block 3, page 9 in the "block refused" case; the other cases use -1,
        // and they write everything.
        rig.channel.options.NakBlock = c.nakBlock;
        rig.channel.options.NakPage = c.nakPage;
        TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
        dialog.show();
        dialog.eCodeSource->setText(c.file);
        ASSERT_TRUE(dialog.ToolButton1->isEnabled());
        // The dialog cannot be closed while the upgrade runs.
        bool closedWhileRunning = false;
        // On every progress call except Hide the hook tries to reject the dialog; if that ever hid
        // it, closedWhileRunning becomes true.
        rig.ui.onProgress = [&] {
            if (rig.ui.progress.back().command != Progress::Hide) {
                dialog.reject();
                closedWhileRunning |= !dialog.isVisible();
            }
        };
        // The queued Yes is taken by the first message box, which is the confirmation.
        rig.ui.answers = {MsgResult::Yes}; // the confirmation before flashing
        QTest::mouseClick(dialog.ToolButton1, Qt::LeftButton);

        // The confirmation names the file, its size and the port.
        ASSERT_FALSE(rig.ui.messages.isEmpty());
        // The confirmation is text 658 filled with the file name, its size in bytes and the port;
        // takeFirst() removes it so only the outcome messages are left to compare.
        EXPECT_EQ(rig.ui.messages.takeFirst(), rig.state.LangText(658)
                                                   .arg(QFileInfo(c.file).fileName())
                                                   .arg(QFileInfo(c.file).size())
                                                   .arg("COM1"));
        EXPECT_EQ(rig.ui.messages, c.messages);
        EXPECT_FALSE(closedWhileRunning);
        // Handle -1 means the port was closed, whichever way the upgrade ended.
        EXPECT_EQ(rig.comm.Handle, -1);
        // The baud index is back at 11, the value the destructor test expects as the default.
        EXPECT_EQ(rig.comm.BaudIndex, 11);
        ASSERT_FALSE(rig.ui.progress.empty());
        EXPECT_EQ(rig.ui.progress.back().command, Progress::Hide);
        // Ready for another start.
        EXPECT_TRUE(dialog.ToolButton1->isEnabled());
        EXPECT_TRUE(dialog.ToolButton4->isEnabled());
        // Only the completed upgrade has flash worth comparing.
        if (c.nakBlock < 0 && !c.busyPort && c.file == good) {
            FirmwareImage image;
            QString error;
            ASSERT_EQ(LoadFirmwareFile(good, Firmware::TalvoSection, image, error), FirmwareLoad::Ok);
            ASSERT_TRUE(rig.channel.loader);
            // Flash from 4096 on must equal the loaded image: 28 * 1024 bytes, because 4096 +
            // 28672 = 32768, the end of the image.
            EXPECT_EQ(rig.channel.loader->Flash().mid(4096),
                      QByteArray(reinterpret_cast<const char*>(image.data()) + 4096, 28 * 1024));
            // The boot area is kept: its pages, which hold the vector check word, are not sent.
            EXPECT_EQ(rig.channel.loader->Flash().left(4096), QByteArray(4096, '\xFF'));
        }
        // The GSM-only file has no Talvo section, and the channel's entry list stays empty.
        if (c.file == gsm) {
            EXPECT_TRUE(rig.channel.entry.isEmpty());
        }
        // ToolButton4 closes the dialog once the upgrade has ended.
        QTest::mouseClick(dialog.ToolButton4, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// Destroying the dialog resets the port record: the handle is closed and the link indexes go back
// to 11, 0, 4 and 0, whatever they were while it lived.
TEST(FirmwareDialog, DestructionLeavesTheRecordWithTheLinkSettings) {
    DialogRig rig;
    {
        TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
        // Changed after construction, so the test proves the destructor resets them, not the
        // constructor.
        rig.comm.BaudIndex = 3;
        rig.comm.ParityIndex = 2;
        rig.comm.DataBitsIndex = 1;
        rig.comm.StopBitsIndex = 2;
    }
    EXPECT_EQ(rig.comm.Handle, -1);
    EXPECT_EQ(rig.comm.BaudIndex, 11);
    EXPECT_EQ(rig.comm.ParityIndex, 0);
    EXPECT_EQ(rig.comm.DataBitsIndex, 4);
    EXPECT_EQ(rig.comm.StopBitsIndex, 0);
}

// With a silent boot loader the upgrade pings for about a minute of fake time, shows a counting
// caption and a busy bar, keeps processing window messages and ends with the same warning as Load
// all.
TEST(FirmwareDialog, WaitForTheBootLoaderKeepsTheWindowAliveAndCountsTheSeconds) {
    QTemporaryDir dir;
    DialogRig rig;
    rig.channel.options.PingFrom = 11; // the boot loader never answers
    TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
    dialog.show();
    dialog.eCodeSource->setText(MakeFirmware(dir.path(), "fw.hex"));
    QStringList captions;
    // Keeps the caption in force at each Show call, to check later how the count moves.
    rig.ui.onProgress = [&] {
        if (rig.ui.progress.back().command == Progress::Show)
            captions << rig.state.ProgressCaption;
    };
    rig.ui.answers = {MsgResult::Yes};
    const int64_t start = rig.clock.now;
    QTest::mouseClick(dialog.ToolButton1, Qt::LeftButton);
    // About a minute of pings, then what Load all says of a silent line, in the catalogue's words.
    const int waited = int((rig.clock.now - start) / 1000);
    EXPECT_GE(waited, 60);
    EXPECT_EQ(rig.ui.boxes.last(), "warning");
    const QString said = rig.ui.messages.last();
    EXPECT_TRUE(said.startsWith(rig.state.LangText(650))) << said.toStdString();
    // The warning is built from texts 650, 660 (filled with 61), 661 and 631.
    EXPECT_TRUE(said.contains(rig.state.LangText(660).arg(61))) << said.toStdString();
    EXPECT_TRUE(said.contains(rig.state.LangText(661))) << said.toStdString();
    EXPECT_TRUE(said.contains(rig.state.LangText(631))) << said.toStdString();

    ASSERT_FALSE(captions.isEmpty());
    // The first caption shows zero seconds and begins with text 409.
    EXPECT_EQ(captions.first(), WaitingCaption(rig.state, 0));
    EXPECT_TRUE(captions.first().startsWith(rig.state.LangText(409)));
    // The seconds are counted as they pass, up to the end of the last ping's wait.
    int shown = -1;
    for (const QString& caption : captions) {
        // Takes the number after "... " up to the next space; "<text 409>... 12 <rest>" gives 12.
        const int seconds = caption.section("... ", 1).section(' ', 0, 0).toInt();
        // Each caption must show more seconds than the one before, and match WaitingCaption for
        // that count.
        EXPECT_GT(seconds, shown) << caption.toStdString();
        EXPECT_EQ(caption, WaitingCaption(rig.state, seconds));
        shown = seconds;
    }
    EXPECT_GE(shown, 50);
    // A moving bar without a range, and the window messages processed during every wait.
    bool busyBar = false;
    // A SetMaximum call with 0 is how the dialog asks for a bar with no range.
    for (const auto& call : rig.ui.progress)
        busyBar |= call.command == Progress::SetMaximum && call.value == 0;
    EXPECT_TRUE(busyBar);
    // At least 20 rounds of window-message processing were made during the waits.
    EXPECT_GE(rig.ui.processed, 20);
}

// With TALVO_GRAB_DIR set to a folder, the dialog is saved there as a picture in each language,
// idle and with the Cancel of a running upgrade, for looking at it.
TEST(FirmwareDialog, ButtonsShowTheirCaptionsBesideTheIcons) {
    // With the variable unset, only the caption checks run and no pictures are saved.
    const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR");
    QTemporaryDir dir;
    const QString file = MakeFirmware(dir.path(), "fw.hex");
    for (const QString language : {"English", "Italiano"}) {
        DialogRig rig(language);
        TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
        EXPECT_EQ(dialog.ToolButton1->text(), rig.state.LangText(411));
        EXPECT_EQ(dialog.ToolButton4->text(), rig.state.LangText(10));
        // Both buttons show their caption beside the icon, and the caption is also their
        // accessible name.
        for (QToolButton* b : {dialog.ToolButton1, dialog.ToolButton4}) {
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            EXPECT_EQ(b->accessibleName(), b->text());
        }
        if (shots.isEmpty())
            continue;
        dialog.show();
        dialog.eCodeSource->setText(file);
        dialog.grab().save(QDir(shots).filePath("firmware-" + language + ".png"));
        // On the 40th progress call, while blocks are being written, the running dialog is grabbed
        // and then cancelled, so the loop moves on to the next language.
        int calls = 0;
        rig.ui.onProgress = [&] {
            if (++calls != 40)
                return;
            EXPECT_EQ(dialog.btnCancel->accessibleName(), dialog.btnCancel->text());
            dialog.grab().save(QDir(shots).filePath("firmware-running-" + language + ".png"));
            dialog.btnCancel->click();
        };
        rig.ui.answers = {MsgResult::Yes};
        QTest::mouseClick(dialog.ToolButton1, Qt::LeftButton);
    }
}

// Declining the confirmation sends nothing; Cancel (or Escape) ends every wait of the upgrade at
// once and says what the device holds; the port is closed and the dialog ready again.
TEST(FirmwareDialog, ConfirmationAndCancel) {
    QTemporaryDir dir;
    const QString file = MakeFirmware(dir.path(), "fw.hex");
    {
        // The answer queue is empty here, so the confirmation gets no Yes.
        DialogRig rig;
        TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
        dialog.eCodeSource->setText(file);
        QTest::mouseClick(dialog.ToolButton1, Qt::LeftButton); // answered No
        // Only the confirmation was shown; the channel got nothing and progress was never touched.
        EXPECT_EQ(rig.ui.messages.size(), 1);
        EXPECT_TRUE(rig.channel.entry.isEmpty());
        EXPECT_TRUE(rig.ui.progress.empty());
    }
    // Each case cancels at a given progress call and expects a given final text; the second case
    // uses Escape instead of the button.
    const struct {
        const char* name;
        int atProgress; // the progress call during which the user cancels
        bool escape;
        int text;
    } cases[] = {
        {"waiting for the boot loader", 3, false, 656},
        {"writing the blocks", 40, true, 657},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        // For the wait case the boot loader stays silent, so the cancel falls among the pings; in
        // the other case it answers and the cancel falls among the writes.
        if (c.text == 656)
            rig.channel.options.PingFrom = 11;
        TfrmFirmwareUpgrade dialog(rig.comm, rig.state);
        dialog.show();
        dialog.eCodeSource->setText(file);
        int calls = 0;
        rig.ui.onProgress = [&] {
            if (++calls != c.atProgress)
                return;
            // Cancel is shown while the upgrade runs; after it ends Cancel is hidden again.
            EXPECT_TRUE(dialog.btnCancel->isVisible());
            if (c.escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        };
        rig.ui.answers = {MsgResult::Yes};
        const int64_t start = rig.clock.now;
        QTest::mouseClick(dialog.ToolButton1, Qt::LeftButton);
        // Text 656 is expected after a cancel among the pings, text 657 after one among the
        // writes.
        EXPECT_EQ(rig.ui.messages.last(), rig.state.LangText(c.text));
        // A warning box, which wraps its whole text (not the plain box of a success).
        EXPECT_EQ(rig.ui.boxes.last(), "warning");
        EXPECT_LT(rig.clock.now - start, 20'000); // not the minute of ten pings
        EXPECT_EQ(rig.comm.Handle, -1);
        EXPECT_FALSE(dialog.btnCancel->isVisible());
        EXPECT_TRUE(dialog.ToolButton1->isEnabled());
        // Escape ends only the upgrade; the dialog stays open.
        EXPECT_TRUE(dialog.isVisible());
    }
}
