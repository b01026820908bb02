/*
 * Tries to open each COM number in turn on a scratch record and closes it at once, keeping ports
 * that opened and ports refused as busy or denied. Each kept entry becomes a list line, and
 * PortFromEntry reads the number back out of that line.
 */
#include "PortProbe.h"

#include "SerialPort.h"

#include <QFileInfo>

std::vector<TPortEntry> ProbePorts(const QString& languageDir, int last, const QString& byIdDir) {
    std::vector<TPortEntry> ports;
    TComm scratch; // a record of its own: the link's record keeps its state
    scratch.LanguageDir = languageDir;
    for (int n = 1; n <= last; ++n) {
        scratch.PortNumber = n;
        const bool opened = CommOpen(scratch);
        CommClose(scratch);
        TPortEntry entry;
        entry.Number = n;
        entry.Device = scratch.OpenedDevice;
        // Only ports whose device exists get a stable name. Absent, I/O-error and settings
        // failures fall through and are not listed.
        if (opened || scratch.OpenFailure == TOpenFailure::Busy || scratch.OpenFailure == TOpenFailure::AccessDenied)
            entry.StableName = StablePortName(entry.Device, byIdDir);
        if (opened) {
            ports.push_back(entry);
        } else if (scratch.OpenFailure == TOpenFailure::Busy ||
                   scratch.OpenFailure == TOpenFailure::AccessDenied) {
            entry.Busy = true;
            entry.Reason = scratch.OpenError;
            if (scratch.OpenFailure == TOpenFailure::AccessDenied) {
                entry.Denied = true;
                entry.Group = QFileInfo(entry.Device).group();
                // An unreadable or root-owned device falls back to "dialout", matching the wording
                // CommOpen gives.
                if (entry.Group.isEmpty() || entry.Group == QLatin1String("root"))
                    entry.Group = QStringLiteral("dialout");
            }
            ports.push_back(entry);
        }
    }
    return ports;
}

QString PortEntryText(const TPortEntry& entry, const QString& busyText, const QString& deniedText) {
    QString device = entry.Device;
    // "/dev/ttyUSB0" shows as "ttyUSB0".
    if (device.startsWith(QLatin1String("/dev/")))
        device = device.mid(5);
    QString text = QStringLiteral("Com %1").arg(entry.Number);
    if (!device.isEmpty())
        text += QStringLiteral(" (%1)").arg(device);
    if (!entry.StableName.isEmpty() && entry.StableName != entry.Device)
        text += ' ' + entry.StableName.section('/', -1);
    if (entry.Denied && !deniedText.isEmpty())
        text += QStringLiteral(" - ") + QString(deniedText).replace(QLatin1String("%1"), entry.Group);
    else if (entry.Busy)
        text += QStringLiteral(" - ") + busyText;
    return text;
}

int PortFromEntry(const QString& entry) {
    const QString prefix = QStringLiteral("Com ");
    const int at = int(entry.indexOf(prefix));
    if (at < 0)
        return -1;
    QString digits;
    // The digits end at the first blank. "Com 33 (ttyUSB0)" gives "33", so the 33 is parsed.
    for (int i = at + int(prefix.size()); i < entry.size() && entry[i] != ' '; ++i)
        digits += entry[i];
    bool ok = false;
    const int n = digits.toInt(&ok);
    // A negative or unparsable number yields -1, the same as a missing prefix.
    return ok && n >= 0 ? n : -1;
}
