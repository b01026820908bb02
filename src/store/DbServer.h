#pragma once
// Where the customer store lives: the table files of a data directory (SQLite, the default) or
// one database on a PostgreSQL server. The password never appears here: the PostgreSQL client
// takes it from its own places (PGPASSWORD, ~/.pgpass, a service file).

#include "Settings.h"

#include <QString>
#include <optional>

class TCatalogue;

struct TDbServer {
    QString Host;    // empty: the client's default (local socket or PGHOST)
    int Port = 0;    // 0: the client's default
    QString Name;    // database name
    QString User;    // role name
    QString Service; // a service of pg_service.conf, filling what is not given
    QString SslMode;     // the client's sslmode (disable ... verify-full); empty: its default
    QString SslRootCert; // the certificate file that vouches for the server; empty: the default
    int TimeoutS = 0;    // seconds a statement may take before the connection is abandoned; 0: 30

    // "postgresql://user@host:port/name[?sslmode=...]" (parts left empty are left out).
    QString Url() const;
    // The statement deadline in milliseconds.
    int DeadlineMs() const { return (TimeoutS > 0 ? TimeoutS : kDefaultTimeoutS) * 1000; }
    static constexpr int kDefaultTimeoutS = 30;
    bool operator==(const TDbServer&) const = default;
};

struct TStoreLocation {
    std::optional<TDbServer> Server; // set: the tables live on this server
    QString ProgramDir;              // otherwise: the table files of <ProgramDir>/Data
    QString Describe() const;
};

// Reads "postgresql://[user@]host[:port]/name[?service=S&sslmode=M&sslrootcert=F&timeout=SECONDS]"
// (also "postgres://") or a path of a program directory (the directory holding Data/). Text
// written like an address (a word and a colon at its start, or "postgresql" and slashes with a
// user or port after them) is never taken as a directory. False with the reason in error (in
// the catalogue's language when texts is given); a password in the address is refused and
// never repeated.
bool ParseStoreUrl(const QString& text, TStoreLocation& where, QString* error,
                   const TCatalogue* texts = nullptr);
// The address as it may be shown: what could be a password is replaced by "***", also in an
// address whose slashes are mistyped ("postgresql:/user:pw@host/db") and in its query.
QString RedactedStoreUrl(const QString& text);
// A text with every server address in it shown as RedactedStoreUrl shows it: for messages
// that may repeat what was typed.
QString RedactStoreAddresses(const QString& text);

// True for a value the PostgreSQL client takes as sslmode.
bool IsSslMode(const QString& mode);

// The server named by the [Database] settings; none when the engine is SQLite.
std::optional<TDbServer> ServerFromSettings(const TDatabaseSettings& settings);
// The [Database] settings naming a location.
TDatabaseSettings SettingsForLocation(const TStoreLocation& where, const TDatabaseSettings& base = {});
