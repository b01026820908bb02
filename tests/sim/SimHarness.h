#pragma once
// A running simulator and the console's end of its line, for the tests. Frames are built and
// taken apart here with a few lines of our own, independent of the simulator's code.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "TestSupport.h"

// Line form of a frame: start marker, escaped length/code/payload/checksum, end marker.
QByteArray TableInfoRequest(uint16_t table);
QByteArray ReadRequest(uint16_t address, uint8_t count);
QByteArray WriteRequest(uint16_t address, const QByteArray& data);

// A reply frame taken apart.
struct TReply {
    bool framed = false;     // started with 0x7E and ended with 0x7F
    QByteArray body;         // unescaped bytes between the markers
    bool lengthOk = false;   // the length field matches
    bool checksumOk = false; // the checksum matches
    uint16_t code = 0;
    QByteArray payload;
    bool Valid() const { return framed && lengthOk && checksumOk; }
};
TReply ParseReply(const QByteArray& wire);

class TSimHarness {
public:
    // Starts talvo2-sim with these options and opens its line; check Started(). stdinFile, when
    // given, is the simulator's standard input instead of a pipe from the test.
    explicit TSimHarness(const QStringList& args = {}, const QString& stdinFile = {});
    ~TSimHarness();
    bool Started() const { return fd_ >= 0; }
    QString Device() const { return device_; }

    void Send(const QByteArray& bytes);
    // Everything that arrives until an end marker (or until the time runs out).
    QByteArray ReadFrame(int timeoutMs = 3000);
    // Everything that arrives within the time.
    QByteArray ReadFor(int ms);
    QByteArray Exchange(const QByteArray& request) {
        Send(request);
        return ReadFrame();
    }
    TReply Transact(const QByteArray& request) { return ParseReply(Exchange(request)); }

    // The console closing and reopening its port.
    void Reopen();
    // Closes stdin and waits for the simulator to end; its exit code.
    int Stop();
    int StopWithSignal();
    QByteArray Stderr();

private:
    // Bytes from the line for up to ms milliseconds, or until an end marker when asked.
    QByteArray read(int ms, bool untilEndMarker);
    void OpenLine();
    QProcess process_;
    QString device_;
    int fd_ = -1;
};

QString SimProgram();
