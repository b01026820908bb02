#pragma once
// The connections of this process to a database server. Each server keeps one open connection
// (a named Qt SQL connection) that one user at a time borrows and gives back; it is reopened
// only when it broke. Statements with values are prepared once per connection and kept. A
// watchdog gives every statement a deadline: past it the connection's socket is shut down, so
// that a server that stopped answering with the connection open cannot hold the program. The
// same holds for a connection attempt with the queries sent once connected, and for freeing
// kept statements; closing a connection (also at the end of the program) waits for nothing.

#include "DbServer.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <sys/types.h>

// One open connection to a server and what was learnt on it.
struct TServerLink {
    QString Name;    // the Qt SQL connection
    QString Key;     // the server it belongs to (its address)
    pid_t Pid = 0;   // the process that opened it (a forked child never uses its parent's)
    bool Broken = false;
    bool Reused = false;  // borrowed again after an earlier use
    bool Own = false;     // a thread's own connection, closed when given back (never kept)
    int LockTimeoutMs = -1; // the lock_timeout last set on the session
    int DeadlineMs = TDbServer::kDefaultTimeoutS * 1000; // of the server it belongs to
    std::unique_ptr<QHash<QString, QSqlQuery>> Prepared; // statement text -> prepared query
    QHash<QString, QStringList> Columns, TextColumns;    // table -> its columns
    QSet<QString> Facts;                                 // what else was found out (TDbConnection::Learnt)
    ~TServerLink();
};

// Borrows the server's open connection, or opens one (a second one while the first is lent).
// A connection attempt that failed is not repeated inside the same store operation: the same
// error is thrown at once. A thread other than the program's main thread (a background job)
// gets a connection of its own, opened for it and closed when it gives it back: the kept ones
// belong to the main thread. Throws TDbError.
std::unique_ptr<TServerLink> BorrowServerLink(const TDbServer& server);
// Gives a connection back: kept open for the next user when it is sound and idle, else closed.
void ReturnServerLink(std::unique_ptr<TServerLink> link, bool sound);
// Opens the link's connection again after it broke. Throws TDbError.
void ReopenServerLink(TServerLink& link, const TDbServer& server);
// Drops what a link learnt (its prepared statements and the tables' columns): after a failure or
// a change of the tables. The second form does it for the idle links of a server as well.
void ForgetLearnt(TServerLink& link);
void ForgetLearntOnServer(TServerLink& link);
// Closes every connection kept open (at the end of the program, or when a test wants none left).
void CloseIdleServerLinks();

// True when the client library says the connection is lost.
bool ServerLinkLost(const TServerLink& link);
// True when the connection is encrypted (TLS).
bool ServerLinkEncrypted(const TServerLink& link);

// The rows of a query's result on a server as the client library holds them: texts as the
// server sent them, without Qt's conversion of every value to a QVariant (which makes up most
// of the time a list of thousands of rows takes). Valid only while the query keeps its result,
// and only for a query whose result the client library holds (else Valid() is false).
class TServerResult {
public:
    explicit TServerResult(const QSqlQuery& query);
    bool Valid() const { return result_ != nullptr; }
    int Rows() const;
    int Columns() const;
    unsigned Type(int column) const; // the server's number of the column's type
    bool IsNull(int row, int column) const;
    const char* Text(int row, int column) const;
    int Length(int row, int column) const;

private:
    const void* result_ = nullptr;
};

// One store operation (a save, a load, ...): while one is under way, a server that could not be
// reached is not tried again. Nested operations count as one.
class TStoreOperation {
public:
    TStoreOperation();
    ~TStoreOperation();
    TStoreOperation(const TStoreOperation&) = delete;
    TStoreOperation& operator=(const TStoreOperation&) = delete;
};

// A statement's deadline on a link: armed on construction, disarmed on destruction. When it
// passes, the connection's socket is shut down, the waiting call returns with an error, and
// Expired() tells why. The second form is a connection attempt's, before its socket is known:
// the sockets opened since are shut down.
class TStatementDeadline {
public:
    TStatementDeadline(TServerLink& link, int ms);
    explicit TStatementDeadline(int ms);
    ~TStatementDeadline();
    TStatementDeadline(const TStatementDeadline&) = delete;
    TStatementDeadline& operator=(const TStatementDeadline&) = delete;
    bool Expired() const;

private:
    quint64 id_ = 0;
};
