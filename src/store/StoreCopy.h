#pragma once
// Moving an office's customers from one store to another (table files to a server or back).

#include "ModuloDati.h"

// Copies every customer of from (its rows in Accounts, Miscellaneous, Agenda and Logger) into
// to, in one transaction on to: the rows to holds under the copied codes are replaced, other
// customers of to stay. Copying again changes nothing. Returns how many customers (account
// rows) were copied; a failure throws TDbError and leaves to as it was.
int CopyCustomers(TModuloDati& from, TModuloDati& to);
