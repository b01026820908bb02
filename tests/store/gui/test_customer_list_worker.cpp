// The customer list's search runs beside the dialog: the newest text wins, a stale answer is
// never shown, clearing and closing wait for no search, and Enter opens the first hit of the
// text typed. The searches are held back at a gate, so no slow store is needed.
#include "CustomerList.h"
#include "FreezingProxy.h"
#include "SearchWait.h"
#include "StoreFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {
// Holds every search until the test lets one through, then answers with the store's search.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Open = 0;        // searches let through and not yet begun
    QStringList Started; // the texts whose search began, in order
    int Finished = 0;
    bool HoldAnswers = false; // the store is read first and the answer held instead

    TSearchMaker Around(TSearchMaker store) {
        return [this, store] {
            TSearchFunction find = store();
            return [this, find](const QString& text) {
                TSearchResult result;
                if (HoldAnswers)
                    result = find(text);
                {
                    std::unique_lock lock(Mutex);
                    Started << text;
                    Changed.notify_all();
                    Changed.wait(lock, [&] { return Open > 0; });
                    --Open;
                }
                if (!HoldAnswers)
                    result = find(text);
                std::lock_guard lock(Mutex);
                ++Finished;
                Changed.notify_all();
                return result;
            };
        };
    }
    void LetThrough() {
        std::lock_guard lock(Mutex);
        ++Open;
        Changed.notify_all();
    }
    // Waits for the thread (it needs nothing of this one): true when it came.
    bool WaitStarted(int count) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Started.size() >= count; });
    }
    bool WaitFinished(int count) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Finished >= count; });
    }
    QStringList StartedTexts() {
        std::lock_guard lock(Mutex);
        return Started;
    }
};

class ListWorkerTest : public StoreTest {
  protected:
    TGate gate;

    void SetUp() override {
        StoreTest::SetUp();
        Save("0000000001", "Mario Rossi", "Cantù");
        Save("0000000002", "Anna Bianchi", "Como");
        Save("0000000003", "Luca Bianchi", "Erba");
    }
    void Save(const QString& code, const QString& name, const QString& town) {
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        image.SetCodice(code);
        image.SetNome(name);
        image.SetComune(town);
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    }
    // The dialog as the console shows it, its searches held at the gate.
    std::unique_ptr<TfrmDatiCliente> Show() {
        auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
        d->UseSearch(gate.Around(StoreSearch(SearchStoreOf(*dm))));
        d->SearchingDelayMs = 0;
        d->resize(1024, 768);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    static QStringList Codes(TfrmDatiCliente& d) {
        QStringList out;
        for (int i = 0; i < d.RowCount(); ++i)
            out << d.Text(i, 0);
        return out;
    }
    // Hands the thread's posted answers to the dialog.
    static void Deliver() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};
} // namespace

TEST_F(ListWorkerTest, TheNewestTextWinsAndAStaleAnswerIsNeverShown) {
    auto d = Show();
    const QStringList everyone{"0000000001", "0000000002", "0000000003"};
    d->edSearch->setText("Rossi");
    d->ApplySearch();
    ASSERT_TRUE(gate.WaitStarted(1));
    // While it runs the installer goes on typing; the texts in between are never searched.
    for (const char* text : {"Bia", "Bianc", "Bianchi"}) {
        d->edSearch->setText(text);
        d->ApplySearch();
    }
    EXPECT_TRUE(d->Searching());
    EXPECT_TRUE(d->edSearch->isEnabled());
    QTest::qWait(20); // the status line's timer
    EXPECT_TRUE(d->lblStatus->isVisible());
    EXPECT_EQ(d->lblStatus->text(), QString::fromUtf8("Searching for \"Bianchi\"…"));
    EXPECT_EQ(Codes(*d), everyone) << "the list stays as it was meanwhile";

    // Rossi's answer comes in: stale, it is dropped.
    gate.LetThrough();
    ASSERT_TRUE(gate.WaitFinished(1));
    Deliver();
    EXPECT_EQ(Codes(*d), everyone);
    EXPECT_TRUE(d->Searching());

    gate.LetThrough();
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(Codes(*d), QStringList({"0000000002", "0000000003"}));
    EXPECT_EQ(d->SelectedCode(), "0000000002") << "the first hit is chosen";
    EXPECT_FALSE(d->lblStatus->isVisible());
    EXPECT_EQ(gate.StartedTexts(), QStringList({"Rossi", "Bianchi"}));
}

TEST_F(ListWorkerTest, ClearingShowsEveryCustomerAtOnceAndTheSearchUnderWayIsForgotten) {
    auto d = Show();
    d->edSearch->setText("Rossi");
    d->ApplySearch();
    ASSERT_TRUE(gate.WaitStarted(1));
    d->edSearch->clear();
    ASSERT_TRUE(SearchNow(*d, 0)) << "no wait for the search under way";
    EXPECT_FALSE(d->Searching());
    EXPECT_EQ(d->RowCount(), 3);
    EXPECT_FALSE(d->lblStatus->isVisible());

    gate.LetThrough();
    ASSERT_TRUE(gate.WaitFinished(1));
    Deliver();
    EXPECT_EQ(d->RowCount(), 3);
    EXPECT_TRUE(d->CustList->isColumnHidden(TfrmDatiCliente::FoundColumn));
}

TEST_F(ListWorkerTest, ACustomerDeletedWhileASearchRunsIsNotShownByIt) {
    gate.HoldAnswers = true;
    auto d = Show();
    d->edSearch->setText("Bianchi");
    d->ApplySearch();
    ASSERT_TRUE(gate.WaitStarted(1)); // Anna and Luca read, the answer held
    d->SelectRow(1);
    ASSERT_EQ(d->SelectedCode(), "0000000002");
    ui.answers = {MsgResult::Yes};
    d->DeleteClick();
    gate.LetThrough();
    gate.LetThrough();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Searching(); }, 10000));
    EXPECT_EQ(Codes(*d), QStringList{"0000000003"});
}

TEST_F(ListWorkerTest, EnterOpensTheFirstHitOfTheTextTypedOnceItsAnswerIsIn) {
    // The first search lets the list show Rossi, chosen; then Bianchi is typed and Enter comes
    // before its answer: Rossi (still chosen in the list) must not be opened.
    gate.LetThrough();
    auto d = Show();
    d->edSearch->setText("Rossi");
    ASSERT_TRUE(SearchNow(*d));
    ASSERT_EQ(d->SelectedCode(), "0000000001");

    QTest::keyClicks(d->edSearch, " ");
    d->edSearch->setText("Bianchi");
    QTest::keyClick(d->edSearch, Qt::Key_Return);
    ASSERT_TRUE(gate.WaitStarted(2));
    Deliver();
    EXPECT_TRUE(d->isVisible()) << "nothing is opened before the answer";
    EXPECT_EQ(d->ChosenCode(), QString());

    gate.LetThrough();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 10000));
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_EQ(d->ChosenCode(), "0000000002");
}

TEST_F(ListWorkerTest, ClosingTheDialogWaitsForNoSearchAndALateAnswerFindsNoDialog) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "a later search" : "the first search");
        TGate held;
        auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
        d->UseSearch(held.Around(StoreSearch(SearchStoreOf(*dm))));
        d->show();
        if (warm) {
            held.LetThrough();
            d->edSearch->setText("Anna");
            ASSERT_TRUE(SearchNow(*d));
        }
        d->edSearch->setText("Rossi");
        d->ApplySearch();
        ASSERT_TRUE(held.WaitStarted(warm ? 2 : 1));
        d->reject();
        d.reset(); // returns with the search still held
        held.LetThrough();
        ASSERT_TRUE(held.WaitFinished(warm ? 2 : 1));
        Deliver(); // the answer has nobody to go to
    }
}

TEST_F(ListWorkerTest, AStoreErrorIsShownInTheConsolesLanguage) {
    ASSERT_TRUE(state.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano"));
    RemoveAccounts();
    auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
    d->show();
    d->edSearch->setText("rossi");
    ASSERT_TRUE(SearchNow(*d));
    // The same words as a search on this thread gives.
    const TSearchResult here = FindCustomers(*dm, "rossi");
    ASSERT_FALSE(here.Error.isEmpty());
    EXPECT_EQ(d->lblStatus->text(), state.LangText(872).arg(here.Error));
    EXPECT_TRUE(d->lblStatus->text().contains("Accounts.db"));
    EXPECT_EQ(d->RowCount(), 0);
}

// The dialog while a search is late, for a look: English and Italian, at 1024x768.
TEST_F(ListWorkerTest, SearchingIsAnnouncedInTheStatusLine) {
    for (const char* language : {"English", "Italiano"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(state.Catalogue.LoadLanguage(SourceLanguageDir(), language));
        TGate held;
        auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
        d->UseSearch(held.Around(StoreSearch(SearchStoreOf(*dm))));
        d->SearchingDelayMs = 0;
        d->resize(1024, 768);
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        QTest::keyClicks(d->edSearch, "Bianchi");
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Searching(); }, 5000)); // after the pause in typing
        ASSERT_TRUE(held.WaitStarted(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->lblStatus->isVisible(); }, 5000));
        EXPECT_EQ(d->lblStatus->text(), state.LangText(582).arg("Bianchi"));
        EXPECT_EQ(d->lblStatus->accessibleName(), d->lblStatus->text());
        if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
            d->grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") +
                           QString("/customer-searching-%1.png").arg(language));
        held.LetThrough();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Searching(); }, 10000));
        EXPECT_EQ(d->RowCount(), 2);
    }
}

// A search that reads for minutes (here one endless statement on the table files) is stopped
// when a newer text comes and when the dialog closes; the thread is free for the next text.
TEST_F(ListWorkerTest, ALongSearchIsStoppedByANewerTextAndByClosing) {
    struct TLong {
        std::mutex Mutex;
        std::condition_variable Changed;
        int Began = 0, Stopped = 0;
    };
    auto slow = std::make_shared<TLong>();
    const QString file = AccountsFile();
    TSearchMaker store = StoreSearch(SearchStoreOf(*dm));
    TSearchMaker maker = [slow, file, store] {
        TSearchFunction find = store();
        return [slow, file, find](const QString& text) {
            if (text != "slow")
                return find(text);
            TDbConnection c(file);
            {
                std::lock_guard lock(slow->Mutex);
                ++slow->Began;
                slow->Changed.notify_all();
            }
            TSearchResult result;
            try {
                c.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) "
                       "SELECT count(*) FROM n");
            } catch (const TDbError& e) {
                result.Error = e.Message();
                std::lock_guard lock(slow->Mutex);
                ++slow->Stopped;
                slow->Changed.notify_all();
            }
            return result;
        };
    };
    auto wait = [&](int TLong::*field, int count) {
        std::unique_lock lock(slow->Mutex);
        // Minutes otherwise; the limit only keeps a fault from hanging the suite.
        return slow->Changed.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return (*slow).*field >= count; });
    };

    auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
    d->UseSearch(maker);
    d->show();
    d->edSearch->setText("Anna"); // a first search that went well: the next ones may be stopped
    ASSERT_TRUE(SearchNow(*d));
    d->edSearch->setText("slow");
    d->ApplySearch();
    ASSERT_TRUE(wait(&TLong::Began, 1));
    d->edSearch->setText("Bianchi");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(Codes(*d), QStringList({"0000000002", "0000000003"}));
    ASSERT_TRUE(wait(&TLong::Stopped, 1));

    d->edSearch->setText("slow");
    d->ApplySearch();
    ASSERT_TRUE(wait(&TLong::Began, 2));
    d.reset();
    EXPECT_TRUE(wait(&TLong::Stopped, 2)) << "closing stops the search under way";
    Deliver();
}

namespace {
// The dialog on a server reached through a relay that can freeze, with a deadline of 1 s.
class ListWorkerServerTest : public ListWorkerTest {
  protected:
    TEngine Engine() const override { return TEngine::PostgreSQL; }
    std::unique_ptr<TFreezingProxy> proxy;

    void SetUp() override {
        ListWorkerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
        ASSERT_GT(proxy->Port(), 0);
        TStoreLocation where;
        where.Server = serverDb->Server;
        where.Server->Host = "127.0.0.1";
        where.Server->Port = proxy->Port();
        where.Server->SslMode = "disable";
        where.Server->TimeoutS = 1;
        where.ProgramDir = tmp.path();
        BindCustomerTables(*dm, where);
    }
    void TearDown() override {
        CloseIdleServerLinks(); // what went through the relay is closed before it goes
        proxy.reset();
        ListWorkerTest::TearDown();
    }
};
} // namespace

// The server stops answering while the installer searches: the dialog stays live, says it is
// searching, and shows the server's silence when the deadline has passed.
TEST_F(ListWorkerServerTest, AFrozenServerLeavesTheDialogLiveAndItsSilenceIsShown) {
    auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
    d->SearchingDelayMs = 0;
    d->show();
    ASSERT_EQ(d->RowCount(), 3);
    proxy->FreezeNow();
    d->edSearch->setText("Bianchi");
    QSignalSpy shown(d.get(), &TfrmDatiCliente::SearchShown);
    d->ApplySearch();
    // The window's event loop turns meanwhile (this wait runs in it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->lblStatus->isVisible(); }, 5000));
    EXPECT_EQ(d->lblStatus->text(), QString::fromUtf8("Searching for \"Bianchi\"…"));
    EXPECT_TRUE(d->Searching());
    EXPECT_EQ(d->RowCount(), 3);
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_TRUE(d->lblStatus->text().startsWith(state.LangText(872).section("%1", 0, 0)))
        << d->lblStatus->text().toStdString();
    EXPECT_TRUE(d->lblStatus->text().contains(StoreWords(&state.Catalogue, StoreText::ServerSilent, {"1"})))
        << d->lblStatus->text().toStdString();
    EXPECT_EQ(d->RowCount(), 0);

    // Closed while the next search waits for the frozen server: nothing waits for it.
    d->edSearch->setText("Anna");
    d->ApplySearch();
    d.reset();
}
