#pragma once
// The data module: the customer tables and the general-purpose query, closed between
// operations, bound once to the data directory. One instance lives as long as the process.

#include "DbEngine.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <functional>
#include <optional>

struct TAppState;

// The last save of a stored customer as the log records it; Known false: never saved.
struct TStoredVersion {
    bool Known = false;
    QDateTime At; // UTC
    QString Workstation, User;
    // Only in what a copy saw (below): it was made as a new customer, when no customer was
    // stored under its code. A read of the store never answers it.
    bool NothingStored = false;
    bool operator==(const TStoredVersion& o) const {
        return Known == o.Known && NothingStored == o.NothingStored &&
               (!Known || (At == o.At && Workstation == o.Workstation && User == o.User));
    }
};

// The version of a customer that an open copy of it was loaded or last saved at; none when it
// was neither (a new customer, a load that failed, a save that may not have gone through). A
// save compares it with what is stored now to find out whether someone else saved since.
using TSeenVersion = std::optional<TStoredVersion>;
// What a new customer's copy saw: no customer under its code. Its save replaces none stored
// since without asking, whoever stored it and whatever its name.
inline TSeenVersion SeenNothingStored() {
    TStoredVersion v;
    v.NothingStored = true;
    return v;
}

// The last history version this process wrote of a customer, with the save that wrote it: while
// the log's last save is still that one, the next save compares against these bytes instead of
// reading them back.
struct THistoryTip {
    TStoredVersion Save;
    int Number = 0;
    QByteArray Data;
};

class TModuloDati {
public:
    explicit TModuloDati(TAppState& state);
    TModuloDati(const TModuloDati&) = delete;
    TModuloDati& operator=(const TModuloDati&) = delete;

    TAppState& State;

    TDbTable TabAccounts; // Data/Accounts.db
    TDbTable TabMisc;     // Data/Talvo/Miscellaneous.db
    TDbTable TabLog;      // Data/Talvo/Logger.db: one row per save, delete and tool load
    TDbTable TabAgenda;   // Data/Talvo/Agenda.db
    TDbQuery GenPurQry;

    // Where the tables are bound (BindCustomerTables).
    TStoreLocation Location;

    // Who saves, as the log records it.
    QString Workstation, User;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTimeUtc(); };
    QHash<QString, THistoryTip> HistoryTips;

    // How long an operation waits for another program's lock on a table file.
    int BusyTimeoutMs = kTableLockWaitMs;
    // The date a save writes into LastChange.
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
    // What the saves are part of while a change across many customers runs (the history's
    // Origine); empty for ordinary saves.
    QString SaveOrigin;
    // While set, a save stores nothing over a version other than the one loaded, also not over
    // one this user saved at this workstation: the change across many customers saves only
    // what it previewed.
    bool SaveOnlyOverLoaded = false;
    // Called inside the save's transaction after each of its three parts (1, 2, 3), before the
    // commit; lets a test interrupt a save half-way.
    std::function<void(int part)> AfterSavePart;
};
