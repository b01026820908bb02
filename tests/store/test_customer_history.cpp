// The history of every customer: each save keeps a version in the same transaction, a delete
// keeps them, an old version brought back is saved as a new one, store copy carries them, and
// an older store gains the table at start-up without its customers changing. Every case runs on
// a store the console's own start-up prepared: at its first start, and after a later one.
#include "CustomerHistory.h"
#include "StoreCopy.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {
const QString kCode = QStringLiteral("00000000A1");

using THistoryCase = std::tuple<TEngine, int>; // the engine, the console's starts before the test

class HistoryTest : public StoreTest, public ::testing::WithParamInterface<THistoryCase> {
protected:
    TEngine Engine() const override { return std::get<0>(GetParam()); }
    int ConsoleStarts() const override { return std::get<1>(GetParam()); }

    // Saves the fixture's image through a console of user@workstation.
    void SaveAs(TModuloDati& m, const QString& name = {}) {
        state.ErrorText.clear();
        if (!name.isEmpty())
            image.SetNome(name);
        ASSERT_TRUE(SaveThroughUi(m, kCode)) << state.ErrorText.toStdString();
    }
    std::unique_ptr<TModuloDati> Console(const char* user, const char* workstation) {
        auto m = MakeModule();
        m->User = user;
        m->Workstation = workstation;
        return m;
    }
    static QString Who(const THistoryVersion& v) { return v.User + "@" + v.Workstation; }
    // The saved parts of a version put into a fresh image.
    TConfigImage VersionImage(TModuloDati& m, int number) {
        TConfigImage out{};
        const auto v = ReadHistoryVersion(m, kCode, number);
        EXPECT_TRUE(v.has_value()) << "version " << number;
        if (v) {
            EXPECT_TRUE(ApplySavedParts(out, v->Data));
        }
        return out;
    }
};

// Two consoles save the same customer in turn: each save is a version of its own, numbered on,
// with its own user and workstation, times rising to the millisecond, the changed fields named
// against the version before, and the bytes as saved.
TEST_P(HistoryTest, EverySaveKeepsAVersionWithItsAuthorAndChanges) {
    auto anna = Console("anna", "desk-1"), bruno = Console("bruno", "desk-2");
    FillStoredAreas(image, 3);
    SaveAs(*anna, "Bar Roma");
    const TConfigImage first = image;
    image.SetEntryNumber(2, "0612345");
    image.SetByte(Image::CallAttemptsOffset, uint8_t(image.CallAttempts() + 1));
    SaveAs(*bruno);
    SaveAs(*bruno); // nothing changed

    const std::vector<THistoryVersion> h = ReadHistory(*anna, kCode);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].Number, 3);
    EXPECT_EQ(h[2].Number, 1);
    EXPECT_EQ(Who(h[2]), "anna@desk-1");
    EXPECT_EQ(Who(h[1]), "bruno@desk-2");
    EXPECT_TRUE(h[2].First);
    EXPECT_EQ(h[1].Changes, (QStringList{"phonebook.2.number", "options.call_attempts"}));
    EXPECT_TRUE(h[0].Changes.isEmpty() && !h[0].First);
    EXPECT_LT(h[1].At, h[0].At);
    for (const THistoryVersion& v : h)
        EXPECT_FALSE(v.Deleted);

    // The kept bytes give back the saved image: sections and account texts.
    const TConfigImage v1 = VersionImage(*anna, 1), v3 = VersionImage(*anna, 3);
    EXPECT_EQ(v1.Section(0, Image::AccountsOffset), first.Section(0, Image::AccountsOffset));
    EXPECT_EQ(v1.Nome(), "Bar Roma");
    EXPECT_EQ(v1.Codice(), kCode);
    EXPECT_EQ(v3.EntryNumber(2), "0612345");
    EXPECT_FALSE(ReadHistoryVersion(*anna, kCode, 4).has_value());
    EXPECT_TRUE(ReadHistory(*anna, "0000000FFF").empty());

    // Anna saves again after Bruno's saves (and says Yes to saving over them): numbered after
    // his, compared with his last version.
    image.SetEntryDescription(5, "Office");
    ui.answers.push_back(MsgResult::Yes);
    SaveAs(*anna);
    const std::vector<THistoryVersion> after = ReadHistory(*anna, kCode);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].Number, 4);
    EXPECT_EQ(after[0].Changes, QStringList{"phonebook.5.description"});
}

// A save that fails keeps no version: the history is written in the save's transaction.
TEST_P(HistoryTest, AFailedSaveKeepsNoVersion) {
    SaveAs(*dm, "Bar Roma");
    {
        const auto held = Hold("History");
        ASSERT_TRUE(held->Held());
        state.ErrorText.clear();
        image.SetNote("changed");
        const TSaveResult failed = SaveThroughUi(*dm, kCode);
        EXPECT_EQ(failed.Outcome(), TSaveOutcome::Failed);
        EXPECT_TRUE(failed.Reason().contains("not saved")) << failed.Reason().toStdString();
    }
    EXPECT_EQ(ReadHistory(*dm, kCode).size(), 1u);
    EXPECT_EQ(Value("Accounts", "SELECT Note FROM \"Accounts\" WHERE Codice = ?", {kCode}).toString(), "");
}

// A deleted customer keeps its history, the last version marked; the version brought back and
// saved is a new version, and the customer is stored again as it was.
TEST_P(HistoryTest, ADeletedCustomerIsBroughtBackAsANewVersion) {
    FillStoredAreas(image, 9);
    SaveAs(*dm, "Bar Roma");
    const TConfigImage saved = image;
    image.SetEntryNumber(1, "999");
    SaveAs(*dm);
    ASSERT_TRUE(Done(DeleteCustomer(*dm, kCode)));
    ASSERT_FALSE(CustomerStored(*dm, kCode).Value());

    std::vector<THistoryVersion> h = ReadHistory(*dm, kCode);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(h[0].Deleted);
    EXPECT_FALSE(h[1].Deleted);

    InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
    const auto old = ReadHistoryVersion(*dm, kCode, 1);
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE(ApplySavedParts(image, old->Data));
    SaveAs(*dm);

    h = ReadHistory(*dm, kCode);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].Number, 3);
    EXPECT_TRUE(h[0].Changes.contains("phonebook.1.number"));
    EXPECT_TRUE(h[1].Deleted);
    TConfigImage loaded{};
    state.CurrentImage = &loaded;
    ASSERT_TRUE(Done(LoadOpen(*dm, kCode)));
    EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), saved.Section(0, Image::AccountsOffset));
    EXPECT_EQ(loaded.Nome(), "Bar Roma");
}

// [Database] KeepVersions=N keeps the last N versions of each customer; others are untouched.
TEST_P(HistoryTest, KeepVersionsDropsTheOldest) {
    state.Settings.Database.KeepVersions = 2;
    for (int i = 0; i < 4; ++i) {
        image.SetEntryNumber(3, QString::number(100 + i));
        SaveAs(*dm, "Bar Roma");
    }
    ASSERT_TRUE(SaveThroughUi(*dm, "00000000B2"));
    const std::vector<THistoryVersion> h = ReadHistory(*dm, kCode);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].Number, 4);
    EXPECT_EQ(h[1].Number, 3);
    EXPECT_FALSE(h[1].First); // the version before it was dropped, its changes were not
    EXPECT_EQ(ReadHistory(*dm, "00000000B2").size(), 1u);
}

// A store made before the history: the start-up adds the table and nothing else changes; the
// next save keeps its first version.
TEST_P(HistoryTest, AnOlderStoreGainsTheTableWithItsCustomersUntouched) {
    SaveAs(*dm, "Bar Roma");
    Run("History", "DROP TABLE \"History\"");
    dm = MakeModule();
    EXPECT_TRUE(ReadHistory(*dm, kCode).empty()); // no table: no versions, no failure
    SaveAs(*dm); // and a save without the table still saves
    const QStringList stored = DumpAll();

    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui)); // the console starts again
    EXPECT_EQ(DumpAll(), stored);
    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui)); // once is enough
    dm = MakeModule();
    EXPECT_TRUE(ReadHistory(*dm, kCode).empty());
    SaveAs(*dm);
    const std::vector<THistoryVersion> h = ReadHistory(*dm, kCode);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].First);
}

// Earlier builds kept the history in a file of its own: at start-up its versions move into the
// log's file, bytes and all, and the file goes; the next save numbers on.
TEST_P(HistoryTest, AnEarlierHistoryFileMovesIntoTheLogsFile) {
    if (OnServer())
        GTEST_SKIP() << "table files only";
    SaveAs(*dm, "Bar Roma");
    image.SetEntryNumber(4, "0499");
    SaveAs(*dm);
    const QString earlier = DataPath("Talvo/History.db");
    {
        TDbConnection c(LoggerFile());
        c.Exec("ATTACH DATABASE ? AS earlier", {earlier});
        c.Exec("CREATE TABLE earlier.\"History\" AS SELECT * FROM main.\"History\"");
        c.Exec("DROP TABLE main.\"History\"");
    }
    dm = MakeModule();
    ASSERT_TRUE(ReadHistory(*dm, kCode).empty());

    ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui));
    EXPECT_FALSE(QFile::exists(earlier));
    dm = MakeModule();
    EXPECT_EQ(VersionImage(*dm, 2).EntryNumber(4), "0499");
    SaveAs(*dm);
    const std::vector<THistoryVersion> h = ReadHistory(*dm, kCode);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_TRUE(h[2].First);
    EXPECT_EQ(h[1].Changes, QStringList{"phonebook.4.number"});
}

// Store copy carries the history with the customers: to another program directory, or from the
// server to the table files.
TEST_P(HistoryTest, StoreCopyCarriesTheHistory) {
    auto anna = Console("anna", "desk-1");
    SaveAs(*anna, "Bar Roma");
    image.SetEntryNumber(2, "0612345");
    SaveAs(*anna);
    ASSERT_TRUE(Done(DeleteCustomer(*anna, kCode)));

    TOtherFilesStore copyTarget;
    ASSERT_EQ(copyTarget.Prepare(&ui), QString());
    TModuloDati& target = *copyTarget.Dm;
    CopyCustomers(*anna, target);
    CopyCustomers(*anna, target); // again: nothing doubles

    const auto a = ReadHistory(*anna, kCode), b = ReadHistory(target, kCode);
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].Number, a[i].Number);
        EXPECT_EQ(b[i].At, a[i].At);
        EXPECT_EQ(Who(b[i]), Who(a[i]));
        EXPECT_EQ(b[i].Deleted, a[i].Deleted);
        EXPECT_EQ(b[i].Changes, a[i].Changes);
        EXPECT_EQ(ReadHistoryVersion(target, kCode, a[i].Number)->Data,
                  ReadHistoryVersion(*anna, kCode, a[i].Number)->Data);
    }
}

INSTANTIATE_TEST_SUITE_P(EnginesAndStarts, HistoryTest,
                         ::testing::Combine(::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<THistoryCase>& info) {
                             return std::string(std::get<0>(info.param) == TEngine::SQLite ? "SQLite" : "PostgreSQL") +
                                    (std::get<1>(info.param) == 1 ? "FirstStart" : "LaterStart");
                         });
} // namespace
