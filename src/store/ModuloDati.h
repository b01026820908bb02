#pragma once
// The data module: the customer tables and the general-purpose query, closed between
// operations, bound once to the data directory. One instance lives as long as the process.

#include "DbEngine.h"

#include <QDate>
#include <functional>

struct TAppState;

class TModuloDati {
public:
    explicit TModuloDati(TAppState& state) : State(state) {}
    TModuloDati(const TModuloDati&) = delete;
    TModuloDati& operator=(const TModuloDati&) = delete;

    TAppState& State;

    TDbTable TabAccounts; // Data/Accounts.db
    TDbTable TabMisc;     // Data/Talvo/Miscellaneous.db
    TDbTable TabLog;      // Data/Talvo/Logger.db (bound, not used)
    TDbTable TabAgenda;   // Data/Talvo/Agenda.db
    TDbQuery GenPurQry;

    // How long an operation waits for another program's lock on a table file.
    int BusyTimeoutMs = 1000;
    // The date a save writes into LastChange.
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
    // Called inside the save's transaction after each of its three parts (1, 2, 3), before the
    // commit; lets a test interrupt a save half-way.
    std::function<void(int part)> AfterSavePart;
};
