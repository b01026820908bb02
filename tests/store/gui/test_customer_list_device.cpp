// The customer list's Device column and its filter, driven offscreen on both engines: each row
// says what its customer's device holds, and the check box narrows the list (and a search's
// hits) to the customers whose device is behind, sorted and found again as the whole list is.
#include "CustomerHistory.h"
#include "CustomerList.h"
#include "SearchWait.h"
#include "DeviceState.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class CustomerListDeviceTest : public StoreEngineTest {
  protected:
    void SetUp() override {
        StoreEngineTest::SetUp();
        if (IsSkipped())
            return;
        // Rossi sent and up to date; Bianchi sent, then a number changed and saved; Verdi
        // saved and never sent; Neri sent when a Send all stopped half-way.
        Save("0000000001", "Rossi", true);
        Save("0000000002", "Bianchi", true);
        image.SetEntryNumber(1, "0612");
        Save("0000000002", "Bianchi", false);
        Save("0000000003", "Verdi", false);
        Save("0000000004", "Neri", false);
        RecordDeviceState(*dm, {"0000000004", SavedParts(image, "0000000004", 0), true, "COM7"});
    }
    void Save(const QString& code, const QString& name, bool send) {
        image.SetNome(name);
        image.SetCodice(code);
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
        if (send) {
            ASSERT_TRUE(RecordDeviceState(*dm, {code, SavedParts(image, code, 0), false, "COM5"}));
        }
    }
    std::unique_ptr<TfrmDatiCliente> Show() {
        auto d = std::make_unique<TfrmDatiCliente>(*dm, TCustomerTabs{});
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    static TCustomerListModel* Model(TfrmDatiCliente& d) {
        return static_cast<TCustomerListModel*>(d.CustList->model());
    }
    // The narrowed list is looked for beside the dialog: empty meanwhile, the line saying so.
    static void ExpectLooking(TfrmDatiCliente& d) {
        EXPECT_TRUE(Model(d)->Looking());
        EXPECT_EQ(d.RowCount(), 0);
        EXPECT_FALSE(d.lblStatus->isHidden());
        EXPECT_EQ(d.lblStatus->text(), "Looking for the customers whose device is behind…");
    }
    static bool Listed(TfrmDatiCliente& d) {
        QSignalSpy looked(Model(d), &TCustomerListModel::LookingChanged);
        return !Model(d)->Looking() || looked.wait(10000);
    }
    static QStringList Rows(TfrmDatiCliente& d) {
        QStringList out;
        for (int i = 0; i < d.RowCount(); ++i)
            out << d.Text(i, 1) + ": " + d.Text(i, TfrmDatiCliente::DeviceColumn);
        return out;
    }
};
} // namespace

TEST_P(CustomerListDeviceTest, TheDeviceColumnAndTheFilterOfDevicesBehind) {
    auto d = Show();
    ASSERT_FALSE(d->CustList->isColumnHidden(TfrmDatiCliente::DeviceColumn));
    EXPECT_EQ(d->CustList->model()->headerData(TfrmDatiCliente::DeviceColumn, Qt::Horizontal).toString(),
              "Device");
    EXPECT_EQ(Rows(*d), QStringList({"Rossi: up to date", "Bianchi: 1 field not sent", "Verdi: never sent",
                                     "Neri: mixed: sending stopped half-way"}));
    // The transfer behind a state, as the tool tip says it.
    const QString tip =
        d->CustList->model()
            ->data(d->CustList->model()->index(0, TfrmDatiCliente::DeviceColumn), Qt::ToolTipRole)
            .toString();
    EXPECT_TRUE(tip.contains("COM5") && tip.contains("version 1")) << tip.toStdString();

    EXPECT_EQ(d->chkBehind->accessibleName(), d->chkBehind->text());
    QTest::mouseClick(d->chkBehind, Qt::LeftButton, {}, QPoint(4, d->chkBehind->height() / 2));
    ASSERT_TRUE(d->chkBehind->isChecked());
    ExpectLooking(*d);
    ASSERT_TRUE(Listed(*d));
    EXPECT_TRUE(d->lblStatus->isHidden());
    EXPECT_EQ(Rows(*d), QStringList({"Bianchi: 1 field not sent", "Verdi: never sent",
                                     "Neri: mixed: sending stopped half-way"}));
    // Sorted by name, the chosen customer stays chosen where the sort put it.
    d->SelectRow(2);
    QSignalSpy placed(static_cast<TCustomerListModel*>(d->CustList->model()), &TCustomerListModel::IdentityPlaced);
    d->ColumnClick(1);
    ExpectLooking(*d);
    ASSERT_TRUE(!placed.isEmpty() || placed.wait(10000)) << "the census places the chosen customer";
    EXPECT_TRUE(d->lblStatus->isHidden());
    EXPECT_EQ(Rows(*d), QStringList({"Bianchi: 1 field not sent", "Neri: mixed: sending stopped half-way",
                                     "Verdi: never sent"}));
    EXPECT_EQ(d->SelectedCode(), "0000000004");
    // A search finds among them only.
    d->edSearch->setText("Neri");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(Rows(*d), QStringList({"Neri: mixed: sending stopped half-way"}));
    d->edSearch->setText("Rossi");
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(d->RowCount(), 0);

    d->edSearch->clear();
    d->chkBehind->click();
    ASSERT_TRUE(SearchNow(*d));
    EXPECT_EQ(d->RowCount(), 4);
}

// The narrowed list when none is behind, and when the store cannot be read: each said in the
// line under the search once the census has answered.
TEST_P(CustomerListDeviceTest, TheLineSaysWhenNoneIsBehindOrTheStoreCannotBeRead) {
    for (const QString code : {"0000000002", "0000000003"})
        Run("Accounts", "DELETE FROM \"Accounts\" WHERE Codice = ?", {code});
    RecordDeviceState(*dm, {"0000000004", SavedParts(image, "0000000004", 0), false, "COM7"});
    auto d = Show();
    d->chkBehind->click();
    ExpectLooking(*d);
    ASSERT_TRUE(Listed(*d));
    EXPECT_EQ(d->RowCount(), 0);
    EXPECT_EQ(d->lblStatus->text(), "No customer's device is behind the store.");
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        const QString dir = qEnvironmentVariable("TALVO_GRAB_DIR");
        for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
            d->resize(size);
            d->grab().save(dir + QStringLiteral("/none-behind-English-%1.png").arg(size.width()));
        }
        state.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano");
        auto shown = Show();
        shown->resize(1024, 768);
        shown->chkBehind->click();
        if (Listed(*shown))
            shown->grab().save(dir + "/none-behind-Italiano-1024.png");
        state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    }
    d->chkBehind->click();
    EXPECT_TRUE(d->lblStatus->isHidden());
    EXPECT_EQ(d->RowCount(), 2);

    RemoveAccounts();
    d->chkBehind->click();
    ExpectLooking(*d);
    ASSERT_TRUE(Listed(*d));
    EXPECT_EQ(d->RowCount(), 0);
    EXPECT_TRUE(d->lblStatus->text().startsWith("The customer database could not be read"))
        << d->lblStatus->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerListDeviceTest,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                             return std::string(info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL");
                         });
