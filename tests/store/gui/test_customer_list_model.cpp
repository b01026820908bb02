// The customer list's rows as the dialog's view asks for them: a large store's count shown at
// once from the engine's estimate and corrected right after, the rows at the end following.
#include "CustomerListModel.h"
#include "DeviceState.h"
#include "ListCensus.h"
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {
class CustomerListModelTest : public StoreTest {};
} // namespace

TEST_F(CustomerListModelTest, AnEstimatedCountIsCorrectedAfterTheListIsShown) {
    PutAccount("0000000003", "b", 3);
    PutAccount("0000000005", "Deleted", 2);
    PutAccount("0000000001", "Z", 2);
    PutAccount("0000000004", "Other console", 1);
    PutAccount("0000000002", "B", 6);
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = '0000000005'");

    // A small store is counted exactly, as always.
    TCustomerListModel exact(*dm);
    QString error;
    ASSERT_TRUE(exact.ShowStore(true, &error)) << error.toStdString();
    EXPECT_TRUE(exact.CountExact());
    EXPECT_EQ(exact.rowCount(), 3);

    // Counted as a large one: five rows were numbered, three are listed.
    TCustomerListModel model(*dm);
    model.SetEstimateFrom(1);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    ASSERT_TRUE(model.ShowStore(true, &error)) << error.toStdString();
    EXPECT_FALSE(model.CountExact());
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.Code(0), "0000000001");
    EXPECT_EQ(model.Code(4), QString()); // beyond the list: blank until the count is known
    ASSERT_TRUE(finished.wait(10000)) << "the census answers";
    EXPECT_TRUE(model.CountExact());
    EXPECT_EQ(model.rowCount(), 3);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 3);
    EXPECT_EQ(removed[0][2].toInt(), 4);
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row)
        codes << model.Code(row);
    EXPECT_EQ(codes, QStringList({"0000000001", "0000000002", "0000000003"}));
}

// Another console deletes a customer after the census: a far page whose landmark was that
// customer is read by counting instead, the census is taken anew, and the pages show the rows
// as they stand now.
TEST_F(CustomerListModelTest, AFarPageWhoseLandmarkIsGoneIsReadByCountingAndTheCensusTakenAnew) {
    Run("Accounts", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                    "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) SELECT printf('%010d', i), 'N' || i, 2 FROM n");
    TListCensus::Spacing = 50;
    TCustomerListModel model(*dm);
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    QString error;
    ASSERT_TRUE(model.ShowStore(true, &error)) << error.toStdString();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(model.CensusDone());
    // Rows 200.. read from the landmark at row 199 (code 200).
    EXPECT_EQ(model.Code(200), "0000000201");
    model.Sort(0, true); // and back: the pages at hand are forgotten
    model.Sort(0, false);
    ASSERT_TRUE(finished.wait(10000));
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = '0000000200'");
    EXPECT_EQ(model.Code(200), "0000000202") << "read by counting: the deleted row no longer counts";
    EXPECT_FALSE(model.CensusDone());
    EXPECT_EQ(model.Code(300), "0000000302") << "no landmark is used until the new census";
    EXPECT_EQ(model.Code(199), "0000000201");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(model.rowCount(), 499);
    EXPECT_EQ(model.Code(498), "0000000500");
}

namespace {
// Customers 0000000001..0000000600 named "N1".."N600", every device up to date but those whose
// code ends in 7 (60, never sent), on both engines.
class CustomerListBehindTest : public StoreEngineTest {
  protected:
    void SetUp() override {
        StoreEngineTest::SetUp();
        if (IsSkipped())
            return;
        Run("Accounts", OnServer() ? "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) SELECT lpad(i::text, 10, '0'), "
                                     "'N' || i, 2 FROM generate_series(1, 600) AS i"
                                   : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                                     "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) "
                                     "SELECT printf('%010d', i), 'N' || i, 2 FROM n");
        Run("History", "DROP TABLE \"DeviceState\"");
        ASSERT_TRUE(EnsureDeviceStateTable(dm->Location, 5000)); // every customer stored: unknown
        Run("History", "DELETE FROM \"DeviceState\" WHERE Codice LIKE '%7'");
        for (int i = 7; i <= 600; i += 10)
            behind << QString("%1").arg(i, 10, 10, QChar('0'));
    }
    void TearDown() override {
        TCustomerListModel::ListedUpTo = 100000;
        TListCensus::Chunk = 20000;
        TListCensus::Spacing = 1000;
        StoreEngineTest::TearDown();
    }
    QStringList behind; // in code order
    static QStringList Codes(TCustomerListModel& m) {
        QStringList codes;
        for (int row = 0; row < m.rowCount(); ++row)
            codes << m.Code(row);
        return codes;
    }
    static bool Listed(TCustomerListModel& m) {
        QSignalSpy looked(&m, &TCustomerListModel::LookingChanged);
        return !m.Looking() || looked.wait(10000);
    }
};
} // namespace

// The list narrowed to the devices behind is empty until the census has listed it, then read by
// the ids it found: the rows of the narrowed list in the order shown, re-sorted, after a delete
// from the dialog, and as they were when listed while another console saves and deletes.
TEST_P(CustomerListBehindTest, TheNarrowedListIsListedByTheCensusAndReadByItsIds) {
    TCustomerListModel model(*dm);
    QString error;
    ASSERT_TRUE(model.SetBehindOnly(true, &error)) << error.toStdString();
    EXPECT_TRUE(model.Looking());
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(Listed(model));
    EXPECT_TRUE(model.CountExact());
    EXPECT_EQ(Codes(model).join(' ').toStdString(), behind.join(' ').toStdString());

    // By name descending: "N97", "N87", ..., "N587", ..., "N107", "N17", as bytes order them.
    QStringList byName;
    for (const QString& code : behind)
        byName << code;
    std::sort(byName.begin(), byName.end(), [](const QString& a, const QString& b) {
        return "N" + QString::number(a.toInt()) > "N" + QString::number(b.toInt());
    });
    model.Sort(1, true);
    EXPECT_TRUE(model.Looking());
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(Listed(model));
    EXPECT_EQ(Codes(model).join(' ').toStdString(), byName.join(' ').toStdString());
    // By town, empty for all: every row a tie, settled by the name's sort before it.
    model.Sort(2, false);
    ASSERT_TRUE(Listed(model));
    EXPECT_EQ(Codes(model).join(' ').toStdString(), byName.join(' ').toStdString());

    // Another console adds a customer behind and deletes one listed; the dialog deletes another.
    // The list stays the one listed, less the dialog's; the row gone is blank until it is
    // listed anew, which then shows the store as it stands.
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    ASSERT_TRUE(model.CensusDone() || finished.wait(10000)); // the sort's census has ended
    finished.clear();
    PutAccount("0000000999", "N999", 2);
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = ?", {byName[5]});
    Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = ?", {byName[0]});
    model.RemoveListRow(0);
    QStringList shown = byName.mid(1);
    shown[4] = QString();
    EXPECT_EQ(Codes(model).join(' ').toStdString(), shown.join(' ').toStdString());
    ASSERT_TRUE(finished.wait(10000)) << "listed anew";
    QStringList now = byName.mid(1);
    now.removeAt(4);
    now.append("0000000999"); // the only one with a town
    EXPECT_EQ(Codes(model).join(' ').toStdString(), now.join(' ').toStdString());

    // Whole again, and narrowed once more: the new customer in code order.
    ASSERT_TRUE(model.SetBehindOnly(false, &error));
    EXPECT_FALSE(model.Looking());
    EXPECT_EQ(model.rowCount(), 599);
    ASSERT_TRUE(model.SetBehindOnly(true, &error));
    ASSERT_TRUE(Listed(model));
    EXPECT_EQ(model.Code(0), behind[0]);
    EXPECT_EQ(model.Code(model.rowCount() - 1), "0000000999");
}

// A narrowed list longer than the ids kept (every device behind): its first chunk is shown as
// soon as the census has read it, the rest once the walk has ended, read from the first
// chunk's last row and, far from every page at hand, from the landmarks; every row where the
// order puts it.
TEST_P(CustomerListBehindTest, ALongerNarrowedListShowsItsStartAtOnceAndTheRestFromLandmarks) {
    Run("History", "DELETE FROM \"DeviceState\"");
    QStringList all;
    for (int i = 1; i <= 600; ++i)
        all << QString("%1").arg(i, 10, 10, QChar('0'));
    TCustomerListModel::ListedUpTo = 20;
    TListCensus::Chunk = 25;
    TListCensus::Spacing = 1000; // the narrowed list's landmarks stand closer: at every page
    TCustomerListModel model(*dm);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    QString error;
    ASSERT_TRUE(model.SetBehindOnly(true, &error)) << error.toStdString();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 24) << "the first chunk";
    EXPECT_EQ(inserted[1][2].toInt(), 599);
    EXPECT_TRUE(model.CountExact());
    for (const int row : {450, 250, 599, 100})
        EXPECT_EQ(model.Code(row), all[row]) << row;
    EXPECT_EQ(Codes(model).join(' ').toStdString(), all.join(' ').toStdString());
}

namespace {
// The same 600 customers in three towns ("T0", "T1", "T2"), the list read as a large one: a far
// page asked for before the census has answered is read aside.
class CustomerListAsideTest : public CustomerListBehindTest {
  protected:
    void SetUp() override {
        CustomerListBehindTest::SetUp();
        if (IsSkipped())
            return;
        Run("Accounts", OnServer() ? "UPDATE \"Accounts\" SET Comune = 'T' || (Codice::int % 3)"
                                   : "UPDATE \"Accounts\" SET Comune = 'T' || (CAST(Codice AS INTEGER) % 3)");
    }
    void TearDown() override {
        TCustomerListModel::ReadAsideFrom = TCustomerListModel::ReadAsideFromDefault;
        TCustomerListModel::PassedOnThisThread = 20000;
        TListCensus::AfterChunk = nullptr;
        CustomerListBehindTest::TearDown();
    }
    // The list by town, then name (descending: by town descending too), each row read on the
    // painting thread.
    QStringList Expected(bool descending) {
        TCustomerListModel model(*dm);
        QString error;
        EXPECT_TRUE(model.ShowStore(true, &error)) << error.toStdString();
        model.Sort(1, false);
        model.Sort(2, descending);
        return Codes(model);
    }
    // Waits until row shows a customer.
    static bool Shown(TCustomerListModel& m, int row) {
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        while (m.Code(row).isEmpty())
            if (!changed.wait(10000))
                return false;
        return true;
    }
};
} // namespace

// Sorted by two columns, the first page is read at once and a far page (the end, the middle)
// aside: blank until its rows come, then the rows the painting thread would have read. A re-sort
// while one is read never shows its rows in the new order, and a page the store cannot give
// stays blank, said once.
TEST_P(CustomerListAsideTest, AFarPageIsReadAsideUntilTheCensusHasAnswered) {
    const QStringList up = Expected(false), down = Expected(true);
    ASSERT_EQ(up.size(), 600);
    TCustomerListModel::ReadAsideFrom = 1;
    TCustomerListModel model(*dm);
    QString error;
    ASSERT_TRUE(model.ShowStore(true, &error)) << error.toStdString();
    model.Sort(1, false);
    model.Sort(2, false);
    EXPECT_EQ(model.Code(0), up[0]) << "the first page on the painting thread";
    EXPECT_EQ(model.Code(599), QString()) << "the end: blank while read aside";
    EXPECT_EQ(model.Code(450), QString()); // (no page next to it at hand)
    EXPECT_FALSE(model.CensusDone());
    ASSERT_TRUE(Shown(model, 599));
    ASSERT_TRUE(Shown(model, 350));
    for (const int row : {599, 550, 350, 300})
        EXPECT_EQ(model.Code(row), up[row]) << row;

    // A far page asked for, then the order changed before it is read.
    model.Sort(2, false); // the same order anew: every page forgotten
    EXPECT_EQ(model.Code(450), QString()); // (no page next to it at hand)
    model.Sort(2, true);
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    ASSERT_TRUE(finished.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Codes(model).join(' ').toStdString(), down.join(' ').toStdString());

    // The store gives no more rows: the far page stays blank, and the reason is said once.
    model.Sort(2, false);
    model.StopCensus(); // (its own failure would be said too)
    QSignalSpy failed(&model, &TCustomerListModel::ReadFailed);
    EXPECT_EQ(model.Code(0), up[0]);
    Run("Accounts", "ALTER TABLE \"Accounts\" RENAME TO \"AccountsAway\"");
    EXPECT_EQ(model.Code(599), QString());
    ASSERT_TRUE(failed.wait(10000));
    for (int i = 0; i < 20; ++i) // no read asked for again and again
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(model.Code(599), QString());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(model.ReadError().isEmpty());
    Run("Accounts", "ALTER TABLE \"AccountsAway\" RENAME TO \"Accounts\"");
}

// The census's walk hands over its landmarks as it goes: a far page it has passed is read from
// one at once (on the painting thread, with the spacing of this census, not the last one's),
// one it has not passed yet is read aside meanwhile.
TEST_P(CustomerListAsideTest, TheLandmarksTheWalkHasPassedServeFarPagesBeforeItEnds) {
    const QStringList up = Expected(false);
    TListCensus::Spacing = 150; // by one column a landmark every 150 rows; by two, every page
    TListCensus::Chunk = 100;
    TCustomerListModel model(*dm);
    QString error;
    ASSERT_TRUE(model.ShowStore(true, &error)) << error.toStdString();
    model.Sort(1, false);
    QSignalSpy finished(&model, &TCustomerListModel::CensusFinished);
    ASSERT_TRUE(finished.wait(10000));
    // The walk held after its second statement (200 rows, 2 landmarks), until let go.
    std::mutex m;
    std::condition_variable cv;
    int statements = 0;
    bool go = false;
    TListCensus::AfterChunk = [&] {
        std::unique_lock lock(m);
        if (++statements >= 2)
            cv.wait(lock, [&] { return go; });
    };
    const auto letGo = [&] {
        {
            std::lock_guard lock(m);
            go = true;
        }
        cv.notify_all();
    };
    TCustomerListModel::ReadAsideFrom = 1;
    model.Sort(2, false);
    QElapsedTimer waited;
    waited.start();
    while (model.Reached() < 300 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(model.Reached(), 300);
    EXPECT_FALSE(model.CensusDone());
    for (const int row : {299, 250, 120})
        EXPECT_EQ(model.Code(row), up[row]) << row << ": read from a landmark at once";
    // Beyond the walk: the page in the middle is left to it, the one at the end read aside.
    TCustomerListModel::PassedOnThisThread = 50;
    EXPECT_EQ(model.Code(450), QString()); // (no page next to it at hand)
    EXPECT_EQ(TListCensus::Running(), 1) << "no walk of its own";
    EXPECT_TRUE(model.Reading());
    EXPECT_EQ(model.Code(550), QString());
    letGo();
    ASSERT_TRUE(finished.wait(10000));
    TListCensus::AfterChunk = nullptr;
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.Reading());
    EXPECT_EQ(Codes(model).join(' ').toStdString(), up.join(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerListAsideTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                             return std::string(info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL");
                         });

INSTANTIATE_TEST_SUITE_P(Engines, CustomerListBehindTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                             return std::string(info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL");
                         });
