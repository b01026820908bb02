#pragma once
// The log table of the customer store (Logger): one row per save, delete and load by the
// command-line tool, with the time (UTC, milliseconds), workstation and user. The last save row
// of a customer is its stored version, which a save compares with the version it loaded.

#include "DbEngine.h"
#include "ModuloDati.h"

inline constexpr char kLogSave[] = "Save";
inline constexpr char kLogDelete[] = "Delete";
inline constexpr char kLogLoad[] = "Load";

// The log row's time as stored: "2025-03-14T10:20:30.123" (UTC), on both engines.
QString StampToDbText(const QDateTime& utc);
// A stored time back (text or a server's timestamp), as UTC; invalid when unreadable.
QDateTime StampFromDbValue(const QVariant& value);

// The last save row of code in the log table (schema/table on connection c).
TStoredVersion ReadLastSave(TDbConnection& c, const QString& schema, const QString& table, const QString& code);
// The last row of the operation (kLogSave, kLogDelete ...) for code.
TStoredVersion ReadLastOperation(TDbConnection& c, const QString& schema, const QString& table, const QString& code,
                                 const char* operation);

// Appends a row; the stamp is returned. A log table of an older store without the workstation
// and user columns gets the row without them.
void WriteLogRow(TDbConnection& c, const QString& schema, const QString& table, const QString& code,
                 const QString& operation, const QString& description, const QDateTime& at,
                 const QString& workstation, const QString& user);

// The version the tool saw when this workstation and user last loaded code (the description of
// their last load row); Known false when there is none.
std::optional<TStoredVersion> ReadLastLoadBy(TDbConnection& c, const QString& schema, const QString& table,
                                             const QString& code, const QString& workstation, const QString& user);

// The version as a text kept in a load row's description, and back.
QString VersionToText(const TStoredVersion& v);
TStoredVersion VersionFromText(const QString& text);

// This computer's name and the user's login name.
QString ThisWorkstation();
QString ThisUser();
