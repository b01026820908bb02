#pragma once
// What the system knows about a serial port beyond opening it: the stable name a USB adapter
// keeps between plug-ins (/dev/serial/by-id), which program holds a busy port, and how long a
// USB adapter holds received bytes before passing them on.

#include <QString>
#include <QStringList>
#include <vector>

inline constexpr char kSerialByIdDir[] = "/dev/serial/by-id";
inline constexpr char kSysDir[] = "/sys";

// The stable path in byIdDir (a symbolic link) that leads to the same device as device;
// empty when there is none. A device given by its stable path finds itself.
QString StablePortName(const QString& device, const QString& byIdDir = QString::fromLatin1(kSerialByIdDir));

struct TPortHolder {
    qint64 Pid = 0;
    QString Program; // the process's command name; empty when it cannot be read
};

// The processes that hold device: the owner of a lock on it (from procDir/locks), else the
// processes that have it open (procDir/<pid>/fd, those readable to this user, not this
// process itself), else the process named by a UUCP lock file LCK..<name> in lockDirs.
std::vector<TPortHolder> PortHolders(const QString& device, const QString& procDir = QStringLiteral("/proc"),
                                     const QStringList& lockDirs = {QStringLiteral("/run/lock"),
                                                                    QStringLiteral("/var/lock")});

// "ModemManager (process 812)", several joined by ", "; empty for none.
QString HolderText(const std::vector<TPortHolder>& holders);

// The command names of the running processes (procDir/<pid>/comm).
QStringList RunningPrograms(const QString& procDir = QStringLiteral("/proc"));

// The latency timer of a USB serial adapter (FTDI's ftdi_sio and alike): received bytes wait
// up to Ms milliseconds in the adapter unless its buffer fills, so every reply of the device
// arrives that much later.
struct TAdapterLatency {
    int Ms = -1;       // -1: the device has no latency timer (not such an adapter, or unknown)
    QString TimerFile; // sysfs file that holds it, e.g. /sys/class/tty/ttyUSB0/device/latency_timer
    QString Driver;    // the adapter's driver, e.g. ftdi_sio; empty when unknown
};

// The latency timer of the adapter behind device (a symbolic link such as a /dev/serial/by-id
// name is followed), read from sysDir/class/tty/<name>/device.
TAdapterLatency AdapterLatency(const QString& device, const QString& sysDir = QString::fromLatin1(kSysDir));
