// One exchange with the device at a time, transfers that take everything or nothing into the
// customer, Cancel, and one message per failure.
#include "PageFixture.h"

#include "EventsPage.h"
#include "OptionsPage.h"
#include "PhonebookPage.h"
#include "Transfers.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace {
// The request codes the console sent, e.g. "8008".
QStringList RequestCodes(const QString& traceFile) {
    QStringList codes;
    for (const QString& request : ConsoleRequests(traceFile))
        codes << request.left(4);
    return codes;
}

// A ui that, while a transfer waits on the line, runs what a user would do then: once, at the
// chosen wait (1 = the first).
class TMeddlingUi : public TRecordingUi {
  public:
    std::function<void()> During;
    int At = 1;
    int waits = 0;
    void ProcessMessages() override {
        TRecordingUi::ProcessMessages();
        if (During && ++waits == At) {
            auto during = std::move(During);
            During = nullptr;
            during();
        }
    }
};

QByteArray Bytes(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.at(0)), Image::Size);
}

// A configuration that differs from a new customer's in every section the transfers move.
TConfigImage DeviceImage() {
    TConfigImage image;
    InitConfigImage(image, "Allarme", "Guasto");
    image.at(TConfigImage::EntryOffset(1) + Image::EntryNumber)[0] = 7;
    image.at(Image::UsciteOffset)[0] = 0x05;
    image.at(Image::EventiOffset)[0] = 0x81;
    image.at(Image::OpzioniOffset)[3] = 7;
    return image;
}

class OneExchangeTest : public PageTest {
  protected:
    TMeddlingUi meddling;
    QString traceFile;

    void SetUp() override {
        PageTest::SetUp();
        state.Ui = &meddling;
        state.Settings.Attempts = 1;
    }
    bool StartDevice(const TConfigImage& device, const QStringList& args = {}) {
        traceFile = dir.filePath("trace.txt");
        return StartSimulator(&device, QStringList{"--trace", traceFile} + args);
    }
    QStringList Requests() {
        sim->Stop();
        return RequestCodes(traceFile);
    }
    QToolButton* Get() { return Find<QToolButton>("BtnGet"); }
    QString Status() const { return window->statusBar()->currentMessage(); }
};
} // namespace

// A second click on Get (or Set, or the handler reached anyway) while the first Get waits on
// the line sends nothing: the trace holds exactly one phonebook Get, 5 tables of 2 requests.
TEST_F(OneExchangeTest, ASecondClickDuringATransferPutsNoRequestOnTheLine) {
    ASSERT_TRUE(StartDevice(DeviceImage()));
    SelectNode(PageNode::Phonebook);
    auto* page = Page<TfrmAgenda>();
    ASSERT_NE(page, nullptr);
    bool disabledMeanwhile = false, busyMeanwhile = false;
    meddling.During = [&] {
        disabledMeanwhile = !Get()->isEnabled() && !Find<QToolButton>("BtnSet")->isEnabled() &&
                            !window->findChild<QAction*>("TBLoadAll")->isEnabled();
        busyMeanwhile = state.LinkBusy;
        QTest::mouseClick(Get(), Qt::LeftButton);
        QTest::mouseDClick(Find<QToolButton>("BtnSet"), Qt::LeftButton);
        page->BtnGetClick();
        page->BtnSetClick();
        EXPECT_FALSE(Workspace()->LoadAll());
        // Another node is refused too: the page stays, and so does the one it writes into.
        Workspace()->SelectNode(PageNode::Options);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QTest::mouseClick(Get(), Qt::LeftButton);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_EQ(Workspace()->CurrentPage(), page);
    EXPECT_FALSE(state.LinkBusy);
    EXPECT_FALSE(state.UiUpdating);
    EXPECT_TRUE(Get()->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>("TBLoadAll")->isEnabled());
    EXPECT_EQ(window->Comm().Handle, -1);
    EXPECT_EQ(Image().at(TConfigImage::EntryOffset(1) + Image::EntryNumber)[0], 7);
    EXPECT_EQ(Requests().size(), 10) << Requests().join(' ').toStdString();
}

// Closing the tab, switching to another, changing the language and quitting wait for the
// transfer: each is refused with the warning that says so, and the transfer ends normally.
TEST_F(OneExchangeTest, WindowCommandsDuringATransferAreRefusedWithAMessage) {
    window->NewCustomer();
    const int active = window->ActiveTab();
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"close tab", [&] { window->CloseActiveTab(); }},
        {"switch tab", [&] { window->findChild<QTabBar*>("TabCust")->setCurrentIndex(1 - active); }},
        {"language", [&] { window->ChangeLanguage(); }},
        {"exit", [&] { window->close(); }},
    };
    ASSERT_TRUE(StartDevice(DeviceImage()));
    for (const auto& [name, command] : commands) {
        SelectNode(PageNode::Phonebook);
        meddling.messages.clear();
        meddling.boxes.clear();
        window->NextLanguages = {"Italiano"};
        meddling.waits = 0;
        meddling.During = command;
        QTest::mouseClick(Get(), Qt::LeftButton);
        ASSERT_FALSE(meddling.messages.isEmpty()) << name;
        EXPECT_EQ(meddling.messages.first(), Text(638)) << name;
        EXPECT_EQ(meddling.boxes.first(), "warning") << name;
        EXPECT_EQ(window->ActiveTab(), active) << name;
        EXPECT_EQ(meddling.messages.size(), 1) << name << meddling.messages.join('|').toStdString();
        EXPECT_EQ(window->TabCount(), 2) << name;
        EXPECT_EQ(state.Settings.CurrentLanguage, "English") << name;
        EXPECT_TRUE(window->isVisible()) << name;
        EXPECT_NE(Page<TfrmAgenda>(), nullptr) << name;
    }
}

// A failed Get keeps what was typed: the controls are committed before the transfer, and the
// customer takes nothing from a transfer that did not end.
TEST_F(OneExchangeTest, AFailedGetKeepsWhatWasTypedAndChangesNothing) {
    // The device answers the numbers but not the types: a phonebook half received.
    ASSERT_TRUE(StartDevice(DeviceImage(), {"--fault", "silent", "--fault-table", "141"}));
    SelectNode(PageNode::Phonebook);
    auto* number = Find<QLineEdit>("ENumero");
    ASSERT_NE(number, nullptr);
    number->setFocus();
    QTest::keyClicks(number, "0123");
    const QByteArray typed = [&] {
        Page<TfrmAgenda>()->ClosePage();
        return Bytes(Image());
    }();
    QTest::mouseClick(Get(), Qt::LeftButton);
    EXPECT_EQ(Bytes(Image()), typed);
    EXPECT_EQ(number->text(), "0123");
    ASSERT_EQ(meddling.messages.size(), 1) << meddling.messages.join('|').toStdString();
    EXPECT_TRUE(meddling.messages[0].startsWith(Text(621).arg(Text(24)).arg(141)))
        << meddling.messages[0].toStdString();
    EXPECT_TRUE(meddling.messages[0].contains(Text(631)));
    EXPECT_TRUE(Status().isEmpty());
}

// Load all and Compare are all or nothing for the customer whatever section fails; Send all
// names the sections the device received completely.
TEST_F(OneExchangeTest, FailuresLeaveTheCustomerAsItWasAndSayWhatTheDeviceHolds) {
    const struct {
        const char* table;
        int section;
        QList<int> written;
    } cases[] = {
        {"101", Section::Phonebook, {}},
        {"410", Section::Outputs, {Section::Phonebook}},
        {"641", Section::Events, {Section::Phonebook, Section::Outputs}},
        {"250", Section::Options, {Section::Phonebook, Section::Outputs, Section::Events}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StartDevice(DeviceImage(), {"--fault", "silent", "--fault-table", c.table}));
        const QByteArray before = Bytes(Image());
        meddling.messages.clear();
        EXPECT_FALSE(Workspace()->LoadAll()) << c.table;
        EXPECT_EQ(Bytes(Image()), before) << c.table;
        EXPECT_FALSE(window->CompareWithDevice()) << c.table;
        EXPECT_EQ(Bytes(Image()), before) << c.table;
        ASSERT_EQ(meddling.messages.size(), 2) << c.table << meddling.messages.join('|').toStdString();
        EXPECT_TRUE(meddling.messages[0].startsWith(Text(621).arg(Text(c.section)).arg(c.table)))
            << meddling.messages[0].toStdString();

        meddling.messages.clear();
        EXPECT_FALSE(Workspace()->SendAll()) << c.table;
        ASSERT_EQ(meddling.messages.size(), 1) << c.table;
        QStringList written, notWritten;
        for (int s : {Section::Phonebook, Section::Outputs, Section::Events, Section::Options})
            (c.written.contains(s) ? written : notWritten) << QStringLiteral("\u201C%1\u201D").arg(Text(s));
        const QString done = written.isEmpty() ? Text(632) : written.join(", ");
        // A device that stops answering is said so; the section and table are named either way.
        EXPECT_TRUE(meddling.messages[0].startsWith(Text(625).arg(Text(c.section)).arg(c.table)) ||
                    meddling.messages[0].startsWith(Text(626).arg(Text(c.section)).arg(c.table)))
            << c.table << meddling.messages[0].toStdString();
        EXPECT_TRUE(meddling.messages[0].contains(Text(629).arg(done, notWritten.join(", "))))
            << c.table << meddling.messages[0].toStdString();
        EXPECT_TRUE(meddling.messages[0].contains(Text(630)));
        EXPECT_FALSE(state.LinkBusy || state.UiUpdating);
        EXPECT_EQ(window->Comm().Handle, -1);
        sim->Stop();
    }
}

// Cancel stops after the transaction in flight: no request after it, the port closed, the flags
// cleared, the customer unchanged, and the message says that nothing was changed.
TEST_F(OneExchangeTest, CancelStopsAfterTheTransactionInFlight) {
    for (const int at : {1, 7, 40}) {
        ASSERT_TRUE(StartDevice(DeviceImage()));
        const QByteArray before = Bytes(Image());
        meddling.messages.clear();
        meddling.waits = 0;
        meddling.At = at;
        meddling.During = [&] {
            if (at != 7) {
                window->CancelTransfer();
                return;
            }
            // The progress panel's own button, shown while a transfer runs.
            window->Progress(Progress::Show);
            auto* cancel = window->findChild<QPushButton*>("btnCancel");
            ASSERT_NE(cancel, nullptr);
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_EQ(cancel->text(), Text(9));
            QTest::mouseClick(cancel, Qt::LeftButton);
            EXPECT_FALSE(cancel->isEnabled());
        };
        EXPECT_FALSE(Workspace()->LoadAll()) << at;
        EXPECT_EQ(Bytes(Image()), before) << at;
        EXPECT_FALSE(state.LinkBusy || state.UiUpdating) << at;
        EXPECT_FALSE(window->Link().CancelRequested) << at;
        EXPECT_EQ(window->Comm().Handle, -1) << at;
        ASSERT_EQ(meddling.messages.size(), 1) << at;
        EXPECT_TRUE(meddling.messages[0].startsWith(Text(624))) << meddling.messages[0].toStdString();
        // The request in flight when Cancel came was the last one.
        EXPECT_EQ(Requests().size(), at) << at;
    }
}

// After the progress panel's Cancel, a success is confirmed in the status bar, and the page
// that was shown comes back reloaded from the image.
TEST_F(OneExchangeTest, SuccessIsConfirmedAndThePageComesBack) {
    const TConfigImage device = DeviceImage();
    ASSERT_TRUE(StartDevice(device));
    SelectNode(PageNode::Options);
    ASSERT_TRUE(Workspace()->LoadAll());
    EXPECT_EQ(Status(), Text(634).arg("COM5", "0.0"));
    EXPECT_NE(Page<TfrmOpzioni>(), nullptr);
    EXPECT_EQ(Workspace()->SelectedNode(), PageNode::Options);
    EXPECT_EQ(Bytes(Image()).mid(Image::OpzioniOffset, 8), Bytes(device).mid(Image::OpzioniOffset, 8));

    // Send all, then the read-back that was offered: the device holds the customer's.
    meddling.answers = {MsgResult::Yes};
    window->ExecDialog = [](QDialog&) { return 0; };
    ASSERT_TRUE(Workspace()->SendAll());
    EXPECT_EQ(meddling.messages.value(0), Text(639).arg("COM5"));
    EXPECT_EQ(Status(), Text(636).arg("COM5", "0.0"));
    EXPECT_NE(Page<TfrmOpzioni>(), nullptr);
}
