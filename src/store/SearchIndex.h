#pragma once
// The search texts of the customers and the trigram index over them (see CustomerSearch.h):
// the column added to an older accounts table, the texts written for rows that lack one, and
// the index built when the store lacks it.

#include "ModuloDati.h"

#include <QString>
#include <functional>

// The index's names: the full-text table on the table files, the index on a server.
QString TrigramTable(const TModuloDati& dm);
QString TrigramIndex(const TModuloDati& dm);

// Adds the search column when the accounts table lacks it, writes the search text of every row
// that has none and builds the trigram index when the store lacks it (a store where it cannot be
// built is searched without it, which the log says); the number of rows written. Throws TDbError.
int RefreshSearchTexts(TModuloDati& dm);

// The same on the search's own connection to the accounts table (agendaOf gives one to the
// phonebook table); indexed, when given, says whether the store has the index now.
int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf,
              bool* indexed = nullptr);
