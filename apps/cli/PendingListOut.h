#pragma once
// talvo2 customer list --pending: the customers whose device is behind the store (the latest
// saved version is not the one the device holds; see DeviceState.h), each with its device's
// state, written as the store hands the rows over: the table (code, name, town, device) or the
// JSON array, whose elements are those of customer list --json with a "Device" object added.

#include "DataProc.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

// headings: code, name, town and device captions. out receives the text in pieces, UTF-8. False
// with the reason in error when the store could not be read; the pieces written before the
// failure stand, and the caller reports the failure.
bool WritePendingList(TModuloDati& dm, bool json, const QStringList& headings,
                      const std::function<void(const QByteArray&)>& out, QString* error);
