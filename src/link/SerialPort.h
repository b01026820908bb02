#pragma once
// The serial port: a small POSIX layer in raw mode. Reads never wait for the line; the
// number of bytes waiting is learnt without reading; waits use poll() on the descriptor.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <termios.h>

class TClock;

struct TComm {
    int32_t PortNumber = 1;
    int Handle = -1;
    uint8_t BaudIndex = 11;
    uint8_t ParityIndex = 0;
    uint8_t DataBitsIndex = 4;
    uint8_t StopBitsIndex = 0;
    termios DCB{};

    // Where COMn is found: the [Ports] override of Defaults.ini (empty when none) and an
    // explicit device path that takes precedence over the port number (command line --device).
    QString LanguageDir;
    QString DevicePath;
    // Time source for the time-outs; the system clock when null.
    TClock* Clock = nullptr;
    // Why the last CommOpen failed (busy, permission with the group needed, absent).
    QString OpenError;
};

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
