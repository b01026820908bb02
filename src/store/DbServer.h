#pragma once
// Where the customer store lives: the table files of a data directory (SQLite, the default) or
// one database on a PostgreSQL server. The password never appears here: the PostgreSQL client
// takes it from its own places (PGPASSWORD, ~/.pgpass, a service file).

#include "Settings.h"

#include <QString>
#include <optional>

struct TDbServer {
    QString Host;    // empty: the client's default (local socket or PGHOST)
    int Port = 0;    // 0: the client's default
    QString Name;    // database name
    QString User;    // role name
    QString Service; // a service of pg_service.conf, filling what is not given

    // "postgresql://user@host:port/name" (parts left empty are left out).
    QString Url() const;
    bool operator==(const TDbServer&) const = default;
};

struct TStoreLocation {
    std::optional<TDbServer> Server; // set: the tables live on this server
    QString ProgramDir;              // otherwise: the table files of <ProgramDir>/Data
    QString Describe() const;
};

// Reads "postgresql://[user@]host[:port]/name[?service=S]" (also "postgres://") or a path of a
// program directory (the directory holding Data/). False with the reason in error.
bool ParseStoreUrl(const QString& text, TStoreLocation& where, QString* error);
// The address as it may be shown: what could be a password is replaced by "***".
QString RedactedStoreUrl(const QString& text);

// The server named by the [Database] settings; none when the engine is SQLite.
std::optional<TDbServer> ServerFromSettings(const TDatabaseSettings& settings);
// The [Database] settings naming a location.
TDatabaseSettings SettingsForLocation(const TStoreLocation& where, const TDatabaseSettings& base = {});
