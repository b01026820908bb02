#pragma once
// Which configuration each customer's device holds: one row per customer in the table
// DeviceState, beside the History table (in the log's file Data/Talvo/Logger.db, or in the
// server database). A row says what the device was last given by a whole-customer transfer:
// the bytes it holds as a history version keeps them, the saved version those bytes equal
// (none when they were never saved as such), when (UTC), through which port, from which
// workstation and by whom; or that a Send all stopped half-way and the device holds a mix of
// the old and the new configuration.
//
// A customer's device is behind when the customer's latest saved version is not the one its
// device holds: every save after a Send all (a bulk change too) makes it behind until the next
// Send all. The states a customer shows:
//   up to date        the device holds the latest saved version;
//   N fields not sent the device holds other bytes: the fields that differ from the latest
//                     version, counted with the field table (the save date left out);
//   mixed             a Send all stopped half-way;
//   never sent        no Send all was recorded since the table exists: the customer was made
//                     after it, or saved again after it was made;
//   unknown           the customer was stored before the table existed and has not been saved
//                     or sent since: nobody knows what its device holds.
// The table is made at start-up; a store that had customers before gets one row per customer
// marking it unknown, with the latest version it had then, so that a later save of it shows
// "never sent" and not "unknown". Behind are the states N fields not sent, mixed and never
// sent; unknown is not (every customer of an older store would otherwise need a visit the day
// the console is updated).

#include "DataProc.h"
#include "DbEngine.h"
#include "ModuloDati.h"
#include "SchemaTables.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

class TCatalogue;

inline constexpr char kDeviceStateTable[] = "DeviceState";

enum class TDeviceStateKind { UpToDate, FieldsNotSent, NeverSent, Unknown, Mixed };

// What a customer's device holds as the store knows it. HeldVersion is 0 when the device holds
// no saved version; At, Port and Workstation are those of the transfer recorded (empty for
// never sent and unknown).
struct TDeviceState {
    TDeviceStateKind Kind = TDeviceStateKind::Unknown;
    int FieldsNotSent = 0;
    int HeldVersion = 0;
    QDateTime At;
    QString Port, Workstation;
};

// True for the states that mean the device needs the latest configuration.
bool DeviceBehind(const TDeviceState& s);

// The columns of the table, as the schema builder takes them.
std::vector<TSchemaFieldRow> DeviceStateFieldRows();

// Makes the table when the store lacks it (the other tables are never touched), marking the
// customers stored until then as unknown. True when it was made. On the table files it waits
// up to lockWaitMs for another program's lock. Throws TDbError.
bool EnsureDeviceStateTable(const TStoreLocation& where, int lockWaitMs = kTableLockWaitMs);
// The same for a start-up step: a store where the table cannot be made works on without it
// (every customer unknown, nothing recorded); that is logged.
void AddDeviceStateTable(const TStoreLocation& where, int lockWaitMs = kTableLockWaitMs);

// True when the connection (over the customer tables) reaches the table. Throws TDbError when
// that cannot be found out.
bool DeviceStatePresent(TDbConnection& c);

// What a whole-customer transfer left in a customer's device.
struct TDeviceRecord {
    QString Code;
    QByteArray Data;    // the configuration sent or received, as a version keeps it (SavedParts)
    bool Mixed = false; // a Send all that stopped half-way: Data is what it was sending
    QString Port;
};
// Records it, replacing the customer's earlier record, in one transaction with the look at the
// customer's latest version. Answers the saved version the device holds now; none when its
// bytes are no saved version's (or mixed). Throws TDbError, also when the store lacks the table.
std::optional<int> RecordDeviceState(TModuloDati& dm, const TDeviceRecord& record);

// The states of the customers of codes (each code once in the answer). Throws TDbError.
std::map<QString, TDeviceState> ReadDeviceStates(TModuloDati& dm, const QStringList& codes);
// The same on a connection that reaches the accounts, History and DeviceState tables.
std::map<QString, TDeviceState> ReadDeviceStates(TDbConnection& c, const QStringList& codes);

// The state as the list shows it: "up to date", "3 fields not sent", "never sent", ...
QString DeviceStateText(const TDeviceState& s, const TCatalogue& texts);
// The transfer behind it, for a tool tip: when, through which port, from where; empty when none
// was recorded.
QString DeviceStateDetail(const TDeviceState& s, const TCatalogue& texts);

// The condition (for a WHERE clause) that the account row whose code column is codeColumn
// belongs to a customer whose device is behind. The connection must reach the History and
// DeviceState tables (on the table files: the log's file attached as logAlias). Throws TDbError
// when the store cannot say whether it has them.
QString DeviceBehindCondition(TDbConnection& c, const QString& codeColumn, const QString& logAlias);
