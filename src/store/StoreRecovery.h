#pragma once
// Clean-up of what interrupted saves leave in the data directory. A save that spans several
// table files writes a super-journal ("Accounts.db-mj…") naming the journals of the files
// involved; a save killed at the wrong moment leaves it behind, and nothing else removes it.

#include "DbEngine.h"

#include <QString>

// Lets SQLite roll back every hot journal under dataDir (each table file that has a journal
// beside it is opened and read), then removes each super-journal that no existing journal
// belongs to, under the write lock of its database so that a save in progress in another
// program keeps its own. A journal is also there while another program saves: reading its
// table waits up to lockWaitMs for that save to end. Returns how many super-journals were
// removed; a missing directory gives 0. Never throws.
int RemoveStaleSuperJournals(const QString& dataDir, int lockWaitMs = kTableLockWaitMs);
