#include "SerialPort.h"

#include "Catalogue.h"
#include "Clock.h"
#include "PortDiagnostics.h"
#include "Settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Baud rate table of the record's BaudIndex; 0 where the platform has no such rate (the
// speed then stays as the driver reported it, as for an index outside the table).
constexpr speed_t kBaudRates[] = {B110,          B300,   B600,   B1200,  B2400,   B4800, B9600,
                                  0 /* 14400 */, B19200, B38400, B57600, B115200, 0 /* 256000 */};

// A stalled write (the other end not reading) is given up after this long.
constexpr int kWriteStallMs = 2000;
// Naps of a wait on a hung-up line, and of a read that finds counted bytes not yet readable.
constexpr int kHangUpNapMs = 50;
constexpr int kReadRetries = 200;

bool IsSystemClock(TClock& clock) {
    return dynamic_cast<TSystemClock*>(&clock) != nullptr;
}

QString GroupOf(const QString& device) {
    struct stat st {};
    if (::stat(device.toLocal8Bit().constData(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}

// A reason in the user's language; the English wording when there is no catalogue text.
QString Said(const TComm& comm, int number, const char* english) {
    const QString text = comm.Texts ? comm.Texts->LangText(number) : QString();
    return text.isEmpty() ? QString::fromLatin1(english) : text;
}

void SetOpenFailure(TComm& comm, TOpenFailure kind, int error) {
    const QString& dev = comm.OpenedDevice;
    comm.OpenFailure = kind;
    switch (kind) {
    case TOpenFailure::Absent:
        comm.OpenError = Said(comm, 726, "%1 does not exist.").arg(dev);
        break;
    case TOpenFailure::Busy: {
        const QString holders = HolderText(PortHolders(dev));
        comm.OpenError = holders.isEmpty() ? Said(comm, 727, "%1 is in use by another program.").arg(dev)
                                           : Said(comm, 728, "%1 is in use by %2.").arg(dev, holders);
        break;
    }
    case TOpenFailure::AccessDenied: {
        QString group = GroupOf(dev);
        if (group.isEmpty() || group == "root")
            group = "dialout";
        comm.OpenError = Said(comm, 729,
                              "Permission denied for %1: the user must belong to the group \"%2\" "
                              "(sudo usermod -aG %2 $USER, then log in again).")
                             .arg(dev, group);
        break;
    }
    case TOpenFailure::IoError:
        comm.OpenError =
            Said(comm, 730, "%1 does not respond (%2).").arg(dev, QString::fromLocal8Bit(strerror(error)));
        break;
    case TOpenFailure::Settings:
        comm.OpenError = Said(comm, 731, "%1: the line settings cannot be applied (%2).")
                             .arg(dev, QString::fromLocal8Bit(strerror(error)));
        break;
    case TOpenFailure::None:
        comm.OpenError.clear();
        break;
    }
}

TOpenFailure ClassifyOpenErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return TOpenFailure::Absent;
    case EACCES:
    case EPERM:
    case EROFS:
        return TOpenFailure::AccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return TOpenFailure::Busy;
    default:
        return TOpenFailure::IoError;
    }
}

// Asks the driver to pass received bytes on at once. USB adapters otherwise hold them for a
// while (FTDI's latency timer, 16 ms by default), which adds that much to every reply. A
// driver without the request (a pseudo-terminal) or one that refuses it leaves the line as it
// was: the port works, only slower ("talvo2 doctor" tells how to fix it for good).
void RequestLowLatency(int fd) {
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
}

// Reads one waiting byte; false when the line failed to deliver it.
bool ReadOne(TComm& comm, uint8_t& byte) {
    if (comm.Handle == -1)
        return false;
    int got;
    if (comm.Channel)
        got = comm.Channel->Read(&byte, 1);
    else
        got = int(::read(comm.Handle, &byte, 1));
    if (got == 1)
        ++comm.BytesRead;
    return got == 1;
}

// A moment's pause when bytes are counted but not yet readable; a virtual clock moves with it.
void ShortNap(TComm& comm) {
    ::usleep(1000);
    TClock& clock = CommClock(comm);
    if (!IsSystemClock(clock))
        clock.SleepMs(1);
}

} // namespace

void ApplyLineSettings(TComm& comm) {
    termios& t = comm.DCB;
    // Binary mode, no flow control of any kind, no character translation, replacement or
    // stripping; parity is checked (it matters only when a parity is chosen). Reads return
    // at once with whatever is waiting.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                           IXANY | IMAXBEL);
    t.c_iflag |= INPCK;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    if (comm.BaudIndex < std::size(kBaudRates) && kBaudRates[comm.BaudIndex] != 0) {
        cfsetispeed(&t, kBaudRates[comm.BaudIndex]);
        cfsetospeed(&t, kBaudRates[comm.BaudIndex]);
    }
    switch (comm.ParityIndex) {
    case 0:
        t.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
        break;
    case 1:
        t.c_cflag = (t.c_cflag & ~tcflag_t(CMSPAR)) | PARENB | PARODD;
        break;
    case 2:
        t.c_cflag = (t.c_cflag & ~tcflag_t(CMSPAR | PARODD)) | PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        t.c_cflag = (t.c_cflag & ~tcflag_t(PARODD)) | PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // Index 0 (four data bits) has no equivalent here and leaves the size as reported.
    static constexpr tcflag_t kSizes[] = {0, CS5, CS6, CS7, CS8};
    if (comm.DataBitsIndex >= 1 && comm.DataBitsIndex <= 4)
        t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | kSizes[comm.DataBitsIndex];
    // One and a half stop bits are sent as two, as UARTs do.
    if (comm.StopBitsIndex == 0)
        t.c_cflag &= ~tcflag_t(CSTOPB);
    else if (comm.StopBitsIndex <= 2)
        t.c_cflag |= CSTOPB;
}

int TimeoutRemainingMs(int64_t startMs, int64_t nowMs, double timeout) {
    // The first whole-second count that exceeds the time-out.
    double whole = std::floor(timeout) + 1.0;
    if (whole < 0)
        whole = 0;
    const double left = whole * 1000.0 - double(nowMs - startMs);
    return int(std::clamp(left, 1.0, 3600.0 * 1000.0));
}

QString PortDevice(int portNumber, const QString& languageDir) {
    if (!languageDir.isEmpty()) {
        const QString overridden = ReadPortOverride(languageDir, portNumber);
        if (!overridden.isEmpty())
            return overridden;
    }
    if (portNumber >= 1 && portNumber <= 32)
        return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
    if (portNumber >= 33 && portNumber <= 64)
        return QStringLiteral("/dev/ttyUSB%1").arg(portNumber - 33);
    if (portNumber >= 65 && portNumber <= 96)
        return QStringLiteral("/dev/ttyACM%1").arg(portNumber - 65);
    return {};
}

TClock& CommClock(TComm& comm) {
    return comm.Clock ? *comm.Clock : TSystemClock::Instance();
}

bool TimeoutElapsed(int64_t startMs, int64_t nowMs, double timeout) {
    const int64_t wholeSeconds = (nowMs - startMs) / 1000; // truncated toward zero
    return double(wholeSeconds) > timeout;
}

bool CommOpen(TComm& comm) {
    CommClose(comm);
    comm.OpenError.clear();
    comm.OpenFailure = TOpenFailure::None;

    if (comm.Channel) {
        comm.OpenedDevice = QStringLiteral("COM%1").arg(comm.PortNumber);
        QString error;
        if (!comm.Channel->Open(error)) {
            comm.OpenFailure = TOpenFailure::Absent;
            comm.OpenError = error;
            return false;
        }
        comm.Handle = ChannelHandle;
        return true;
    }

    comm.OpenedDevice =
        comm.DevicePath.isEmpty() ? PortDevice(comm.PortNumber, comm.LanguageDir) : comm.DevicePath;
    if (comm.OpenedDevice.isEmpty()) {
        comm.OpenFailure = TOpenFailure::Absent;
        comm.OpenError = Said(comm, 732,
                              "No device is assigned to COM %1 (a [Ports] entry COM%1=/dev/... in "
                              "Defaults.ini assigns one).")
                             .arg(comm.PortNumber);
        return false;
    }
    const QByteArray path = comm.OpenedDevice.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        SetOpenFailure(comm, ClassifyOpenErrno(error), error);
        return false;
    }
    // Exclusive use: an advisory lock that other serial programs honour, then no further
    // opens of the tty. A lock held elsewhere means the port is busy; the exclusive mode is
    // taken only once the lock is ours, since it belongs to the terminal and would otherwise
    // stay on a port that another program holds.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        SetOpenFailure(comm, error == EWOULDBLOCK ? TOpenFailure::Busy : TOpenFailure::IoError, error);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    comm.Handle = fd;

    // From here on a failure leaves the port open; the caller closes the link.
    if (::tcgetattr(fd, &comm.DCB) != 0) {
        const int error = errno;
        SetOpenFailure(comm, error == EIO ? TOpenFailure::IoError : TOpenFailure::Settings, error);
        return false;
    }
    ApplyLineSettings(comm);
    if (::tcsetattr(fd, TCSANOW, &comm.DCB) != 0) {
        const int error = errno;
        SetOpenFailure(comm, error == EIO ? TOpenFailure::IoError : TOpenFailure::Settings, error);
        return false;
    }
    RequestLowLatency(fd);
    // DTR and RTS held inactive (pseudo-terminals have no modem lines; that failure is moot).
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    return true;
}

void CommClose(TComm& comm) {
    if (comm.Handle == -1)
        return;
    if (comm.Channel) {
        comm.Channel->Close();
        comm.Handle = -1;
        return;
    }
    // The exclusive mode belongs to the terminal, not to this descriptor: it would outlive the
    // close while another program (a simulator, a modem daemon) keeps the device open, and
    // lock out the next open. close() releases the descriptor and the lock even when it
    // reports an error.
    ::ioctl(comm.Handle, TIOCNXCL);
    ::close(comm.Handle);
    comm.Handle = -1;
}

uint32_t CommBytesWaiting(TComm& comm) {
    if (comm.Handle == -1)
        return 0;
    if (comm.Channel)
        return comm.Channel->BytesWaiting();
    // Line errors (overrun, framing, parity) do not stop reception on this platform, so there
    // is no error state to clear; an unplugged adapter simply reports nothing waiting.
    int waiting = 0;
    if (::ioctl(comm.Handle, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return uint32_t(waiting);
}

void CommDrain(TComm& comm) {
    for (uint32_t waiting = CommBytesWaiting(comm); waiting > 0; waiting = CommBytesWaiting(comm)) {
        std::vector<uint8_t> scratch(waiting);
        int got;
        if (comm.Channel)
            got = comm.Channel->Read(scratch.data(), int(waiting));
        else
            got = int(::read(comm.Handle, scratch.data(), waiting));
        if (got <= 0)
            return; // the line failed; nothing more can be drained
        comm.BytesRead += uint64_t(got);
    }
}

void CommWrite(TComm& comm, const uint8_t* buffer, uint16_t count) {
    if (comm.Handle == -1 || count == 0)
        return;
    if (comm.Channel) {
        const int put = comm.Channel->Write(buffer, count);
        if (put > 0)
            comm.BytesWritten += uint64_t(put);
        return;
    }
    int done = 0;
    while (done < count) {
        const ssize_t put = ::write(comm.Handle, buffer + done, size_t(count - done));
        if (put > 0) {
            done += int(put);
            comm.BytesWritten += uint64_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            // Output queue full: wait for room, but never for ever (the failure shows up as a
            // missing reply).
            pollfd p{comm.Handle, POLLOUT, 0};
            if (::poll(&p, 1, kWriteStallMs) > 0 && (p.revents & POLLOUT))
                continue;
        }
        return;
    }
}

void CommRead(TComm& comm, uint8_t* buffer, uint16_t count) {
    if (comm.Handle == -1)
        return;
    // The bytes asked for have been counted as waiting; should the driver not hand them over
    // at once, it is asked again after a moment (never for long).
    int done = 0, retries = 0;
    while (done < count) {
        int got;
        if (comm.Channel)
            got = comm.Channel->Read(buffer + done, count - done);
        else
            got = int(::read(comm.Handle, buffer + done, size_t(count - done)));
        if (got > 0) {
            done += got;
            comm.BytesRead += uint64_t(got);
            continue;
        }
        const bool transient = !comm.Channel && got < 0 && (errno == EINTR || errno == EAGAIN);
        if (!transient || ++retries > kReadRetries)
            return;
        if (errno == EAGAIN)
            ::usleep(1000);
    }
}

void CommWait(TComm& comm, int ms, uint32_t seen) {
    TClock& clock = CommClock(comm);
    if (ms <= 0)
        return;
    if (comm.Handle == -1) {
        clock.SleepMs(ms); // a closed port never receives anything
        return;
    }
    if (comm.Channel) {
        comm.Channel->Wait(ms, clock);
        return;
    }
    const bool real = IsSystemClock(clock);
    // Real time to watch the line: all of the wait on the system clock; with a virtual clock
    // only the idle span, after which a silent line counts as silent for the whole wait.
    const int budget = real ? ms : std::min(ms, comm.VirtualIdleMs);
    const uint32_t have = CommBytesWaiting(comm);
    if (have > seen)
        return; // came after the caller looked
    if (have == 0) {
        pollfd p{comm.Handle, POLLIN, 0};
        const int r = ::poll(&p, 1, budget);
        if (r > 0) {
            if (CommBytesWaiting(comm) > 0)
                return;
            // Ready without data: the line is hung up or in error (adapter unplugged, other
            // end gone). Nap instead of spinning; the caller's time-out ends the wait.
            ::usleep(useconds_t(std::min(ms, kHangUpNapMs)) * 1000);
            if (!real)
                clock.SleepMs(ms);
            return;
        }
        if (r == 0 && !real)
            clock.SleepMs(ms);
        return;
    }
    // Some bytes wait already, so poll() would report ready at once: watch the count in
    // short naps that lengthen while nothing comes.
    // Real time is read from the system clock so that oversleeping naps do not add up.
    const int64_t began = TSystemClock::Instance().NowMs();
    int nap = 1;
    for (int64_t elapsed = 0; elapsed < budget; elapsed = TSystemClock::Instance().NowMs() - began) {
        ::usleep(useconds_t(std::min<int64_t>(nap, budget - elapsed)) * 1000);
        if (CommBytesWaiting(comm) > have)
            return;
        nap = std::min(nap * 2, 20);
    }
    if (!real)
        clock.SleepMs(ms);
}

QByteArray CommReadChar(TComm& comm, double timeout) {
    TClock& clock = CommClock(comm);
    const int64_t start = clock.NowMs();
    for (;;) {
        const uint32_t waiting = CommBytesWaiting(comm);
        uint8_t byte = 0;
        if (waiting > 0 && ReadOne(comm, byte))
            return QByteArray(1, char(byte));
        const int64_t now = clock.NowMs();
        if (TimeoutElapsed(start, now, timeout))
            return {};
        if (waiting > 0)
            ShortNap(comm); // counted, but the read found nothing yet
        else
            CommWait(comm, TimeoutRemainingMs(start, now, timeout));
    }
}

QByteArray CommReadExact(TComm& comm, int n, double timeout) {
    n = std::clamp(n, 0, 255);
    TClock& clock = CommClock(comm);
    const int64_t start = clock.NowMs();
    for (;;) {
        const uint32_t waiting = CommBytesWaiting(comm);
        if (waiting >= uint32_t(n)) {
            QByteArray out(n, '\0');
            const uint64_t before = comm.BytesRead;
            CommRead(comm, reinterpret_cast<uint8_t*>(out.data()), uint16_t(n));
            if (comm.BytesRead - before != uint64_t(n))
                return {}; // the line failed while handing them over
            return out;
        }
        const int64_t now = clock.NowMs();
        if (TimeoutElapsed(start, now, timeout))
            return {};
        CommWait(comm, TimeoutRemainingMs(start, now, timeout), waiting);
    }
}
