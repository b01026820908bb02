// Connections to the server: one kept per process and reopened when it broke; a deadline on
// every statement (a server that stops answering with the connection open costs the deadline,
// never more, and leaves the customer old or new); a connection attempt made once per
// operation; TLS with the server's certificate; the password nowhere.
#include "ProgramRun.h"
#include "ServerCheck.h"
#include "ServerLink.h"
#include "StoreFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
class ServerConnectionTest : public StoreTest {
protected:
    TEngine Engine() const override { return TEngine::PostgreSQL; }

    // The data module on the server with a deadline of 1 s for every answer.
    void BindWithDeadlineOfOneSecond() {
        TStoreLocation where;
        where.Server = serverDb->Server;
        where.Server->TimeoutS = 1;
        where.ProgramDir = tmp.path();
        BindCustomerTables(*dm, where);
    }
    // The session of the data module's connection, seen from another one.
    int BackendOfOpenTransaction() {
        TDbConnection admin(serverDb->Server);
        QSqlQuery q = admin.Exec("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                                 "pg_backend_pid() AND application_name = 'talvo2' AND state LIKE 'idle in transaction%'");
        return q.next() ? q.value(0).toInt() : 0;
    }
};

// A TCP port that takes connections and never answers, as a server frozen before its greeting.
class TSilentPort {
public:
    TSilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        fcntl(fd_, F_SETFL, O_NONBLOCK); // counting takes what is queued, never waits
    }
    ~TSilentPort() {
        if (fd_ >= 0)
            close(fd_);
    }
    int Port() const { return port_; }
    // How many connections came in (taken from the queue now).
    int Connections() {
        int n = 0;
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return n;
            close(c);
            ++n;
        }
    }

private:
    int fd_ = -1, port_ = 0;
};
} // namespace

// The server's session stops dead in the middle of a save (as a frozen server does, its host
// still acknowledging): the save fails after the deadline with a clear message, the connection
// is abandoned, and the customer stays the one stored before; the next save reconnects.
TEST_F(ServerConnectionTest, AStatementPastItsDeadlineAbandonsTheConnectionAndStoresNothing) {
    BindWithDeadlineOfOneSecond();
    image.SetNome("Before");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000001")) << state.ErrorText.toStdString();
    const QStringList before = DumpAll();

    int frozen = 0;
    // A stopped session would hold up every later test on the server: it goes on whatever happens.
    struct TResume {
        int& pid;
        ~TResume() {
            if (pid > 0)
                kill(pid, SIGCONT);
        }
    } resume{frozen};
    dm->AfterSavePart = [&](int part) {
        if (part == 2 && (frozen = BackendOfOpenTransaction()) > 0)
            kill(frozen, SIGSTOP);
    };
    FillStoredAreas(image, 9);
    state.ErrorText.clear();
    QElapsedTimer t;
    t.start();
    const TSaveResult frozenSave = SaveThroughUi(*dm, "0000000001");
    EXPECT_EQ(frozenSave.Outcome(), TSaveOutcome::Failed);
    const qint64 waited = t.elapsed();
    ASSERT_GT(frozen, 0) << "the save's session was not found";
    kill(frozen, SIGCONT);
    EXPECT_LT(waited, 20000) << "the save waited far beyond its deadline";
    EXPECT_TRUE(frozenSave.Reason().contains("Customer 0000000001 not saved")) << frozenSave.Reason().toStdString();
    EXPECT_TRUE(frozenSave.Reason().contains("did not answer within 1 s")) << frozenSave.Reason().toStdString();
    EXPECT_TRUE(frozenSave.Reason().contains("nothing of the change was stored")) << frozenSave.Reason().toStdString();

    // Once the session notices its connection is gone it rolls back; nothing is half-stored.
    dm->AfterSavePart = nullptr;
    for (int i = 0; i < 200 && Value("Accounts", "SELECT count(*) FROM pg_stat_activity WHERE pid = ?", {frozen}).toInt();
         ++i)
        QThread::msleep(50);
    EXPECT_EQ(DumpAll(), before);
    state.ErrorText.clear();
    EXPECT_TRUE(SaveThroughUi(*dm, "0000000001")) << state.ErrorText.toStdString();
}

// The server stops answering while it confirms the change: the COMMIT was sent and no answer
// comes. After the deadline the save says that whether the change was stored is not known (not
// that nothing was stored), and the customer is then wholly the old or wholly the new one. The
// stop is a check that runs at the commit and waits for a lock another session holds.
TEST_F(ServerConnectionTest, AServerSilentDuringTheCommitLeavesTheChangeUnknownNeverHalfStored) {
    BindWithDeadlineOfOneSecond();
    const QString code = "0000000001";
    image.SetNome("Before");
    FillStoredAreas(image, 3);
    ASSERT_TRUE(SaveThroughUi(*dm, code)) << state.ErrorText.toStdString();
    const QStringList before = DumpAll();

    Run("Accounts", "CREATE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql SET lock_timeout = 0 AS "
                    "$$ BEGIN PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $$");
    Run("Accounts", "CREATE CONSTRAINT TRIGGER held_commit AFTER INSERT OR UPDATE ON \"Accounts\" DEFERRABLE "
                    "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_commit()");
    auto holder = std::make_unique<TDbConnection>(serverDb->Server);
    holder->Begin();
    holder->Exec("SELECT pg_advisory_xact_lock(4242)");
    auto heldBackend = [&] {
        return Value("Accounts", "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "application_name = 'talvo2' AND wait_event_type = 'Lock' AND query = 'COMMIT'")
            .toInt();
    };

    FillStoredAreas(image, 9);
    state.ErrorText.clear();
    QElapsedTimer t;
    t.start();
    const TSaveResult unsettled = SaveThroughUi(*dm, code);
    EXPECT_EQ(unsettled.Outcome(), TSaveOutcome::MaybeSaved);
    EXPECT_LT(t.elapsed(), 20000) << "the save waited far beyond its deadline";
    const int held = heldBackend();
    EXPECT_GT(held, 0) << "the save's session was held in its commit";
    const QString unknown = StoreWords(&state.Catalogue, StoreText::ServerSilentCommit, {"1"});
    EXPECT_TRUE(unsettled.Reason().startsWith(StoreWords(&state.Catalogue, StoreText::MaybeNotSaved, {code, ""})))
        << unsettled.Reason().toStdString();
    EXPECT_TRUE(unsettled.Reason().contains(unknown)) << unsettled.Reason().toStdString();

    // The server goes on with the commit once the lock is free, and finds no one to answer.
    holder.reset();
    for (int i = 0; i < 200 && Value("Accounts", "SELECT count(*) FROM pg_stat_activity WHERE pid = ?", {held}).toInt();
         ++i)
        QThread::msleep(50);
    const QStringList afterwards = DumpAll();
    state.ErrorText.clear();
    ASSERT_TRUE(SaveThroughUi(*dm, code)) << "the next save reconnects: " << state.ErrorText.toStdString();
    const QStringList saved = DumpAll();
    ASSERT_NE(saved, before);
    EXPECT_TRUE(afterwards == before || afterwards == saved) << "half stored: " << afterwards.join('\n').toStdString();
}

// A server that takes the connection and never answers: a load tries to connect once, not once
// per part, and says so once.
TEST_F(ServerConnectionTest, AConnectionAttemptFailsOncePerOperation) {
    TSilentPort silent;
    ASSERT_GT(silent.Port(), 0);
    TStoreLocation where;
    where.Server = TDbServer{};
    where.Server->Host = "127.0.0.1";
    where.Server->Port = silent.Port();
    where.Server->Name = where.Server->User = "talvo";
    where.Server->TimeoutS = 2;
    where.ProgramDir = tmp.path();
    BindCustomerTables(*dm, where);
    const TStoreAnswer<TStoredVersion> failed = LoadOpen(*dm, "0000000001");
    EXPECT_FALSE(failed);
    EXPECT_EQ(silent.Connections(), 1);
    EXPECT_FALSE(failed.Reason().isEmpty());
    EXPECT_FALSE(failed.Reason().contains("\r\n")) << "said once: " << failed.Reason().toStdString();
    // A new operation tries again.
    state.ErrorText.clear();
    EXPECT_FALSE(SaveThroughUi(*dm, "0000000001"));
    EXPECT_EQ(silent.Connections(), 1);
}

// One connection serves one operation after another; a connection the server ended while it was
// kept idle is opened again without the user noticing.
TEST_F(ServerConnectionTest, TheKeptConnectionIsReusedAndReopenedWhenItBroke) {
    image.SetNome("Kept");
    ASSERT_TRUE(SaveThroughUi(*dm, "0000000002")) << state.ErrorText.toStdString();
    auto sessions = [&] {
        return Value("Accounts", "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "application_name = 'talvo2'")
            .toInt();
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Done(LoadOpen(*dm, "0000000002")));
        ASSERT_TRUE(SaveThroughUi(*dm, "0000000002")) << state.ErrorText.toStdString();
    }
    EXPECT_LE(sessions(), 2) << "connections are kept, not opened per operation";

    Run("Accounts", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
                    "pid <> pg_backend_pid() AND application_name = 'talvo2'");
    state.ErrorText.clear();
    EXPECT_TRUE(Done(LoadOpen(*dm, "0000000002")));
    EXPECT_TRUE(SaveThroughUi(*dm, "0000000002")) << state.ErrorText.toStdString();
}

// verify-full with the server's certificate: encrypted, and the check says so; a host name the
// certificate does not name, or a file that vouches for nothing, is refused with the reason.
TEST_F(ServerConnectionTest, TlsWithTheServersCertificate) {
    const QString cert = TestServerCertificate();
    if (cert.isEmpty())
        GTEST_SKIP() << "the test server has no certificate (openssl missing)";
    TDbServer server = serverDb->Server;
    server.Host = "localhost";
    server.SslMode = "verify-full";
    server.SslRootCert = cert;
    TServerCheck check = CheckServer(server);
    EXPECT_EQ(check.Problem, TServerProblem::None) << check.Detail.toStdString();
    EXPECT_TRUE(check.Encrypted);
    EXPECT_FALSE(check.RemoteUnencrypted());
    EXPECT_FALSE(check.NoTrigramSearch); // the test server has pg_trgm for the customer search

    // The settings carry it as the URL does.
    TStoreLocation parsed;
    QString error;
    ASSERT_TRUE(ParseStoreUrl(server.Url(), parsed, &error)) << error.toStdString();
    EXPECT_EQ(*parsed.Server, server);
    EXPECT_EQ(ServerFromSettings(SettingsForLocation(parsed)), server);

    struct Case {
        const char* what;
        QString host, rootCert;
        const char* needle;
    } cases[] = {
        {"another host name", "127.0.0.1", cert, "does not match host name"},
        {"a root certificate that is not one", "localhost", tmp.filePath("empty.crt"), "certificate"},
    };
    QFile(tmp.filePath("empty.crt")).open(QIODevice::WriteOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDbServer bad = server;
        bad.Host = c.host;
        bad.SslRootCert = c.rootCert;
        check = CheckServer(bad);
        EXPECT_NE(check.Problem, TServerProblem::None);
        EXPECT_TRUE(check.Detail.contains(c.needle)) << check.Detail.toStdString();
        EXPECT_EQ(check.Problem, TServerProblem::Other) << "not mistaken for an unreachable server";
    }

    // Without TLS the check says so; a server on another computer would be warned about.
    TDbServer plain = serverDb->Server;
    plain.SslMode = "disable";
    check = CheckServer(plain);
    EXPECT_EQ(check.Problem, TServerProblem::None) << check.Detail.toStdString();
    EXPECT_FALSE(check.Encrypted);
    EXPECT_FALSE(check.Remote);
    for (const char* local : {"", "localhost", "127.0.0.1", "::1", "/var/run/postgresql"})
        EXPECT_FALSE(IsRemoteHost(local)) << local;
    for (const char* remote : {"db.office", "10.0.0.5", "fe80::1"})
        EXPECT_TRUE(IsRemoteHost(remote)) << remote;
}

// The password has no place in the address, the settings, the messages or the debug output.
TEST_F(ServerConnectionTest, APasswordAppearsNowhere) {
    const QString secret = "s3cr3t-Pw";
    TStoreLocation where;
    QString error;
    EXPECT_FALSE(ParseStoreUrl("postgresql://anna:" + secret + "@db.office/talvo?sslmode=verify-full", where, &error));
    EXPECT_FALSE(error.contains(secret)) << error.toStdString();
    EXPECT_TRUE(error.contains("password")) << error.toStdString();

    // Settings written for a server hold no password (the client takes it from ~/.pgpass).
    TDatabaseSettings settings = SettingsForLocation(serverDb->Location());
    settings.SslMode = "require";
    QDir().mkpath(state.LanguageDir());
    QFile(DefaultsPath(state.LanguageDir())).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteDatabaseSettings(state.LanguageDir(), settings, &error));
    QFile ini(DefaultsPath(state.LanguageDir()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    EXPECT_TRUE(written.contains("SslMode=require")) << written.toStdString();
    EXPECT_FALSE(written.contains("assword")) << written.toStdString();

    // The tool with the store's debug output on and PGPASSWORD set, failing and working.
    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
        return;
    for (const QString& url : {serverDb->Server.Url(), QString("postgresql://talvo@127.0.0.1:1/none")}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", secret);
        env.insert("QT_LOGGING_RULES", "talvo.store.debug=true");
        const TProgramRun r = RunTalvo2({"--dir", tmp.path(), "--db", url, "customer", "list"}, {{}, env});
        ASSERT_NE(r.status, -1);
        const QString out = r.out + r.err;
        EXPECT_FALSE(out.contains(secret)) << out.toStdString();
        EXPECT_TRUE(out.contains("127.0.0.1")) << out.toStdString();
    }
}
