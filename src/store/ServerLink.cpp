#include "ServerLink.h"

#include "DbEngine.h"
#include "StoreLog.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<quint64> linkCounter{0};

// The few calls of the PostgreSQL client library that Qt SQL does not offer, looked up in the
// library its driver has loaded.
struct TPq {
    int (*socket)(const void*) = nullptr;
    int (*status)(const void*) = nullptr;
    int (*sslInUse)(const void*) = nullptr;
    // A result's rows.
    int (*ntuples)(const void*) = nullptr;
    int (*nfields)(const void*) = nullptr;
    unsigned (*ftype)(const void*, int) = nullptr;
    char* (*getvalue)(const void*, int, int) = nullptr;
    int (*getlength)(const void*, int, int) = nullptr;
    int (*getisnull)(const void*, int, int) = nullptr;
    TPq() {
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return;
        socket = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "PQsocket"));
        status = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "PQstatus"));
        sslInUse = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "PQsslInUse"));
        ntuples = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "PQntuples"));
        nfields = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "PQnfields"));
        ftype = reinterpret_cast<unsigned (*)(const void*, int)>(dlsym(lib, "PQftype"));
        getvalue = reinterpret_cast<char* (*)(const void*, int, int)>(dlsym(lib, "PQgetvalue"));
        getlength = reinterpret_cast<int (*)(const void*, int, int)>(dlsym(lib, "PQgetlength"));
        getisnull = reinterpret_cast<int (*)(const void*, int, int)>(dlsym(lib, "PQgetisnull"));
    }
    bool ReadsResults() const { return ntuples && nfields && ftype && getvalue && getlength && getisnull; }
};
const TPq& Pq() {
    static const TPq pq; // looked up once the driver has loaded the library
    return pq;
}

const void* Handle(const QString& name) {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // The driver's handle is the client library's connection ("PGconn*", "pg_conn*").
    const QByteArray type = QByteArray(v.typeName()).toLower();
    if (!v.isValid() || !(type.contains("pgconn") || type.contains("pg_conn")))
        return nullptr;
    return *static_cast<void* const*>(v.constData());
}

TDbError ConnectError(const TDbServer& server, const QSqlError& e) {
    QString what = e.databaseText().trimmed();
    if (what.isEmpty())
        what = e.driverText().trimmed();
    if (what.isEmpty())
        return TDbError(StoreText::ConnectionFailed, {}, server.Url());
    return TDbError(server.Url() + ": " + what);
}

QString Quoted(QString value) {
    value.replace('\\', QLatin1String("\\\\")).replace('\'', QLatin1String("\\'"));
    return '\'' + value + '\'';
}

void Open(const QString& name, const TDbServer& server) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw TDbError(StoreText::PostgresDriverMissing, {});
        }
        if (!server.Host.isEmpty())
            db.setHostName(server.Host);
        if (server.Port > 0)
            db.setPort(server.Port);
        if (!server.Name.isEmpty())
            db.setDatabaseName(server.Name);
        if (!server.User.isEmpty())
            db.setUserName(server.User);
        // The connection attempt has its own limit; keepalives notice a host that vanished.
        const int connectS = std::clamp(server.TimeoutS > 0 ? server.TimeoutS : 10, 2, 10);
        QStringList options{QStringLiteral("connect_timeout=%1").arg(connectS), QStringLiteral("application_name=talvo2"),
                            QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=10"),
                            QStringLiteral("keepalives_interval=5"), QStringLiteral("keepalives_count=3"),
                            QStringLiteral("tcp_user_timeout=%1").arg(server.DeadlineMs())};
        if (!server.Service.isEmpty())
            options << "service=" + Quoted(server.Service);
        if (!server.SslMode.isEmpty())
            options << "sslmode=" + Quoted(server.SslMode);
        if (!server.SslRootCert.isEmpty())
            options << "sslrootcert=" + Quoted(server.SslRootCert);
        db.setConnectOptions(options.join(';'));
        // The attempt and the queries the driver and this function send once connected stand under
        // the deadline as a whole: past it the connection is abandoned.
        bool opened = false, expired = false;
        {
            TStatementDeadline deadline(server.DeadlineMs());
            opened = db.open();
            if (opened) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SET client_min_messages = warning"));
                // The statements are prepared once per connection and run with many values; a
                // plan made for no values in particular (which the server switches to after a
                // few runs) walks a search's or a list's rows in the wrong index, many times
                // slower than the plan for the values at hand. Servers before 12 lack the
                // setting and keep their own choice.
                q.exec(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
                // Compiling a statement to machine code pays only for long analytical queries;
                // for this program's short statements it costs more than it saves (seconds for
                // the new-code search, whose estimate looks large). Servers before 11 lack it.
                q.exec(QStringLiteral("SET jit = off"));
            }
            expired = deadline.Expired();
        }
        if (!opened || expired) {
            const TDbError failure =
                expired ? TDbError(StoreText::ServerSilent, {QString::number((server.DeadlineMs() + 999) / 1000)},
                                   server.Url())
                        : ConnectError(server, db.lastError());
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw failure;
        }
    }
    qCDebug(lcStore) << "connected to" << server.Url() << "as" << name;
}

// The links kept open, per server, and the connection failures of the running operation.
struct TPool {
    pid_t Pid = 0;
    std::map<QString, std::vector<std::unique_ptr<TServerLink>>> Idle;
    int OperationDepth = 0;
    std::map<QString, TDbError> Failed;
    bool PostRoutine = false;
};

// The thread that keeps connections open between uses: the application's (or, without one, any).
bool KeepsLinks() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

// A Qt SQL connection belongs to the thread that opened it: each thread has its pool. Only the
// application's thread keeps links open between uses; another thread (a worker reading the
// customer list) closes each link it is given back, so nothing of it outlives the thread.
TPool& Pool() {
    thread_local TPool worker;
    if (!KeepsLinks())
        return worker;
    static TPool* pool = new TPool; // outlives every static: links are closed by a post routine
    if (pool->Pid != getpid()) {
        // A forked child: the parent's connections are the parent's; they are left alone.
        for (auto& [key, links] : pool->Idle)
            for (auto& l : links)
                (void)l.release();
        pool->Idle.clear();
        pool->Failed.clear();
        pool->OperationDepth = 0;
        pool->Pid = getpid();
    }
    return *pool;
}

// The descriptors open in this process now.
std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && fd != own)
            fds.insert(int(fd));
    }
    closedir(dir);
    return fds;
}

// Shuts down every socket of this process that was not open before.
void ShutDownNewSockets(const std::set<int>& before) {
    for (const int fd : OpenDescriptors()) {
        struct stat st {};
        if (!before.count(fd) && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
            ::shutdown(fd, SHUT_RDWR);
    }
}

// The watchdog of statement deadlines: one thread per process, started on first use. A
// statement's entry shuts its connection's socket down; a connection attempt's entry (no
// socket known yet) shuts down the sockets made since it was armed, and again every little while
// until it is disarmed, as the client library may go on to another address of the server.
struct TWatchdog {
    std::mutex Mutex;
    std::condition_variable Wake;
    struct TArmed {
        int Fd; // -1: a connection attempt
        std::chrono::steady_clock::time_point At;
        std::set<int> Before; // a connection attempt's: the descriptors open when it began
    };
    std::map<quint64, TArmed> Armed;
    std::set<quint64> Expired;
    quint64 Next = 0;

    TWatchdog() { std::thread([this] { Run(); }).detach(); }
    void Run() {
        std::unique_lock lock(Mutex);
        for (;;) {
            if (Armed.empty()) {
                Wake.wait(lock);
                continue;
            }
            auto first = Armed.begin();
            for (auto it = Armed.begin(); it != Armed.end(); ++it)
                if (it->second.At < first->second.At)
                    first = it;
            // A copy: the entry may be erased by its statement while the lock is released.
            const std::chrono::steady_clock::time_point at = first->second.At;
            if (std::chrono::steady_clock::now() < at) {
                Wake.wait_until(lock, at);
                continue;
            }
            // Shutting the socket down wakes the client library out of its wait with an error.
            Expired.insert(first->first);
            if (first->second.Fd < 0) {
                ShutDownNewSockets(first->second.Before);
                first->second.At = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                continue;
            }
            ::shutdown(first->second.Fd, SHUT_RDWR);
            Armed.erase(first);
        }
    }
};

TWatchdog& Watchdog() {
    static TWatchdog* dog = nullptr;
    static pid_t pid = 0;
    if (!dog || pid != getpid()) {
        dog = new TWatchdog; // a forked child gets its own; the parent's thread is not in it
        pid = getpid();
    }
    return *dog;
}
} // namespace

namespace {
QtMessageHandler previousHandler = nullptr;
// Qt SQL complains once per kept statement that a lost connection cannot free it; the server
// freed it with the session.
void QuietAboutLostStatements(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("Unable to free statement")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

// Drops the kept statements (each one's end asks the server to free it), under the deadline: past
// it the connection is abandoned. On a closed connection nothing is sent, and Qt's complaint about
// each statement is not shown.
void DropPrepared(TServerLink& link) {
    if (!link.Prepared || link.Prepared->isEmpty())
        return;
    previousHandler = qInstallMessageHandler(QuietAboutLostStatements);
    if (QSqlDatabase::database(link.Name, false).isOpen() && !link.Broken) {
        TStatementDeadline deadline(link, link.DeadlineMs);
        link.Prepared->clear();
        if (deadline.Expired())
            link.Broken = true;
    } else {
        link.Prepared->clear();
    }
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

// Closes the link's connection without waiting for the server: the session's end frees what it
// prepared, so the kept statements go only after the connection is closed, and nothing but the
// client library's goodbye is sent.
void CloseConnection(TServerLink& link) {
    {
        QSqlDatabase db = QSqlDatabase::database(link.Name, false);
        if (db.isOpen())
            db.close();
    }
    DropPrepared(link);
}
} // namespace

TServerLink::~TServerLink() {
    if (Pid != getpid()) {
        // A link that never opened (Pid 0) holds no statement; one of the parent process keeps
        // the parent's statements untouched.
        if (Pid == 0)
            Prepared.reset();
        else
            (void)Prepared.release();
        return;
    }
    CloseConnection(*this);
    Prepared.reset();
    QSqlDatabase::removeDatabase(Name);
}

std::unique_ptr<TServerLink> BorrowServerLink(const TDbServer& server) {
    TPool& pool = Pool();
    const QString key = server.Url();
    auto& idle = pool.Idle[key];
    if (!idle.empty()) {
        std::unique_ptr<TServerLink> link = std::move(idle.back());
        idle.pop_back();
        link->Reused = true;
        return link;
    }
    if (pool.OperationDepth > 0 && pool.Failed.contains(key))
        throw pool.Failed.at(key);
    auto link = std::make_unique<TServerLink>();
    link->Name = QStringLiteral("talvo.store.server.%1").arg(++linkCounter);
    link->Key = key;
    link->DeadlineMs = server.DeadlineMs();
    link->Pid = getpid();
    link->Prepared = std::make_unique<QHash<QString, QSqlQuery>>();
    try {
        Open(link->Name, server);
    } catch (const TDbError& e) {
        link->Prepared.reset(); // nothing was prepared, and nothing is left to close
        link->Pid = 0;
        if (pool.OperationDepth > 0)
            pool.Failed.insert_or_assign(key, e);
        throw;
    }
    if (!pool.PostRoutine && QCoreApplication::instance() && KeepsLinks()) {
        qAddPostRoutine(CloseIdleServerLinks);
        pool.PostRoutine = true;
    }
    return link;
}

void ReturnServerLink(std::unique_ptr<TServerLink> link, bool sound) {
    if (!link)
        return;
    if (!sound || link->Broken || link->Pid != getpid() || !KeepsLinks())
        return; // closed by its destructor
    auto& idle = Pool().Idle[link->Key];
    if (idle.size() < 2)
        idle.push_back(std::move(link));
}

void ForgetLearnt(TServerLink& link) {
    DropPrepared(link);
    link.Columns.clear();
    link.TextColumns.clear();
    link.Facts.clear();
}

void ForgetLearntOnServer(TServerLink& link) {
    ForgetLearnt(link);
    for (auto& idle : Pool().Idle[link.Key])
        ForgetLearnt(*idle);
}

void ReopenServerLink(TServerLink& link, const TDbServer& server) {
    CloseConnection(link);
    ForgetLearnt(link);
    link.LockTimeoutMs = -1;
    link.DeadlineMs = server.DeadlineMs();
    QSqlDatabase::removeDatabase(link.Name);
    link.Name = QStringLiteral("talvo.store.server.%1").arg(++linkCounter);
    link.Broken = false;
    try {
        Open(link.Name, server);
    } catch (...) {
        link.Broken = true;
        link.Pid = 0;
        throw;
    }
}

void CloseIdleServerLinks() {
    Pool().Idle.clear();
}

bool ServerLinkLost(const TServerLink& link) {
    const void* h = Handle(link.Name);
    if (!h || !Pq().status)
        return !QSqlDatabase::database(link.Name, false).isOpen();
    return Pq().status(h) != 0; // CONNECTION_OK
}

bool ServerLinkEncrypted(const TServerLink& link) {
    const void* h = Handle(link.Name);
    return h && Pq().sslInUse && Pq().sslInUse(h) == 1;
}

TServerResult::TServerResult(const QSqlQuery& query) {
    const QSqlResult* r = query.result();
    // A forward-only query holds one row at a time; the store's queries on a server hold all.
    if (!r || !query.isActive() || !query.isSelect() || query.isForwardOnly() || !Pq().ReadsResults())
        return;
    // The driver's handle of a result is the client library's ("PGresult*", "pg_result*").
    const QVariant v = r->handle();
    const QByteArray type = QByteArray(v.typeName()).toLower();
    if (!v.isValid() || !(type.contains("pgresult") || type.contains("pg_result")))
        return;
    result_ = *static_cast<void* const*>(v.constData());
}

int TServerResult::Rows() const { return Pq().ntuples(result_); }
int TServerResult::Columns() const { return Pq().nfields(result_); }
unsigned TServerResult::Type(int column) const { return Pq().ftype(result_, column); }
bool TServerResult::IsNull(int row, int column) const { return Pq().getisnull(result_, row, column) != 0; }
const char* TServerResult::Text(int row, int column) const { return Pq().getvalue(result_, row, column); }
int TServerResult::Length(int row, int column) const { return Pq().getlength(result_, row, column); }

TStoreOperation::TStoreOperation() { ++Pool().OperationDepth; }

TStoreOperation::~TStoreOperation() {
    TPool& pool = Pool();
    if (pool.OperationDepth > 0 && --pool.OperationDepth == 0)
        pool.Failed.clear();
}

TStatementDeadline::TStatementDeadline(TServerLink& link, int ms) {
    const void* h = Handle(link.Name);
    const int fd = h && Pq().socket ? Pq().socket(h) : -1;
    if (fd < 0 || ms <= 0) {
        qCWarning(lcStore) << "a statement on" << link.Key << "runs without a deadline: no socket of the client library";
        return;
    }
    TWatchdog& dog = Watchdog();
    std::lock_guard lock(dog.Mutex);
    id_ = ++dog.Next;
    dog.Armed[id_] = {fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), {}};
    dog.Wake.notify_one();
}

TStatementDeadline::TStatementDeadline(int ms) {
    if (ms <= 0)
        return;
    TWatchdog& dog = Watchdog();
    std::set<int> before = OpenDescriptors();
    std::lock_guard lock(dog.Mutex);
    id_ = ++dog.Next;
    dog.Armed[id_] = {-1, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), std::move(before)};
    dog.Wake.notify_one();
}

TStatementDeadline::~TStatementDeadline() {
    if (!id_)
        return;
    TWatchdog& dog = Watchdog();
    std::lock_guard lock(dog.Mutex);
    dog.Armed.erase(id_);
    dog.Expired.erase(id_);
}

bool TStatementDeadline::Expired() const {
    if (!id_)
        return false;
    TWatchdog& dog = Watchdog();
    std::lock_guard lock(dog.Mutex);
    return dog.Expired.count(id_) > 0;
}
