#include "RegularFile.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

} // namespace

bool OpenRegularFile(QFile& file, const QString& path, QString& reason, bool* special) {
    file.close();
    if (special)
        *special = false;
    // Non-blocking, so that opening a FIFO or a terminal returns at once; no controlling
    // terminal is ever taken from it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode));
        if (special)
            *special = true;
        ::close(fd);
        return false;
    }
    // A regular file never blocks; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool OpenRegularFileNamed(QFile& file, const QString& path, QString& error, const QString& what) {
    QString reason;
    if (OpenRegularFile(file, path, reason))
        return true;
    const QString name = QDir::toNativeSeparators(path);
    error = what.isEmpty() ? QStringLiteral("Cannot open %1: %2").arg(name, reason)
                           : QStringLiteral("Cannot open the %1 %2: %3").arg(what, name, reason);
    return false;
}

bool KeepOwnerOnly(QFileDevice& file) {
    const int fd = file.handle();
    return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}
