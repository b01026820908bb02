/*
 * Tests the main window's customer tabs through the MainWindowTest fixture, which supplies window,
 * state, ui and the Find lookups by object name. Each test drives the window through its actions,
 * its tab bar or its public methods, then checks the tabs, the shared state's OpenImages and
 * CurrentImage, and the message texts recorded in ui.messages. Replies to questions are queued in
 * ui.answers and taken in the order the questions are asked. The state flags LinkBusy and
 * UiUpdating gate switching and closing. Saving goes through hooks given with SetHooks; without
 * them, closing a changed tab offers only Yes / No.
 */
#include "Helpers.h"
#include "Pages.h"
#include "ShellFixture.h"
#include "Workspace.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTabBar>

namespace {
// Builds the expected caption independently of TfrmMain::CaptionFor, so a change there shows up
// here: Caption("X #1", "0000000000") gives "X #1 - [0000000000]".
QString Caption(const QString& name, const QString& code) {
    return name + " - [" + code + "]";
}
} // namespace

TEST_F(MainWindowTest, StartsWithOneTabTheLogoPageAndEnglishMenus) {
    // One spelling of the product; "[*]" carries the window's modified state.
    EXPECT_EQ(window->windowTitle(), "Talvo 2 Console V. 1.00.000 T000[*]");
    // Nothing has been changed yet, so the "[*]" in the title is not shown.
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    ASSERT_EQ(window->TabCount(), 1);
    // The first new customer is numbered #1 and gets ten zeros, the code NewCodeForOpenTabs gives
    // when no tab is open.
    EXPECT_EQ(window->TabCaption(0), Caption(Text(134) + " #1", "0000000000"));
    // With no ampersand and no unsaved mark, the tab bar shows the caption exactly as stored.
    EXPECT_EQ(Find<QTabBar>("TabCust")->tabText(0), window->TabCaption(0));
    ASSERT_EQ(state.OpenImages.size(), 1u);
    EXPECT_EQ(state.CurrentImage, state.OpenImages[0]);
    EXPECT_EQ(state.CurrentImage->Nome(), Text(134) + " #1");
    EXPECT_EQ(state.CurrentImage->EntryDescription(3), Text(29) + " 3"); // new-customer defaults
    EXPECT_EQ(window->Workspace()->Title(), Text(134) + " #1");
    EXPECT_TRUE(window->Workspace()->LogoShown());
    // A handle of -1 means no port is open at start, even though port 1 is already chosen.
    EXPECT_EQ(window->Comm().Handle, -1);
    EXPECT_EQ(window->Comm().PortNumber, 1);

    EXPECT_EQ(Find<QMenu>("File1")->title(), "&File");
    EXPECT_EQ(Find("Nuovo1")->text(), "&" + Text(3));
    EXPECT_EQ(Find("Apri1")->text(), "&" + Text(5) + "...");
    EXPECT_EQ(Find("Esporta1")->text(), "E&xport...");
    EXPECT_EQ(Find("Lingua1")->text(), "&" + Text(124)); // "Language" needs no " (language)"
    EXPECT_EQ(Find<QMenu>("Comunicazione1")->title(), "&" + Text(166));
    // Only the sixth entry (index 5) of the window's menu-text list is checked here.
    EXPECT_EQ(window->property("windowMenuTexts").toStringList().value(5), Text(18));
    // Items whose routines are not plugged in yet exist but do nothing.
    for (const char* name : {"Salva1", "Apri1", "Porteseriali1", "Firmwareupgrade1", "Salva2"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    // The New item is enabled, unlike the items in the loop above, so the disabled ones are not
    // just a default.
    EXPECT_TRUE(Find("Nuovo1")->isEnabled());
}

// New appends a tab at the end but leaves the active tab and CurrentImage alone. The codes count
// up from the open ones: 0000000001, then 0000000002.
TEST_F(MainWindowTest, NewAppendsTabsWithoutActivatingThem) {
    TConfigImage* first = state.CurrentImage;
    Find("Nuovo1")->trigger();
    Find("Nuovo1")->trigger();
    ASSERT_EQ(window->TabCount(), 3);
    EXPECT_EQ(window->TabCaption(1), Caption(Text(134) + " #2", "0000000001"));
    EXPECT_EQ(window->TabCaption(2), Caption(Text(134) + " #3", "0000000002"));
    EXPECT_EQ(window->ActiveTab(), 0);
    EXPECT_EQ(state.CurrentImage, first);
    EXPECT_EQ(state.OpenImages.size(), 3u);
    EXPECT_EQ(state.OpenImages[2]->Codice(), "0000000002");
}

// The Close items work out their enabled state only when their menu is about to show, so the test
// emits aboutToShow before reading them. CloseCustomerTab refuses the last tab.
TEST_F(MainWindowTest, CloseIsOfferedOnlyWithMoreThanOneTab) {
    QMenu* file = Find<QMenu>("File1");
    QMenu* popup = Find<QMenu>("TabCustPopup");
    emit file->aboutToShow();
    emit popup->aboutToShow();
    EXPECT_FALSE(Find("Chiudi1")->isEnabled());
    EXPECT_FALSE(Find("Chiudi2")->isEnabled());
    EXPECT_FALSE(window->CloseCustomerTab(0));
    window->NewCustomer();
    // The signal is emitted again after the second tab exists; without it the item would still
    // show the state worked out for one tab.
    emit file->aboutToShow();
    EXPECT_TRUE(Find("Chiudi1")->isEnabled());
}

TEST_F(MainWindowTest, ClosingTheActiveTabActivatesTheFirst) {
    window->NewCustomer();
    window->NewCustomer();
    // Changing the bar's current index goes through the same handler as a click, which switches
    // CurrentImage and the workspace title.
    Find<QTabBar>("TabCust")->setCurrentIndex(2); // as the user does
    EXPECT_EQ(state.CurrentImage, state.OpenImages[2]);
    EXPECT_EQ(window->Workspace()->Title(), Text(134) + " #3");
    // Closing the active third tab activates tab 0, not the neighbouring tab 1. The workspace
    // falls back to the logo and to customer #1's title.
    Find("Chiudi1")->trigger();
    ASSERT_EQ(window->TabCount(), 2);
    EXPECT_EQ(window->ActiveTab(), 0);
    EXPECT_EQ(state.OpenImages.size(), 2u);
    EXPECT_EQ(state.CurrentImage, state.OpenImages[0]);
    EXPECT_EQ(window->TabCaption(1), Caption(Text(134) + " #2", "0000000001"));
    EXPECT_EQ(window->Workspace()->Title(), Text(134) + " #1");
    EXPECT_TRUE(window->Workspace()->LogoShown());
    // Numbers of new customers are never reused.
    window->NewCustomer();
    // Only the caption's prefix is checked, because the code part follows the open codes and not
    // the name number.
    EXPECT_TRUE(window->TabCaption(2).startsWith(Text(134) + " #4"));
}

TEST_F(MainWindowTest, ImagesInUseAreNeitherClosedNorSwitchedAway) {
    window->NewCustomer();
    QTabBar* tabs = Find<QTabBar>("TabCust");
    TConfigImage* first = state.CurrentImage;

    state.LinkBusy = true;
    // While LinkBusy is set, the user's switch is refused: the bar's index change does not move
    // the active tab or CurrentImage.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window->ActiveTab(), 0);
    EXPECT_EQ(state.CurrentImage, first);
    EXPECT_FALSE(window->CloseCustomerTab(0));
    emit Find<QMenu>("TabCustPopup")->aboutToShow();
    // Even with two tabs open, the popup's Close item stays disabled during a busy link.
    EXPECT_FALSE(Find("Chiudi2")->isEnabled());
    state.LinkBusy = false;

    state.UiUpdating = true; // Load all / Send all at work
    EXPECT_FALSE(window->CloseCustomerTab(0));
    // A click on another tab, handled while Load all waits for the line, would put another
    // customer's image under the running transfers and end their UiUpdating guard.
    QMetaObject::invokeMethod(window.get(), [&] { tabs->setCurrentIndex(1); }, Qt::QueuedConnection);
    window->ProcessMessages();
    EXPECT_EQ(window->ActiveTab(), 0);
    EXPECT_EQ(state.CurrentImage, first);
    // UiUpdating still being true shows that the refused switch did not clear the running
    // transfer's guard.
    EXPECT_TRUE(state.UiUpdating);
    state.UiUpdating = false;

    // The program itself may switch while a transfer runs; the user may again afterwards.
    state.LinkBusy = true;
    // SetActiveTab is the program's own switch and goes through even with LinkBusy set.
    window->SetActiveTab(1);
    EXPECT_EQ(state.CurrentImage, state.OpenImages[1]);
    state.LinkBusy = false;
    tabs->setCurrentIndex(0);
    EXPECT_EQ(state.CurrentImage, first);
    // Once both flags are cleared, closing is allowed again.
    EXPECT_TRUE(window->CloseCustomerTab(1));
    EXPECT_EQ(window->TabCount(), 1);
}

TEST_F(MainWindowTest, PopupOnlyOnTheActiveTab) {
    window->NewCustomer();
    // The window is shown so that the tab bar is laid out and tabRect and mapToGlobal give real
    // positions.
    window->show();
    QTabBar* tabs = Find<QTabBar>("TabCust");
    QMenu* popup = Find<QMenu>("TabCustPopup");
    // Sends a right-click at pos and records whether the popup opened, then hides it so that the
    // next case starts with the popup closed.
    auto rightClick = [&](const QPoint& pos) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tabs->mapToGlobal(pos));
        QApplication::sendEvent(tabs, &event);
        const bool shown = popup->isVisible();
        popup->hide();
        return shown;
    };
    const QRect active = tabs->tabRect(0);
    EXPECT_TRUE(rightClick(active.center()));
    EXPECT_TRUE(rightClick(active.topLeft())); // edges count
    EXPECT_TRUE(rightClick(active.bottomRight()));
    EXPECT_FALSE(rightClick(tabs->tabRect(1).center())); // inactive tab
    const QRect last = tabs->tabRect(1);
    // The empty-strip case is tried only when the bar reaches at least 5 pixels past the last tab;
    // on a narrower bar it is skipped.
    if (last.right() + 5 < tabs->width()) {
        EXPECT_FALSE(rightClick(QPoint(last.right() + 5, last.center().y()))); // empty strip
    }
    // The popup's Save item shares the File menu item's text.
    EXPECT_EQ(Find("Salva2")->text(), Find("Salva1")->text());
    EXPECT_EQ(Find("Chiudi2")->text(), "&" + Text(10));
}

TEST_F(MainWindowTest, CaptionsAndCodes) {
    const QString name50(50, 'N');
    EXPECT_EQ(TfrmMain::CaptionFor(name50, "ABCDEFGHIJ"), name50 + " - [ABCDEFGHIJ]");
    // A 60-character name is cut to 50, so the caption has 50 + 4 for " - [" + 10 for the code + 1
    // for "]" = 65 characters.
    EXPECT_EQ(TfrmMain::CaptionFor(QString(60, 'N'), "0123456789").size(), 65);
    // Empty parts still keep the separators.
    EXPECT_EQ(TfrmMain::CaptionFor("", ""), " - []");

    struct Case {
        QStringList codes;
        const char* code;
    } cases[] = {
        {{}, "0000000000"},
        {{"0000000000", "0000000001"}, "0000000002"},
        {{"0000000001"}, "0000000000"},
        {{"0000000000", "not hex!"}, "0000000001"}, // not a number counts as 0
        {{"", "0000000001"}, "0000000002"},
        {{"000000000A", "0000000000"}, "0000000001"},
    };
    // The cases show that the result is the smallest ten-digit code not already in use, and that a
    // code which does not parse counts as 0. For example, {"0000000001"} gives 0000000000, and
    // {"000000000A", "0000000000"} counts as {0, 0} and gives 0000000001.
    for (const auto& c : cases)
        EXPECT_EQ(NewCodeForOpenTabs(c.codes), c.code) << c.codes.join(" | ").toStdString();
    // Letters inside the brackets are returned as they stand.
    EXPECT_EQ(CodeFromCaption("Rossi - [00000000AB]"), "00000000AB");
}

TEST_F(MainWindowTest, OpenCodesComeFromTheDocumentsNotFromTheCaptions) {
    // The name field refuses brackets, but a customer stored by another program may hold them.
    // Read back from the caption, that code was "Roma] - [0", which counts as 0: the next new
    // customer got the code another tab already held.
    window->AddCustomerTab("Bar [Roma]", "0000000001");
    // TabCodes reads each tab's document, so the bracket in the name does not get in the way and
    // the second tab reports 0000000001. The next free code is therefore 0000000002.
    EXPECT_EQ(window->TabCodes(), QStringList({"0000000000", "0000000001"}));
    window->NewCustomer();
    EXPECT_EQ(window->TabCode(2), "0000000002");
    // A closed tab's document takes its code and its image with it.
    QPointer<TCustomerDocument> closed = window->Document(1);
    ASSERT_TRUE(window->CloseCustomerTab(1));
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(window->TabCodes(), QStringList({"0000000000", "0000000002"}));
    // OpenImages holds the images owned by the remaining documents, in tab order.
    EXPECT_EQ(state.OpenImages,
              std::vector<TConfigImage*>({&window->Document(0)->Image(), &window->Document(1)->Image()}));
}

TEST_F(MainWindowTest, NameWithAmpersandShownAsItIs) {
    window->AddCustomerTab("Rossi & Figli", "0000000007");
    EXPECT_EQ(window->TabCaption(1), "Rossi & Figli - [0000000007]");
    // QTabBar reads a single & as a mnemonic marker, so the bar shows it doubled while TabCaption
    // keeps the name as it is.
    EXPECT_EQ(Find<QTabBar>("TabCust")->tabText(1), "Rossi && Figli - [0000000007]");
}

TEST_F(MainWindowTest, ChangesNotSavedAreMarkedAndAskedAboutOnce) {
    window->NewCustomer();
    window->NewCustomer();
    window->SetActiveTab(1);
    QTabBar* tabs = Find<QTabBar>("TabCust");
    // An untouched new customer closes without a question.
    Find("Chiudi1")->trigger();
    EXPECT_TRUE(ui.messages.isEmpty());
    ASSERT_EQ(window->TabCount(), 2);

    // A change marks its tab and the window; the caption (and the code read from it) stay.
    window->SetActiveTab(1);
    const QString changed = window->TabCaption(1);
    state.CurrentImage->SetTelefono("0123 456");
    // The image is changed directly, bypassing the pages, so RefreshUnsavedMarks is called to
    // recompute the marks. Only the bar text gets the " *"; TabCaption stays as it was.
    window->RefreshUnsavedMarks();
    EXPECT_TRUE(window->TabUnsaved(1));
    EXPECT_FALSE(window->TabUnsaved(0));
    EXPECT_EQ(tabs->tabText(1), changed + " *");
    EXPECT_EQ(tabs->tabText(0), window->TabCaption(0));
    EXPECT_EQ(window->TabCaption(1), changed);
    EXPECT_TRUE(window->isWindowModified());

    // Without a store there is nothing to save with: Yes / No as before.
    ui.answers = {MsgResult::No};
    Find("Chiudi1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(Text(406)));
    EXPECT_TRUE(ui.messages[0].contains(changed));
    EXPECT_TRUE(ui.messages[0].endsWith(Text(407)));
    EXPECT_EQ(window->TabCount(), 2);

    // With a store: Save / Discard / Cancel. Cancel keeps the tab, Save saves it (a declined
    // overwrite saves nothing and keeps the tab too).
    int saves = 0;
    TMainHooks hooks;
    // The hook asks its own overwrite question through state.Ui, so its answer comes next from
    // ui.answers, after the Save / Discard / Cancel reply.
    hooks.SaveCustomer = [&](const TConfigImage& image, const QString& code, const TSeenVersion&) {
        ++saves;
        EXPECT_EQ(code, image.Codice());
        return state.Ui->MsgBox("overwrite?", MsgKind::Warning, MsgButtons::YesNo) == MsgResult::Yes
                   ? TSaveResult::Saved({})
                   : TSaveResult::Declined("overwrite?");
    };
    window->SetHooks(hooks);
    struct Case {
        std::deque<MsgResult> answers;
        int tabsAfter, savesAfter;
        bool unsavedAfter;
    } cases[] = {
        {{MsgResult::Cancel}, 2, 0, true},
        {{MsgResult::Save, MsgResult::No}, 2, 1, true},
        {{MsgResult::Save, MsgResult::Yes}, 1, 2, false},
    };
    for (const Case& c : cases) {
        // Each case starts with the second tab active again.
        window->SetActiveTab(1);
        ui.messages.clear();
        ui.answers = c.answers;
        Find("Chiudi1")->trigger();
        EXPECT_TRUE(ui.messages[0].startsWith(Text(406)));
        EXPECT_TRUE(ui.messages[0].endsWith(Text(702)));
        EXPECT_EQ(window->TabCount(), c.tabsAfter);
        EXPECT_EQ(saves, c.savesAfter);
    }
    // The one tab left was never changed, so the window is no longer marked as modified.
    EXPECT_FALSE(window->isWindowModified());

    // Exit names every changed customer in its one question; without changes it asks the
    // usual one, once.
    window->NewCustomer();
    window->SetActiveTab(1);
    state.CurrentImage->SetComune("Trento");
    window->SetActiveTab(0);
    state.CurrentImage->SetComune("Rovereto");
    window->show();
    ui.messages.clear();
    ui.answers = {MsgResult::Cancel};
    // The single Exit question names both changed captions, and Cancel keeps the window open.
    Find("Esci1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains(window->TabCaption(0)));
    EXPECT_TRUE(ui.messages[0].contains(window->TabCaption(1)));
    EXPECT_TRUE(window->isVisible());
    saves = 0;
    ui.messages.clear();
    // After Save, each of the two changed customers asks its overwrite question, and each is
    // answered Yes.
    ui.answers = {MsgResult::Save, MsgResult::Yes, MsgResult::Yes};
    Find("Esci1")->trigger();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(ui.messages.size(), 3); // the question and the two overwrite questions
    EXPECT_FALSE(window->isVisible());
    // Saving stores the image; it does not alter the customer's data.
    EXPECT_EQ(state.OpenImages[0]->Comune(), "Rovereto");
}

// Discard at Exit closes the window after one question, and the save hook is never called.
TEST_F(MainWindowTest, DiscardingClosesWithoutSaving) {
    TMainHooks hooks;
    int saves = 0;
    hooks.SaveCustomer = [&](const TConfigImage&, const QString&, const TSeenVersion&) { return ++saves, TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    state.CurrentImage->SetComune("Trento");
    window->show();
    ui.answers = {MsgResult::Discard};
    Find("Esci1")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(ui.messages.size(), 1);
}

// Each case opens the Options page, triggers Exit, declines it, and then checks that the shown
// page and the tree's selection both survived.
TEST_F(MainWindowTest, CancelAtTheExitQuestionBringsBackThePageThatWasOpen) {
    TMainHooks hooks;
    hooks.SaveCustomer = [](const TConfigImage&, const QString&, const TSeenVersion&) { return TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    window->show();
    TWorkspace* workspace = window->Workspace();
    struct Case {
        const char* what;
        bool changed;
        MsgResult answer;
    } cases[] = {
        {"nothing unsaved, No", false, MsgResult::No},
        {"unsaved changes, Cancel", true, MsgResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace->Expand(false);
        workspace->SelectNode(PageNode::Options);
        ASSERT_EQ(workspace->ShownNode(), PageNode::Options);
        if (c.changed)
            state.CurrentImage->SetComune("Trento");
        ASSERT_EQ(window->TabUnsaved(0), c.changed);
        ui.messages.clear();
        ui.answers = {c.answer};
        Find("Esci1")->trigger();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(window->isVisible());
        // The page is back where the tree points, and the tree still chooses pages.
        EXPECT_FALSE(workspace->LogoShown());
        EXPECT_EQ(workspace->ShownNode(), PageNode::Options);
        EXPECT_EQ(workspace->SelectedNode(), PageNode::Options);
        workspace->SelectNode(PageNode::Outputs);
        EXPECT_EQ(workspace->ShownNode(), PageNode::Outputs);
        // Selecting Root again lets the next case start from the same node.
        workspace->SelectNode(PageNode::Root);
    }
}

// CustomerDeleted marks only the tabs holding the deleted code as unsaved, and the window with
// them.
TEST_F(MainWindowTest, ADeletedCustomersTabsAreUnsavedUntilSavedAgain) {
    TMainHooks hooks;
    int saves = 0;
    hooks.SaveCustomer = [&](const TConfigImage&, const QString&, const TSeenVersion&) { return ++saves, TSaveResult::Saved({}); };
    window->SetHooks(hooks);
    window->NewCustomer();
    QTabBar* tabs = Find<QTabBar>("TabCust");
    const QString deleted = state.OpenImages[1]->Codice();
    ASSERT_FALSE(window->TabUnsaved(1));

    window->CustomerDeleted(deleted);
    EXPECT_TRUE(window->TabUnsaved(1));
    EXPECT_FALSE(window->TabUnsaved(0));
    EXPECT_EQ(tabs->tabText(1), window->TabCaption(1) + " *");
    EXPECT_TRUE(window->isWindowModified());

    // Close asks before the only copy goes; a save stores it again and clears the mark.
    window->SetActiveTab(1);
    ui.answers = {MsgResult::Cancel};
    Find("Chiudi1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(window->TabCount(), 2);
    // SaveCustomer saves the active tab through the hook, which clears its mark and the window's
    // modified state.
    window->SaveCustomer();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(window->TabUnsaved(1));
    EXPECT_EQ(tabs->tabText(1), window->TabCaption(1));
    EXPECT_FALSE(window->isWindowModified());
}
