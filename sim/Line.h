#pragma once
// The simulator's end of the line: a pseudo-terminal whose slave side the console opens as
// its serial port, plus the two ways to be told to stop (SIGTERM/SIGINT and the end of stdin).
// Every wait of the simulator goes through here, so that a stop is noticed at once even in
// the middle of a slow reply.

#include <QByteArray>
#include <QString>
#include <cstdint>

class TSimLine {
public:
    // Microseconds one byte takes on a 115200 bit/s 8N1 line (10 bits).
    static constexpr double ByteUs = 10.0 * 1'000'000.0 / 115200.0;

    TSimLine() = default;
    ~TSimLine();
    TSimLine(const TSimLine&) = delete;
    TSimLine& operator=(const TSimLine&) = delete;

    // Opens the pseudo-terminal (raw on both sides) and starts watching for a stop.
    bool Open(bool watchStdin, QString& error);
    QString DeviceName() const { return slaveName_; }

    void SetPace(bool pace) { pace_ = pace; }
    bool Pace() const { return pace_; }

    static int64_t NowUs();
    // Waits for bytes from the console; returns them, or an empty array when a stop was asked
    // or the deadline (when not negative) has come.
    QByteArray WaitAndRead(int64_t deadlineUs = -1);
    // Sleeps until the given time; false when a stop was asked meanwhile.
    bool SleepUntil(int64_t deadlineUs);
    bool SleepMs(int ms) { return SleepUntil(NowUs() + int64_t(ms) * 1000); }
    // Sends bytes to the console from the given moment on (now when earlier), timed as the
    // line would when pacing; false on a stop.
    bool Send(const QByteArray& bytes, int64_t startUs = 0);
    bool StopRequested() const { return stop_; }
    QString StopReason() const { return stopReason_; }

private:
    // One poll over the stop sources and, when wanted, the master side.
    int PollOnce(int64_t timeoutUs, short masterEvents);
    // The exclusive mode a console sets on its port outlives its close on a pseudo-terminal
    // (the terminal stays alive with us); cleared so that the console can open the port again.
    void ReleaseExclusive();

    int master_ = -1;
    int slave_ = -1; // held open so that the console can close and reopen the port freely
    int signalFd_ = -1;
    int closeWatch_ = -1; // inotify: the console closed the slave side
    bool watchStdin_ = true;
    bool pace_ = false;
    bool stop_ = false;
    QString stopReason_;
    QString slaveName_;
};
