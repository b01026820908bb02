// The search index built apart from the searches: batches that follow rows changed between
// them, a build stopped and taken up again, a server index that a stopped build left behind.
#include "CliRun.h"
#include "CustomerSearch.h"
#include "SearchIndex.h"
#include "StoreFixture.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

namespace {
using TOutcome = TSearchIndexBuild::Outcome;

class SearchIndexBase : public StoreTest {
  protected:
    void Save(const QString& code, const QString& name, const QString& town = "Cantù") {
        InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
        image.SetCodice(code);
        image.SetNome(name);
        image.SetComune(town);
        image.SetEntryDescription(2, "Caserma " + name);
        image.SetEntryNumber(2, "02 7000 " + code.right(3));
        ui.answers.assign(1, MsgResult::Yes); // a stored customer is overwritten
        const TSaveResult saved = SaveThroughUi(*dm, code);
        ASSERT_TRUE(saved) << saved.Reason().toStdString() << " " << state.ErrorText.toStdString();
    }
    void Fill(int customers) {
        for (int i = 0; i < customers; ++i)
            Save(QString("C%1").arg(i, 4, 10, QChar('0')), QString("Cliente Nùmero %1").arg(i),
                 i % 3 ? "Cantù" : "Como");
    }
    TSearchIndexPlace Place() const { return SearchIndexPlaceOf(*dm); }
    // Small batches, no pauses: a store of a few dozen customers is built in several batches.
    static TSearchIndexBuild::TOptions Small() {
        TSearchIndexBuild::TOptions o;
        o.FirstBatchRows = 7;
        o.BatchMs = 0;
        o.PauseMs = 0;
        o.PollMs = 20;
        return o;
    }

    // The answers of the search as the console shows them, with the index where the store has a
    // complete one, beside those of the pass over every customer.
    void ExpectSameAnswers(const char* when, bool indexed) {
        static const char* const typed[] = {"a",       "cliente", "nùmero 1", "NUMERO 12",
                                            "como",    "cantu",   "caserma",  "02 7000 0",
                                            "7000 01", "zzz",     "nuovo",    "altro prog"};
        auto hits = [&](TCustomerSearch& search, const QString& text) {
            const TSearchResult r = search.Find(text, 500);
            EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
            QStringList out;
            for (const TSearchHit& h : r.Hits)
                out << h.Codice + " " + SearchHitText(state, h);
            return out;
        };
        TCustomerSearch search(*dm), everyRow(*dm);
        everyRow.UseIndex(false);
        for (const char* t : typed)
            EXPECT_EQ(hits(search, t), hits(everyRow, t)) << when << ": " << t;
        EXPECT_EQ(search.Indexed(), indexed) << when;
    }
    // The engine's own check that the full-text table holds exactly the accounts' texts.
    void ExpectFullTextExact() {
        if (!OnServer())
            Run("Accounts", "INSERT INTO \"AccountsTrigrams\" (\"AccountsTrigrams\", rank) VALUES "
                            "('integrity-check', 1)");
    }
};

class SearchIndexTest : public SearchIndexBase, public ::testing::WithParamInterface<TEngine> {
  protected:
    TEngine Engine() const override { return GetParam(); }
};
// One engine's own ways.
class FilesIndexTest : public SearchIndexBase {};
class ServerIndexTest : public SearchIndexBase {
  protected:
    TEngine Engine() const override { return TEngine::PostgreSQL; }
};

// A build in batches, with every kind of write between them: rows below and beyond the mark
// changed, deleted and added, by this program and by another. The searches meanwhile read every
// customer and answer as they will with the index.
TEST_P(SearchIndexTest, ABuildFollowsRowsChangedBetweenItsBatches) {
    Fill(40);
    ExpectSameAnswers("before", false);
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Missing);

    int batches = 0;
    TSearchIndexBuild::TOptions options = Small();
    options.AfterBatch = [&](qint64 upTo) {
        ++batches;
        EXPECT_GT(upTo, 0);
        EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Partial);
        switch (batches) {
        case 1:                                   // the mark stands at row 7
            Save("C0001", "Nuovo Nome", "Como");  // below it
            Save("C0030", "Nuovo Altro", "Como"); // beyond it
            ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0002")));
            ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0035")));
            Save("C0100", "Cliente nuovo");
            PutAccount("C0101", "Altro programma", 3);
            break;
        case 2:
            ExpectSameAnswers("during", false);
            Save("C0005", "Cliente Nùmero 5", "Busseto");
            Save("C0031", "Cliente Nùmero 31", "Busseto");
            break;
        case 4:
            // The highest row goes and comes back with the same number.
            ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0101")));
            PutAccount("C0102", "Altro programma bis", 3);
            break;
        default:
            break;
        }
    };
    TSearchIndexBuild build(Place(), options);
    EXPECT_EQ(build.Run(), TOutcome::Built) << build.Error().toStdString();
    EXPECT_EQ(build.Percent(), 100);
    if (!OnServer()) {
        EXPECT_GE(batches, 5);
    }
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Complete);
    ExpectFullTextExact();
    ExpectSameAnswers("after", true);

    // The complete index keeps up with every write, as before.
    Save("C0003", "Cliente Nùmero 3", "Parma");
    ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0004")));
    ExpectFullTextExact();
    ExpectSameAnswers("later", true);
    // A second build finds it complete and changes nothing.
    EXPECT_EQ(TSearchIndexBuild(Place()).Run(), TOutcome::Built);
}

// A build stopped half-way (Cancel, or a console closed) leaves a mark; the searches read every
// customer until a later build goes on from it and ends with the index exact.
TEST_F(FilesIndexTest, ACancelledBuildIsTakenUpAgainAndEndsExact) {
    Fill(40);
    TSearchIndexBuild::TOptions options = Small();
    TSearchIndexBuild* running = nullptr;
    options.AfterBatch = [&](qint64 upTo) {
        if (upTo >= 14)
            running->Cancel();
    };
    TSearchIndexBuild first(Place(), options);
    running = &first;
    EXPECT_EQ(first.Run(), TOutcome::Cancelled);
    EXPECT_GT(first.Percent(), 0);
    EXPECT_LT(first.Percent(), 100);
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Partial);
    const qint64 mark = Value("Accounts", "SELECT Done FROM \"AccountsTrigramsMark\"").toLongLong();
    EXPECT_GE(mark, 14);

    // Meanwhile rows change on both sides of the mark.
    Save("C0000", "Rinominato", "Como");
    Save("C0039", "Rinominato Anche", "Como");
    ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0003")));
    ASSERT_TRUE(Done(DeleteCustomer(*dm, "C0038")));
    ExpectSameAnswers("stopped", false);

    TSearchIndexBuild second(Place(), Small());
    second.Start();
    ASSERT_TRUE(second.Wait(30000));
    EXPECT_EQ(second.Result(), TOutcome::Built) << second.Error().toStdString();
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Complete);
    ExpectFullTextExact();
    ExpectSameAnswers("taken up", true);
}

// A search still reading when a batch would commit keeps the batch waiting only a moment: the
// batch steps back and comes again once the reader is done, so that another console's save,
// which waits for the reader too, does not also wait for the batch.
TEST_F(FilesIndexTest, ABatchStepsBackFromAReaderInsteadOfHoldingTheFile) {
    Fill(30);
    auto reader = std::make_unique<TDbConnection>(AccountsFile());
    reader->Begin();
    reader->Exec("SELECT count(*) FROM \"Accounts\"");
    TSearchIndexBuild build(Place(), Small());
    build.Start();
    EXPECT_FALSE(build.Wait(700)); // no commit can be made while the reader reads
    reader->Commit();
    ASSERT_TRUE(build.Wait(30000));
    EXPECT_EQ(build.Result(), TOutcome::Built) << build.Error().toStdString();
    EXPECT_LT(build.LongestBatchMs(), 600);
    ExpectFullTextExact();
    ExpectSameAnswers("after the reader", true);
}

// An index that a stopped or failed concurrent build left on the server is not valid: it does
// not count as the index, and the next build drops it and makes it again. Either of the two.
TEST_F(ServerIndexTest, AnIndexLeftInvalidIsMadeAgain) {
    Fill(12);
    const struct {
        const char* index;
        const char* made; // what its definition holds when the build made it
    } indexes[] = {{"accountsricercatrigrams", "gin_trgm_ops"}, {"accountsricercapieces", kPiecesFunction}};
    for (const auto& x : indexes) {
        const QString index = x.index;
        Run("Accounts", "DROP INDEX IF EXISTS " + index);
        // A concurrent build of that name that failed on a row (a division by zero).
        EXPECT_THROW(Run("Accounts", "CREATE INDEX CONCURRENTLY " + index +
                                         " ON \"Accounts\" "
                                         "((1 / (length(Codice) - 5)))"),
                     TDbError);
        EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM pg_indexes WHERE indexname = ?", {index}).toInt(),
                  1);
        EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Partial) << x.index;
        // The trigrams are used as soon as they are whole.
        ExpectSameAnswers("invalid", index == "accountsricercapieces");

        TSearchIndexBuild build(Place(), Small());
        EXPECT_EQ(build.Run(), TOutcome::Built) << build.Error().toStdString();
        EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Complete);
        EXPECT_TRUE(Value("Accounts", "SELECT indexdef FROM pg_indexes WHERE indexname = ?", {index})
                        .toString()
                        .contains(x.made))
            << x.index;
        ExpectSameAnswers("made again", true);
    }
}

// A Cancel reaches the server's statement from another connection while the build waits for a
// writer, in either of its two steps; what it left is dropped (an index made before stays), and
// the next build makes what is missing.
TEST_F(ServerIndexTest, ABuildIsCancelledWhileItRuns) {
    Fill(12);
    for (const bool trigramsThere : {false, true}) {
        if (trigramsThere) {
            ASSERT_EQ(TSearchIndexBuild(Place(), Small()).Run(), TOutcome::Built);
            Run("Accounts", "DROP INDEX accountsricercapieces");
        }
        auto writer = std::make_unique<TDbConnection>(serverDb->Server);
        writer->Begin();
        writer->Exec("UPDATE \"Accounts\" SET Nome = Nome WHERE Codice = 'C0001'");

        TSearchIndexBuild build(Place(), Small());
        build.Start();
        // The build is under way once the server reports it.
        QElapsedTimer waited;
        waited.start();
        while (Value("Accounts", "SELECT count(*) FROM pg_stat_progress_create_index").toInt() == 0 &&
               waited.elapsed() < 10000)
            QThread::msleep(20);
        ASSERT_FALSE(build.Finished());
        if (trigramsThere) // the bar goes on from the trigrams' share
            EXPECT_GT(build.Percent(), 0);
        else
            EXPECT_EQ(build.Percent(), 0);
        build.Cancel();
        // Dropping what the cancelled build left waits for the writer too.
        QThread::msleep(100);
        writer->Rollback();
        ASSERT_TRUE(build.Wait(20000));
        EXPECT_EQ(build.Result(), TOutcome::Cancelled) << build.Error().toStdString();
        EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Missing);
        EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM pg_indexes WHERE indexname IN "
                                    "('accountsricercatrigrams', 'accountsricercapieces')")
                      .toInt(),
                  trigramsThere ? 1 : 0);
        // The trigrams, when there, are used meanwhile.
        ExpectSameAnswers("cancelled", trigramsThere);
    }
    EXPECT_EQ(TSearchIndexBuild(Place(), Small()).Run(), TOutcome::Built);
    ExpectSameAnswers("built", true);
}

// A table owner who may not add the trigrams' extension to the database (nor find it there)
// still gets the short texts' index: the build says that it made a part, the searches use that
// part, and the tool does not report the index as ready.
TEST_F(ServerIndexTest, WithoutTheTrigramExtensionTheShortTextsAreIndexedAlone) {
    Fill(12);
    const QString role = "talvo_index_owner";
    if (Value("Accounts", "SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}).toInt() == 0)
        Run("Accounts", "CREATE ROLE " + role + " LOGIN");
    Run("Accounts", "DROP EXTENSION IF EXISTS pg_trgm");
    Run("Accounts", "GRANT CREATE ON SCHEMA public TO " + role);
    Run("Accounts", "ALTER TABLE \"Accounts\" OWNER TO " + role);
    TSearchIndexPlace place = Place();
    place.Server->User = role;

    TSearchIndexBuild build(place, Small());
    EXPECT_EQ(build.Run(), TOutcome::Unavailable);
    EXPECT_TRUE(build.PartlyBuilt());
    EXPECT_TRUE(build.Error().contains("permission denied")) << build.Error().toStdString();
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Missing);
    ExpectSameAnswers("short texts only", false);
    TCustomerSearch search(*dm);
    EXPECT_TRUE(search.Find("zq").Hits.empty());
    EXPECT_TRUE(search.LastSql().contains(kPiecesFunction));

    const TCliResult tool =
        RunTalvo2Captured(QStringList{"--dir", tmp.path(), "--db", place.Server->Url(), "store", "index"});
    EXPECT_NE(tool.Status, 0);
    EXPECT_TRUE(tool.Err.contains("only in part")) << tool.Err.toStdString();
}

// The short texts' function lists every character and every pair of characters side by side of
// a text, whatever its length, and nothing else but control characters' pieces, which no typed
// text holds; a character beyond 16 bits is one character.
TEST_F(ServerIndexTest, ThePiecesAreEveryCharacterAndPairOfTheText) {
    Fill(1);
    ASSERT_EQ(TSearchIndexBuild(Place(), Small()).Run(), TOutcome::Built);
    TDbConnection server(serverDb->Server);
    const QChar tag(0x1F), kind(0x02), sep(0x1E);
    const QString texts[] = {
        "",
        "a",
        "ab",
        "abc",
        "abcd",
        "aaaa",
        QString(tag) + kind + "rossi" + tag + QChar(0x04) + "como",
        "q𝄞x𝄞",
        "a" + QString(sep) + "bc" + sep + sep + "de",
        "x\ny \\1 ''",
    };
    auto controls = [](const QString& s) {
        for (const QChar c : s)
            if (c.unicode() < 0x20)
                return true;
        return false;
    };
    for (const QString& text : texts) {
        QStringList expected;
        const QList<uint> u = text.toUcs4();
        for (qsizetype i = 0; i < u.size(); ++i)
            for (qsizetype n = 1; n <= 2 && i + n <= u.size(); ++n) {
                const QString piece =
                    QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + i), n);
                if (!controls(piece) && !expected.contains(piece))
                    expected << piece;
            }
        QStringList pieces;
        QSqlQuery q = server.Exec(
            "SELECT DISTINCT p FROM unnest(" + QString(kPiecesFunction) + "(?)) AS p WHERE p <> ''", {text});
        while (q.next())
            if (!controls(q.value(0).toString()))
                pieces << q.value(0).toString();
        // Pieces that hold a tag character may be split at it; nothing else is left out or made up.
        std::sort(expected.begin(), expected.end());
        std::sort(pieces.begin(), pieces.end());
        EXPECT_EQ(pieces, expected) << text.toStdString();
    }
}

// The tool never builds the index for a search; "store index" does, with its progress on stderr,
// and says so only when it is complete.
TEST_P(SearchIndexTest, TheToolBuildsTheIndexOnlyWhenAsked) {
    Fill(12);
    QStringList store{"--dir", tmp.path()};
    if (OnServer())
        store << "--db" << serverDb->Server.Url();
    const TCliResult found = RunTalvo2Captured(store + QStringList{"customer", "find", "numero 7"});
    EXPECT_EQ(found.Status, 0) << found.Err.toStdString();
    EXPECT_TRUE(found.Out.contains("C0007")) << found.Out.toStdString();
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Missing);

    const TCliResult built = RunTalvo2Captured(store + QStringList{"store", "index"});
    EXPECT_EQ(built.Status, 0) << built.Err.toStdString();
    EXPECT_TRUE(built.Out.contains("the customer search index of")) << built.Out.toStdString();
    EXPECT_TRUE(built.Out.contains("is ready")) << built.Out.toStdString();
    EXPECT_TRUE(built.Err.contains("building the customer search index")) << built.Err.toStdString();
    EXPECT_EQ(SearchIndexState(Place()), TSearchIndexState::Complete);
    ExpectFullTextExact();
    ExpectSameAnswers("built by the tool", true);
    // Again: nothing to do, and said the same way.
    EXPECT_EQ(RunTalvo2Captured(store + QStringList{"store", "index"}).Status, 0);
}

// The share of a server's build shown, from the phase and the blocks it reports.
TEST(ServerIndexPercentTest, PhasesFollowEachOther) {
    struct Case {
        const char* phase;
        qint64 done, total;
        int percent;
    } cases[] = {
        {"initializing", 0, 0, 0},
        {"waiting for writers before build", 0, 0, 0},
        {"building index: scanning table", 50, 100, 35},
        {"building index", 100, 100, 70},
        {"building index", 5, 0, 0},
        {"index validation: scanning table", 10, 10, 95},
        {"index validation: scanning table", 20, 10, 95},
        {"waiting for old snapshots", 0, 0, 95},
        {"waiting for readers before marking dead", 0, 0, 99},
        {"something new", 1, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerIndexPercent(c.phase, c.done, c.total), c.percent) << c.phase << " " << c.done;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, SearchIndexTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         EngineName);
