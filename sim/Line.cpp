#include "Line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

QString SysError(const char* what) {
    return QStringLiteral("%1: %2").arg(what, strerror(errno));
}

} // namespace

TSimLine::~TSimLine() {
    for (int fd : {master_, slave_, signalFd_, closeWatch_})
        if (fd >= 0)
            close(fd);
}

int64_t TSimLine::NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

static bool StdinCanSignalStop() {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0)
        return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDIN_FILENO);
}

bool TSimLine::Open(bool watchStdin, QString& error) {
    // The end of stdin means "stop" only where someone can end it: a pipe, a socket or a
    // terminal. A program started with "&" from a script reads /dev/null, and one started
    // with its input from a file reaches the end at once; neither is a request to stop.
    watchStdin_ = watchStdin && StdinCanSignalStop();
    signal(SIGPIPE, SIG_IGN);
    // Paced bytes are due at exact moments; the default 50 us timer slack would add up over a
    // transfer of a few hundred frames.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0 ||
        (signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
        error = SysError("signals");
        return false;
    }

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = SysError("pseudo-terminal");
        return false;
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = SysError("pseudo-terminal name");
        return false;
    }
    slaveName_ = QString::fromLocal8Bit(name);
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = SysError(name);
        return false;
    }
    if (!MakeRaw(slave_) || !MakeRaw(master_)) {
        error = SysError("raw mode");
        return false;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Without the watch the exclusive mode is still released whenever a request comes in.
    closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closeWatch_ >= 0 && inotify_add_watch(closeWatch_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(closeWatch_);
        closeWatch_ = -1;
    }
    return true;
}

void TSimLine::ReleaseExclusive() {
    int exclusive = 0;
    if (ioctl(slave_, TIOCGEXCL, &exclusive) == 0 && exclusive)
        ioctl(slave_, TIOCNXCL);
}

int TSimLine::PollOnce(int64_t timeoutUs, short masterEvents) {
    pollfd fds[4];
    int n = 0;
    fds[n++] = {signalFd_, POLLIN, 0};
    const int watchIndex = closeWatch_ >= 0 ? n++ : -1;
    if (watchIndex >= 0)
        fds[watchIndex] = {closeWatch_, POLLIN, 0};
    const int stdinIndex = watchStdin_ ? n++ : -1;
    if (stdinIndex >= 0)
        fds[stdinIndex] = {STDIN_FILENO, POLLIN, 0};
    const int masterIndex = masterEvents ? n++ : -1;
    if (masterIndex >= 0)
        fds[masterIndex] = {master_, masterEvents, 0};

    timespec ts{};
    timespec* tsp = nullptr;
    if (timeoutUs >= 0) {
        ts.tv_sec = timeoutUs / 1'000'000;
        ts.tv_nsec = long(timeoutUs % 1'000'000) * 1000;
        tsp = &ts;
    }
    if (ppoll(fds, nfds_t(n), tsp, nullptr) < 0)
        return 0; // EINTR: the caller looks again

    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
            stop_ = true;
            stopReason_ = QStringLiteral("signal %1").arg(strsignal(int(info.ssi_signo)));
        }
    }
    if (watchIndex >= 0 && (fds[watchIndex].revents & POLLIN)) {
        alignas(inotify_event) char events[1024];
        while (read(closeWatch_, events, sizeof events) > 0) {
        }
        ReleaseExclusive();
    }
    if (stdinIndex >= 0 && fds[stdinIndex].revents) {
        if (fds[stdinIndex].revents & POLLNVAL) {
            stop_ = true;
            stopReason_ = QStringLiteral("no stdin");
        } else {
            // Only read when poll says so: stdin may be the user's terminal, whose mode is
            // left alone (Ctrl-D there ends the simulator).
            char buf[4096];
            const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                stop_ = true;
                stopReason_ = QStringLiteral("stdin closed");
            }
        }
    }
    return masterIndex >= 0 ? fds[masterIndex].revents : 0;
}

QByteArray TSimLine::WaitAndRead(int64_t deadlineUs) {
    while (!stop_) {
        int64_t timeoutUs = -1;
        if (deadlineUs >= 0) {
            timeoutUs = deadlineUs - NowUs();
            if (timeoutUs <= 0)
                return {};
        }
        const int revents = PollOnce(timeoutUs, POLLIN);
        if (stop_)
            break;
        if (revents & POLLIN) {
            char buf[4096];
            const ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) {
                ReleaseExclusive();
                return QByteArray(buf, got);
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (revents & (POLLHUP | POLLERR | POLLIN))
            SleepMs(50); // nobody on the slave side right now: wait for the console to come back
    }
    return {};
}

bool TSimLine::SleepUntil(int64_t deadlineUs) {
    for (int64_t now = NowUs(); !stop_ && now < deadlineUs; now = NowUs())
        PollOnce(deadlineUs - now, 0);
    return !stop_;
}

bool TSimLine::Send(const QByteArray& bytes, int64_t startUs) {
    const int64_t start = std::max(startUs, NowUs());
    // Without pacing everything goes at once; with pacing in small chunks, each written when
    // its last byte would have arrived. The moments are counted from the start, so a late
    // wake-up delays one chunk and not the rest of the reply.
    const int chunk = pace_ ? 16 : int(bytes.size());
    for (int offset = 0; offset < bytes.size(); offset += chunk) {
        const int len = std::min<int>(chunk, int(bytes.size()) - offset);
        const int64_t due = start + (pace_ ? int64_t(std::llround((offset + len) * ByteUs)) : 0);
        if (!SleepUntil(due))
            return false;
        const char* p = bytes.constData() + offset;
        int left = len;
        const int64_t giveUp = NowUs() + 2'000'000;
        while (left > 0) {
            const ssize_t put = write(master_, p, size_t(left));
            if (put > 0) {
                p += put;
                left -= int(put);
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                return !stop_; // the line is gone: the bytes are lost, as on a real cable
            if (NowUs() > giveUp)
                return !stop_; // nobody reads the line: drop the rest
            PollOnce(100'000, POLLOUT);
            if (stop_)
                return false;
        }
    }
    return !stop_;
}
