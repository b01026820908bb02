/*
 * Inspects a Linux system's /proc, /sys and /dev trees to explain a serial port: its stable by-id
 * name, which processes hold it, and the USB adapter's latency timer. Every root directory is a
 * parameter, so the same code can be run against a prepared tree. PortHolders tries three sources
 * in a fixed order and stops at the first that names anyone: kernel file locks, then open file
 * descriptors, then UUCP lock files. Every source adds holders through AddHolder, which drops a
 * process id seen before.
 */
#include "PortDiagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Small files of /proc report a size of 0: read up to a limit instead.
QByteArray ReadSmallFile(const QString& path, qint64 limit = 1 << 20) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, which every caller takes as "unknown".
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

QString ProgramOf(const QString& procDir, qint64 pid) {
    // trimmed removes the trailing newline of comm; an unreadable comm gives an empty name.
    return QString::fromLocal8Bit(ReadSmallFile(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid), 256)).trimmed();
}

QStringList ProcessIds(const QString& procDir) {
    QStringList ids;
    for (const QString& name : QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Only names that parse as numbers are process directories; entries such as "self" are
        // skipped.
        name.toLongLong(&number);
        if (number)
            ids << name;
    }
    return ids;
}

void AddHolder(std::vector<TPortHolder>& holders, const QString& procDir, qint64 pid) {
    // A process found twice (for example, with two matching locks) is listed once.
    for (const TPortHolder& h : holders)
        if (h.Pid == pid)
            return;
    holders.push_back({pid, ProgramOf(procDir, pid)});
}

// Owners of flock/POSIX locks on the file with this device number and inode. A line of
// procDir/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF" (major:minor in hexadecimal);
// waiting requests ("1: -> FLOCK ...") hold nothing.
void LockOwners(std::vector<TPortHolder>& holders, const QString& procDir, const struct stat& st) {
    const QList<QByteArray> lines = ReadSmallFile(procDir + "/locks").split('\n');
    for (const QByteArray& line : lines) {
        // simplified collapses runs of spaces, so the fields fall at fixed places: f[4] is the pid
        // and f[5] is major:minor:inode. In a waiting line "->" stands in f[1] and shifts every
        // later field.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] == "->")
            continue;
        const QList<QByteArray> id = f[5].split(':');
        if (id.size() != 3)
            continue;
        bool okMajor = false, okMinor = false, okInode = false, okPid = false;
        // Example: "00:05:123" gives major 0 and minor 5 from hexadecimal, and inode 123 from
        // decimal. All three must equal the stat of the port.
        const unsigned major = id[0].toUInt(&okMajor, 16), minor = id[1].toUInt(&okMinor, 16);
        const qulonglong inode = id[2].toULongLong(&okInode);
        const qint64 pid = f[4].toLongLong(&okPid);
        if (okMajor && okMinor && okInode && okPid && pid > 0 && major == major(st.st_dev) &&
            minor == minor(st.st_dev) && inode == qulonglong(st.st_ino))
            AddHolder(holders, procDir, pid);
    }
}

void Openers(std::vector<TPortHolder>& holders, const QString& procDir, const QString& canonical) {
    const QString self = QString::number(qint64(::getpid()));
    for (const QString& pid : ProcessIds(procDir)) {
        // This process is skipped, so the console's own open port is never named as a holder.
        if (pid == self)
            continue;
        const QDir fds(QStringLiteral("%1/%2/fd").arg(procDir, pid));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // Each fd entry links to the opened path, which is compared with the canonical path.
            // Directories of other users' processes that cannot be read list nothing, so those
            // processes are missed.
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical) {
                AddHolder(holders, procDir, pid.toLongLong());
                break;
            }
        }
    }
}

// UUCP lock files hold the owner's process id as text (or, from old programs, as a binary int).
void LockFileOwner(std::vector<TPortHolder>& holders, const QString& procDir, const QStringList& lockDirs,
                   const QString& canonical) {
    // Example: /dev/ttyUSB0 gives LCK..ttyUSB0.
    const QString name = "LCK.." + QFileInfo(canonical).fileName();
    for (const QString& dir : lockDirs) {
        const QByteArray content = ReadSmallFile(QDir(dir).filePath(name), 64);
        if (content.isEmpty())
            continue;
        bool ok = false;
        qint64 pid = content.trimmed().toLongLong(&ok);
        // Text is tried first; only content that does not parse as text and is exactly 4 bytes is
        // taken as a native 32-bit integer.
        if (!ok && content.size() == 4)
            pid = *reinterpret_cast<const qint32*>(content.constData()), ok = true;
        // A pid with no /proc entry belongs to a stale lock file and is passed over. The first
        // lock directory with a live owner wins.
        if (ok && pid > 0 && QFileInfo::exists(QStringLiteral("%1/%2").arg(procDir).arg(pid))) {
            AddHolder(holders, procDir, pid);
            return;
        }
    }
}

} // namespace

QString StablePortName(const QString& device, const QString& byIdDir) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    const QDir dir(byIdDir);
    // Entries are sorted by name, so when several links lead to the port the first in name order
    // is returned.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).canonicalFilePath() == canonical)
            return path;
    }
    return {};
}

std::vector<TPortHolder> PortHolders(const QString& device, const QString& procDir, const QStringList& lockDirs) {
    std::vector<TPortHolder> holders;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    struct stat st {};
    // stat gives the device number and inode that LockOwners matches against the lock lines.
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return holders;
    LockOwners(holders, procDir, st);
    if (holders.empty())
        Openers(holders, procDir, canonical);
    if (holders.empty())
        LockFileOwner(holders, procDir, lockDirs, canonical);
    return holders;
}

QString HolderText(const std::vector<TPortHolder>& holders) {
    QStringList parts;
    for (const TPortHolder& h : holders)
        parts << QStringLiteral("%1 (process %2)").arg(h.Program.isEmpty() ? QStringLiteral("?") : h.Program).arg(h.Pid);
    return parts.join(QStringLiteral(", "));
}

QStringList RunningPrograms(const QString& procDir) {
    QStringList programs;
    for (const QString& pid : ProcessIds(procDir)) {
        const QString name = ProgramOf(procDir, pid.toLongLong());
        if (!name.isEmpty())
            programs << name;
    }
    return programs;
}

TAdapterLatency AdapterLatency(const QString& device, const QString& sysDir) {
    TAdapterLatency latency;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // When the path cannot be resolved, its own file name is used.
    const QString name = QFileInfo(canonical.isEmpty() ? device : canonical).fileName();
    if (name.isEmpty())
        return latency;
    const QString port = QStringLiteral("%1/class/tty/%2/device").arg(sysDir, name);
    const QString timer = port + "/latency_timer";
    bool ok = false;
    const int ms = ReadSmallFile(timer, 32).trimmed().toInt(&ok);
    // An unreadable, non-numeric or negative value leaves Ms at -1 and the other fields empty.
    if (!ok || ms < 0)
        return latency;
    latency.Ms = ms;
    latency.TimerFile = timer;
    const QString driver = QFileInfo(port + "/driver").symLinkTarget();
    // The last component of the driver link is kept, e.g. .../drivers/ftdi_sio gives ftdi_sio.
    latency.Driver = driver.isEmpty() ? QString() : QFileInfo(driver).fileName();
    return latency;
}
