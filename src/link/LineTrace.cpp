#include "LineTrace.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>

TLineTrace::~TLineTrace() {
    Close();
}

namespace {
// Written for every frame, so kept to the C library: no allocation, no time-zone objects.
void StampNow(char (&out)[32]) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const size_t n = std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(out + n, sizeof out - n, ".%03d", int(now.tv_nsec / 1000000));
}
} // namespace

QString TraceTimeStamp() {
    char stamp[32];
    StampNow(stamp);
    return QString::fromLatin1(stamp);
}

bool TLineTrace::Open(const QString& path, const QString& program, QString& error) {
    Close();
    file_ = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!file_) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    path_ = path;
    Note(QStringLiteral("%1 trace started %2").arg(program, TraceTimeStamp()));
    return true;
}

void TLineTrace::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void TLineTrace::Frame(Direction direction, const uint8_t* bytes, int count) {
    if (!file_)
        return;
    if (count <= 0) {
        char stamp[32];
        StampNow(stamp);
        std::fprintf(file_, "# %s at %s\n", direction == Direction::FromDevice ? "no reply" : "nothing sent", stamp);
        std::fflush(file_);
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::fputs(direction == Direction::ToDevice ? "C>" : "D>", file_);
    for (int i = 0; i < count; ++i) {
        const char hex[4] = {' ', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15], '\0'};
        std::fputs(hex, file_);
    }
    char stamp[32];
    StampNow(stamp);
    std::fprintf(file_, "  # %s\n", stamp);
    // A line is on disk as soon as its frame has passed: the trace must survive a crash.
    std::fflush(file_);
}

void TLineTrace::Note(const QString& text) {
    if (!file_)
        return;
    std::fprintf(file_, "# %s\n", text.toUtf8().constData());
    std::fflush(file_);
}
