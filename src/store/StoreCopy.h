#pragma once
// Moving an office's customers from one store to another (table files to a server or back).

#include "ModuloDati.h"

class TUiHost;

// Copies every customer of from (its rows in Accounts, Miscellaneous, Agenda and Logger, its
// history and its device's state) and every template into to, in one transaction on to: the rows
// to holds under the copied codes, and its templates of the copied names, are replaced; other
// customers and templates of to stay. Copying again changes nothing. Returns how many customers (account
// rows) were copied; a failure throws TDbError and leaves to as it was. The rows pass a batch at
// a time (the memory taken does not grow with the store, beyond the set of copied codes); ui,
// when given, shows the progress in rows.
int CopyCustomers(TModuloDati& from, TModuloDati& to, TUiHost* ui = nullptr);
