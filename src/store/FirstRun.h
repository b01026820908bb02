#pragma once
// First-run creation of the customer database. The empty marker file Data/altflag.100 says
// that the database has been built; while it is missing, each start builds the tables from the
// schema tables in the program directory and then writes the marker.

#include <QString>

class TCatalogue;
class TUiHost;

inline constexpr char kFirstRunMarker[] = "altflag.100";

// Path of the marker (Data/altflag.100, letter case of existing names ignored).
QString FirstRunMarkerPath(const QString& programDir);
// True when the marker is missing.
bool FirstRunPending(const QString& programDir);

// Creates Data (with missing parents), runs the schema builder with the program directory as
// schema directory, and writes the marker once every table, column and index is confirmed.
// Any failure (schema tables, a table file that cannot be built, a directory or marker that
// cannot be made): false with the reason and place in error, and no marker, so that the next
// start tries again. The reasons are in the language of texts (English when null).
bool CreateDatabase(const QString& programDir, TUiHost* ui, QString* error, const TCatalogue* texts = nullptr);

// Checks at every start that the built store still holds its tables, columns and indexes (not
// the data), against the schema tables of the program directory (the built-in schema when
// they cannot be read). Writes nothing. False with a message in error that names the damaged
// file and says what to do, in the language of texts (English when null).
bool CheckCustomerTables(const QString& programDir, QString* error, const TCatalogue* texts = nullptr);
