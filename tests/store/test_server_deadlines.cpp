// The deadline holds at every step of the work with a server: the server freezes (its process
// stopped, its host still taking the bytes) while the connection is made, while the driver sets
// the session up, while a statement is prepared or run, while a change is confirmed, while kept
// statements are freed or a change is rolled back, and at the end of the program. Each time the
// work ends after the deadline with the reason, never later, and never as a success.
#include "CustomerHistory.h"
#include "FreezingProxy.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "ServerLink.h"
#include "StoreCopy.h"
#include "StoreFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
class ServerDeadlineTest : public StoreTest {
protected:
    TEngine Engine() const override { return TEngine::PostgreSQL; }
    std::unique_ptr<TFreezingProxy> proxy;

    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
        ASSERT_GT(proxy->Port(), 0);
        BindCustomerTables(*dm, Location());
    }
    void TearDown() override {
        CloseIdleServerLinks(); // what went through the relay is closed before it goes
        proxy.reset();
        StoreTest::TearDown();
    }
    // The test database through the relay, with a deadline of 1 s.
    TStoreLocation Location() const {
        TStoreLocation where;
        where.Server = serverDb->Server;
        where.Server->Host = "127.0.0.1";
        where.Server->Port = proxy->Port();
        where.Server->SslMode = "disable";
        where.Server->TimeoutS = 1;
        where.ProgramDir = tmp.path();
        return where;
    }
};

// What the work answered: empty when it succeeded, else its reason.
using TWork = std::function<QString()>;
} // namespace

TEST_F(ServerDeadlineTest, AFrozenServerCostsTheDeadlineAtEveryStep) {
    const QString code = "0000000001";
    image.SetNome("Before");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();

    auto save = [&]() -> QString {
        state.ErrorText.clear();
        FillStoredAreas(image, 9);
        const TSaveResult saved = SaveThroughUi(*dm, code);
        return saved ? QString() : saved.Reason();
    };
    auto list = [&]() -> QString {
        return ReadCustomerList(*dm).Reason();
    };
    auto history = [&]() -> QString {
        try {
            const auto versions = ReadHistory(*dm, code);
            return versions.empty() ? QStringLiteral("no version (a wrong answer)") : QString();
        } catch (const TDbError& e) {
            return e.Message();
        }
    };
    auto newCode = [&]() -> QString {
        const TStoreAnswer<QString> answer = NewCustomerCode(*dm, {});
        return answer ? QString() : answer.Reason();
    };
    // The server's tables looked at anew, as at every start and before every save of the tool:
    // the statements kept on the connection are freed first.
    auto prepare = [&]() -> QString {
        QString error;
        return PrepareStore(Location(), tmp.path(), false, nullptr, &error) ? QString() : error;
    };
    auto saveRolledBack = [&]() -> QString {
        dm->AfterSavePart = [](int part) {
            if (part == 2)
                throw TDbError(QStringLiteral("stopped by the test"));
        };
        const QString error = save();
        dm->AfterSavePart = nullptr;
        return error;
    };
    struct Case {
        const char* step;
        TFreezingProxy::TWhen when;
        TWork work;
        bool keptConnection; // the work starts on a connection kept from an earlier one
        const char* needle;
    } cases[] = {
        {"connecting", [](char type, const QByteArray&) { return type == 0; }, list, false, "did not answer"},
        {"the session's set-up by the driver", [](char type, const QByteArray&) { return type == 'Q'; }, list, false,
         "did not answer"},
        {"preparing a statement",
         [](char t, const QByteArray& b) { return TFreezingProxy::QueryStarts(t, b, "PREPARE"); }, newCode, true,
         "did not answer"},
        {"preparing the first statement of a new connection",
         [](char t, const QByteArray& b) { return TFreezingProxy::QueryStarts(t, b, "PREPARE"); }, newCode, false,
         "did not answer"},
        {"running a statement",
         [](char t, const QByteArray& b) {
             return TFreezingProxy::QueryStarts(t, b, "SELECT") || TFreezingProxy::QueryStarts(t, b, "EXECUTE");
         },
         list, true, "did not answer"},
        // Once the deadline passed there, an older build said the customer had no versions.
        {"looking for the history table",
         [](char t, const QByteArray& b) { return t == 'Q' && b.contains("pg_class"); }, history, false,
         "did not answer"},
        {"confirming a change", [](char t, const QByteArray& b) { return TFreezingProxy::QueryStarts(t, b, "COMMIT"); },
         save, true, "whether the change was stored is not known"},
        {"freeing kept statements",
         [](char t, const QByteArray& b) { return TFreezingProxy::QueryStarts(t, b, "DEALLOCATE"); }, prepare, true,
         ""},
        {"rolling a change back",
         [](char t, const QByteArray& b) { return TFreezingProxy::QueryStarts(t, b, "ROLLBACK"); }, saveRolledBack,
         true, "stopped by the test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        CloseIdleServerLinks();
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
        BindCustomerTables(*dm, Location());
        if (c.keptConnection) {
            // A save and a list leave statements prepared on the connection kept for the next.
            state.ErrorText.clear();
            ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
            ASSERT_TRUE(list().isEmpty());
        }
        proxy->FreezeWhen(c.when);
        QElapsedTimer t;
        t.start();
        const QString answer = c.work();
        const qint64 waited = t.elapsed();
        EXPECT_TRUE(proxy->Frozen()) << "the server was never frozen at this step";
        // One deadline of 1 s for the step, and one more at most for a connection opened anew;
        // the bound leaves room for a loaded machine (a server frozen without a deadline holds
        // the work for ever).
        EXPECT_LT(waited, 6000) << "the work waited beyond its deadline";
        if (*c.needle) {
            EXPECT_TRUE(answer.contains(c.needle)) << answer.toStdString();
        } else if (!answer.isEmpty()) {
            EXPECT_TRUE(answer.contains("did not answer") || answer.contains("lost")) << answer.toStdString();
        }
        EXPECT_FALSE(*c.needle && answer.isEmpty()) << "a frozen server answered as a success";
    }
}

// The end of the program never waits for the server: a connection kept with its prepared
// statements is closed at once when the server has frozen meanwhile, in this process and in the
// tool, whose save was confirmed just before.
TEST_F(ServerDeadlineTest, TheEndOfTheProgramNeverWaitsForTheServer) {
    image.SetNome("Kept");
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000002")) << state.ErrorText.toStdString();
    ASSERT_TRUE(Done(ReadCustomerList(*dm)));
    proxy->FreezeNow();
    QElapsedTimer t;
    t.start();
    CloseIdleServerLinks();
    EXPECT_LT(t.elapsed(), 1000) << "closing the kept connection waited for the frozen server";

    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
        return;
    TConfigImage im;
    InitConfigImage(im, "N", "M");
    im.SetNome("Tool");
    im.SetCodice("0000000003");
    const QString file = tmp.filePath("tool.tv2");
    QString error;
    ASSERT_TRUE(WriteImageFile(file, im, error)) << error.toStdString();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the first save, which creates nothing" : "a later save");
        // Whatever the tool sends after the server confirmed the save finds it frozen.
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
        auto confirmed = std::make_shared<std::atomic<bool>>(false);
        proxy->FreezeWhen([confirmed](char type, const QByteArray& body) {
            if (*confirmed)
                return true;
            if (TFreezingProxy::QueryStarts(type, body, "COMMIT"))
                *confirmed = true;
            return false;
        });
        t.restart();
        const TProgramRun r = RunTalvo2({"--dir", tmp.path(), "--quiet", "--db", Location().Server->Url(),
                                         "customer", "save", "--yes", file});
        ASSERT_NE(r.status, -1);
        const qint64 waited = t.elapsed();
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_LT(waited, 6000) << "the tool waited for the frozen server after its save";
    }
}

// A save whose server freezes at each of its messages in turn, from the connection on (as a
// server stopped at a random moment, made repeatable): every time the save ends within the
// deadline and one more, and the customer stored afterwards is wholly the new one exactly when
// the save said so, else wholly the old one. A sample of the messages runs here; with
// TALVO_FAULTS_FULL=1 every one of them does.
TEST_F(ServerDeadlineTest, ASaveFrozenAtEachOfItsMessagesInTurn) {
    const QString code = "0000000001";
    auto direct = MakeModule(); // straight to the server, never frozen
    // The two versions differ in their sections, not in the name (which would ask first).
    image.SetNome("Versioned");
    auto saveDirect = [&](uint8_t seed) {
        FillStoredAreas(image, seed);
        state.ErrorText.clear();
        EXPECT_TRUE(SaveThroughUi(*direct, code)) << state.ErrorText.toStdString();
        return DumpAll();
    };
    const QStringList a = saveDirect(3);
    const QStringList b = saveDirect(9);
    ASSERT_TRUE(a != b);

    // How many messages a save sends on a new connection.
    saveDirect(3);
    CloseIdleServerLinks();
    auto count = std::make_shared<std::atomic<int>>(0);
    proxy->FreezeWhen([count](char, const QByteArray&) {
        ++*count;
        return false;
    });
    FillStoredAreas(image, 9);
    ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    const int messages = *count;
    ASSERT_GT(messages, 5);

    const bool full = qEnvironmentVariableIntValue("TALVO_FAULTS_FULL") == 1;
    for (int k = 1; k <= messages; k += full ? 1 : 7) {
        SCOPED_TRACE("frozen at message " + std::to_string(k) + " of " + std::to_string(messages));
        saveDirect(3);
        CloseIdleServerLinks();
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
        BindCustomerTables(*dm, Location());
        auto seen = std::make_shared<std::atomic<int>>(0);
        proxy->FreezeWhen([seen, k](char, const QByteArray&) { return ++*seen == k; });
        FillStoredAreas(image, 9);
        state.ErrorText.clear();
        QElapsedTimer t;
        t.start();
        const bool saved = bool(SaveThroughUi(*dm, code));
        EXPECT_LT(t.elapsed(), 6000) << "the save waited beyond its deadline";
        EXPECT_TRUE(proxy->Frozen());
        // The frozen session ends once the relay lets it go; then the customer is looked at.
        CloseIdleServerLinks();
        proxy.reset();
        for (int i = 0; i < 100 && Value("Accounts", "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                      "current_database() AND pid <> pg_backend_pid() AND state <> 'idle'")
                                           .toInt() > 0;
             ++i)
            QThread::msleep(50);
        const QStringList stored = DumpAll();
        EXPECT_TRUE(stored == (saved ? b : a))
            << (saved ? "said saved, but the new version is not stored"
                      : "said not saved (" + state.ErrorText.toStdString() + "), but the old version is not stored");
        proxy = std::make_unique<TFreezingProxy>(serverDb->Server.Port);
    }
}

// A store copy whose server freezes once the copy is confirmed, while the copied codes are
// counted: the copy is whole and said so, within the deadline; the counts are left to the
// console's background build.
TEST_F(ServerDeadlineTest, AStoreCopyWhoseServerFreezesWhileCountingItsCodesStandsCopied) {
    TOtherFilesStore source;
    const QString why = source.Prepare(&ui);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    Exec(source.Dir.filePath("Data/Accounts.db"),
         "INSERT INTO \"Accounts\" (Codice, Nome, Centrale) VALUES ('0000000007', 'Copied', 2), "
         "('0000000008', 'Copied', 2)");
    auto confirmed = std::make_shared<std::atomic<bool>>(false);
    proxy->FreezeWhen([confirmed](char type, const QByteArray& body) {
        if (*confirmed)
            return true;
        if (TFreezingProxy::QueryStarts(type, body, "COMMIT"))
            *confirmed = true;
        return false;
    });
    QElapsedTimer t;
    t.start();
    int copied = -1;
    EXPECT_NO_THROW(copied = CopyCustomers(*source.Dm, *dm));
    EXPECT_LT(t.elapsed(), 6000) << "the copy waited beyond its deadline";
    EXPECT_TRUE(proxy->Frozen()) << "the server was never frozen after the copy";
    EXPECT_EQ(copied, 2);
    CloseIdleServerLinks();
    proxy.reset();
    EXPECT_EQ(Value("Accounts", "SELECT count(*) FROM \"Accounts\" WHERE Nome = 'Copied'").toInt(), 2);
}
