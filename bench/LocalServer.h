/*
 * Runs the PostgreSQL test script on a temporary directory. Start has the script write a store
 * address as the first line of the file "server" there, and parses that line into a server
 * location. Script waits up to two minutes and returns what the script wrote to standard error.
 * The destructor stops the server only if Start succeeded.
 */
#pragma once
// The local PostgreSQL server the test script starts (scripts/pg-test-server.sh), for the
// benchmarks that measure the server engine; stopped when this goes.

#include "DbServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#ifndef TALVO_PG_SCRIPT
#error "the build sets TALVO_PG_SCRIPT"
#endif

struct TLocalServer {
    QTemporaryDir dir;
    std::optional<TDbServer> server;
    QString Script(const char* command) {
        QProcess p;
        p.start(TALVO_PG_SCRIPT, {QString::fromLatin1(command), dir.filePath("server")});
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardError());
    }
    bool Start(QString* why) {
        Script("start");
        QFile f(dir.filePath("server"));
        const QString first = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed() : QString();
        TStoreLocation where;
        // An empty line, a '#' line, an address that does not parse or one without a server all
        // fail; why then holds that line, or a fixed text when it is empty, replacing any reason
        // ParseStoreUrl gave. why must not be null.
        if (first.isEmpty() || first.startsWith('#') || !ParseStoreUrl(first, where, why) || !where.Server) {
            *why = first.isEmpty() ? QStringLiteral("the server script wrote nothing") : first;
            return false;
        }
        server = where.Server;
        return true;
    }
    ~TLocalServer() {
        if (server)
            Script("stop");
    }
};
