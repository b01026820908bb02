// The customer list's rows as the dialog's view asks for them: a large store's count shown at
// once from the engine's estimate and corrected right after, the rows at the end following.
#include "CustomerListModel.h"
#include "ListCensus.h"
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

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
