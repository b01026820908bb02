#pragma once
// Searching in the customer list dialog as the installer would, waiting for the answer on the
// dialog's own signal (the search runs beside the dialog).

#include "CustomerList.h"

#include <QSignalSpy>

// Searches the field's text now and waits until the list shows its answer.
inline bool SearchNow(TfrmDatiCliente& d, int waitMs = 10000) {
    QSignalSpy shown(&d, &TfrmDatiCliente::SearchShown);
    d.ApplySearch();
    return !shown.isEmpty() || shown.wait(waitMs);
}
