#pragma once
// Which COM ports exist on this machine, found by trying to open each one with the link's
// line settings, as the serial-port dialog and "talvo2 ports" list them.

#include "PortDiagnostics.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TPortEntry {
    int Number = 0;    // n of COMn
    QString Device;    // the device it maps to, e.g. /dev/ttyUSB0
    bool Busy = false; // exists, but cannot be opened now (another program, or no permission)
    QString Reason;    // why a busy port could not be opened
    QString StableName; // the device's path in /dev/serial/by-id, when it has one
    bool Denied = false; // busy because this user may not open it (see Group)
    QString Group;       // for a denied port: the group whose members may open it
};

// Probes COM1..COMlast in ascending order. Absent devices and devices that fail with an I/O
// error are left out; ports held by another program, or closed to this user, are listed busy.
std::vector<TPortEntry> ProbePorts(const QString& languageDir, int last = 256,
                                   const QString& byIdDir = QString::fromLatin1(kSerialByIdDir));

// "Com 33 (ttyUSB0)", the stable name after it when there is one ("Com 33 (ttyUSB0)
// usb-FTDI_FT232R_A50285BI-if00-port0"), and " - " + busyText for a busy port, or " - " +
// deniedText (its "%1" replaced by the group) for a port this user may not open. Everything
// after the number is ignored when the entry is read back (PortFromEntry).
QString PortEntryText(const TPortEntry& entry, const QString& busyText, const QString& deniedText = {});

// The whole number after "Com " in an entry, up to the end or the next blank; -1 when there
// is none.
int PortFromEntry(const QString& entry);
