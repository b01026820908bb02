#include "RegularFile.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // byte b (0x80..0xFF) that is not UTF-8: U+DC00 + b

QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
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

QString NotRegular(mode_t mode) {
    return QStringLiteral("it is %1, not a regular file").arg(KindOf(mode));
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The length of the valid UTF-8 sequence at p (end excluded), or 0 when it is not one:
// overlong forms, surrogates and code points past U+10FFFF are not valid.
int Utf8Length(const unsigned char* p, const unsigned char* end, char32_t& code) {
    const unsigned char b = p[0];
    int n = 0;
    char32_t min = 0;
    if (b < 0x80) {
        code = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        code = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        code = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        code = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// Calls byte(b) for each byte of the name that stands escaped, text(s) for the rest.
template <typename Byte, typename Text> void SplitEscapes(const QString& path, Byte byte, Text text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        const bool pairTail = i > 0 && QChar::isHighSurrogate(path[i - 1].unicode());
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && !pairTail) {
            text(path.mid(start, i - start));
            byte(char(c - kEscapeBase));
            start = i + 1;
        }
    }
    text(path.mid(start));
}

struct TDirAndName {
    QByteArray Dir, Name; // Dir without the last slash; "." when the path has no folder
};

TDirAndName SplitPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// The system ends a name at its first 0 byte: such a name would open another file.
bool NameUsable(const QByteArray& name, QString& reason) {
    if (!name.contains('\0'))
        return true;
    reason = QStringLiteral("the name holds the character 0, which a file name cannot hold");
    return false;
}

// Refuses a name that stands for anything but a regular file (not following a link).
bool FreeOrRegular(const QByteArray& name, QString& reason) {
    if (!NameUsable(name, reason))
        return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        reason = SystemReason(errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    reason = NotRegular(st.st_mode);
    return false;
}

// A new, empty file beside name, for the user alone; its descriptor, or -1 with the reason.
int MakeFileBeside(const QByteArray& name, QByteArray& made, QString& reason) {
    const TDirAndName parts = SplitPath(name);
    if (parts.Name.isEmpty()) {
        reason = QStringLiteral("the name is a folder, not a file");
        return -1;
    }
    made = parts.Dir + (parts.Dir.endsWith('/') ? "." : "/.") + parts.Name + ".XXXXXX";
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0)
        reason = SystemReason(errno);
    return fd;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QByteArray FileNameBytes(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    SplitEscapes(
        path, [&](char b) { out.append(b); }, [&](const QString& s) { out.append(s.toUtf8()); });
    return out;
}

QString FileNameFromBytes(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t code = 0;
        const int n = Utf8Length(p, end, code);
        if (n == 0) {
            out.append(QChar(char16_t(kEscapeBase + *p)));
            ++p;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        p += n;
    }
    return out;
}

QString ShownFileName(const QString& path) {
    QString out;
    SplitEscapes(
        path, [&](char b) { out += QStringLiteral("\\x") + QString::number(uchar(b), 16).toUpper(); },
        [&](const QString& s) { out += s; });
    return QDir::toNativeSeparators(out);
}

bool PathExists(const QString& path) {
    struct stat st {};
    return ::lstat(FileNameBytes(path).constData(), &st) == 0;
}

bool OpenRegularFile(QFile& file, const QString& path, QString& reason, bool* special) {
    file.close();
    if (special)
        *special = false;
    const QByteArray name = FileNameBytes(path);
    if (!NameUsable(name, reason))
        return false;
    // Non-blocking, so that opening a FIFO or a terminal returns at once; no controlling
    // terminal is ever taken from it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = SystemReason(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = NotRegular(st.st_mode);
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
    const QString name = ShownFileName(path);
    error = what.isEmpty() ? QStringLiteral("Cannot open %1: %2").arg(name, reason)
                           : QStringLiteral("Cannot open the %1 %2: %3").arg(what, name, reason);
    return false;
}

bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& reason) {
    const QByteArray name = FileNameBytes(path);
    if (!FreeOrRegular(name, reason))
        return false;
    QByteArray made;
    const int fd = MakeFileBeside(name, made, reason);
    if (fd < 0)
        return false;
    // mkostemp makes the file for the user alone whatever the umask; said again, to be sure.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        // rename() replaces the name itself: it never follows a link. What stands there is
        // looked at again, as it may have changed while the file was written.
        if (!FreeOrRegular(name, reason)) {
            ::unlink(made.constData());
            return false;
        }
        if (::rename(made.constData(), name.constData()) == 0)
            return true;
        error = errno;
    }
    reason = SystemReason(error);
    ::unlink(made.constData());
    return false;
}

bool CanWriteOutputFile(const QString& path, QString& reason) {
    const QByteArray name = FileNameBytes(path);
    if (!FreeOrRegular(name, reason))
        return false;
    QByteArray made;
    const int fd = MakeFileBeside(name, made, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(made.constData());
    return true;
}

int OpenAppendFile(const QString& path, QString& reason) {
    const QByteArray name = FileNameBytes(path);
    if (!NameUsable(name, reason))
        return -1;
    // O_NOFOLLOW: a link under the name is refused; O_NONBLOCK: a FIFO is not waited on.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        reason = ::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) ? NotRegular(st.st_mode)
                                                                             : SystemReason(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISREG(st.st_mode) ? SystemReason(errno) : NotRegular(st.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file kept from before is closed to others as well, when it is the user's own.
    if (st.st_uid == ::geteuid() && (st.st_mode & 0777) != (S_IRUSR | S_IWUSR) &&
        ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        reason = SystemReason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool KeepOwnerOnly(QFileDevice& file) {
    const int fd = file.handle();
    return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}
