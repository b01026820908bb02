/*
 * Runs statements against either one SQLite file per table or one PostgreSQL server database,
 * through Qt SQL. TDbConnection opens a file under a new Qt connection name, reads its header and
 * turns off WAL; on a server it borrows a kept link and runs every statement under a deadline,
 * keeps prepared statements on the link, and reconnects once when a kept link broke while idle.
 * TDbTable reads one table through such a connection, either its own or one shared with an
 * attached schema: a cursor in key and row-identity order, look-ups by key, and changes gathered
 * by Insert or Edit and SetValue, then written by Post. TDbQuery translates a statement text for
 * the target engine, and then either runs it or opens a result to read row by row. Dates are
 * stored as text and read back as days counted from a fixed day zero.
 */
#include "DbEngine.h"

#include "DbPaths.h"
#include "ServerLink.h"
#include "SqlDialect.h"
#include "StatementStop.h"
#include "StoreLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Numbers each file connection, so its Qt connection name is unique in the process; atomic, so two
// threads opening at once never get the same number.
std::atomic<quint64> connectionCounter{0};

// Day zero of the day counts the store uses: 1.5 is noon of the day after day zero.
const QDateTime& Epoch() {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch;
}

// A busy or locked answer from either engine: SQLite's codes 5 and 6, the server's
// lock_not_available state 55P03, or any text that mentions "locked".
bool IsLockError(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    return code == "5" || code == "6" || code == "55P03" || e.databaseText().contains("locked", Qt::CaseInsensitive);
}

// Takes the most specific words it has: the database's, then the driver's, then the unknown-error
// words. A lock error becomes InUse with those words as its argument. A bare unknown error keeps
// only the context. Anything else is prefixed with the context when there is one, as in
// "Accounts.db: disk I/O error".
TDbError ErrorText(const QString& context, const QSqlError& e) {
    QString what = e.databaseText().trimmed();
    if (what.isEmpty())
        what = e.driverText().trimmed();
    if (what.isEmpty())
        what = StoreWords(nullptr, StoreText::UnknownError);
    if (IsLockError(e))
        return TDbError(StoreText::InUse, {what}, context);
    if (what == StoreWords(nullptr, StoreText::UnknownError))
        return TDbError(StoreText::UnknownError, {}, context);
    return TDbError(context.isEmpty() ? what : context + ": " + what);
}

// The handle lives in its own scope, so that no copy of it is alive when removeDatabase runs; Qt
// warns and keeps the connection while one is.
void RemoveConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Messages name a file by its bare file name, without the directory.
QString FileLabel(const QString& path) { return QFileInfo(path).fileName(); }

// A server's text cannot hold the character 0; such a value is refused before it is sent, with
// a message that says so rather than the server's encoding complaint.
void CheckServerValues(const QVariantList& values, const QString& context) {
    for (const QVariant& v : values)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(0)))
            throw TDbError(StoreText::ServerZeroCharacter, {}, context);
}
} // namespace

// Strips a trailing table file extension by cutting three characters. A name that is no longer
// than three characters is kept as it stands.
QString TableNameOf(const QString& fileName) {
    const QString f = fileName.trimmed();
    if (f.endsWith(QLatin1String(kTableFileExtension), Qt::CaseInsensitive) && f.size() > 3)
        return f.left(f.size() - 3);
    return f;
}

// Prefers a file that already exists at the resolved path; otherwise it answers the path where a
// new file would be created.
QString TableFilePath(const QString& directory, const QString& tableOrFileName) {
    const QString candidate = JoinPath(directory, TableNameOf(tableOrFileName) + kTableFileExtension);
    const QString existing = ResolveExisting(candidate);
    return existing.isEmpty() ? ResolveForCreate(candidate) : existing;
}

// Each embedded quote is doubled: the name a"b becomes "a""b".
QString QuoteIdent(const QString& name) {
    QString n = name;
    n.replace('"', QLatin1String("\"\""));
    return '"' + n + '"';
}

// Rounds half away from zero to whole milliseconds and drops the trailing "Z" of the UTC text. So
// 1.5 gives noon of the day after day zero, written as yyyy-MM-ddTHH:mm:ss, and -0.25 gives 18:00
// on the day before day zero.
QVariant DaysToDbValue(double days) {
    const qint64 ms = qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5));
    return Epoch().addMSecs(ms).toString(Qt::ISODate).remove('Z');
}

// Reads numbers as they stand and server dates and timestamps by the calendar. Text goes first
// through the fixed-layout reader, then the ISO parser with and then without milliseconds, then as
// a bare date, then as a plain number. Null, invalid or unreadable input gives 0.
double DbValueToDays(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QDateTime: {
        // A server's timestamp: its date and time of day as they stand.
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return 0;
        // Calendar days times a day's milliseconds, plus the time of day, so no time zone shift
        // applies: 06:00 on day 1 gives 1.25.
        return double(Epoch().date().daysTo(dt.date()) * 86400000LL + dt.time().msecsSinceStartOfDay()) / 86400000.0;
    }
    case QMetaType::QDate:
        return double(Epoch().date().daysTo(value.toDate()));
    default:
        break;
    }
    QString s = value.toString().trimmed();
    // The form the store writes, "yyyy-MM-ddTHH:mm:ss", read without the general date parser
    // (a list of thousands of customers reads one per row); the same value as that parser gives.
    if (s.size() == 19 && (s[10] == 'T' || s[10] == ' ') && s[4] == '-' && s[7] == '-' && s[13] == ':' &&
        s[16] == ':') {
        // Reads a run of fixed-place digits; any non-digit gives -1, which makes the date or time
        // invalid.
        auto number = [&](int at, int digits) {
            int n = 0;
            for (int i = at; i < at + digits; ++i) {
                const char16_t c = s[i].unicode();
                if (c < '0' || c > '9')
                    return -1;
                n = n * 10 + (c - '0');
            }
            return n;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        // A year read as -1 is still a valid QDate, a year before year 1, so the year is checked
        // apart; such text goes on to the general parser.
        if (number(0, 4) > 0 && date.isValid() && time.isValid())
            return double(Epoch().date().daysTo(date) * 86400000LL + time.msecsSinceStartOfDay()) / 86400000.0;
    }
    // A blank between date and time becomes the ISO "T", so the parsers below accept the same text
    // the fast path does.
    if (s.size() > 10 && s[10] == ' ')
        s[10] = 'T';
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(s, Qt::ISODate);
    if (dt.isValid()) {
        // The text is taken as UTC, the same reading as the fast path, so no local offset is
        // added.
        dt.setTimeSpec(Qt::UTC);
        return double(Epoch().msecsTo(dt)) / 86400000.0;
    }
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (d.isValid())
        return double(Epoch().date().daysTo(d));
    // A plain number such as "45000.25" is taken as days directly; text that cannot be read gives
    // 0.
    bool ok = false;
    const double n = s.toDouble(&ok);
    return ok ? n : 0;
}

// Text is turned into bytes as Latin-1, the reverse of AsString for bytes; null or invalid gives
// an empty array.
QByteArray ValueToBytes(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return QByteArray();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toLatin1();
}

// ---------------------------------------------------------------------------------------------
// TDbConnection

TDbConnection::TDbConnection(const QString& file, bool create, int busyTimeoutMs, bool readOnly) {
    // A missing file is an error unless create is set; a directory at that path is always an
    // error.
    QString path = ResolveExisting(file);
    if (path.isEmpty()) {
        if (!create)
            throw TDbError(StoreText::FileNotFound, {QDir::toNativeSeparators(file)});
        path = ResolveForCreate(file);
        if (!QFileInfo(QFileInfo(path).path()).isDir())
            throw TDbError(StoreText::FolderNotFound, {QDir::toNativeSeparators(QFileInfo(path).path())});
        // The tables hold the customers' access codes: a new table file is the user's alone
        // (the engine takes an empty file for a new database, and gives its journal the same
        // permissions).
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The file is created empty and closed at once. If it appeared meanwhile, O_EXCL fails
        // quietly and the engine opens the file that is there.
        if (fd >= 0)
            ::close(fd);
    } else if (QFileInfo(path).isDir()) {
        throw TDbError(StoreText::FolderNotFile, {QDir::toNativeSeparators(path)});
    }
    file_ = path;
    // Each file connection gets a name of its own, so two connections on the same file never share
    // a Qt handle.
    name_ = QStringLiteral("talvo.store.%1").arg(++connectionCounter);
    try {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            if (!db.isValid())
                throw TDbError(StoreText::SqliteDriverMissing, {});
            db.setDatabaseName(path);
            // A negative wait counts as 0. A read-only connection is also opened read-only by the
            // engine.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyTimeoutMs)) +
                                 (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
            if (!db.open())
                throw TDbError(ErrorText(FileLabel(path), db.lastError()));
            // Hooked right after the open, so even the header check below can be stopped.
            WatchStop(db);
        }
        // A read-only connection only reads the header, because changing the journal mode would
        // write to the file.
        if (readOnly)
            Exec("SELECT count(*) FROM main.sqlite_master", {}, FileLabel(path));
        else
            EnsureRollbackJournal(QStringLiteral("main"));
    } catch (...) {
        // Any failure after addDatabase removes the named connection again, so nothing stays
        // registered under name_.
        RemoveConnection(name_);
        throw;
    }
    qCDebug(lcStore) << "opened" << path << "as" << name_;
}

TDbConnection::TDbConnection(const TDbServer& server, int busyTimeoutMs) {
    server_ = true;
    file_ = server.Url();
    serverInfo_ = std::make_unique<TDbServer>(server);
    // The server connection is borrowed from the kept links and given back in the destructor;
    // name_ is the link's own Qt connection name.
    link_ = BorrowServerLink(server);
    name_ = link_->Name;
    // A lock wait of 0 would be no limit on a server: the shortest wait stands for it.
    lockMs_ = std::max(1, busyTimeoutMs);
    try {
        // SET is sent only when the lock wait the link last recorded differs from this one.
        SetLockTimeout(lockMs_);
    } catch (...) {
        // The borrowed link is given back before the exception leaves, so it is not lost with this
        // half-built object.
        ReturnServerLink(std::move(link_), false);
        throw;
    }
    // With a stop on this thread, statements on this link can be cancelled by the server's cancel
    // key.
    if ((stop_ = TStatementStop::OfThisThread()))
        stop_->Watch(this, ServerCancelKey(*link_));
}

namespace {
// Asked by the engine every thousand steps of a statement: a nonzero answer interrupts it.
int StopAsked(void* stop) { return static_cast<const TStatementStop*>(stop)->Stopped() ? 1 : 0; }
} // namespace

// The progress callback is installed only when the driver handle really is a sqlite3*.
void TDbConnection::WatchStop(const QSqlDatabase& db) {
    stop_ = TStatementStop::OfThisThread();
    if (!stop_)
        return;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        if (sqlite3* engine = *static_cast<sqlite3* const*>(handle.constData()))
            sqlite3_progress_handler(engine, 1000, StopAsked, stop_.get());
}

TDbConnection::~TDbConnection() {
    // Unwatched first, so a stop no longer reaches this connection. An open transaction is then
    // rolled back before the link is given back or the name removed.
    if (stop_ && server_)
        stop_->Unwatch(this);
    Rollback();
    if (link_)
        ReturnServerLink(std::move(link_), !inTransaction_);
    else
        RemoveConnection(name_);
}

// The link records the lock wait last set on it, so a reused link that already has ms sends
// nothing.
void TDbConnection::SetLockTimeout(int ms) {
    if (link_->LockTimeoutMs == ms)
        return;
    Exec(QStringLiteral("SET lock_timeout = %1").arg(ms), {}, file_);
    link_->LockTimeoutMs = ms;
}

bool TDbConnection::Encrypted() const { return link_ && ServerLinkEncrypted(*link_); }

bool TDbConnection::Abandoned() const { return link_ && link_->Broken; }

// Learnt facts live on a server link; on table files there is no link, so Learn does nothing and
// Learnt answers false.
void TDbConnection::ForgetLearnt() {
    if (link_)
        ::ForgetLearnt(*link_);
}

bool TDbConnection::Learnt(const QString& fact) const { return link_ && link_->Facts.contains(fact); }

void TDbConnection::Learn(const QString& fact) {
    if (link_)
        link_->Facts.insert(fact);
}

namespace {
// The deadline is rounded up to whole seconds for the message: 1500 ms reads as 2. A commit gets
// its own words and passes the commit flag on with the error.
TDbError DeadlineText(const QString& context, int ms, bool commit, bool inTransaction) {
    const TStoreText text = commit          ? StoreText::ServerSilentCommit
                            : inTransaction ? StoreText::ServerSilentNothing
                                            : StoreText::ServerSilent;
    return TDbError(text, {QString::number((ms + 999) / 1000)}, context, commit);
}
} // namespace

namespace {
// A second handle on the same prepared statement and its result: the statements prepared on a
// connection are kept and handed out again.
QSqlQuery Share(const QSqlQuery& q) {
    // A copy of QSqlQuery is deprecated in newer Qt, so its warning is silenced for this line
    // alone.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QSqlQuery(q);
    QT_WARNING_POP
}
} // namespace

// On a server, taking the record may wait on the network, so it runs under the statement deadline
// too. Past the deadline the link is marked broken and the transaction flag is cleared, as the
// server ends that session.
QSqlRecord TDbConnection::Record(const QSqlQuery& q, const QString& context) {
    if (!server_)
        return q.record();
    QSqlRecord record;
    bool expired = false;
    {
        TStatementDeadline deadline(*link_, serverInfo_->DeadlineMs());
        record = q.record();
        expired = deadline.Expired();
    }
    if (expired) {
        link_->Broken = true;
        const bool wasInTransaction = inTransaction_;
        inTransaction_ = false;
        throw DeadlineText(context, serverInfo_->DeadlineMs(), false, wasInTransaction);
    }
    return record;
}

// Looks the statement text up in the link's cache: a hit hands out a shared handle, a miss
// prepares a new statement and stores it. Past 256 entries the whole cache is dropped at once.
bool TDbConnection::PreparedFor(const QString& sql, QSqlQuery& q) {
    auto it = link_->Prepared->constFind(sql);
    if (it != link_->Prepared->cend()) {
        q = Share(*it);
        return true;
    }
    q = QSqlQuery(QSqlDatabase::database(name_, false));
    q.setForwardOnly(false); // the whole result is taken at once: no network wait while reading
    if (!q.prepare(sql))
        return false;
    if (link_->Prepared->size() > 256)
        link_->Prepared->clear();
    link_->Prepared->emplace(sql, Share(q));
    return true;
}

template <typename F>
QSqlQuery TDbConnection::OnServerRun(const QString& context, bool commit, F run) {
    // Retries at most once. The continue below is taken only on attempt 0, for the first statement
    // after fresh_ was set, on a reused link, outside a transaction.
    for (int attempt = 0;; ++attempt) {
        if (stop_ && stop_->Stopped())
            throw TDbError(QStringLiteral("%1: the statement was stopped").arg(context.isEmpty() ? file_ : context));
        // fresh_ is cleared before the run, so a failure later on the same link never counts as
        // first.
        const bool first = fresh_;
        fresh_ = false;
        QSqlQuery q;
        bool ok = false, expired = false;
        {
            TStatementDeadline deadline(*link_, serverInfo_->DeadlineMs());
            ok = run(q);
            expired = deadline.Expired();
        }
        if (expired) {
            // The socket is shut down: the server ends the session and rolls its transaction back.
            link_->Broken = true;
            const bool wasInTransaction = inTransaction_;
            inTransaction_ = false;
            qCWarning(lcStore) << "statement deadline passed on" << file_;
            throw DeadlineText(context, serverInfo_->DeadlineMs(), commit, wasInTransaction);
        }
        if (ok)
            return q;
        const QSqlError e = q.lastError();
        ::ForgetLearnt(*link_); // a table may have changed under us: what was learnt goes
        // A lost connection is always marked broken; only the case below reconnects.
        if (ServerLinkLost(*link_)) {
            link_->Broken = true;
            if (first && link_->Reused && attempt == 0 && !inTransaction_) {
                // The kept connection broke while it was idle (server restarted): once more anew.
                qCDebug(lcStore) << "reconnecting to" << file_;
                ReopenServerLink(*link_, *serverInfo_);
                name_ = link_->Name;
                link_->Reused = false;
                fresh_ = false;
                if (stop_)
                    stop_->Watch(this, ServerCancelKey(*link_));
                SetLockTimeout(lockMs_);
                continue;
            }
            const bool wasInTransaction = inTransaction_;
            inTransaction_ = false;
            // The driver's words are simplified and an empty " ()" is taken out before they go
            // into the lost-connection message.
            QString words = ErrorText({}, e).Message().simplified();
            words.remove(QStringLiteral(" ()"));
            // Three messages: a commit whose outcome is unknown, a transaction whose work is lost,
            // or a lone statement that failed.
            const TStoreText text = commit             ? StoreText::ServerLostCommit
                                    : wasInTransaction ? StoreText::ServerLostNothing
                                                       : StoreText::ServerLost;
            throw TDbError(text, {words}, context, commit);
        }
        // Any other failure is reported as it is, with no retry.
        throw TDbError(ErrorText(context, e));
    }
}

// Reads the file's header (a damaged or foreign file fails here, with its name) and makes sure
// the file keeps a rollback journal: a WAL file would break the atomic commit across files.
void TDbConnection::EnsureRollbackJournal(const QString& schema) {
    // In messages the main schema is named by its file, and an attached one by its alias.
    const QString label = schema == "main" ? FileLabel(file_) : schema;
    Exec("SELECT count(*) FROM " + QuoteIdent(schema) + ".sqlite_master", {}, label);
    QSqlQuery q = Exec("PRAGMA " + QuoteIdent(schema) + ".journal_mode", {}, label);
    // Only WAL is changed; any other journal mode is kept.
    if (q.next() && q.value(0).toString().compare("wal", Qt::CaseInsensitive) == 0)
        Exec("PRAGMA " + QuoteIdent(schema) + ".journal_mode=DELETE", {}, label);
}

// A server holds every table in its one database, so attaching does nothing there.
void TDbConnection::Attach(const QString& file, const QString& alias) {
    if (server_)
        return;
    const QString path = ResolveExisting(file);
    if (path.isEmpty() || QFileInfo(path).isDir())
        throw TDbError(StoreText::FileNotFound, {QDir::toNativeSeparators(file)});
    // The path is a bound value; the alias is quoted into the text because names cannot be bound.
    Exec("ATTACH DATABASE ? AS " + QuoteIdent(alias), {path}, FileLabel(path));
    EnsureRollbackJournal(alias);
}

QSqlQuery TDbConnection::Exec(const QString& sql, const QVariantList& params, const QString& context) {
    if (server_) {
        // Every string value is checked for the character 0 before anything is sent to the server.
        CheckServerValues(params, context);
        return OnServerRun(context, false, [&](QSqlQuery& q) {
            // A statement without values (SET, BEGIN, LOCK, CREATE ...) runs as it stands; one
            // with values is prepared once on the connection and kept.
            if (params.isEmpty()) {
                static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
                if (ddl.match(sql).hasMatch())
                    ForgetLearntOnServer(*link_);
                q = QSqlQuery(QSqlDatabase::database(name_, false));
                q.setForwardOnly(false);
                return q.exec(sql);
            }
            if (!PreparedFor(sql, q))
                return false;
            for (int i = 0; i < params.size(); ++i)
                q.bindValue(i, params[i]);
            return q.exec();
        });
    }
    // A file statement is prepared afresh each time and read forward only; values bind by
    // position, in order.
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw TDbError(ErrorText(context, q.lastError()));
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        throw TDbError(ErrorText(context, q.lastError()));
    return q;
}

// On a server the statement comes from the link's cache, so preparing the same text twice costs
// one prepare. On a file it is prepared anew; either way Run executes it later.
QSqlQuery TDbConnection::Prepare(const QString& sql, const QString& context) {
    if (server_)
        return OnServerRun(context, false, [&](QSqlQuery& q) { return PreparedFor(sql, q); });
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw TDbError(ErrorText(context, q.lastError()));
    return q;
}

void TDbConnection::Run(QSqlQuery& prepared, const QVariantList& params, const QString& context) {
    // On a server the run goes through the same deadline, reconnect and zero-character checks as
    // Exec.
    if (server_) {
        CheckServerValues(params, context);
        OnServerRun(context, false, [&](QSqlQuery& q) {
            q = Share(prepared);
            for (int i = 0; i < params.size(); ++i)
                q.bindValue(i, params[i]);
            return q.exec();
        });
        return;
    }
    for (int i = 0; i < params.size(); ++i)
        prepared.bindValue(i, params[i]);
    if (!prepared.exec())
        throw TDbError(ErrorText(context, prepared.lastError()));
}

// Keys bind with a leading colon whether or not the map has one: "code" and ":code" fill the same
// placeholder.
QSqlQuery TDbConnection::ExecNamed(const QString& sql, const QVariantMap& params, const QString& context) {
    if (server_) {
        CheckServerValues(params.values(), context);
        return OnServerRun(context, false, [&](QSqlQuery& q) {
            if (!PreparedFor(sql, q))
                return false;
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                q.bindValue(it.key().startsWith(':') ? it.key() : ':' + it.key(), it.value());
            return q.exec();
        });
    }
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw TDbError(ErrorText(context, q.lastError()));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(it.key().startsWith(':') ? it.key() : ':' + it.key(), it.value());
    if (!q.exec())
        throw TDbError(ErrorText(context, q.lastError()));
    return q;
}

// On files, BEGIN IMMEDIATE takes the write lock at once, so a second writer waits or fails at the
// start rather than at its first write. A server has no such form and uses LockForWriting or
// LockCustomer instead.
void TDbConnection::BeginImmediate(const QString& context) {
    Exec(server_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), {}, context);
    inTransaction_ = true;
}

// Files name the schema, because attached files hold their own tables; a server has one schema.
QString TDbConnection::Qualify(const QString& schema, const QString& table) const {
    return server_ ? QuoteIdent(table) : QuoteIdent(schema) + '.' + QuoteIdent(table);
}

// SHARE ROW EXCLUSIVE lets readers through but conflicts with itself and with row writes, so two
// writers of one table queue until the first transaction ends.
void TDbConnection::LockForWriting(const QString& table, const QString& context) {
    if (server_)
        Exec("LOCK TABLE " + QuoteIdent(table) + " IN SHARE ROW EXCLUSIVE MODE", {}, context.isEmpty() ? table : context);
}

// The lock is held until the transaction ends. Two codes with the same hash wait on each other;
// the hash is cast to qint32 to fit the function's int argument.
void TDbConnection::LockCustomer(const QString& code, const QString& context) {
    if (!server_)
        return;
    // A key of the code's own, the same in every process: FNV-1a over its UTF-8 bytes.
    quint32 hash = 2166136261u;
    for (const char ch : code.toUtf8())
        hash = (hash ^ quint8(ch)) * 16777619u;
    Exec(QStringLiteral("SELECT pg_advisory_xact_lock(1415670902, %1)").arg(qint32(hash)), {}, context);
}

// A plain BEGIN: on files it is deferred and takes no lock until the first read or write.
void TDbConnection::Begin(const QString& context) {
    Exec(QStringLiteral("BEGIN"), {}, context);
    inTransaction_ = true;
}

// A server commit runs with commit set, so a lost connection or a passed deadline reports that the
// outcome is not known.
void TDbConnection::Commit(const QString& context) {
    if (server_) {
        OnServerRun(context, true, [&](QSqlQuery& q) {
            q = QSqlQuery(QSqlDatabase::database(name_, false));
            return q.exec(QStringLiteral("COMMIT"));
        });
        inTransaction_ = false;
        return;
    }
    // If a file commit throws, inTransaction_ stays set and the destructor's Rollback ends the
    // transaction.
    Exec(QStringLiteral("COMMIT"), {}, context);
    inTransaction_ = false;
}

// Never throws: failures are logged or mark the link broken, so it can run in the destructor.
void TDbConnection::Rollback() noexcept {
    if (!inTransaction_)
        return;
    // The flag is cleared first, so a failed rollback is never tried twice.
    inTransaction_ = false;
    if (link_) {
        if (link_->Broken)
            return; // the server rolls back a session whose connection went
        bool ok = false, expired = false;
        {
            TStatementDeadline deadline(*link_, serverInfo_->DeadlineMs());
            QSqlQuery q(QSqlDatabase::database(name_, false));
            ok = q.exec(QStringLiteral("ROLLBACK"));
            expired = deadline.Expired();
            if (!ok)
                qCWarning(lcStore) << "rollback failed:" << q.lastError().text();
        }
        // A failed or overlong rollback leaves the session in an unknown state, so the link is
        // marked broken.
        if (!ok || expired)
            link_->Broken = true;
        return;
    }
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(QStringLiteral("ROLLBACK")))
        qCWarning(lcStore) << "rollback failed:" << q.lastError().text();
}

// Server column lists are cached on the link per table name. File lists are read every time from
// table_info, whose second column is the name. An empty list means the table is missing and
// throws.
QStringList TDbConnection::Columns(const QString& schema, const QString& table) {
    if (server_) {
        if (const auto it = link_->Columns.constFind(table); it != link_->Columns.cend())
            return *it;
        QSqlQuery q = Exec(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(quote_ident(?)) "
                                          "AND attnum > 0 AND NOT attisdropped ORDER BY attnum"),
                           {table}, table);
        QStringList cols;
        while (q.next())
            cols << q.value(0).toString();
        if (cols.isEmpty())
            throw TDbError(StoreText::TableNotInDatabase, {table}, file_);
        link_->Columns.insert(table, cols);
        return cols;
    }
    QSqlQuery q = Exec("PRAGMA " + QuoteIdent(schema) + ".table_info(" + QuoteIdent(table) + ")", {}, table);
    QStringList cols;
    while (q.next())
        cols << q.value(1).toString();
    if (cols.isEmpty()) {
        const QString where = schema == "main" ? FileLabel(file_) : schema;
        throw TDbError(StoreText::TableNotInFile, {table}, where);
    }
    return cols;
}

// Only a server reports its text columns (text, varchar, char); on files the list is empty, so
// OrderOf adds no collation there.
QStringList TDbConnection::TextColumns(const QString& table) {
    QStringList cols;
    if (!server_)
        return cols;
    if (const auto it = link_->TextColumns.constFind(table); it != link_->TextColumns.cend())
        return *it;
    QSqlQuery q = Exec(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(quote_ident(?)) "
                                      "AND attnum > 0 AND NOT attisdropped AND atttypid IN ('text'::regtype, "
                                      "'varchar'::regtype, 'bpchar'::regtype)"),
                       {table}, table);
    while (q.next())
        cols << q.value(0).toString();
    link_->TextColumns.insert(table, cols);
    return cols;
}

// Table names compare without case on both engines. On a server, ordinary, partitioned and foreign
// tables and views count.
bool TDbConnection::HasTable(const QString& schema, const QString& table) {
    if (server_) {
        // The catalogue itself, which every user may read: information_schema leaves out the
        // tables the user has no rights on, and they would pass for missing.
        QSqlQuery q = Exec(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                          "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                                          "c.relkind IN ('r', 'p', 'v', 'f') AND lower(c.relname) = lower(?)"),
                           {table}, table);
        return q.next() && q.value(0).toInt() > 0;
    }
    QSqlQuery q = Exec("SELECT count(*) FROM " + QuoteIdent(schema) +
                           ".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                       {table}, table);
    return q.next() && q.value(0).toInt() > 0;
}

// ---------------------------------------------------------------------------------------------
// TDbTable

TDbTable::~TDbTable() { Close(); }

// Here the table owns its connection. OpenOn borrows the caller's connection instead, which must
// stay open while the table uses it.
void TDbTable::Open() {
    Close();
    own_ = Server ? std::make_unique<TDbConnection>(*Server, BusyTimeoutMs)
                  : std::make_unique<TDbConnection>(FilePath(), false, BusyTimeoutMs);
    connection_ = own_.get();
    schema_ = QStringLiteral("main");
    // A missing table or a failed column read closes the table again, which drops the new
    // connection.
    try {
        Prepare();
    } catch (...) {
        Close();
        throw;
    }
}

void TDbTable::OpenOn(TDbConnection& connection, const QString& schema) {
    Close();
    connection_ = &connection;
    schema_ = schema;
    try {
        Prepare();
    } catch (...) {
        Close();
        throw;
    }
}

// The column list is read once per open. ColumnSpelling and FindField use it, so a column added
// later is seen only after the next open.
void TDbTable::Prepare() {
    name_ = Name();
    columns_ = connection_->Columns(schema_, name_);
    textColumns_ = connection_->TextColumns(name_);
    eof_ = true;
    hasRow_ = false;
    state_ = State::Browse;
}

// own_ goes last, after the cursor that runs on its connection.
void TDbTable::Close() noexcept {
    cursor_.reset();
    row_ = QSqlRecord();
    hasRow_ = false;
    eof_ = true;
    state_ = State::Browse;
    pending_.clear();
    columns_.clear();
    textColumns_.clear();
    connection_ = nullptr;
    own_.reset();
}

void TDbTable::RequireActive() const {
    if (!connection_)
        throw TDbError(QStringLiteral("%1: table is not open").arg(Name()));
}

QString TDbTable::Qualified() const { return connection_->Qualify(schema_, name_); }

// The row identity: SQLite's rowid, the row's place on a server (stable inside the transaction
// that reads and updates it).
QString TDbTable::RowId() const { return connection_->OnServer() ? QStringLiteral("ctid") : QStringLiteral("rowid"); }

// Text orders by its bytes on both engines, whatever the server's collation.
QString TDbTable::OrderOf(const QString& column) const {
    return textColumns_.contains(column) ? QuoteIdent(column) + " COLLATE \"C\"" : QuoteIdent(column);
}

QString TDbTable::Context() const { return name_.isEmpty() ? Name() : name_; }

QString TDbTable::ColumnSpelling(const QString& field) const {
    for (const QString& c : columns_)
        if (c.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    throw TDbError(QStringLiteral("%1: no column named %2").arg(Context(), field));
}

// The select puts the row identity first, as __rowid. It is kept apart and taken out of the
// record, so Value never sees it.
void TDbTable::TakeRow(const QSqlQuery& q) {
    row_ = connection_->Record(q, Context());
    const int idx = row_.indexOf(QStringLiteral("__rowid"));
    rowid_ = idx >= 0 ? row_.value(idx) : QVariant();
    if (idx >= 0)
        row_.remove(idx);
    hasRow_ = true;
    eof_ = false;
}

void TDbTable::First() {
    RequireActive();
    // Any pending insert or edit is dropped before the cursor moves.
    Cancel();
    // The row identity follows the index field, so rows with equal keys keep a fixed order. With
    // IndexFieldNames "codice" on a server, the order is "Codice" COLLATE "C", ctid.
    const QString order = IndexFieldNames.trimmed().isEmpty()
                              ? RowId()
                              : OrderOf(ColumnSpelling(IndexFieldNames.trimmed())) + ", " + RowId();
    cursor_ = std::make_unique<QSqlQuery>(connection_->Exec(
        "SELECT " + RowId() + " AS \"__rowid\", * FROM " + Qualified() + " ORDER BY " + order, {}, Context()));
    // Cleared, so the first Next builds the record's shape afresh from the new cursor.
    cursorShaped_ = false;
    Next();
}

void TDbTable::Next() {
    if (!cursor_) {
        eof_ = true;
        hasRow_ = false;
        return;
    }
    if (cursor_->next()) {
        // The columns stay the same along the cursor: only the values are taken again.
        if (cursorShaped_) {
            // Column 0 is __rowid, so field i of the record is column i+1.
            rowid_ = cursor_->value(0);
            for (int i = 0; i < row_.count(); ++i)
                row_.setValue(i, cursor_->value(i + 1));
        } else {
            TakeRow(*cursor_);
            cursorShaped_ = true;
        }
        return;
    }
    // A false next is either the end or an error; the cursor is dropped in both cases, and only an
    // error throws.
    const QSqlError e = cursor_->lastError();
    cursor_.reset();
    eof_ = true;
    hasRow_ = false;
    if (e.type() != QSqlError::NoError)
        throw TDbError(ErrorText(Context(), e));
}

// Counts every row with a statement of its own; the cursor and current row are left alone.
int TDbTable::RecordCount() {
    RequireActive();
    QSqlQuery q = connection_->Exec("SELECT count(*) FROM " + Qualified(), {}, Context());
    return q.next() ? q.value(0).toInt() : 0;
}

// Answers the first matching row in row-identity order. The cursor is dropped, so a Next after
// FindKey reports the end of the table.
bool TDbTable::FindKey(const QVariant& key) {
    RequireActive();
    if (IndexFieldNames.trimmed().isEmpty())
        throw TDbError(QStringLiteral("%1: no index selected for a key look-up").arg(Context()));
    Cancel();
    cursor_.reset();
    QSqlQuery q = connection_->Exec("SELECT " + RowId() + " AS \"__rowid\", * FROM " + Qualified() + " WHERE " +
                                        QuoteIdent(ColumnSpelling(IndexFieldNames.trimmed())) + " = ? ORDER BY " +
                                        RowId() + " LIMIT 1",
                                    {key}, Context());
    if (q.next()) {
        TakeRow(q);
        return true;
    }
    if (q.lastError().type() != QSqlError::NoError)
        throw TDbError(ErrorText(Context(), q.lastError()));
    hasRow_ = false;
    eof_ = true;
    return false;
}

// Checks the column list of the last open, ignoring case; a closed table has none and answers
// false.
bool TDbTable::FindField(const QString& field) const noexcept {
    for (const QString& c : columns_)
        if (c.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// While inserting or editing, a value set by SetValue wins; any other field comes from the current
// row.
QVariant TDbTable::Value(const QString& field) const {
    RequireActive();
    const QString col = ColumnSpelling(field);
    if (state_ != State::Browse && pending_.contains(col))
        return pending_.value(col);
    if (!hasRow_)
        throw TDbError(QStringLiteral("%1: no current row").arg(Context()));
    return row_.value(row_.indexOf(col));
}

// Bytes are read as Latin-1, the reverse of ValueToBytes for text; null gives an empty string.
QString TDbTable::AsString(const QString& field) const {
    const QVariant v = Value(field);
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    return v.isNull() ? QString() : v.toString();
}

qint64 TDbTable::AsInteger(const QString& field) const { return Value(field).toLongLong(); }

QByteArray TDbTable::AsBytes(const QString& field) const { return ValueToBytes(Value(field)); }

double TDbTable::AsDateTime(const QString& field) const { return DbValueToDays(Value(field)); }

// The cursor is dropped, so after Post the table is not moved to the inserted row.
void TDbTable::Insert() {
    RequireActive();
    cursor_.reset();
    state_ = State::Inserting;
    pending_.clear();
}

void TDbTable::Edit() {
    RequireActive();
    if (!hasRow_)
        throw TDbError(QStringLiteral("%1: no current row to edit").arg(Context()));
    // Editing ends browsing: the cursor is dropped, and a Next after Post reports the end of the
    // table.
    cursor_.reset();
    state_ = State::Editing;
    pending_.clear();
}

void TDbTable::SetValue(const QString& field, const QVariant& value) {
    RequireActive();
    if (state_ == State::Browse)
        throw TDbError(QStringLiteral("%1: not in insert or edit mode").arg(Context()));
    pending_.insert(ColumnSpelling(field), value);
}

// Pending values are written in the map's key order. An insert with none fills every column with
// its default. An edit updates the row by the identity taken when it was read, and an edit with no
// changes sends nothing.
void TDbTable::Post() {
    RequireActive();
    if (state_ == State::Browse)
        throw TDbError(QStringLiteral("%1: not in insert or edit mode").arg(Context()));
    QStringList cols;
    QVariantList values;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        cols << QuoteIdent(it.key());
        values << it.value();
    }
    if (state_ == State::Inserting) {
        if (cols.isEmpty()) {
            connection_->Exec("INSERT INTO " + Qualified() + " DEFAULT VALUES", {}, Context());
        } else {
            // One mark per column: three columns give "?,?,?".
            const QString marks = QStringList(QList<QString>(cols.size(), QStringLiteral("?"))).join(',');
            connection_->Exec("INSERT INTO " + Qualified() + " (" + cols.join(',') + ") VALUES (" + marks + ')',
                              values, Context());
        }
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + " = ?";
        values << rowid_;
        connection_->Exec("UPDATE " + Qualified() + " SET " + sets.join(", ") + " WHERE " + RowId() + " = ?", values,
                          Context());
        // The record takes the new values, so reads after Post see them without a new select.
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
            row_.setValue(row_.indexOf(it.key()), it.value());
    }
    state_ = State::Browse;
    pending_.clear();
}

void TDbTable::Cancel() noexcept {
    state_ = State::Browse;
    pending_.clear();
}

// ---------------------------------------------------------------------------------------------
// TDbQuery

TDbQuery::~TDbQuery() { Close(); }

// Clear also forgets the statement text and its values; Close keeps them for another run.
void TDbQuery::Clear() noexcept {
    Close();
    SQL.clear();
    Params.clear();
}

void TDbQuery::Close() noexcept {
    cursor_.reset();
    row_ = QSqlRecord();
    eof_ = true;
    connection_.reset();
}

// Translates the text for the target and runs it on a connection that ends with the call. A select
// or a delete runs as one named statement outside a transaction, and a select's rows are not kept.
// Create and alter statements may translate into several statements, which run in one transaction.
void TDbQuery::ExecSQL() {
    Close();
    const TTranslatedStatement st =
        TranslateStatement(SQL.join('\n'), DatabaseName, Server ? TSqlTarget::Server : TSqlTarget::Files);
    context_ = st.Table.Name;
    if (Server) {
        TDbConnection c(*Server, BusyTimeoutMs);
        if (st.Kind == TStatementKind::Select || st.Kind == TStatementKind::Delete) {
            c.ExecNamed(st.Sql.first(), Params, context_);
            return;
        }
        // An existing table is refused before any statement runs.
        if (st.Kind == TStatementKind::CreateTable && c.HasTable("main", st.Table.Name))
            throw TDbError(QStringLiteral("%1: table already exists").arg(st.Table.Name));
        c.Begin(context_);
        for (const QString& sql : st.Sql)
            c.Exec(sql, {}, context_);
        c.Commit(context_);
        return;
    }
    switch (st.Kind) {
    case TStatementKind::CreateTable: {
        // Decided before the connection can create the file, so only a file made by this call is
        // removed on failure.
        const bool fresh = ResolveExisting(st.Table.File).isEmpty();
        try {
            TDbConnection c(st.Table.File, true, BusyTimeoutMs);
            if (c.HasTable("main", st.Table.Name))
                throw TDbError(QStringLiteral("%1: table already exists").arg(st.Table.Name));
            c.Begin(context_);
            for (const QString& sql : st.Sql)
                c.Exec(sql, {}, context_);
            c.Commit(context_);
        } catch (...) {
            // A table whose creation failed leaves no file behind.
            if (fresh) {
                QFile::remove(st.Table.File);
                QFile::remove(st.Table.File + "-journal");
            }
            throw;
        }
        break;
    }
    case TStatementKind::CreateIndex:
    case TStatementKind::AlterTable: {
        // Creating an index or altering a table needs the file to exist already.
        TDbConnection c(st.Table.File, false, BusyTimeoutMs);
        c.Begin(context_);
        for (const QString& sql : st.Sql)
            c.Exec(sql, {}, context_);
        c.Commit(context_);
        break;
    }
    case TStatementKind::Select:
    case TStatementKind::Delete: {
        TDbConnection c(st.Table.File, false, BusyTimeoutMs);
        c.ExecNamed(st.Sql.first(), Params, context_);
        break;
    }
    }
}

// The connection stays open with the cursor, so rows can be read with Next. The first row is read
// at once, and eof tells whether there was one.
void TDbQuery::Open() {
    Close();
    const TTranslatedStatement st =
        TranslateStatement(SQL.join('\n'), DatabaseName, Server ? TSqlTarget::Server : TSqlTarget::Files);
    if (st.Kind != TStatementKind::Select)
        throw TDbError(QStringLiteral("Only a SELECT statement gives a result set"));
    context_ = st.Table.Name;
    try {
        connection_ = Server ? std::make_unique<TDbConnection>(*Server, BusyTimeoutMs)
                             : std::make_unique<TDbConnection>(st.Table.File, false, BusyTimeoutMs);
        cursor_ = std::make_unique<QSqlQuery>(connection_->ExecNamed(st.Sql.first(), Params, context_));
        Next();
    } catch (...) {
        Close();
        throw;
    }
}

void TDbQuery::Next() {
    if (!cursor_) {
        eof_ = true;
        return;
    }
    if (cursor_->next()) {
        // The record is taken again for each row, through the deadline on a server.
        row_ = connection_->Record(*cursor_, context_);
        eof_ = false;
        return;
    }
    const QSqlError e = cursor_->lastError();
    cursor_.reset();
    eof_ = true;
    if (e.type() != QSqlError::NoError)
        throw TDbError(ErrorText(context_, e));
}

// Looks only in the last record read; Close empties it, and after that every field is missing.
bool TDbQuery::FindField(const QString& field) const noexcept { return row_.indexOf(field) >= 0; }

// Refuses to answer when there is no current row or the column is missing, rather than answer a
// null value.
QVariant TDbQuery::Value(const QString& field) const {
    if (eof_)
        throw TDbError(QStringLiteral("%1: no current row").arg(context_));
    const int idx = row_.indexOf(field);
    if (idx < 0)
        throw TDbError(QStringLiteral("%1: no column named %2").arg(context_, field));
    return row_.value(idx);
}

QByteArray TDbQuery::AsBytes(const QString& field) const { return ValueToBytes(Value(field)); }
