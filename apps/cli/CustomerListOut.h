#pragma once
// The customer list as `talvo2 customer list` prints it, written row by row as the store hands
// the rows over, so that a list of any length takes the memory of a few rows: the table (each
// column as wide as its widest text, so the rows are read twice, both times in one read
// transaction that sees one state of the store) or the JSON array.

#include "DataProc.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

// headings: the table's four column captions. out receives the text in pieces, UTF-8. False
// with the reason in error when the store could not be read; the pieces written before the
// failure stand, and the caller reports the failure.
bool WriteCustomerList(TModuloDati& dm, bool json, const QStringList& headings,
                       const std::function<void(const QByteArray&)>& out, QString* error);
