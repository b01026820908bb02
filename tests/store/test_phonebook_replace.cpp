// A phonebook number replaced across the stored customers: the preview names exactly what the
// run then changes, the run skips what it says it skips, a run killed at any customer leaves
// each customer wholly old or wholly new and a second run finishes the job, and each save's
// history version says that it was part of the change. On both engines, on a store the console's
// start-up prepared (first start and a later one).
#include "CustomerHistory.h"
#include "PhonebookReplace.h"
#include "PhonebookRules.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {
const QString kOld = QStringLiteral("0212345678");
const QString kNew = QStringLiteral("0387654321");

using TReplaceCase = std::tuple<TEngine, int>; // the engine, the console's starts before the test

class ReplaceTest : public StoreTest, public ::testing::WithParamInterface<TReplaceCase> {
  protected:
    TEngine Engine() const override { return std::get<0>(GetParam()); }
    int ConsoleStarts() const override { return std::get<1>(GetParam()); }

    // Stores a customer whose entries hold the numbers given (entry -> number), entry 1 a
    // monitoring entry with CESA and code 12345.
    void Store(TModuloDati& m, const QString& code, const QString& name,
               const std::map<int, QString>& numbers) {
        TConfigImage im{};
        InitConfigImage(im, "Number", "Message", QDate(2020, 1, 1));
        im.SetCodice(code);
        im.SetNome(name);
        im.SetEntryType(1, 3);
        im.SetEntryCustomerCode(1, "12345");
        for (const auto& [n, number] : numbers) {
            im.SetEntryNumber(n, number);
            im.SetEntryDescription(n, name + " entry " + QString::number(n));
        }
        Save(m, code, im);
    }
    void Save(TModuloDati& m, const QString& code, TConfigImage& im) {
        const TSaveResult saved = SaveCustomer(m, im, code, std::nullopt, AskThrough(m.State.Ui));
        ASSERT_TRUE(saved) << saved.Reason().toStdString();
    }
    TConfigImage Load(TModuloDati& m, const QString& code) {
        TConfigImage im{};
        InitConfigImage(im, "Number", "Message", QDate(2020, 1, 1));
        EXPECT_TRUE(Done(LoadCustomer(m, im, code)));
        return im;
    }
    std::unique_ptr<TModuloDati> Console(const char* user, const char* workstation) {
        auto m = MakeModule();
        m->User = user;
        m->Workstation = workstation;
        return m;
    }
    static TReplaceRequest Request(const QString& oldNumber = kOld, const QString& newNumber = kNew) {
        TReplaceRequest r;
        r.OldNumber = oldNumber;
        r.NewNumber = newNumber;
        return r;
    }
    // code -> its entries, as a plan or an outcome names them.
    static std::map<QString, std::vector<int>> Named(const std::vector<TReplaceCustomer>& customers) {
        std::map<QString, std::vector<int>> out;
        for (const TReplaceCustomer& c : customers)
            for (const TReplaceEntry& e : c.Entries)
                out[c.Codice].push_back(e.Entry);
        return out;
    }
    static std::map<QString, TReplaceSkip> Skips(const std::vector<TReplaceSkipped>& skipped) {
        std::map<QString, TReplaceSkip> out;
        for (const TReplaceSkipped& s : skipped)
            out[s.Codice] = s.Why;
        return out;
    }
};

TEST_P(ReplaceTest, ThePreviewIsExactlyWhatIsChangedAndTheHistorySaysSo) {
    Store(*dm, "00000000A1", "Bar Roma", {{1, kOld}, {3, kOld}, {5, "0298765432"}});
    Store(*dm, "00000000B2", "Caffe Nero", {{2, kOld}});
    Store(*dm, "00000000C3", "Prefix only", {{1, "021234567"}, {2, "02123456789"}, {3, "02,12345678"}});
    Store(*dm, "00000000D4", "Beyond the page", {{12, kOld}}); // entries 9..32 are not the page's
    TConfigImage d4 = Load(*dm, "00000000D4");
    TConfigImage c3 = Load(*dm, "00000000C3");

    // The number as typed with blanks or separators is the same number; anything else is refused.
    for (const char* typed :
         {"0212345678", "02 1234 5678", "02-1234-5678", "(02) 1234 5678", " 02.12.34.56.78 "}) {
        const TReplacePlan plan = PlanNumberReplace(*dm, Request(typed));
        ASSERT_TRUE(plan.Ok()) << plan.Error.toStdString();
        EXPECT_EQ(Named(plan.Customers),
                  (std::map<QString, std::vector<int>>{{"00000000A1", {1, 3}}, {"00000000B2", {2}}}))
            << typed;
    }
    for (const char* typed : {"", "  ", "02 1234 567O", "123456789012345678901", "02;1234"})
        EXPECT_FALSE(ReplaceRequestProblem(Request(typed), &state.Catalogue).isEmpty()) << typed;

    TReplaceRequest r = Request("02 1234 5678", "03 8765 4321");
    r.Protocol = 7; // SIA
    r.Code = "12";
    const TReplacePlan plan = PlanNumberReplace(*dm, r);
    ASSERT_EQ(plan.Customers.size(), 2u);
    EXPECT_EQ(plan.Customers[0].Nome, "Bar Roma");
    EXPECT_EQ(plan.Customers[0].Entries[1].Description, "Bar Roma entry 3");
    TConfigImage a1 = Load(*dm, "00000000A1");

    const TReplaceOutcome done = ApplyNumberReplace(*dm, plan);
    ASSERT_TRUE(done.Complete()) << done.Error.toStdString();
    EXPECT_EQ(Named(done.Changed), Named(plan.Customers));

    // Exactly the planned entries changed, as the phonebook page would have changed them.
    TConfigImage expected = a1;
    for (int n : {1, 3}) {
        expected.SetEntryNumber(n, kNew);
        expected.SetEntryType(n, 9);
        expected.SetEntryCustomerCode(n, "12  ");
    }
    const TConfigImage after = Load(*dm, "00000000A1");
    EXPECT_EQ(after.Section(0, Image::AccountsOffset), expected.Section(0, Image::AccountsOffset));
    EXPECT_EQ(after.EntryNumber(5), "0298765432");
    TConfigImage b2 = Load(*dm, "00000000B2");
    EXPECT_EQ(b2.EntryNumber(2), kNew);
    EXPECT_EQ(Load(*dm, "00000000C3").Section(0, Image::AccountsOffset),
              c3.Section(0, Image::AccountsOffset));
    EXPECT_EQ(Load(*dm, "00000000D4").Section(0, Image::AccountsOffset),
              d4.Section(0, Image::AccountsOffset));

    const std::vector<THistoryVersion> h = ReadHistory(*dm, "00000000A1");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(HistorySummary(h[0], &state.Catalogue, "first", "same", "more %1"),
              QString("entries 1, 3: 02 1234 5678 \u2192 03 8765 4321, SIA, Customer code 12, bulk change"));
    EXPECT_EQ(HistorySummary(h[1], &state.Catalogue, "first", "same", "more %1"), "first");
    EXPECT_TRUE(h[0].Changes.contains("phonebook.3.number"));
    // An ordinary save after it is an ordinary version again.
    b2 = Load(*dm, "00000000B2");
    b2.SetNote("checked");
    Save(*dm, "00000000B2", b2);
    EXPECT_TRUE(ReadHistory(*dm, "00000000B2")[0].Origin.isEmpty());

    // Nothing is left to change.
    EXPECT_TRUE(PlanNumberReplace(*dm, r).Customers.empty());
}

TEST_P(ReplaceTest, SkipsUnsavedTabsAndCustomersSavedSinceThePreview) {
    for (const char* code : {"00000000A1", "00000000B2", "00000000C3", "00000000D4"})
        Store(*dm, code, QString("Customer ") + code, {{2, kOld}});
    // A1 is open here with unsaved changes at the preview, D4 only by the time it is reached.
    const TReplacePlan plan = PlanNumberReplace(*dm, Request(), {"00000000A1"});
    ASSERT_TRUE(plan.Ok());
    EXPECT_EQ(Skips(plan.Skipped), (std::map<QString, TReplaceSkip>{{"00000000A1", TReplaceSkip::Unsaved}}));
    ASSERT_EQ(plan.Customers.size(), 3u);

    // Between the preview and the run another workstation saves B2, and this console saves C3.
    auto other = Console("anna", "office-2");
    TConfigImage b2 = Load(*other, "00000000B2");
    b2.SetEntryDescription(4, "added elsewhere");
    Save(*other, "00000000B2", b2);
    TConfigImage c3 = Load(*dm, "00000000C3");
    c3.SetNote("called today");
    Save(*dm, "00000000C3", c3);

    TReplaceRun run;
    run.UnsavedCodes = [] { return QStringList{"00000000A1", "00000000D4"}; };
    const TReplaceOutcome done = ApplyNumberReplace(*dm, plan, run);
    EXPECT_FALSE(done.Complete());
    EXPECT_TRUE(done.Changed.empty());
    EXPECT_EQ(Skips(done.Skipped),
              (std::map<QString, TReplaceSkip>{{"00000000A1", TReplaceSkip::Unsaved},
                                               {"00000000B2", TReplaceSkip::ChangedSince},
                                               {"00000000C3", TReplaceSkip::ChangedSince},
                                               {"00000000D4", TReplaceSkip::Unsaved}}));
    for (const TReplaceSkipped& s : done.Skipped)
        EXPECT_EQ(s.Reason, ReplaceSkipText(s.Why, &state.Catalogue)) << s.Codice.toStdString();
    // What the others saved stands; the skipped customers still call the old number.
    EXPECT_EQ(Load(*dm, "00000000B2").EntryDescription(4), "added elsewhere");
    EXPECT_EQ(Load(*dm, "00000000C3").Note(), "called today");
    for (const char* code : {"00000000A1", "00000000B2", "00000000C3", "00000000D4"})
        EXPECT_EQ(Load(*dm, code).EntryNumber(2), kOld) << code;
    // Run again, the same customers are skipped for the same reasons.
    EXPECT_EQ(Skips(ApplyNumberReplace(*dm, plan, run).Skipped), Skips(done.Skipped));
}

// A run killed in the middle of a customer's save (the process dies with the transaction open),
// at each customer in turn: every customer is wholly old or wholly new, and the next run changes
// only what is left.
TEST_P(ReplaceTest, AKillAtEachCustomerLeavesNoCustomerHalfChanged) {
    const QStringList codes{"00000000A1", "00000000B2", "00000000C3"};
    std::map<QString, TConfigImage> before;
    for (const QString& code : codes) {
        Store(*dm, code, "Customer " + code, {{1, kOld}, {4, kOld}});
        before[code] = Load(*dm, code);
    }
    auto wholly = [&](const QString& code) {
        const TConfigImage now = Load(*dm, code);
        TConfigImage changed = before[code];
        changed.SetEntryNumber(1, kNew);
        changed.SetEntryNumber(4, kNew);
        const QByteArray bytes = now.Section(0, Image::AccountsOffset);
        if (bytes == before[code].Section(0, Image::AccountsOffset))
            return 0;
        return bytes == changed.Section(0, Image::AccountsOffset) ? 1 : -1;
    };
    for (int run = 1; run <= int(codes.size()); ++run) {
        // Each run saves one customer whole and dies half-way through the next one's save.
        const pid_t child = fork();
        if (child == 0) {
            auto m = MakeModule();
            int saves = 0;
            m->AfterSavePart = [&saves](int part) {
                if (part == 1 && ++saves == 2)
                    _exit(0);
            };
            const TReplacePlan plan = PlanNumberReplace(*m, Request());
            ApplyNumberReplace(*m, plan);
            _exit(plan.Customers.size() < 2 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
        int changed = 0;
        for (const QString& code : codes) {
            const int now = wholly(code);
            EXPECT_NE(now, -1) << code.toStdString() << " half-changed after run " << run;
            changed += now == 1;
        }
        EXPECT_EQ(changed, run);
        EXPECT_EQ(int(PlanNumberReplace(*dm, Request()).Customers.size()), int(codes.size()) - run);
    }
    for (const QString& code : codes)
        EXPECT_EQ(wholly(code), 1) << code.toStdString();
}

// A History table made before the column that marks such a change gains it at the next start,
// its versions kept; until then the run adds it itself.
TEST_P(ReplaceTest, AnOlderHistoryTableGainsTheOriginColumn) {
    Store(*dm, "00000000A1", "Bar Roma", {{2, kOld}});
    auto versions = [&] {
        QStringList out;
        for (const THistoryVersion& v : ReadHistory(*dm, "00000000A1"))
            out << QString::number(v.Number) + v.Changes.join(',');
        return out;
    };
    const QStringList kept = versions();
    Run("History", OnServer() ? "ALTER TABLE \"History\" DROP COLUMN origine"
                              : "ALTER TABLE History DROP COLUMN Origine");
    dm = MakeModule();
    EXPECT_EQ(versions(), kept); // read without the column
    if (std::get<1>(GetParam()) == 1) {
        ASSERT_NO_FATAL_FAILURE(StartConsoleStore(state, ui));
        dm = MakeModule();
    }
    EXPECT_EQ(versions(), kept);
    const TReplaceOutcome done = ApplyNumberReplace(*dm, PlanNumberReplace(*dm, Request()));
    ASSERT_TRUE(done.Complete()) << done.Error.toStdString();
    const std::vector<THistoryVersion> h = ReadHistory(*dm, "00000000A1");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(h[0].Origin.contains("replace-number"));
}

INSTANTIATE_TEST_SUITE_P(EnginesAndStarts, ReplaceTest,
                         ::testing::Combine(::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<TReplaceCase>& info) {
                             return std::string(std::get<0>(info.param) == TEngine::SQLite ? "SQLite"
                                                                                           : "PostgreSQL") +
                                    (std::get<1>(info.param) == 1 ? "FirstStart" : "LaterStart");
                         });
} // namespace
