#pragma once
// The customer tables on a database server, built from the same schema tables as the table
// files: missing tables are created with their keys and indexes, older tables gain the columns
// they lack. Run at every start against a server, since there is no marker file to consult;
// with nothing missing it only reads the server's catalogue.

#include "DbServer.h"
#include "SchemaBuilder.h"

class TCatalogue;
class TUiHost;

// Throws TDbError naming what failed (an unreadable schema, a refused statement).
void BuildServerSchema(const QString& schemaDir, const TDbServer& server, TUiHost* ui = nullptr,
                       TStatementLog* log = nullptr);

// Makes the store at where usable: table files lose the super-journals of interrupted saves and
// are built on the first run (marker) and checked at every later start (CheckCustomerTables), a server database is brought up to the schema. The schema tables come from the store's program
// directory (for a server: programDir), written there from the built-in source when missing
// and writeSchema is set. False with the reason in error, in the language of texts (English when
// null).
bool PrepareStore(const TStoreLocation& where, const QString& programDir, bool writeSchema, TUiHost* ui,
                  QString* error, const TCatalogue* texts = nullptr);

// Before a command reads a server database: true when the customer tables stand in it. A user
// who may create tables there makes the missing ones, as the console's start does (PrepareStore);
// for any other the answer is false, with the installer's words in error: the database has no
// customer tables yet, and who can create them. A server that cannot be reached is false with
// its reason. Table files are left to the caller (always true).
bool RequireServerTables(const TStoreLocation& where, const QString& programDir, TUiHost* ui, QString* error,
                         const TCatalogue* texts = nullptr);
