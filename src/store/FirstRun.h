#pragma once
// First-run creation of the customer database. The empty marker file Data/altflag.100 says
// that the database has been built; while it is missing, each start builds the tables from the
// schema tables in the program directory and then writes the marker.

#include "DbEngine.h"
#include "DbServer.h"

#include <QString>
#include <functional>

class TCatalogue;
class TUiHost;

inline constexpr char kFirstRunMarker[] = "altflag.100";

// Path of the marker (Data/altflag.100, letter case of existing names ignored).
QString FirstRunMarkerPath(const QString& programDir);
// True when the marker is missing.
bool FirstRunPending(const QString& programDir);

// Creates Data (with missing parents), runs the schema builder with the program directory as
// schema directory, adds the customer history's table, and writes the marker once every
// table, column and index is confirmed.
// Any failure (schema tables, a table file that cannot be built, a directory or marker that
// cannot be made): false with the reason and place in error, and no marker, so that the next
// start tries again. The reasons are in the language of texts (English when null).
bool CreateDatabase(const QString& programDir, TUiHost* ui, QString* error, const TCatalogue* texts = nullptr);

// Checks at every start that the built store still holds its tables, columns and indexes (not
// the data), against the schema tables of the program directory (the built-in schema when
// they cannot be read). Writes nothing. False with a message in error that names the damaged
// file and says what to do, in the language of texts (English when null). A file that another
// program keeps locked for longer than lockWaitMs is not damaged: then busy is set (when given)
// and the message says to try again.
bool CheckCustomerTables(const QString& programDir, QString* error, const TCatalogue* texts = nullptr,
                         bool* busy = nullptr, int lockWaitMs = kTableLockWaitMs);

// How a start found the customer store.
struct TStoreStart {
    // Ready: checked (or on a server, brought up to the schema); Built: the first run built it.
    enum class Outcome { Ready, Built, Damaged, Busy, Failed } What = Outcome::Failed;
    QString Error; // why it is not ready, in the language of the texts
    bool Usable() const { return What == Outcome::Ready || What == Outcome::Built; }
};

// What a start does around the store's preparation.
struct TStoreStartSteps {
    bool WriteSchema = false; // missing schema tables are written from the built-in source first
    TUiHost* Ui = nullptr;    // lets window messages run while the tables are built
    const TCatalogue* Texts = nullptr;
    std::function<void()> BeforeBuild; // right before the first run builds the tables
    int LockWaitMs = kTableLockWaitMs;
};

// The one preparation of the customer store, run by every start of the console and by the
// tool before it works on the tables. On the table files: what interrupted saves left behind
// goes; on the first run (no marker) the tables are built and the marker written, at a later
// start they are checked; then the customer history's table is added where it is missing. A
// server database is brought up to the schema (PrepareStore), history table included.
TStoreStart PrepareCustomerStore(const TStoreLocation& where, const QString& programDir,
                                 const TStoreStartSteps& steps = {});
// The table files' part of it: the store of where.ProgramDir.
TStoreStart PrepareTableFiles(const QString& programDir, const TStoreStartSteps& steps = {});
