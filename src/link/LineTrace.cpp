#include "LineTrace.h"

#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    // Created for the user alone; a trace kept from before is closed to others as well. A link
    // or a FIFO under the name is refused, never followed or waited on.
    QString reason;
    const int fd = OpenAppendFile(path, reason);
    if (fd >= 0) {
        file_ = ::fdopen(fd, "a");
        if (!file_) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
        }
    }
    if (!file_) {
        error = QStringLiteral("%1: %2").arg(ShownFileName(path), reason);
        return false;
    }
    path_ = path;
    Note(QStringLiteral("%1 trace started %2; the installer and user codes are masked (**)")
             .arg(program, TraceTimeStamp()));
    return true;
}

void TLineTrace::MaskAddresses(uint16_t address, int count) {
    if (count <= 0)
        return;
    const std::pair<uint32_t, uint32_t> range{address, uint32_t(address) + uint32_t(count)};
    for (const auto& r : masked_)
        if (r == range)
            return;
    masked_.push_back(range);
}

int TLineTrace::MaskedBytes(const uint8_t* bytes, int count, std::vector<bool>& masked) const {
    masked.clear();
    if (masked_.empty() || count < 2 || bytes[0] != 0x7E)
        return 0;
    masked.assign(size_t(count), false);
    // Unescape, keeping where each byte stood on the line; the end marker is left out.
    std::vector<uint8_t> plain;
    std::vector<std::pair<int, int>> at; // wire index and width of each unescaped byte
    plain.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == 0x7F)
            break;
        if (bytes[i] == 0x7D && i + 1 < count) {
            plain.push_back(uint8_t(0x7D + bytes[i + 1]));
            at.emplace_back(i, 2);
            ++i;
            continue;
        }
        plain.push_back(bytes[i]);
        at.emplace_back(i, 1);
    }
    // Reads (answer 0x800B) and writes (request 0x800C): address at 5..6, data from 7 up to
    // the checksum.
    const int L = int(plain.size());
    if (L < 10)
        return 0;
    const uint16_t code = uint16_t(plain[3] << 8 | plain[4]);
    if (code != 0x800B && code != 0x800C)
        return 0;
    const uint32_t address = uint32_t(plain[5] << 8 | plain[6]);
    int n = 0;
    for (int i = 7; i < L - 2; ++i) {
        const uint32_t a = (address + uint32_t(i - 7)) & 0xFFFF;
        for (const auto& r : masked_)
            if (a >= r.first && a < r.second) {
                for (int w = 0; w < at[size_t(i)].second; ++w)
                    masked[size_t(at[size_t(i)].first + w)] = true;
                ++n;
                break;
            }
    }
    if (n > 0)
        for (int i = L - 2; i < L; ++i)
            for (int w = 0; w < at[size_t(i)].second; ++w)
                masked[size_t(at[size_t(i)].first + w)] = true;
    return n;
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
    std::vector<bool> masked;
    const int maskedCount = MaskedBytes(bytes, count, masked);
    std::fputs(direction == Direction::ToDevice ? "C>" : "D>", file_);
    for (int i = 0; i < count; ++i) {
        const char hex[4] = {' ', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15], '\0'};
        std::fputs(!masked.empty() && masked[size_t(i)] ? " **" : hex, file_);
    }
    char stamp[32];
    StampNow(stamp);
    if (maskedCount > 0)
        std::fprintf(file_, "  # %s, %d bytes of access codes masked\n", stamp, maskedCount);
    else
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
