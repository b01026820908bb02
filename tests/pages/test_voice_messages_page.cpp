/*
 * Tests the voice messages page against the device simulator. The fixture opens the page from the
 * node tree and starts the simulator with a trace file. After the simulator is stopped, it reads
 * back the console requests the page sent. Time is driven by advancing the fixture's clock and
 * calling the page's timer slot directly, so the progress bar's count is exact. The tests cover
 * panel visibility per layout, play and record bar lengths, stopping, error reporting, and the
 * guards on the shared LinkBusy and UiUpdating flags.
 */
#include "PageFixture.h"

#include "VoiceMessagesPage.h"
#include "VoiceMessagesRules.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace {
class VoiceMessagesTest : public PageTest {
  protected:
    // Set by StartDevice and read by Requests; the simulator writes each console request it
    // receives to this file.
    QString traceFile;

    TfrmMessaggi* Open() {
        SelectNode(PageNode::VoiceMessages);
        return Page<TfrmMessaggi>();
    }
    // Attempts is set to 1 so each exchange is tried once, which lets the tests with a silent
    // device fail after a single request.
    bool StartDevice(const QStringList& args = {}) {
        traceFile = dir.filePath("trace.txt");
        state.Settings.Attempts = 1;
        return StartSimulator(&Image(), QStringList{"--trace", traceFile} + args);
    }
    // Stops the simulator so that its trace is complete.
    QStringList Requests() {
        // Call this only after the last click, since the simulator is gone afterwards for the rest
        // of the test.
        sim->Stop();
        return ConsoleRequests(traceFile);
    }
    QString Status() { return Find<QLabel>("lblMessage")->text(); }
    QProgressBar* Bar() { return Find<QProgressBar>("PBTempo"); }
    bool Running() { return Find<QTimer>("Timer1")->isActive(); }
    // Lets whole seconds pass on the page's clock and ticks the timer.
    void Pass(int seconds, TfrmMessaggi* page) {
        // The clock counts milliseconds. Calling Timer1Timer by hand replaces waiting for the real
        // timer, so each call sees exactly the time added here.
        clock.now += 1000 * seconds;
        page->Timer1Timer();
    }
};
} // namespace

// Each layout gets a freshly built page: selecting Root first makes the next selection host a new
// page instead of keeping the current one.
TEST_F(VoiceMessagesTest, ShowsTheLayoutsMessagesWithTheirDescriptions) {
    Image().SetMessageDescription(1, "Allarme intrusione");
    Image().SetMessageDescription(5, "12345678901234567890"); // 20 characters
    for (uint8_t layout : {0, 1, 2, 3, 7}) {
        Image().SetByte(Image::MessageLayoutOffset, layout);
        SelectNode(PageNode::Root);
        TfrmMessaggi* page = Open();
        ASSERT_NE(page, nullptr);
        for (int n = 1; n <= 8; ++n) {
            // Messages above the layout's count have their panel and all three buttons hidden.
            // Every button still carries an accessible name.
            const bool shown = n <= MessagesOfLayout(layout);
            EXPECT_EQ(page->Panel(n)->isVisible(), shown) << int(layout) << " " << n;
            for (QWidget* w : {static_cast<QWidget*>(page->PlayButton(n)), static_cast<QWidget*>(page->RecordButton(n)),
                               static_cast<QWidget*>(page->StopButton(n))}) {
                EXPECT_EQ(w->isVisible(), shown);
                EXPECT_FALSE(w->accessibleName().isEmpty());
            }
            EXPECT_EQ(page->PlayButton(n)->property("Tag").toInt(), 500 + n);
        }
    }
    // After the loop this is the page built for layout 7, the last one tried.
    TfrmMessaggi* page = Page<TfrmMessaggi>();
    EXPECT_EQ(Find<QLabel>("L1")->text(), " #1 Allarme intrusione");
    EXPECT_EQ(Find<QLabel>("L5")->text(), " #5 12345678901234567890");
    // The prefix " #5 " adds 4 characters to the 20-character description, giving 24: the
    // description is shown whole.
    EXPECT_EQ(Find<QLabel>("L5")->text().size(), 24);
    EXPECT_EQ(Find<QLabel>("pnlName")->text(), Text(28));
    EXPECT_TRUE(Status().isEmpty());
    // The two lookups use each object name with its own capitalisation.
    EXPECT_NE(page->findChild<QFrame*>("PnlMsg1"), nullptr);
    EXPECT_NE(page->findChild<QFrame*>("pnlMsg8"), nullptr);
}

TEST_F(VoiceMessagesTest, PlayRunsTheBarToThePlayingTimeThenClearsTheStatus) {
    ASSERT_TRUE(StartDevice({"--play-seconds", "12"}));
    TfrmMessaggi* page = Open();
    EXPECT_FALSE(Bar()->isVisible()); // no empty bar before anything plays
    page->PlayButton(1)->click();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Status(), Text(119) + "...");
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_EQ(Bar()->maximum(), 12);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_TRUE(Running());
    EXPECT_FALSE(state.LinkBusy);
    EXPECT_FALSE(state.UiUpdating);
    // The command's exchange is over by the time the click returns: neither flag is held and the
    // port handle is back at -1.
    EXPECT_EQ(window->Comm().Handle, -1);

    // Eleven whole seconds take the bar from 1 to 11 while the timer keeps running.
    for (int second = 1; second < 12; ++second) {
        Pass(1, page);
        EXPECT_EQ(Bar()->value(), second);
        EXPECT_TRUE(Running());
    }
    // At 11.999 s the bar still shows 11. The next Pass brings the time to 12.999 s, which reaches
    // the maximum of 12, stops the timer, and resets and hides the bar.
    clock.now += 999; // not yet a whole second more
    page->Timer1Timer();
    EXPECT_EQ(Bar()->value(), 11);
    Pass(1, page);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_TRUE(Status().isEmpty());
    // The table information of message 1, then the read of its one byte.
    EXPECT_EQ(Requests(), QStringList({"8008 01f5", "800a 0a0001"}));
}

TEST_F(VoiceMessagesTest, RecordTakesTheLayoutsLengthAndSendsTheRecordCommand) {
    // With layout 2, message 1 records for 32 seconds and message 2 for 8.
    Image().SetByte(Image::MessageLayoutOffset, 2);
    ASSERT_TRUE(StartDevice());
    TfrmMessaggi* page = Open();
    page->RecordButton(1)->click();
    EXPECT_EQ(Status(), Text(121) + "...");
    EXPECT_EQ(Bar()->maximum(), 32);
    EXPECT_TRUE(Running());
    page->RecordButton(2)->click(); // a new command restarts the bar with its own length
    EXPECT_EQ(Bar()->maximum(), 8);
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_FALSE(window->Link().LongTimeout);
    EXPECT_FALSE(state.LinkBusy || state.UiUpdating);
    // Eight seconds finish the second recording, whose length replaced the first one's.
    Pass(8, page);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    // Each record click sends two requests, so two clicks give four.
    EXPECT_EQ(Requests(), QStringList({"8008 01f5", "800c 0a0055", "8008 01f6", "800c 0a0155"}));
}

TEST_F(VoiceMessagesTest, StopSendsOneTableInformationRequestAndStopsTheBar) {
    ASSERT_TRUE(StartDevice({"--play-seconds", "20"}));
    TfrmMessaggi* page = Open();
    page->PlayButton(2)->click();
    // Three seconds into a 20-second play, the stop cuts the bar short.
    Pass(3, page);
    ASSERT_EQ(Bar()->value(), 3);
    page->StopButton(2)->click();
    EXPECT_FALSE(Running());
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_FALSE(state.LinkBusy);
    // The play's two requests come first, followed by the single request of the stop.
    EXPECT_EQ(Requests(), QStringList({"8008 01f6", "800a 0a0101", "8008 01f6"}));
}

TEST_F(VoiceMessagesTest, StopThatFailsStillStopsTheBar) {
    // Message 3's table never answers; message 1 plays.
    Image().SetByte(Image::MessageLayoutOffset, 1);
    // Only message 3's table is silenced, so the play of message 1 succeeds and the stop of
    // message 3 gets no answer.
    ASSERT_TRUE(StartDevice({"--play-seconds", "20", "--fault", "silent", "--fault-table", "503"}));
    TfrmMessaggi* page = Open();
    page->PlayButton(1)->click();
    Pass(2, page);
    page->StopButton(3)->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], state.ErrorText);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_TRUE(Status().isEmpty());
    EXPECT_FALSE(window->Link().LongTimeout);
    EXPECT_FALSE(state.LinkBusy);
    // The third request is the stop's one unanswered attempt; even so, the timer is stopped and
    // the bar reset.
    EXPECT_EQ(Requests(), QStringList({"8008 01f5", "800a 0a0001", "8008 01f7"}));
}

TEST_F(VoiceMessagesTest, FailedCommandsShowTheErrorAndLeaveTheBarStill) {
    ASSERT_TRUE(StartDevice({"--fault", "silent"}));
    TfrmMessaggi* page = Open();
    // Play and record are each tried on a silent device. Each must show exactly one warning with
    // the state's error text and leave the bar at 0.
    for (QToolButton* button : {page->PlayButton(1), page->RecordButton(2)}) {
        ui.messages.clear();
        ui.boxes.clear();
        button->click();
        ASSERT_EQ(ui.messages.size(), 1) << button->objectName().toStdString();
        EXPECT_EQ(ui.messages[0], state.ErrorText);
        EXPECT_EQ(ui.boxes, QStringList({"warning"})) << "an error comes in the warning box";
        EXPECT_TRUE(Status().isEmpty());
        EXPECT_FALSE(Running());
        EXPECT_EQ(Bar()->value(), 0);
        EXPECT_FALSE(state.LinkBusy || state.UiUpdating || window->Link().LongTimeout);
    }
    // Without a device the link's own message is all there is.
    sim->Stop();
    // With no device, the message starts with the link's own text and still comes in a warning
    // box.
    UnplugDevice();
    ui.messages.clear();
    ui.boxes.clear();
    page->PlayButton(1)->click();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(87)));
    EXPECT_EQ(ui.boxes, QStringList({"warning"}));
    EXPECT_FALSE(Running());
}

TEST_F(VoiceMessagesTest, NoCommandStartsWhileAnotherExchangeIsOnTheLine) {
    ASSERT_TRUE(StartDevice());
    TfrmMessaggi* page = Open();
    // While UiUpdating is set, none of the three buttons sends anything or starts the timer.
    state.UiUpdating = true;
    page->PlayButton(1)->click();
    page->RecordButton(1)->click();
    page->StopButton(1)->click();
    EXPECT_FALSE(Running());
    EXPECT_FALSE(state.LinkBusy);
    state.UiUpdating = false;
    // A stop while another operation holds the link leaves it and its flag alone.
    state.LinkBusy = true;
    // A stop that finds LinkBusy already set neither clears the flag nor sends a request.
    page->StopButton(1)->click();
    EXPECT_TRUE(state.LinkBusy);
    state.LinkBusy = false;
    // No click in this test reached the device.
    EXPECT_EQ(Requests(), QStringList());
}
