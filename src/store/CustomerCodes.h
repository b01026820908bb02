#pragma once
// Inside the store: the indexes of the accounts table that the code search and the list read
// along.

#include "DbEngine.h"

#include <QString>

// Makes the indexes of the codes in byte order when they are missing (once per kept connection).
// A store where they cannot be made gets the same answers, only slower; a server that stopped
// answering throws.
void EnsureCodeIndexes(TDbConnection& c, const QString& tableName);
