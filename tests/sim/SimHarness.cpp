/*
 * Builds request frames for the simulator, takes its replies apart, and runs the talvo2-sim
 * process while talking to it through the pseudo-terminal whose path it prints first. The
 * constructor starts the process, reads the "device: " line and opens that line in raw mode. Send
 * and read then work on that descriptor, and Stop or StopWithSignal end the process. Started()
 * looks only at fd_, which stays -1 if any step of startup fails.
 */
#include "SimHarness.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

QString SimProgram() {
    return QStringLiteral(TALVO_BIN_DIR "/talvo2-sim");
}

// The table number goes high byte first, so table 101 becomes 00 65 under code 0x8008.
QByteArray TableInfoRequest(uint16_t table) {
    return EncodeFrame(0x8008, QByteArray().append(char(table >> 8)).append(char(table)));
}

// The count is a single byte, so one read asks for at most 255 bytes.
QByteArray ReadRequest(uint16_t address, uint8_t count) {
    return EncodeFrame(0x800A,
                        QByteArray().append(char(address >> 8)).append(char(address)).append(char(count)));
}

QByteArray WriteRequest(uint16_t address, const QByteArray& data) {
    return EncodeFrame(0x800C, QByteArray().append(char(address >> 8)).append(char(address)).append(data));
}

TReply ParseReply(const QByteArray& wire) {
    TReply r;
    // Bytes before the first start marker are skipped, and the frame counts only if the whole
    // buffer ends with an end marker.
    const int start = int(wire.indexOf(char(0x7E)));
    r.framed = start >= 0 && wire.endsWith(char(0x7F));
    if (!r.framed)
        return r;
    for (int i = start + 1; i < wire.size() - 1; ++i) {
        const uint8_t b = uint8_t(wire[i]);
        // An escape byte adds 0x7D to the byte after it, so 7D 00 gives 7D and 7D 01 gives 7E. An
        // escape just before the end marker is kept as it is.
        if (b == 0x7D && i + 1 < wire.size() - 1)
            r.body.append(char(0x7D + uint8_t(wire[++i])));
        else
            r.body.append(char(b));
    }
    const auto at = [&](int i) { return uint8_t(r.body[i]); };
    const int n = int(r.body.size());
    // Fewer than 6 bytes cannot hold length, code and checksum, so only framed and body are filled
    // in.
    if (n < 6)
        return r;
    // The length field counts every byte after itself: code, payload and checksum, which is n - 2.
    r.lengthOk = at(0) * 256 + at(1) == n - 2;
    int sum = 0;
    for (int i = 0; i < n - 2; ++i)
        sum += at(i);
    // The checksum is the low 16 bits of the sum of every byte before it, stored high byte first
    // in the last two bytes.
    r.checksumOk = (sum & 0xFFFF) == at(n - 2) * 256 + at(n - 1);
    r.code = uint16_t(at(2) * 256 + at(3));
    r.payload = r.body.mid(4, n - 6);
    return r;
}

TSimHarness::TSimHarness(const QStringList& args, const QString& stdinFile) {
    if (!stdinFile.isEmpty())
        process_.setStandardInputFile(stdinFile);
    process_.start(SimProgram(), args);
    if (!process_.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    // Waits up to 5 s for a full first line, and stops early if the process exits.
    while (!process_.canReadLine() && timer.elapsed() < 5000 && process_.state() == QProcess::Running)
        process_.waitForReadyRead(100);
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("device: "))
        return;
    device_ = QString::fromLocal8Bit(line.mid(8));
    OpenLine();
}

void TSimHarness::OpenLine() {
    // O_NONBLOCK lets Send and read poll instead of blocking, and O_NOCTTY keeps the
    // pseudo-terminal from becoming this process's controlling terminal.
    fd_ = open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode passes the marker bytes unchanged, with no echo or line buffering.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

TSimHarness::~TSimHarness() {
    if (fd_ >= 0)
        close(fd_);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void TSimHarness::Send(const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A partial write moves on by what was written; a full buffer waits up to 100 ms for room
        // and retries, with no overall limit.
        const ssize_t put = write(fd_, p, size_t(left));
        if (put > 0) {
            p += put;
            left -= put;
        } else {
            pollfd pfd{fd_, POLLOUT, 0};
            poll(&pfd, 1, 100);
        }
    }
}

QByteArray TSimHarness::ReadFrame(int timeoutMs) { return read(timeoutMs, true); }

QByteArray TSimHarness::ReadFor(int ms) { return read(ms, false); }

QByteArray TSimHarness::read(int ms, bool untilEndMarker) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (!(untilEndMarker && got.endsWith(char(0x7F))) && timer.elapsed() < ms) {
        pollfd pfd{fd_, POLLIN, 0};
        // poll waits only for the time that is left; a timeout or an error just checks the clock
        // again.
        if (poll(&pfd, 1, int(ms - timer.elapsed())) <= 0)
            continue;
        char buf[1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    return got;
}

void TSimHarness::Reopen() {
    close(fd_);
    OpenLine();
}

int TSimHarness::Stop() {
    // Closing stdin is the simulator's request to stop. A crash, or no exit within 5 s, gives -1.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int TSimHarness::StopWithSignal() {
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(5000))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QByteArray TSimHarness::Stderr() {
    return process_.readAllStandardError();
}
