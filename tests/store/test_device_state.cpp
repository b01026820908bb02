// What each customer's device holds: recorded after a Send all (or a mix when it stopped),
// read back as the list's Device column says it, the customers whose device is behind found by
// the store (the list's filter and talvo2 customer list --pending), and an older store whose
// customers are unknown until they are saved again. Every case runs on a store the console's own
// start-up prepared, at its first start and after a later one, on both engines.
#include "CliRun.h"
#include "CustomerHistory.h"
#include "CustomerPages.h"
#include "DeviceState.h"
#include "PhonebookReplace.h"
#include "StoreCopy.h"
#include "StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString kRossi = QStringLiteral("00000000A1");
const QString kBianchi = QStringLiteral("00000000B2");
const QString kVerdi = QStringLiteral("00000000C3");

using TDeviceCase = std::tuple<TEngine, int>; // the engine, the console's starts before the test

class DeviceStateTest : public StoreTest, public ::testing::WithParamInterface<TDeviceCase> {
  protected:
    const QDateTime sentAt = QDateTime(QDate(2026, 5, 4), QTime(8, 15, 30), Qt::UTC);

    TEngine Engine() const override { return std::get<0>(GetParam()); }
    int ConsoleStarts() const override { return std::get<1>(GetParam()); }

    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        dm->Now = [this] { return sentAt; };
        dm->Workstation = "van-2";
    }
    void Save(const QString& code, const QString& name) {
        image.SetNome(name);
        image.SetCodice(code);
        state.ErrorText.clear();
        ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    }
    // A whole-customer transfer of the fixture's image as the console records it.
    std::optional<int> Record(const QString& code, bool mixed = false) {
        return RecordDeviceState(*dm, {code, SavedParts(image, code, image.LastChange()), mixed, "COM5"});
    }
    TDeviceState StateOf(const QString& code) { return ReadDeviceStates(*dm, {code}).at(code); }
    QString TextOf(const QString& code) { return DeviceStateText(StateOf(code), state.Catalogue); }
    // The customers whose device is behind, as the list's filter reads them: in code order, and
    // counted, and a window sorted by name that finds each again.
    QStringList Behind() {
        TCustomerPages pages(*dm);
        pages.SetBehindOnly(true);
        QStringList codes;
        pages.EachInCodeOrder([&](const TListRow& r) {
            codes << r.Record.Codice;
            return true;
        });
        EXPECT_EQ(pages.Count(), codes.size());
        TListOrder byName;
        byName.SortBy(1, true);
        const std::vector<TListRow> window = pages.Rows(0, 50, byName, codes.size());
        EXPECT_EQ(qsizetype(window.size()), codes.size());
        for (size_t i = 0; i < window.size(); ++i)
            EXPECT_EQ(pages.RowOf(window[i].Id, byName), qint64(i)) << window[i].Record.Codice.toStdString();
        return codes;
    }
    QString StoreArgument() const { return OnServer() ? serverDb->Server.Url() : tmp.path(); }
};

// Saved and never sent; sent (up to date, with when, port and workstation); saved again after
// two changes (2 fields not sent); a Send all that stopped (mixed); the tab's unsaved bytes sent
// (measured against the latest version, no version held).
TEST_P(DeviceStateTest, SendsAndSavesMoveTheDeviceState) {
    Save(kRossi, "Rossi");
    Save(kBianchi, "Bianchi");
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::NeverSent);
    EXPECT_EQ(Behind(), QStringList({kRossi, kBianchi}));

    image.SetCodice(kRossi);
    image.SetNome("Rossi");
    EXPECT_EQ(Record(kRossi), std::optional<int>(1));
    TDeviceState s = StateOf(kRossi);
    EXPECT_EQ(s.Kind, TDeviceStateKind::UpToDate);
    EXPECT_EQ(s.HeldVersion, 1);
    EXPECT_EQ(s.At, sentAt);
    EXPECT_EQ(s.Port, "COM5");
    EXPECT_EQ(s.Workstation, "van-2");
    EXPECT_EQ(TextOf(kRossi), "up to date");
    EXPECT_EQ(Behind(), QStringList({kBianchi}));

    image.SetEntryNumber(2, "0612345");
    image.SetByte(Image::CallAttemptsOffset, 7);
    Save(kRossi, "Rossi");
    s = StateOf(kRossi);
    EXPECT_EQ(s.Kind, TDeviceStateKind::FieldsNotSent);
    EXPECT_EQ(s.FieldsNotSent, 2);
    EXPECT_EQ(s.HeldVersion, 1);
    EXPECT_EQ(TextOf(kRossi), "2 fields not sent");
    EXPECT_EQ(Behind(), QStringList({kRossi, kBianchi}));

    EXPECT_EQ(Record(kRossi), std::optional<int>(2)); // the version saved last
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::UpToDate);
    EXPECT_EQ(Record(kRossi, true), std::nullopt);
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::Mixed);
    EXPECT_EQ(TextOf(kRossi), "mixed: sending stopped half-way");
    EXPECT_EQ(Behind(), QStringList({kRossi, kBianchi}));

    image.SetByte(Image::RingsOffset, 9); // in the tab, never saved
    EXPECT_EQ(Record(kRossi), std::nullopt);
    s = StateOf(kRossi);
    EXPECT_EQ(s.Kind, TDeviceStateKind::FieldsNotSent);
    EXPECT_EQ(s.FieldsNotSent, 1);
    EXPECT_EQ(s.HeldVersion, 0);
    EXPECT_EQ(TextOf(kRossi), "1 field not sent");
    // The same bytes saved: the version the device holds is the latest again.
    Save(kRossi, "Rossi");
    EXPECT_EQ(Record(kRossi), std::optional<int>(3));
    EXPECT_EQ(Behind(), QStringList({kBianchi}));
}

// A store that had customers before the table: each is unknown (and not behind) until it is
// saved again, which makes it never sent; a customer made later is never sent; a later start
// changes nothing.
TEST_P(DeviceStateTest, AnOlderStoresCustomersAreUnknownUntilSavedAgain) {
    Save(kRossi, "Rossi");
    Save(kBianchi, "Bianchi");
    Save(kBianchi, "Bianchi");
    Run("History", "DROP TABLE \"DeviceState\"");
    dm = MakeModule();
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::Unknown); // no table: nothing known, no failure
    EXPECT_THROW(Record(kRossi), TDbError);
    EXPECT_TRUE(Behind().isEmpty());

    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui)); // the console starts again
    dm = MakeModule();
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::Unknown);
    EXPECT_EQ(StateOf(kBianchi).Kind, TDeviceStateKind::Unknown);
    EXPECT_EQ(TextOf(kBianchi), "unknown");
    EXPECT_TRUE(Behind().isEmpty());

    Save(kBianchi, "Bianchi");
    Save(kVerdi, "Verdi");
    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui)); // once is enough
    dm = MakeModule();
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::Unknown);
    EXPECT_EQ(StateOf(kBianchi).Kind, TDeviceStateKind::NeverSent);
    EXPECT_EQ(TextOf(kVerdi), "never sent");
    EXPECT_EQ(Behind(), QStringList({kBianchi, kVerdi}));
}

// talvo2 customer list --pending: the customers behind with their device's state, as a table
// and as JSON; an empty pending list is an empty answer, not a failure.
TEST_P(DeviceStateTest, TheToolListsThePendingCustomers) {
    auto tool = [&](const QStringList& args) {
        return RunTalvo2Captured(QStringList{"--dir", tmp.path(), "--db", StoreArgument(), "--quiet",
                                             "customer", "list", "--pending"} +
                                 args);
    };
    TCliResult r = tool({"--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "[\n]\n");
    r = tool({});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "");

    Save(kBianchi, "Bianchi");
    ASSERT_EQ(Record(kBianchi), std::optional<int>(1)); // up to date
    Save(kRossi, "Rossi");
    ASSERT_EQ(Record(kRossi), std::optional<int>(1));
    image.SetEntryNumber(3, "0229");
    Save(kRossi, "Rossi");
    image.SetCodice(kVerdi);
    image.SetNome("Verdi");
    ASSERT_EQ(Record(kVerdi), std::nullopt); // sent, never saved: not listed

    r = tool({});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.Out.toStdString();
    EXPECT_TRUE(lines[0].endsWith("Device")) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^" + kRossi + " +Rossi +1 field not sent$").match(lines[1]).hasMatch())
        << lines[1].toStdString();

    r = tool({"--json"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QJsonArray list = QJsonDocument::fromJson(r.Out.toUtf8()).array();
    ASSERT_EQ(list.size(), 1) << r.Out.toStdString();
    const QJsonObject rossi = list[0].toObject();
    EXPECT_EQ(rossi["Codice"].toString(), kRossi);
    const QJsonObject device = rossi["Device"].toObject();
    EXPECT_EQ(device["State"].toString(), "fields-not-sent");
    EXPECT_EQ(device["FieldsNotSent"].toInt(), 1);
    EXPECT_EQ(device["HeldVersion"].toInt(), 1);
    EXPECT_EQ(device["Port"].toString(), "COM5");
    EXPECT_EQ(device["Workstation"].toString(), "van-2");
    EXPECT_EQ(QDateTime::fromString(device["At"].toString(), Qt::ISODateWithMs), sentAt);
}

// Store copy carries what the devices hold with the customers (to table files of another
// program directory): a copied customer keeps its state, and copying again doubles nothing.
TEST_P(DeviceStateTest, StoreCopyCarriesTheDeviceStates) {
    Save(kRossi, "Rossi");
    ASSERT_EQ(Record(kRossi), std::optional<int>(1));
    Save(kBianchi, "Bianchi");
    ASSERT_EQ(Record(kBianchi, true), std::nullopt);

    TOtherFilesStore copyTarget;
    ASSERT_EQ(copyTarget.Prepare(&ui), QString());
    TModuloDati& target = *copyTarget.Dm;
    CopyCustomers(*dm, target);
    CopyCustomers(*dm, target);
    const std::map<QString, TDeviceState> copied = ReadDeviceStates(target, {kRossi, kBianchi});
    EXPECT_EQ(copied.at(kRossi).Kind, TDeviceStateKind::UpToDate);
    EXPECT_EQ(copied.at(kRossi).At, sentAt);
    EXPECT_EQ(copied.at(kRossi).Port, "COM5");
    EXPECT_EQ(copied.at(kBianchi).Kind, TDeviceStateKind::Mixed);
}

// A bulk change of a phonebook number saves a new version of each customer that calls it: those
// customers' devices are behind by that one field, the others stay up to date.
TEST_P(DeviceStateTest, ABulkChangePutsEveryChangedCustomerIntoThePendingList) {
    image.SetEntryNumber(2, "0212345678");
    Save(kRossi, "Rossi");
    ASSERT_TRUE(Record(kRossi));
    image.SetEntryNumber(2, "0299999999");
    Save(kBianchi, "Bianchi");
    ASSERT_TRUE(Record(kBianchi));
    EXPECT_TRUE(Behind().isEmpty());

    TReplaceRequest request;
    request.OldNumber = "02 1234 5678";
    request.NewNumber = "03 8765 4321";
    const TReplaceOutcome done = ApplyNumberReplace(*dm, PlanNumberReplace(*dm, request));
    ASSERT_TRUE(done.Complete()) << done.Error.toStdString();
    EXPECT_EQ(Behind(), QStringList{kRossi});
    EXPECT_EQ(StateOf(kRossi).Kind, TDeviceStateKind::FieldsNotSent);
    EXPECT_EQ(StateOf(kRossi).FieldsNotSent, 1);
    EXPECT_EQ(StateOf(kBianchi).Kind, TDeviceStateKind::UpToDate);
}

INSTANTIATE_TEST_SUITE_P(EnginesAndStarts, DeviceStateTest,
                         ::testing::Combine(::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<TDeviceCase>& info) {
                             return std::string(std::get<0>(info.param) == TEngine::SQLite ? "SQLite"
                                                                                           : "PostgreSQL") +
                                    (std::get<1>(info.param) == 1 ? "FirstStart" : "LaterStart");
                         });
} // namespace
