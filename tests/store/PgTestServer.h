#pragma once
// The PostgreSQL side of the store tests: the throw-away server CTest starts before them
// (scripts/pg-test-server.sh, fixture "pgserver"), a database of its own per test, and a
// private server for the tests that stop it.

#include "DbEngine.h"
#include "DbServer.h"
#include "ServerLink.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

enum class TEngine { SQLite, PostgreSQL };

inline std::string EngineName(const ::testing::TestParamInfo<TEngine>& info) {
    return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
}

// The server written in a state file of the script; none with the reason in why.
inline std::optional<TDbServer> ServerOfStateFile(const QString& path, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = "no test server was started (" + path + " is missing; CTest starts one for the store tests)";
        return std::nullopt;
    }
    const QString first = QString::fromUtf8(f.readLine()).trimmed();
    if (first.startsWith('#')) {
        *why = first.mid(1).trimmed();
        return std::nullopt;
    }
    TStoreLocation where;
    if (!ParseStoreUrl(first, where, why) || !where.Server) {
        *why = "unreadable test server address: " + first;
        return std::nullopt;
    }
    return where.Server;
}

inline std::optional<TDbServer> TestServer(QString* why) { return ServerOfStateFile(TALVO_PG_STATE_FILE, why); }

// The server's self-signed certificate (made for "localhost") named in a state file; empty when
// the server has none.
inline QString CertificateOfStateFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    return lines.size() > 2 ? lines[2].trimmed() : QString();
}
inline QString TestServerCertificate() { return CertificateOfStateFile(TALVO_PG_STATE_FILE); }

// A database created for one test on a server and dropped again.
class TTestDatabase {
public:
    explicit TTestDatabase(const TDbServer& admin) : admin_(admin) {
        static std::atomic<int> counter{0};
        Server = admin;
        Server.Name = QStringLiteral("talvo_t%1_%2").arg(getpid()).arg(++counter);
        TDbConnection c(admin_);
        c.Exec("DROP DATABASE IF EXISTS " + QuoteIdent(Server.Name));
        c.Exec("CREATE DATABASE " + QuoteIdent(Server.Name));
    }
    ~TTestDatabase() {
        CloseIdleServerLinks(); // the connections kept open to this database go first
        try {
            TDbConnection c(admin_);
            c.Exec("DROP DATABASE IF EXISTS " + QuoteIdent(Server.Name) + " WITH (FORCE)");
        } catch (const TDbError&) {
        }
        CloseIdleServerLinks(); // and the one that dropped it: a later test finds no connection open
    }
    TStoreLocation Location() const {
        TStoreLocation where;
        where.Server = Server;
        return where;
    }
    TDbServer Server;

private:
    TDbServer admin_;
};

// A server of the test's own, which the test may halt and resume.
class TPrivateServer {
public:
    TPrivateServer() { ok_ = Script("start") && (server_ = ServerOfStateFile(state(), &why_)).has_value(); }
    ~TPrivateServer() { Script("stop"); }
    bool Ok() const { return ok_; }
    const QString& Why() const { return why_; }
    const TDbServer& Server() const { return *server_; }
    bool Halt() { return Script("halt"); }
    bool Resume() { return Script("resume"); }

private:
    QTemporaryDir dir_;
    std::optional<TDbServer> server_;
    QString why_;
    bool ok_ = false;
    QString state() const { return dir_.filePath("server"); }
    bool Script(const char* command) {
        QProcess p;
        p.start(TALVO_PG_SCRIPT, {QString::fromLatin1(command), state()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            why_ = QString::fromLatin1(command) + " failed: " + QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        return true;
    }
};
