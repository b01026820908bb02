/*
 * Binds the module's customer tables to one store and opens connections over them.
 * BindCustomerTables closes each table and points it at the chosen location: Accounts.db in Data/,
 * the other three in Data/<kDataSubdir>/, or the server database. It also clears the general
 * purpose query, points it at the same location, and drops the history tips. OpenCustomerTables
 * and OpenAccountsTable each hand the caller a new connection that the caller owns; on table files
 * the former attaches the other three files under their aliases. CustomerStored opens the accounts
 * table alone, looks up one code and closes the table again, on success and on failure alike.
 */
#include "DataProc.h"

#include "AppState.h"
#include "CustomerLog.h"
#include "DbPaths.h"
#include "Helpers.h"
#include "ServerLink.h"

namespace {
// Opens a module table on its own connection with the module's lock wait.
void OpenTable(TModuloDati& dm, TDbTable& t) {
    // The table takes the module's lock wait at every open, so a wait changed after binding still
    // reaches it.
    t.BusyTimeoutMs = dm.BusyTimeoutMs;
    t.Open();
}
} // namespace

TModuloDati::TModuloDati(TAppState& state) : State(state), Workstation(ThisWorkstation()), User(ThisUser()) {}

// The one place where the two engines' connections differ: a server holds every customer table
// in its database; the table files are one file each, attached to the accounts file's
// connection under their aliases.
std::unique_ptr<TDbConnection> OpenCustomerTables(TModuloDati& dm) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    // false: the accounts file must already exist; a missing file throws FileNotFound rather than
    // being created empty.
    auto c = std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, dm.BusyTimeoutMs);
    // Attach throws when a file is missing; the half-built connection is then released by the
    // unique_ptr as the exception leaves.
    c->Attach(dm.TabMisc.FilePath(), kMiscAlias);
    c->Attach(dm.TabAgenda.FilePath(), kAgendaAlias);
    c->Attach(dm.TabLog.FilePath(), kLogAlias);
    return c;
}

std::unique_ptr<TDbConnection> OpenAccountsTable(TModuloDati& dm) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    return std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, dm.BusyTimeoutMs);
}

TStoreLocation StoreLocationOf(const TAppState& state) {
    TStoreLocation where;
    where.Server = ServerFromSettings(state.Settings.Database);
    where.ProgramDir = state.ProgramDir;
    return where;
}

void BindCustomerTables(TModuloDati& dm) { BindCustomerTables(dm, StoreLocationOf(dm.State)); }

void BindCustomerTables(TModuloDati& dm, const TStoreLocation& where) {
    dm.Location = where;
    dm.HistoryTips.clear();
    const QString data = JoinPath(where.ProgramDir, "Data");
    const QString product = JoinPath(data, kDataSubdir);
    struct Binding {
        TDbTable& table;
        QString dir;
        const char* file;
    } bindings[] = {{dm.TabAccounts, data, "Accounts.db"},
                    {dm.TabMisc, product, "Miscellaneous.db"},
                    {dm.TabLog, product, kLoggerFile},
                    {dm.TabAgenda, product, "Agenda.db"}};
    // Each table is closed before its names change, so no open connection keeps pointing at the
    // previous store. Its index is cleared, so a FindKey needs IndexFieldNames set again first.
    for (Binding& b : bindings) {
        b.table.Close();
        b.table.DatabaseName = b.dir;
        b.table.TableName = QString::fromLatin1(b.file);
        b.table.IndexFieldNames.clear();
        b.table.BusyTimeoutMs = dm.BusyTimeoutMs;
        b.table.Server = where.Server;
    }
    dm.GenPurQry.Clear();
    dm.GenPurQry.BusyTimeoutMs = dm.BusyTimeoutMs;
    dm.GenPurQry.Server = where.Server;
}

TStoreAnswer<bool> CustomerStored(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    TDbTable& t = dm.TabAccounts;
    try {
        // FindKey refuses to run without an index field, and the binding left the table without
        // one.
        t.IndexFieldNames = QStringLiteral("Codice");
        OpenTable(dm, t);
        const bool found = t.FindKey(code);
        t.Close();
        return found;
    } catch (const TDbError& e) {
        // The table is closed on both paths, so no connection outlives the call.
        t.Close();
        return TStoreAnswer<bool>::Failed(e.Text(&dm.State.Catalogue));
    }
}
