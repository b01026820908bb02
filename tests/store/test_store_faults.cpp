// Every store command of the tool against a store that fails: a server nobody listens on, one
// that refuses the password, one without the database, one that freezes; table files that are
// locked by another program, missing or damaged. Each command fails with exit status 1 and the
// store's reason, and prints no answer: no made-up code, no empty list, no "no version".
#include "FreezingProxy.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
struct TRun {
    QProcess* process;
    QString what;
};

class StoreFaultTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString program, image, source, csv;

    void SetUp() override {
        if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2"))
            GTEST_SKIP() << "talvo2 is not built";
        program = tmp.filePath("program");
        for (const char* language : {"English", "Italiano"}) {
            const QString dir = program + "/Language/" + language;
            QDir().mkpath(dir);
            QFile::copy(SourceLanguageDir() + '/' + language + '/' + language + ".ln2",
                        dir + '/' + language + ".ln2");
        }
        TConfigImage im;
        InitConfigImage(im, "N", "M");
        im.SetNome("Rossi");
        im.SetCodice("0000000001");
        image = tmp.filePath("rossi.tv2");
        QString error;
        ASSERT_TRUE(WriteImageFile(image, im, error)) << error.toStdString();
        csv = tmp.filePath("list.csv");
        QFile list(csv);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("Account code,Name\r\n0000000001,Rossi Mario\r\n0000000002,Verdi\r\n");
        // A sound store of table files, prepared as the console's start-up prepares it, with one
        // customer and its history saved by the tool, to copy from.
        source = tmp.filePath("source");
        TStoreStartSteps steps;
        steps.WriteSchema = true;
        const TStoreStart start = PrepareTableFiles(source, steps);
        ASSERT_EQ(start.What, TStoreStart::Outcome::Built) << start.Error.toStdString();
        ASSERT_EQ(Tool({"--db", source, "customer", "save", image}), 0);
    }
    int Tool(const QStringList& args) {
        const TProgramRun r = RunTalvo2(QStringList{"--dir", program, "--quiet"} + args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.status;
    }

    // Every store command of the tool on the store at url, all at once (each waits for the
    // same fault), checked as they end: exit status 1, nothing on stdout, needle on stderr.
    // Commands that would only wait for the same fault run side by side; on a damaged store they
    // run one after the other, so that none meets another's lock instead of the damage.
    void EveryCommandFails(const QString& fault, const QString& url, const QString& needle, bool sideBySide = true,
                           const QString& language = "English", const QProcessEnvironment& env = {},
                           const QStringList& never = {}) {
        SCOPED_TRACE(fault.toStdString());
        const QString out = tmp.filePath("out.tv2"), fresh = tmp.filePath("fresh-" + fault);
        const QList<QStringList> commands{
            {"--db", url, "customer", "list"},
            {"--db", url, "customer", "list", "--json"},
            {"--db", url, "customer", "list", "--pending"},
            {"--db", url, "customer", "list", "--pending", "--json"},
            {"--db", url, "customer", "save", "--yes", image},
            {"--db", url, "customer", "load", "0000000001", out},
            {"--db", url, "customer", "load", "0000000001", out, "--version", "1"},
            {"--db", url, "customer", "delete", "0000000001"},
            {"--db", url, "customer", "new-code"},
            {"--db", url, "customer", "history", "0000000001"},
            {"--db", url, "customer", "history", "0000000001", "--json"},
            {"--db", url, "customer", "diff", "0000000001", "1"},
            {"--db", url, "customer", "find", "Rossi"},
            {"--db", url, "customer", "template", "save", "0000000001", "Standard"},
            {"--db", url, "customer", "template", "list"},
            {"--db", url, "customer", "template", "list", "--json"},
            {"--db", url, "customer", "template", "delete", "Standard"},
            {"--db", url, "customer", "new", "--template", "Standard"},
            {"--db", url, "customer", "new"},
            {"--db", url, "customer", "replace-number", "0212345678", "0387654321"},
            {"--db", url, "customer", "replace-number", "0212345678", "0387654321", "--dry-run", "--json"},
            {"--db", url, "customer", "export-csv", tmp.filePath("out.csv")},
            {"--db", url, "customer", "import-csv", csv},
            {"--db", url, "__complete", "customers"},
            {"--db", url, "store", "check"},
            {"--db", url, "store", "index"},
            {"store", "copy", "--from", url, "--to", fresh},
            {"store", "copy", "--from", source, "--to", url},
        };
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QStringList& args : commands) {
            auto p = std::make_unique<QProcess>();
            if (!env.isEmpty())
                p->setProcessEnvironment(env);
            p->start(TALVO_BIN_DIR "/talvo2", QStringList{"--dir", program, "--lang", language} + args);
            if (!sideBySide)
                p->waitForFinished(60000);
            runs.push_back(std::move(p));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            QProcess& p = *runs[i];
            const QStringList& args = commands[int(i)];
            const QString command = args.mid(args[0] == "--db" ? 2 : 0).join(' ');
            SCOPED_TRACE(command.toStdString());
            ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(60000));
            const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
            const QString stdErr = QString::fromUtf8(p.readAllStandardError());
            EXPECT_EQ(p.exitCode(), 1) << stdErr.toStdString();
            EXPECT_TRUE(stdOut.isEmpty()) << "an answer from a failed store: " << stdOut.toStdString();
            EXPECT_TRUE(stdErr.contains(needle)) << stdErr.toStdString();
            for (const QString& word : never)
                EXPECT_FALSE(stdErr.contains(word, Qt::CaseInsensitive)) << stdErr.toStdString();
        }
    }
};

// A role the server asks a password of (ahead of the test server's "trust" for everyone else):
// prepended to the server's client rules once, then the rules read again.
bool RoleWithPassword(const TDbServer& admin, const QString& role, QString* why) {
    QFile state(TALVO_PG_STATE_FILE);
    if (!state.open(QIODevice::ReadOnly)) {
        *why = "no state file";
        return false;
    }
    state.readLine();
    const QString rulesFile = QString::fromUtf8(state.readLine()).trimmed() + "/data/pg_hba.conf";
    QFile rules(rulesFile);
    if (!rules.open(QIODevice::ReadOnly)) {
        *why = "cannot read " + rulesFile;
        return false;
    }
    const QByteArray before = rules.readAll();
    rules.close();
    const QByteArray mine = "host all " + role.toUtf8() + " 127.0.0.1/32 scram-sha-256\n";
    if (!before.contains(mine)) {
        struct stat st {};
        stat(QFile::encodeName(rulesFile).constData(), &st);
        QSaveFile out(rulesFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(mine + before) < 0 || !out.commit()) {
            *why = "cannot write " + rulesFile;
            return false;
        }
        // The server reads the file as its own user.
        (void)!chown(QFile::encodeName(rulesFile).constData(), st.st_uid, st.st_gid);
        chmod(QFile::encodeName(rulesFile).constData(), st.st_mode & 07777);
    }
    try {
        TDbConnection c(admin);
        QSqlQuery q = c.Exec("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role});
        if (q.next() && q.value(0).toInt() == 0)
            c.Exec("CREATE ROLE " + QuoteIdent(role) + " LOGIN PASSWORD 'not-given-by-the-tests'");
        c.Exec("SELECT pg_reload_conf()");
    } catch (const TDbError& e) {
        *why = e.Message();
        return false;
    }
    return true;
}
} // namespace

TEST_F(StoreFaultTest, EveryCommandFailsOnAServerThatCannotServe) {
    QString why;
    const std::optional<TDbServer> server = TestServer(&why);
    if (!server)
        GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
    TTestDatabase db(*server);

    EveryCommandFails("nobody listening", "postgresql://talvo@127.0.0.1:1/talvo", "Connection refused");

    TDbServer missing = *server;
    missing.Name = "talvo_no_such_database";
    EveryCommandFails("database missing", missing.Url(), "does not exist");

    const QString role = "talvo_password_refused";
    ASSERT_TRUE(RoleWithPassword(*server, role, &why)) << why.toStdString();
    TDbServer refused = db.Server;
    refused.User = role;
    QProcessEnvironment wrong = QProcessEnvironment::systemEnvironment();
    wrong.insert("PGPASSWORD", "wrong");
    // The server reads its rules again in a moment.
    for (int i = 0; i < 100; ++i) {
        if (RunTalvo2({"--dir", program, "--db", refused.Url(), "store", "check"}, {{}, wrong})
                .err.contains("password authentication failed"))
            break;
        QThread::msleep(50);
    }
    EveryCommandFails("password refused", refused.Url(), "password authentication failed", true, "English", wrong);

    // A server that freezes as it is connected to, in the language chosen.
    TFreezingProxy frozen(server->Port);
    frozen.FreezeNow();
    TDbServer silent = db.Server;
    silent.Host = "127.0.0.1";
    silent.Port = frozen.Port();
    silent.SslMode = "disable";
    silent.TimeoutS = 1;
    TCatalogue italian;
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    EveryCommandFails("deadline passed", silent.Url(), StoreWords(&italian, StoreText::ServerSilent, {"1"}), true,
                      "Italiano");
}

TEST_F(StoreFaultTest, EveryCommandFailsOnTableFilesThatCannotServe) {
    // Each fault on a store of its own, copied from the sound one.
    auto storeCopy = [&](const QString& name) {
        const QString dir = tmp.filePath(name);
        EXPECT_EQ(Tool({"store", "copy", "--from", source, "--to", dir}), 0);
        return dir;
    };
    {
        const QString dir = storeCopy("locked");
        TForeignLock lock(dir + "/Data/Accounts.db");
        ASSERT_TRUE(lock.Locked());
        // A file in use is busy: never called damaged, never the advice to replace it.
        EveryCommandFails("locked", dir, "Accounts.db", true, "English", {}, {"damaged", "altflag", "backup"});
    }
    {
        const QString dir = storeCopy("missing");
        ASSERT_TRUE(QFile::remove(dir + "/Data/Talvo/Agenda.db"));
        EveryCommandFails("missing", dir, "Agenda.db", false);
    }
    {
        const QString dir = storeCopy("damaged");
        QFile logger(dir + "/Data/Talvo/Logger.db");
        ASSERT_TRUE(logger.open(QIODevice::ReadWrite));
        logger.write(QByteArray(4096, '\x5a'));
        logger.close();
        EveryCommandFails("damaged", dir, "Logger.db", false);
    }
}
