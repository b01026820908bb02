#pragma once
// The database engine of the customer store, through Qt SQL: SQLite with one file per table,
// or one PostgreSQL database holding every table. On SQLite a table is reached by its directory
// and its name ("Accounts" or "Accounts.db"): the file <directory>/<name>.db holds one table of
// that name; on a server the directory plays no part. Every failure is thrown as a TDbError
// whose message names the table or file and says what went wrong; callers catch it.

#include "DbServer.h"
#include "StoreTexts.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <exception>
#include <memory>

class TDbError : public std::exception {
public:
    // Unsettled: the server stopped answering after a commit was sent, so whether it took effect
    // is not known.
    explicit TDbError(QString message, bool unsettled = false)
        : message_(std::move(message)), utf8_(message_.toUtf8()), unsettled_(unsettled) {}
    // A failure in the store's own words, after the table or file it concerns ("Accounts.db: ").
    TDbError(TStoreText text, QStringList args, QString context = {}, bool unsettled = false)
        : TDbError(Prefixed(context, StoreWords(nullptr, text, args)), unsettled) {
        text_ = text;
        args_ = std::move(args);
        context_ = std::move(context);
    }
    // The same, with another failure's reason as its last argument: that reason reads in the
    // same language as the words around it.
    TDbError(TStoreText text, const QStringList& args, const TDbError& reason, QString context = {},
             bool unsettled = false)
        : TDbError(text, args + QStringList{reason.Message()}, std::move(context), unsettled) {
        reason_ = std::make_shared<const TDbError>(reason);
    }
    // In English, for logs and the command-line tool's scripts.
    const QString& Message() const { return message_; }
    // For the user: the store's own words in the catalogue's language (the database's words as
    // they came); Message() when texts is null.
    QString Text(const TCatalogue* texts) const {
        if (!text_.Number)
            return message_;
        QStringList args = args_;
        if (reason_)
            args.last() = reason_->Text(texts);
        return Prefixed(context_, StoreWords(texts, text_, args));
    }
    const char* what() const noexcept override { return utf8_.constData(); }
    bool Unsettled() const { return unsettled_; }
    // Another program or session held what was needed for longer than the wait allowed: the
    // store is busy, not broken.
    bool InUse() const { return text_.Number == StoreText::InUse.Number || (reason_ && reason_->InUse()); }

private:
    QString message_;
    QByteArray utf8_;
    bool unsettled_ = false;
    TStoreText text_{0, ""};
    QStringList args_;
    QString context_;
    std::shared_ptr<const TDbError> reason_;
    static QString Prefixed(const QString& context, const QString& text) {
        return context.isEmpty() ? text : context + ": " + text;
    }
};

struct TServerLink;
class TStatementStop;
class QSqlDatabase;

// The file extension of table files on disk.
inline constexpr char kTableFileExtension[] = ".db";
// How long the store waits for another program's lock on a table file before it says that the
// file is busy (a save of another console holds the locks for a few milliseconds).
inline constexpr int kTableLockWaitMs = 5000;

// Table name of a file name: "Accounts.db" and "ACCOUNTS.DB" give "Accounts"/"ACCOUNTS";
// a name without the extension is returned as it is.
QString TableNameOf(const QString& fileName);
// <directory>/<table name>.db, matched case-insensitively when the file exists.
QString TableFilePath(const QString& directory, const QString& tableOrFileName);
// SQL identifier quoting: "a""b".
QString QuoteIdent(const QString& name);

// Date-time values are stored as ISO text ("2024-05-01T00:00:00"); the image counts days
// since 30 December 1899 with the time of day as fraction.
QVariant DaysToDbValue(double days);
// A stored value as days; a number is taken as days, an unreadable value gives 0.
double DbValueToDays(const QVariant& value);

// One Qt SQL connection with a unique name, removed again when the object goes. The main
// database is one table file; further table files may be attached under an alias, so that one
// transaction covers several files (rollback journal, never WAL: the commit is atomic across
// the attached files).
class TDbConnection {
public:
    // A missing file fails unless create is set. busyTimeoutMs is how long a statement waits
    // for another program's lock before it fails. readOnly opens the file for reading only (and
    // leaves its journal mode alone): a check that must not write.
    explicit TDbConnection(const QString& file, bool create = false, int busyTimeoutMs = 0, bool readOnly = false);
    // A connection to a server database; busyTimeoutMs is how long a statement waits for
    // another session's lock. The process's open connection to that server is borrowed when
    // it is free (ServerLink.h); every statement has the server's deadline.
    explicit TDbConnection(const TDbServer& server, int busyTimeoutMs = 0);
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    bool OnServer() const { return server_; }

    // Attaches an existing table file under alias; a missing file fails. On a server every
    // table is already there and the alias is only a name.
    void Attach(const QString& file, const QString& alias);
    // A table named in a statement: "alias"."table" on SQLite, "table" on a server.
    QString Qualify(const QString& schema, const QString& table) const;

    // Runs one statement with positional (?) parameters. context names the table for the
    // message of a failure.
    QSqlQuery Exec(const QString& sql, const QVariantList& params = {}, const QString& context = {});
    QSqlQuery ExecNamed(const QString& sql, const QVariantMap& params, const QString& context = {});
    // A statement prepared once, for Run with one set of values after another.
    QSqlQuery Prepare(const QString& sql, const QString& context = {});
    void Run(QSqlQuery& prepared, const QVariantList& params, const QString& context = {});
    // The columns of a query's result. On a server the driver asks it for the table of each
    // column the first time it meets it: under the deadline, as every statement.
    QSqlRecord Record(const QSqlQuery& q, const QString& context = {});

    // BEGIN IMMEDIATE takes the write locks of the main and every attached file at once.
    void BeginImmediate(const QString& context = {});
    // On a server, inside the transaction: one writer at a time on table, as BEGIN IMMEDIATE
    // keeps it on SQLite; readers are not held up. Nothing on SQLite.
    void LockForWriting(const QString& table, const QString& context = {});
    // On a server, inside the transaction: one writer at a time on the customer code (saves of
    // other customers go on). Nothing on SQLite, where BEGIN IMMEDIATE holds every writer.
    void LockCustomer(const QString& code, const QString& context = {});
    // On a server: whether the connection is encrypted (TLS). False on SQLite.
    bool Encrypted() const;
    // On a server: forgets the tables' columns learnt on this connection, to read them anew.
    void ForgetLearnt();
    // On a server: whether a fact about the tables was found out on this connection already
    // (forgotten with their columns); Learn records one. False and nothing on SQLite.
    bool Learnt(const QString& fact) const;
    void Learn(const QString& fact);
    void Begin(const QString& context = {});
    void Commit(const QString& context = {});
    void Rollback() noexcept;
    bool InTransaction() const { return inTransaction_; }
    // On a server: the connection was given up (its deadline passed, or it was lost); every
    // further statement on it fails. False on SQLite.
    bool Abandoned() const;

    // Column names of a table (schema "main" or an alias); fails when the table is missing.
    QStringList Columns(const QString& schema, const QString& table);
    bool HasTable(const QString& schema, const QString& table);
    // The text columns of a table on a server (their order compares bytes, as on SQLite).
    QStringList TextColumns(const QString& table);

    QString MainFile() const { return file_; }
    QString ConnectionName() const { return name_; }

private:
    QString name_, file_;
    bool inTransaction_ = false;
    bool server_ = false;
    std::unique_ptr<TServerLink> link_;
    std::unique_ptr<TDbServer> serverInfo_;
    bool fresh_ = true; // no statement ran on the borrowed connection yet
    int lockMs_ = 1;
    // The stop installed on the thread that opened the connection (StatementStop.h), or null.
    std::shared_ptr<TStatementStop> stop_;
    void WatchStop(const QSqlDatabase& db);
    void EnsureRollbackJournal(const QString& schema);
    void SetLockTimeout(int ms);
    // Runs one statement on the server under its deadline; a borrowed connection found broken
    // at the first statement is reopened once.
    template <typename F>
    QSqlQuery OnServerRun(const QString& context, bool commit, F run);
    bool PreparedFor(const QString& sql, QSqlQuery& q);
};

// A table object: opened by directory and name, iterated in key order once an index column is
// selected, read and written column by column.
class TDbTable {
public:
    QString DatabaseName;    // the directory
    QString TableName;       // "Accounts.db" or "Accounts"
    QString IndexFieldNames; // the key column ("Codice"); empty: stored order
    int BusyTimeoutMs = 0;
    std::optional<TDbServer> Server; // set: the table lives in this server database

    TDbTable() = default;
    ~TDbTable();
    TDbTable(const TDbTable&) = delete;
    TDbTable& operator=(const TDbTable&) = delete;

    // Opens the table on a connection of its own; a missing file or table, a damaged file or
    // another program's lock fails.
    void Open();
    // Opens the table inside an open connection (schema "main" or an attached alias), for
    // work inside that connection's transaction.
    void OpenOn(TDbConnection& connection, const QString& schema);
    void Close() noexcept;
    bool Active() const { return connection_ != nullptr; }

    QString Name() const { return TableNameOf(TableName); }
    QString FilePath() const { return TableFilePath(DatabaseName, TableName); }

    // Navigation. First/Next walk the rows in the order of the index column (then stored
    // order), or in stored order without an index.
    void First();
    void Next();
    bool Eof() const { return eof_; }
    int RecordCount();
    // Positions on the first row whose key column equals key exactly (letter case counts).
    bool FindKey(const QVariant& key);

    // Column look-up that never fails.
    bool FindField(const QString& field) const noexcept;
    QStringList FieldNames() const { return columns_; }

    // Values of the current row; a missing column or no current row fails.
    QVariant Value(const QString& field) const;
    QString AsString(const QString& field) const;
    qint64 AsInteger(const QString& field) const;
    QByteArray AsBytes(const QString& field) const;
    double AsDateTime(const QString& field) const;

    // Editing: Insert or Edit, then SetValue for each column, then Post.
    void Insert();
    void Edit();
    void SetValue(const QString& field, const QVariant& value);
    void Post();
    void Cancel() noexcept;

private:
    enum class State { Browse, Inserting, Editing };
    std::unique_ptr<TDbConnection> own_;
    TDbConnection* connection_ = nullptr;
    QString schema_, name_;
    QStringList columns_, textColumns_;
    std::unique_ptr<QSqlQuery> cursor_;
    QSqlRecord row_;
    QVariant rowid_;
    bool eof_ = true, hasRow_ = false;
    bool cursorShaped_ = false; // row_ holds the cursor's columns; Next only takes new values
    State state_ = State::Browse;
    QVariantMap pending_;

    void Prepare();
    void RequireActive() const;
    QString Qualified() const;
    QString ColumnSpelling(const QString& field) const;
    QString OrderOf(const QString& column) const;
    QString RowId() const;
    QString Context() const;
    void TakeRow(const QSqlQuery& q);
};

// A general-purpose statement: a list of text lines run in a directory (unqualified table
// names are table files there), either executed or opened as a result set. Named parameters
// (":Name") are bound, never pasted into the text.
class TDbQuery {
public:
    QString DatabaseName;
    QStringList SQL;
    QVariantMap Params; // ":Name" -> value
    int BusyTimeoutMs = 0;
    std::optional<TDbServer> Server; // set: statements run in this server database

    TDbQuery() = default;
    ~TDbQuery();
    TDbQuery(const TDbQuery&) = delete;
    TDbQuery& operator=(const TDbQuery&) = delete;

    void Clear() noexcept; // closes, empties SQL and Params
    void ExecSQL();
    void Open();
    void Close() noexcept;
    bool Active() const { return connection_ != nullptr; }

    bool Eof() const { return eof_; }
    void Next();
    bool FindField(const QString& field) const noexcept;
    QVariant Value(const QString& field) const;
    QByteArray AsBytes(const QString& field) const;

private:
    std::unique_ptr<TDbConnection> connection_;
    std::unique_ptr<QSqlQuery> cursor_;
    QSqlRecord row_;
    bool eof_ = true;
    QString context_;
};

// Raw bytes of a stored value: a BLOB as it is; a text value as one byte per character code.
QByteArray ValueToBytes(const QVariant& value);
