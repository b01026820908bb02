// The customer list dialog driven offscreen: listing, button states, sorting, open and delete.
#include "CustomerList.h"
#include "CustomerListModel.h"
#include "Helpers.h"
#include "ListCensus.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Fixture standing in for the window's open tabs: Show hands the dialog callbacks that read and
// change these fields. Tests can then set tabs and discardAnswer, and afterwards check the indices
// recorded in closed and discardAsked.
class CustomerListTest : public StoreTest {
protected:
    // Captions of the open tabs. Codes comes from these captions through CodeFromCaption, so a
    // caption such as "B - [0000000002]" counts as an open tab for that customer.
    QStringList tabs;
    std::vector<int> closed;
    std::vector<int> discardAsked;
    bool discardAnswer = true;

    // Codes go in out of order (3, 1, 4, 2), so the list tests show that rows come back ordered by
    // code. The account put with 1 as its last argument never shows in the expected lists. "b",
    // "Z" and "B" differ only in case, so a sort by name shows plain character order.
    void SetUp() override {
        StoreTest::SetUp();
        PutAccount("0000000003", "b", 3);
        PutAccount("0000000001", "Z", 2);
        PutAccount("0000000004", "Hidden", 1);
        PutAccount("0000000002", "B", 6);
    }
    // The census and model settings are static and shared by every test. Each one a test changes
    // is reset here. AfterChunk is cleared so that no callback capturing a finished test's locals
    // is left behind.
    void TearDown() override {
        TListCensus::Spacing = 1000;
        TListCensus::Chunk = 20000;
        TListCensus::AfterChunk = nullptr;
        TCustomerListModel::ReadAsideFrom = TCustomerListModel::ReadAsideFromDefault;
        StoreTest::TearDown();
    }
    QStringList historyShown;
    bool withHistory = false;
    // The callbacks read tabs when the dialog calls them, not when Show runs. A test can therefore
    // add or close tabs after the dialog is shown.
    std::unique_ptr<TfrmDatiCliente> Show() {
        TCustomerTabs t;
        // Without withHistory, ShowHistory stays unset, and the History button is expected to be
        // hidden.
        if (withHistory)
            t.ShowHistory = [this](const QString& code) { historyShown << code; };
        t.Captions = [this] { return tabs; };
        t.Codes = [this] {
            QStringList codes;
            for (const QString& caption : tabs)
                codes << CodeFromCaption(caption);
            return codes;
        };
        // Close records the index and removes the caption, so later calls to Captions and Codes no
        // longer see that tab.
        t.Close = [this](int i) {
            closed.push_back(i);
            tabs.removeAt(i);
            return true;
        };
        t.ConfirmDiscard = [this](int i) {
            discardAsked.push_back(i);
            return discardAnswer;
        };
        auto d = std::make_unique<TfrmDatiCliente>(*dm, t);
        d->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    static QStringList Column(TfrmDatiCliente& d, int c) {
        QStringList out;
        for (int i = 0; i < d.RowCount(); ++i)
            out << d.Text(i, c);
        return out;
    }
    // Clicks 5 pixels right of the section's left edge, in header viewport coordinates. The sort
    // is driven by a real header click, as a user would do it.
    static void ClickHeader(TfrmDatiCliente& d, int section) {
        QHeaderView* h = d.CustList->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(section) + 5, 5));
    }
    // Clicks the centre of the row's first cell. The selection then goes through the view's own
    // mouse handling, and the dialog updates its buttons as it would for a user.
    static void Select(TfrmDatiCliente& d, const QString& code) {
        for (int i = 0; i < d.RowCount(); ++i) {
            if (d.Text(i, 0) == code) {
                const QRect r = d.CustList->visualRect(d.CustList->model()->index(i, 0));
                QTest::mouseClick(d.CustList->viewport(), Qt::LeftButton, {}, r.center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << code.toStdString();
    }
};
} // namespace

// Four accounts were put, but only three rows are listed, ordered by code.
TEST_F(CustomerListTest, ListsThisConsolesCustomersWithTheirTexts) {
    auto d = Show();
    EXPECT_EQ(Column(*d, 0), QStringList({"0000000001", "0000000002", "0000000003"}));
    EXPECT_EQ(Column(*d, 1), QStringList({"Z", "B", "b"}));
    EXPECT_EQ(Column(*d, 2), QStringList({"Z town", "B town", "b town"}));
    EXPECT_EQ(Column(*d, 3), QStringList({"Z plant", "B plant", "b plant"}));
    EXPECT_EQ(d->windowTitle(), state.LangText(125));
    EXPECT_EQ(d->CustList->model()->headerData(1, Qt::Horizontal).toString(), state.LangText(129));
    EXPECT_EQ(d->ToolButton1->text(), state.LangText(412));
    EXPECT_EQ(d->ToolButton3->text(), state.LangText(9));
    EXPECT_EQ(d->ToolButton6->text(), state.LangText(413));
    EXPECT_EQ(d->property("windowMenuTexts").toStringList().value(5), state.LangText(18));
    EXPECT_GE(d->minimumWidth(), 679);
}

TEST_F(CustomerListTest, ButtonStatesFollowSelectionAndOpenTabs) {
    tabs = {"Customer #1 - [0000000002]"};
    auto d = Show();
    EXPECT_FALSE(d->ToolButton1->isEnabled());
    EXPECT_FALSE(d->ToolButton6->isEnabled());
    Select(*d, "0000000001");
    EXPECT_TRUE(d->ToolButton1->isEnabled());
    EXPECT_TRUE(d->ToolButton6->isEnabled());
    // The single open tab shows this customer: it cannot be opened again.
    Select(*d, "0000000002");
    EXPECT_FALSE(d->ToolButton1->isEnabled());
    EXPECT_TRUE(d->ToolButton6->isEnabled());
    // A second tab now exists, so 0000000002 is no longer the single open tab. Selecting another
    // row and then coming back makes the dialog re-evaluate the buttons on a selection change.
    tabs << "Other - [0000000009]";
    Select(*d, "0000000003");
    Select(*d, "0000000002");
    EXPECT_TRUE(d->ToolButton1->isEnabled());
}

// Character order puts the capitals first: "B" (0x42) before "Z" (0x5A) before "b" (0x62). The
// second click reverses the order and the third restores it.
TEST_F(CustomerListTest, ColumnClicksSortAscendingThenDescending) {
    auto d = Show();
    ClickHeader(*d, 1);
    EXPECT_EQ(Column(*d, 1), QStringList({"B", "Z", "b"}));
    ClickHeader(*d, 1);
    EXPECT_EQ(Column(*d, 1), QStringList({"b", "Z", "B"}));
    ClickHeader(*d, 1);
    EXPECT_EQ(Column(*d, 1), QStringList({"B", "Z", "b"}));
    EXPECT_EQ(d->SortColumn, 1);
    ClickHeader(*d, 0);
    EXPECT_EQ(d->SortColumn, 0);

    // Shown again: the first click on the code column sorts it descending.
    d->hide();
    d->show();
    EXPECT_EQ(d->SortColumn, 0);
    Select(*d, "0000000002");
    // The spy is made before the click, so that an IdentityPlaced emitted during the sort is not
    // missed.
    QSignalSpy placed(static_cast<TCustomerListModel*>(d->CustList->model()), &TCustomerListModel::IdentityPlaced);
    ClickHeader(*d, 0);
    EXPECT_EQ(Column(*d, 0), QStringList({"0000000003", "0000000002", "0000000001"}));
    // The isEmpty check covers a signal already sent before wait is reached; wait alone would then
    // time out.
    ASSERT_TRUE(!placed.isEmpty() || placed.wait(10000)) << "the census places the chosen customer";
    EXPECT_EQ(d->SelectedCode(), "0000000002") << "the selection survives a sort";

    // Restored after being minimised, the dialog keeps its order, sort state and selection.
    d->showMinimized();
    d->showNormal();
    EXPECT_EQ(d->SortColumn, 4);
    EXPECT_EQ(Column(*d, 0), QStringList({"0000000003", "0000000002", "0000000001"}));
    EXPECT_EQ(d->SelectedCode(), "0000000002");
}

TEST_F(CustomerListTest, OpeningAnOpenCustomerAsksBeforeClosingItsTab) {
    // Tabs 1 and 2 both show 0000000002, so the dialog has to choose one of them to close.
    tabs = {"A - [0000000009]", "B - [0000000002]", "C - [0000000002]"};
    auto d = Show();
    Select(*d, "0000000002");

    // Unsaved changes in that tab come first; declined, nothing else is asked.
    discardAnswer = false;
    // The declined discard question stops the opening: no message box appears and the dialog stays
    // open.
    QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
    EXPECT_EQ(discardAsked, std::vector<int>({1}));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(d->isVisible());

    // The question names the tab it would close.
    discardAnswer = true;
    // ui.answers queues the reply to the next message box. No here keeps the tab and the dialog.
    ui.answers = {MsgResult::No};
    QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(ui.messages, QStringList({state.LangText(160).arg("B - [0000000002]")}));
    EXPECT_TRUE(ui.messages.value(0).contains("\"B - [0000000002]\"")) << ui.messages.value(0).toStdString();
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(d->SelectedCode(), "0000000002");

    // Yes accepts the dialog and closes tab 1 only. Tab 2 shows the same code but is left alone.
    ui.answers = {MsgResult::Yes};
    QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->ChosenCode(), "0000000002");
    EXPECT_EQ(closed, std::vector<int>({1})) << "only the first matching tab closes";
}

// The code is not among the open tabs, so a double click accepts at once without any question.
TEST_F(CustomerListTest, DoubleClickOpensACustomerThatIsNotOpen) {
    tabs = {"A - [0000000009]"};
    auto d = Show();
    Select(*d, "0000000003");
    const QRect r = d->CustList->visualRect(d->CustList->model()->index(d->SelectedRow(), 0));
    QTest::mouseDClick(d->CustList->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->ChosenCode(), "0000000003");
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(CustomerListTest, DeleteAsksRemovesAndReportsAFailure) {
    image.SetNome("B");
    // Saving through the UI gives this customer the Agenda rows that are counted as 32 below.
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000002"));
    auto d = Show();
    Select(*d, "0000000002");

    ui.answers = {MsgResult::No};
    QTest::mouseClick(d->ToolButton6, Qt::LeftButton);
    EXPECT_EQ(Column(*d, 0).size(), 3);
    EXPECT_EQ(Scalar(AgendaFile(), "SELECT count(*) FROM Agenda").toInt(), 32);

    {
        // TForeignLock keeps the Agenda file in use from outside, so the confirmed delete fails.
        // Two messages follow: the confirmation and then the failure.
        TForeignLock lock(AgendaFile());
        ASSERT_TRUE(lock.Locked());
        ui.answers = {MsgResult::Yes};
        ui.messages.clear();
        QTest::mouseClick(d->ToolButton6, Qt::LeftButton);
        EXPECT_EQ(Column(*d, 0).size(), 3) << "the row stays when the delete failed";
        ASSERT_EQ(ui.messages.size(), 2);
        EXPECT_TRUE(ui.messages[1].contains("in use by another program")) << ui.messages[1].toStdString();
    }

    // Once the lock's scope has ended, the delete goes through. The Agenda and the account row are
    // emptied, and with the row gone nothing is selected, so Delete is disabled.
    ui.answers = {MsgResult::Yes};
    ui.messages.clear();
    QTest::mouseClick(d->ToolButton6, Qt::LeftButton);
    EXPECT_EQ(ui.messages, QStringList({state.LangText(133)}));
    EXPECT_EQ(Column(*d, 0), QStringList({"0000000001", "0000000003"}));
    EXPECT_EQ(Scalar(AgendaFile(), "SELECT count(*) FROM Agenda").toInt(), 0);
    EXPECT_EQ(Scalar(AccountsFile(), "SELECT count(*) FROM Accounts WHERE Codice = '0000000002'").toInt(), 0);
    EXPECT_FALSE(d->ToolButton6->isEnabled());
}

TEST_F(CustomerListTest, AReadingFailureIsShown) {
    // Without the accounts file, the list stays empty and one warning names the file.
    QFile::remove(AccountsFile());
    auto d = Show();
    EXPECT_EQ(d->RowCount(), 0);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains("Accounts.db"));
    EXPECT_EQ(ui.boxes, QStringList({"warning"}));
}

TEST_F(CustomerListTest, NamesSortByTheirSingleByteCodesWithAnIndicator) {
    // Windows-1252: "€" 0x80, "Š" 0x8A, the curly quote 0x93, "ÿ" 0xFF.
    PutAccount("0000000005", QString::fromUtf8("ÿ"), 2);
    PutAccount("0000000006", QString::fromUtf8("“Casa”"), 2);
    PutAccount("0000000007", QString::fromUtf8("€uro"), 2);
    PutAccount("0000000008", QString::fromUtf8("Šara"), 2);
    auto d = Show();
    QHeaderView* header = d->CustList->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    ClickHeader(*d, 1);
    // Ascending order is the plain ASCII letters, then 0x80, 0x8A, 0x93 and 0xFF as the comment
    // above lists them. Descending therefore starts with "ÿ".
    EXPECT_EQ(Column(*d, 1), QStringList({"B", "Z", "b", QString::fromUtf8("€uro"), QString::fromUtf8("Šara"),
                                          QString::fromUtf8("“Casa”"), QString::fromUtf8("ÿ")}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(*d, 1);
    EXPECT_EQ(Column(*d, 1).first(), QString::fromUtf8("ÿ"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(CustomerListTest, EnterOpensTheChosenCustomerAndEscapeCancels) {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        auto d = Show();
        // The window is made active, because the key is sent to its window handle. Each key gets a
        // fresh dialog, since the first one has already closed.
        QApplication::setActiveWindow(d.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        Select(*d, "0000000002");
        QTest::keyClick(d->windowHandle(), Qt::Key(key));
        EXPECT_FALSE(d->isVisible()) << key;
        EXPECT_EQ(d->result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
        if (key == Qt::Key_Return) {
            EXPECT_EQ(d->ChosenCode(), "0000000002");
        }
    }
}

// The History button, where the window offers the history: for the chosen customer only.
TEST_F(CustomerListTest, HistoryButtonShowsTheChosenCustomersHistory) {
    // A temporary dialog built without ShowHistory: its History button is hidden.
    EXPECT_FALSE(Show()->btnHistory->isVisible());
    withHistory = true;
    auto d = Show();
    ASSERT_TRUE(d->btnHistory->isVisible());
    EXPECT_FALSE(d->btnHistory->accessibleName().isEmpty());
    d->CustList->clearSelection();
    // The buttons are refreshed explicitly after clearSelection, before their state is checked.
    d->UpdateButtons();
    EXPECT_FALSE(d->btnHistory->isEnabled());
    Select(*d, "0000000002");
    ASSERT_TRUE(d->btnHistory->isEnabled());
    d->btnHistory->click();
    EXPECT_EQ(historyShown, QStringList{"0000000002"});
    // Screenshots are taken only when the variable is set. The Italian catalogue is loaded before
    // a second dialog is shown.
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        d->grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/history-customer-list.png");
        state.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano");
        Show()->grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/history-customer-list-Italiano.png");
    }
}

TEST_F(CustomerListTest, ALargeStoresEstimatedCountIsCorrectedOnceTheListIsPainted) {
    // Counted as a large store: the engine's estimate (every row numbered) first.
    const qint64 kept = TCustomerListModel::EstimateFromDefault;
    // The override holds only while the dialog is being built, and is restored so later tests see
    // the default. QTRY_COMPARE keeps polling until the count settles at 3.
    TCustomerListModel::EstimateFromDefault = 1;
    auto d = Show();
    TCustomerListModel::EstimateFromDefault = kept;
    QTRY_COMPARE(d->RowCount(), 3);
    EXPECT_EQ(Column(*d, 0), QStringList({"0000000001", "0000000002", "0000000003"}));
}

namespace {
// Customers 0000000005..N named "N5".."NN" (the names order them otherwise than the codes).
QString ManyCustomers(int n) {
    // The recursive query yields 1..n and inserts only i > 4, so codes run from 0000000005 to n,
    // padded to ten digits. Names are "N" followed by the number. As text, "N10" sorts before
    // "N2".
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QString::number(n) +
           ") INSERT INTO \"Accounts\" (Codice, Nome, Comune, Centrale) "
           "SELECT printf('%010d', i), 'N' || i, 'Como', 2 FROM n WHERE i > 4";
}
} // namespace

// A customer chosen far from where a sort by name puts it: the first page is shown at once, and
// when the census has placed the customer it is chosen again and in sight; a jump to the middle
// then reads its page from a landmark, the rows the order gives there.
TEST_F(CustomerListTest, TheChosenCustomerFollowsAReSortAndFarPagesComeFromLandmarks) {
    // Emptied and refilled, so that names N1..N2500 match codes 1..2500 exactly.
    Run("Accounts", "DELETE FROM \"Accounts\"");
    for (int i = 1; i <= 4; ++i)
        PutAccount(QString("%1").arg(i, 10, 10, QChar('0')), QString("N%1").arg(i), 2);
    Run("Accounts", ManyCustomers(2500));
    // Spacing is lowered for this list only, and TearDown puts it back.
    TListCensus::Spacing = 70;
    auto d = Show();
    auto* model = static_cast<TCustomerListModel*>(d->CustList->model());
    ASSERT_EQ(d->RowCount(), 2500);
    // In code order, rows 0..3 hold codes 1..4, so row 4 is 0000000005.
    d->SelectRow(4);
    ASSERT_EQ(d->SelectedCode(), "0000000005");
    QStringList byName;
    for (int i = 1; i <= 2500; ++i)
        byName << QString("N%1").arg(i);
    std::sort(byName.begin(), byName.end()); // plain character codes, as the list sorts ASCII
    QSignalSpy placed(model, &TCustomerListModel::IdentityPlaced);
    QSignalSpy finished(model, &TCustomerListModel::CensusFinished);
    ClickHeader(*d, 1);
    EXPECT_EQ(d->Text(0, 1), byName[0]) << "the first page at once";
    ASSERT_TRUE(!placed.isEmpty() || placed.wait(10000));
    // In name order, "N5" comes after every N1..., N2..., N3... and N4... name, which is far down
    // the list. The second argument of IdentityPlaced is the row where the customer landed.
    const int at = int(byName.indexOf("N5"));
    ASSERT_GT(at, 1000);
    EXPECT_EQ(placed[0][1].toInt(), at);
    EXPECT_EQ(d->SelectedRow(), at);
    EXPECT_EQ(d->SelectedCode(), "0000000005");
    EXPECT_TRUE(d->CustList->viewport()->rect().intersects(d->CustList->visualRect(model->index(at, 0))))
        << "scrolled to it";
    EXPECT_TRUE(d->ToolButton1->isEnabled());

    // The test waits for the census to finish before jumping to far rows.
    ASSERT_TRUE(model->CensusDone() || finished.wait(10000));
    for (const int row : {1250, 1303, 2433, 2499}) {
        QScrollBar* bar = d->CustList->verticalScrollBar();
        bar->setValue(row);
        QApplication::processEvents();
        EXPECT_EQ(d->Text(row, 1).toStdString(), byName[row].toStdString()) << row;
        // For row 2499, row + 1 lies past the end. byName.value then gives an empty string, and
        // the row's text is expected to be empty too.
        EXPECT_EQ(d->Text(row + 1, 1).toStdString(), byName.value(row + 1).toStdString()) << row;
    }
}

// Closing the dialog stops its census: the worker ends without walking the rest of the list.
TEST_F(CustomerListTest, TheCensusStopsWhenTheDialogCloses) {
    // ManyCustomers(3000) inserts 2996 rows (codes 5..3000). Adding SetUp's four accounts and
    // leaving out the hidden one gives the 2999 rows expected below.
    Run("Accounts", ManyCustomers(3000));
    TListCensus::Chunk = 1; // a statement per row: a walk far longer than the test
    // The stop count is read before the dialog exists, so exactly one stop can be attributed to
    // closing it.
    const int stoppedBefore = TListCensus::Stopped();
    auto d = Show();
    auto* model = static_cast<TCustomerListModel*>(d->CustList->model());
    QTRY_COMPARE(TListCensus::Running(), 1);
    d->close();
    QTRY_COMPARE(TListCensus::Running(), 0);
    EXPECT_EQ(TListCensus::Stopped(), stoppedBefore + 1);
    EXPECT_FALSE(model->CensusDone());
    // Shown again, the list is counted anew.
    TListCensus::Chunk = 20000;
    // The spy is made before show, so the census finishing after the new show is caught.
    QSignalSpy finished(model, &TCustomerListModel::CensusFinished);
    d->show();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(d->RowCount(), 2999); // less the other console's
}

// Sorted by two columns before the census has answered, the end of a large list is read aside:
// its rows are blank and the line says they are being read; a row chosen meanwhile opens nothing
// until it is read, then names its customer.
TEST_F(CustomerListTest, TheFarRowsOfALargeListAreBlankWithALineUntilRead) {
    Run("Accounts", "DELETE FROM \"Accounts\"");
    for (int i = 1; i <= 4; ++i)
        PutAccount(QString("%1").arg(i, 10, 10, QChar('0')), QString("N%1").arg(i), 2);
    Run("Accounts", ManyCustomers(2500));
    // Every town is the same, so a sort by town and then name gives plain name order, which
    // matches byName.
    Run("Accounts", "UPDATE \"Accounts\" SET Comune = 'Como'");
    QStringList byName;
    for (int i = 1; i <= 2500; ++i)
        byName << QString("N%1").arg(i);
    std::sort(byName.begin(), byName.end());
    // With the threshold at 1, this list counts as large, and its far rows are read aside.
    TCustomerListModel::ReadAsideFrom = 1;
    // The census's walk held (after each of its rows) while holding.
    std::atomic<bool> holding{false};
    TListCensus::Chunk = 1;
    // The worker thread reads holding after each row while the test thread sets it, hence the
    // atomic.
    TListCensus::AfterChunk = [&] {
        while (holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // The dialog sorted by town, then name, its census held, scrolled to the end.
    const auto scrolled = [&](const QSize& size) {
        holding = false;
        auto d = Show();
        d->resize(size);
        QSignalSpy finished(static_cast<TCustomerListModel*>(d->CustList->model()), &TCustomerListModel::CensusFinished);
        ClickHeader(*d, 1);
        EXPECT_TRUE(finished.wait(10000));
        holding = true;
        ClickHeader(*d, 2);
        EXPECT_EQ(d->Text(0, 1), byName[0]);
        d->CustList->scrollToBottom();
        QApplication::processEvents();
        return d;
    };
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        for (const char* language : {"Italiano", "English"}) {
            state.Catalogue.LoadLanguage(SourceLanguageDir(), language);
            for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
                auto shown = scrolled(size);
                // The guard releases the hold even if a check fails, so the worker is not left
                // spinning while the dialog is destroyed.
                const auto release = qScopeGuard([&] { holding = false; });
                QTRY_VERIFY(!shown->lblStatus->isHidden());
                shown->grab().save(QStringLiteral("%1/reading-aside-%2-%3.png")
                                       .arg(qEnvironmentVariable("TALVO_GRAB_DIR"), language)
                                       .arg(size.width()));
            }
        }
    }
    auto d = scrolled(QSize(1024, 768));
    const auto release = qScopeGuard([&] { holding = false; });
    auto* model = static_cast<TCustomerListModel*>(d->CustList->model());
    EXPECT_EQ(d->Text(2499, 1), QString());
    d->SelectRow(2499);
    // A row that is still blank names no customer, so Open stays disabled.
    EXPECT_FALSE(d->ToolButton1->isEnabled()) << "a blank row names no customer";
    QTRY_COMPARE(d->lblStatus->text(), QString("Reading the customers\u2026"));
    QTRY_COMPARE(d->Text(2499, 1), byName[2499]);
    EXPECT_EQ(d->Text(2400, 1), byName[2400]);
    // The row was filled by the read aside while the census was still held.
    EXPECT_FALSE(model->CensusDone());
    QTRY_VERIFY(d->lblStatus->isHidden());
    EXPECT_TRUE(d->ToolButton1->isEnabled());
    // The code comes from the name: "N999" gives 999, then "0000000999".
    EXPECT_EQ(d->SelectedCode(), QString("%1").arg(byName[2499].mid(1).toInt(), 10, 10, QChar('0')));
}
