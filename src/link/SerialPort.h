#pragma once
// The serial port: a small POSIX layer in raw mode. Reads never wait for the line; the
// number of bytes waiting is learnt without reading; waits use poll() on the descriptor, so
// a byte is taken the moment it arrives and a silent line costs no CPU.
//
// The frame protocol and the boot loader talk to the line only through the Comm* routines
// below. A record normally drives a device (a tty or a pseudo-terminal); a test may hang an
// in-memory byte channel on it instead (TComm::Channel), which the same routines then use.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <termios.h>

class TClock;
class TLineTrace;

// One end of a serial line, as the link sees it. The real port is served by the Comm*
// routines themselves; tests implement this to stand in for a device.
class TByteChannel {
  public:
    virtual ~TByteChannel() = default;
    // Called by CommOpen; false with a reason in error when the "port" cannot be opened.
    virtual bool Open(QString& error) = 0;
    virtual void Close() = 0;
    // Bytes received and not yet read.
    virtual uint32_t BytesWaiting() = 0;
    // Reads at most count waiting bytes; returns how many were read.
    virtual int Read(uint8_t* buffer, int count) = 0;
    // Sends count bytes; returns how many were accepted (-1 on failure).
    virtual int Write(const uint8_t* buffer, int count) = 0;
    // Waits at most ms milliseconds of the clock's time for a byte to arrive. An in-memory
    // channel advances the clock instead of sleeping.
    virtual void Wait(int ms, TClock& clock) = 0;
};

// Why the last CommOpen failed.
enum class TOpenFailure {
    None,         // opened
    Absent,       // no such device (or no device for this port number)
    Busy,         // held by another program
    AccessDenied, // the user lacks the right to open it
    IoError,      // the device exists but does not work (typically a ttyS without a UART)
    Settings      // opened, but the line settings could not be read or written
};

class TCatalogue;

struct TComm {
    int32_t PortNumber = 1;
    int Handle = -1;
    uint8_t BaudIndex = 11;
    uint8_t ParityIndex = 0;
    uint8_t DataBitsIndex = 4;
    uint8_t StopBitsIndex = 0;
    termios DCB{};

    // Where COMn is found: the directory of Defaults.ini, whose [Ports] entries override the
    // built-in port map, and an explicit device path that takes precedence over the port
    // number (command line --device).
    QString LanguageDir;
    QString DevicePath;
    // Time source for the time-outs; the system clock when null. With any other clock the
    // time is virtual: a wait on a real descriptor watches the line for at most VirtualIdleMs
    // of real time and, if it stayed silent, lets the clock pass the rest of the wait.
    TClock* Clock = nullptr;
    int VirtualIdleMs = 100;
    // A channel that stands in for the device (tests); null for a real port.
    TByteChannel* Channel = nullptr;
    // Where every frame sent and received is recorded (support trace); none when null.
    TLineTrace* Trace = nullptr;

    // The language texts the reasons below are taken from (English wording when null).
    const TCatalogue* Texts = nullptr;
    // Why the last CommOpen failed, in words for the user (busy, permission with the group
    // needed, absent), and as a kind.
    QString OpenError;
    TOpenFailure OpenFailure = TOpenFailure::None;
    // The device the last CommOpen tried.
    QString OpenedDevice;

    // Bytes moved since the record was made (statistics for benchmarks and traces).
    uint64_t BytesWritten = 0;
    uint64_t BytesRead = 0;
};

// Handle value of a record whose line is a TByteChannel.
constexpr int ChannelHandle = 0x7fffffff;

// The device that "COM" + n names: the [Ports] override, else the built-in map
// (COM1-32 ttyS0-31, COM33-64 ttyUSB0-31, COM65-96 ttyACM0-31); empty when none.
QString PortDevice(int portNumber, const QString& languageDir);

bool CommOpen(TComm& comm);
void CommClose(TComm& comm);
uint32_t CommBytesWaiting(TComm& comm);
void CommDrain(TComm& comm);
void CommWrite(TComm& comm, const uint8_t* buffer, uint16_t count);
void CommRead(TComm& comm, uint8_t* buffer, uint16_t count);
// Waits for one byte; empty when the whole seconds elapsed exceed timeout.
QByteArray CommReadChar(TComm& comm, double timeout);
// Waits until n (<= 255) bytes are waiting and reads them; empty on time-out, the bytes that
// did arrive stay waiting.
QByteArray CommReadExact(TComm& comm, int n, double timeout);

// Applies the record's indexes and the link's fixed control settings (raw, binary, no flow
// control) to its DCB; an index outside its table leaves that setting as it was.
void ApplyLineSettings(TComm& comm);

// The clock a record measures its time-outs on.
TClock& CommClock(TComm& comm);
// True once the whole seconds elapsed since startMs exceed timeout (the link's time-out rule:
// a time-out of 0.1 ends after 1 s, 5 after 6 s, 6 after 7 s).
bool TimeoutElapsed(int64_t startMs, int64_t nowMs, double timeout);
// Milliseconds from nowMs until the time-out rule above ends a wait begun at startMs (>= 1).
int TimeoutRemainingMs(int64_t startMs, int64_t nowMs, double timeout);
// Waits on the record's line for at most ms (of the record's clock) for a byte to arrive:
// until more than seen bytes wait, seen being the count the caller last saw. A byte that came
// between the caller's count and the wait ends the wait at once.
void CommWait(TComm& comm, int ms, uint32_t seen = 0);
