// What the console says when a transfer moved only part (a Contact-ID table the device
// answered wrongly), and Cancel during Load all, a page's Get and the event log read, pressed
// on the progress panel as the installer presses it.
#include "PageFixture.h"

#include "CompareDialog.h"
#include "ConsoleUi.h"
#include "EventLogPage.h"
#include "EventsPage.h"
#include "MsgBox.h"
#include "Transfers.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

namespace {

QByteArray Bytes(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.at(0)), Image::Size);
}

// A device configuration that differs from a new customer's in every section.
TConfigImage DeviceImage() {
    TConfigImage image;
    InitConfigImage(image, "Allarme", "Guasto");
    image.at(TConfigImage::EntryOffset(1) + Image::EntryNumber)[0] = 7;
    image.at(Image::UsciteOffset)[0] = 0x05;
    for (int k = 1; k <= 15; ++k)
        image.at(TConfigImage::EventOffset(k))[7] = uint8_t(k % 10);
    image.at(Image::OpzioniOffset)[3] = 7;
    return image;
}

// The console's own ui host: progress on the main window's panel, the messages answered from
// a queue and recorded.
class TransferOutcomeTest : public PageTest {
  protected:
    std::unique_ptr<TConsoleUi> console;

    void SetUp() override {
        PageTest::SetUp();
        console = std::make_unique<TConsoleUi>(state.Catalogue);
        console->SetMainWindow(window.get());
        state.Ui = console.get();
        state.Settings.Attempts = 1;
        window->ExecDialog = [this](QDialog& d) {
            if (auto* compare = qobject_cast<TfrmCompare*>(&d))
                compared = compare->lblResult->text();
            return 0;
        };
    }
    void TearDown() override {
        state.Ui = &ui;
        PageTest::TearDown();
    }
    // The messages shown since the last call.
    QStringList Messages() {
        QStringList shown = console->Answered;
        console->Answered.clear();
        return shown;
    }
    void AnswerOk(int count) {
        console->NextAnswers.assign(size_t(count), MsgResult::Ok);
    }
    QString compared;
};

// Load all, Send all, the events page's Get and Set and Compare, with the device answering
// event 2's Contact-ID table wrongly: one message each naming the event, the customer unchanged
// (all or nothing), and no "the same".
TEST_F(TransferOutcomeTest, AContactIdTablePassedOverIsNamedInOneMessage) {
    const TConfigImage device = DeviceImage();
    ASSERT_TRUE(StartSimulator(&device, {"--fault", "corrupt", "--fault-table", "671"}));
    const QString event = Text(544).arg(Text(59)).arg(671);
    const QByteArray before = Bytes(Image());

    AnswerOk(3);
    EXPECT_FALSE(Workspace()->LoadAll());
    QStringList shown = Messages();
    ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(Text(540).arg(event))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(Text(541))) << shown[0].toStdString();
    EXPECT_EQ(Bytes(Image()), before);

    SelectNode(PageNode::Events);
    AnswerOk(3);
    QTest::mouseClick(Find<QToolButton>("BtnGet"), Qt::LeftButton);
    shown = Messages();
    ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(Text(540).arg(event))) << shown[0].toStdString();
    EXPECT_EQ(Bytes(Image()), before);

    AnswerOk(3);
    EXPECT_FALSE(window->VerifyDevice());
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(compared.contains(Text(545).arg(event))) << compared.toStdString();
    EXPECT_FALSE(compared.contains(Text(301))) << compared.toStdString();

    AnswerOk(3);
    QTest::mouseClick(Find<QToolButton>("BtnSet"), Qt::LeftButton);
    shown = Messages();
    ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(Text(542).arg(event))) << shown[0].toStdString();

    AnswerOk(3);
    EXPECT_FALSE(Workspace()->SendAll());
    shown = Messages();
    ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(shown[0].startsWith(Text(542).arg(event))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(Text(629).arg(QStringLiteral("\u201C%1\u201D, \u201C%2\u201D, \u201C%3\u201D")
                                                     .arg(Text(24), Text(25), Text(27)),
                                                 QStringLiteral("\u201C%1\u201D").arg(Text(26)))))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(Text(543)));
    // The device holds the customer's, except event 2's code, which it kept.
    const TConfigImage dumped = StopSimulatorAndDump();
    TConfigImage expected = Image();
    std::memcpy(expected.at(TConfigImage::EventOffset(2) + 7), device.at(TConfigImage::EventOffset(2) + 7), 3);
    EXPECT_EQ(Bytes(dumped).mid(Image::EventiOffset, Image::EventiSize),
              Bytes(expected).mid(Image::EventiOffset, Image::EventiSize));

    if (const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR"); !shots.isEmpty()) {
        for (const char* language : {"English", "Italiano"}) {
            ASSERT_TRUE(state.Catalogue.LoadLanguage(state.LanguageDir(), language));
            const QString name = Text(544).arg(Text(59)).arg(671);
            TTransferAccount account;
            account.Done = {Section::Phonebook, Section::Outputs, Section::Options};
            account.InPart = {Section::Events};
            account.Skipped = {671};
            account.SkippedReason = Text(90) + "\r\n" + Text(93) + "\r\n" + Text(86) + " 671.";
            for (const bool sending : {false, true}) {
                TMsgBoxDialog box(state.Catalogue, TransferFailureText(state, account, sending), MsgKind::Warning,
                                  MsgButtons::Ok, window.get());
                box.show();
                Settle();
                box.grab().save(QStringLiteral("%1/partial-%2-%3.png").arg(shots, sending ? "send" : "load", language));
            }
            TfrmCompare dialog(state, {}, Image(), Image(), window.get());
            dialog.SetNotCompared(Text(545).arg(name));
            dialog.show();
            Settle();
            dialog.grab().save(QStringLiteral("%1/partial-compare-%2.png").arg(shots, language));
        }
    }
}

// Cancel on the progress panel (the button, twice, or Escape) in the middle of a transfer stops
// it before the next request, a repeat included: the customer is as it was and the one message
// says so. The device answers event 1's Contact-ID table wrongly, so that the request in flight
// when Cancel comes is one that would be repeated and then passed over.
TEST_F(TransferOutcomeTest, CancelStopsLoadAllGetAndTheLogRead) {
    const struct {
        const char* name;
        int caption;   // the transfer in whose middle Cancel is pressed (0: the log read)
        bool escape;
        std::function<void()> start;
    } cases[] = {
        {"load all, button", 82, false, [this] { MainWindowTest::Find<QAction>("TBLoadAll")->trigger(); }},
        {"load all, escape", 82, true, [this] { MainWindowTest::Find<QAction>("TBLoadAll")->trigger(); }},
        {"events get, button", 82, false,
         [this] {
             SelectNode(PageNode::Events);
             QTest::mouseClick(Find<QToolButton>("BtnGet"), Qt::LeftButton);
         }},
        {"log get, escape", 0, true,
         [this] {
             SelectNode(PageNode::EventLog);
             QTest::mouseClick(Find<QToolButton>("BtnGet"), Qt::LeftButton);
         }},
    };
    auto* bar = window->findChild<QProgressBar*>("gProgress");
    auto* caption = window->findChild<QLabel*>("lblProgress1");
    auto* cancel = window->findChild<QPushButton*>("btnCancel");
    ASSERT_TRUE(bar && caption && cancel);
    state.Settings.Attempts = 3;
    window->Comm().VirtualIdleMs = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TConfigImage device = DeviceImage();
        ASSERT_TRUE(StartSimulator(&device, {"--fault", "wrong-code", "--fault-table", "631"}));
        window->activateWindow();
        const QByteArray before = Bytes(Image());
        const QString wanted = c.caption ? Text(c.caption) + "..." : QStringLiteral("Uploading log...");
        int presses = 0;
        uint64_t writtenAtCancel = 0;
        std::optional<uint64_t> writtenAtStart;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!state.LinkBusy || caption->text() != wanted || presses >= (c.escape ? 1 : 2))
                return;
            // Once a request has gone out for table 631, the 32nd of the events (about half
            // way), or for the log: Cancel comes while it is in flight.
            if (c.caption && bar->value() < 31)
                return;
            const uint64_t written = window->Comm().BytesWritten;
            if (!writtenAtStart)
                writtenAtStart = written;
            if (presses == 0 && written == *writtenAtStart)
                return;
            if (presses == 0)
                writtenAtCancel = written;
            ++presses;
            if (c.escape)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        watch.start();
        AnswerOk(3);
        c.start();
        watch.stop();
        EXPECT_GT(presses, 0);
        // Nothing went on the line after the request in flight when Cancel came.
        EXPECT_EQ(window->Comm().BytesWritten, writtenAtCancel);
        EXPECT_EQ(Bytes(Image()), before);
        const QStringList shown = Messages();
        ASSERT_EQ(shown.size(), 1) << shown.join('|').toStdString();
        EXPECT_TRUE(shown[0].startsWith(Text(624))) << shown[0].toStdString();
        EXPECT_FALSE(state.LinkBusy || state.UiUpdating);
        EXPECT_EQ(window->Comm().Handle, -1);
        sim->Stop();
        SelectNode(PageNode::Root);
    }
}

} // namespace
