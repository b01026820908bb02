// A statement of one thread stopped from another: the customer list's search that nobody waits
// for any more ends at once, on the table files and on a server, and the connection serves on.
#include "StatementStop.h"
#include "StoreFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {
class StatementStopTest : public StoreEngineTest {
  protected:
    // A statement that would run for minutes.
    QString Endless() const {
        return OnServer() ? QStringLiteral("SELECT pg_sleep(600)")
                          : QStringLiteral(
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                "4000000000) SELECT count(*) FROM n");
    }
    // Whether the server runs that statement now (seen from another session).
    bool RunningOnServer() const {
        return Value("Accounts",
                     "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                     "'SELECT pg_sleep(600)%'")
                   .toInt() > 0;
    }
};
} // namespace

TEST_P(StatementStopTest, AStoppedStatementFailsAtOnceAndTheConnectionServesOn) {
    auto stop = std::make_shared<TStatementStop>();
    std::atomic<bool> opened{false};
    std::promise<QString> failed;
    std::future<QString> failure = failed.get_future();
    std::promise<QString> after;
    std::future<QString> answerAfter = after.get_future();
    std::atomic<bool> resumed{false};
    std::thread worker([&] {
        TStatementStopScope scope(stop);
        std::unique_ptr<TDbConnection> c = Connect("Accounts");
        opened = true;
        try {
            c->Exec(Endless());
            failed.set_value(QString());
        } catch (const TDbError& e) {
            failed.set_value(e.Message());
        }
        while (!resumed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        try {
            QSqlQuery q = c->Exec("SELECT 1 + 1");
            after.set_value(q.next() ? q.value(0).toString() : QString());
        } catch (const TDbError& e) {
            after.set_value(e.Message());
        }
    });
    while (!opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (OnServer()) // a cancel request reaches a statement under way only
        for (int i = 0; i < 2000 && !RunningOnServer(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop->Stop();
    // Minutes of work otherwise; the wait only keeps a fault from hanging the suite.
    const bool ended = failure.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) {
        ADD_FAILURE() << "the statement was not stopped";
        std::abort(); // the thread cannot be left running
    }
    EXPECT_FALSE(failure.get().isEmpty()) << "a stopped statement is a failure, never an answer";
    stop->Resume();
    resumed = true;
    EXPECT_EQ(answerAfter.get(), "2");
    worker.join();
    // The other thread's connection was closed by it, never lent to this one.
    EXPECT_EQ(Value("Accounts", "SELECT 1 + 2").toInt(), 3);
}

// Connections of a thread without a stop, and of this one, are not touched by another's.
TEST_P(StatementStopTest, AStopReachesTheConnectionsOfItsOwnThreadOnly) {
    auto stop = std::make_shared<TStatementStop>();
    std::unique_ptr<TDbConnection> mine;
    {
        TStatementStopScope scope(stop);
        EXPECT_EQ(TStatementStop::OfThisThread(), stop);
    }
    EXPECT_EQ(TStatementStop::OfThisThread(), nullptr);
    mine = Connect("Accounts");
    stop->Stop();
    QSqlQuery q = mine->Exec("SELECT count(*) FROM " + QuoteIdent("Accounts"));
    EXPECT_TRUE(q.next());
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementStopTest, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         EngineName);
