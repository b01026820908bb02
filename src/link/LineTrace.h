#pragma once
// A record of every frame that goes over the line, for support: one line per frame, "C> " for
// console to device and "D> " for device to console, the bytes as on the line in hexadecimal,
// then "  # " and the time the frame was complete. Lines starting with "# " are notes (a reply
// that never came, the start of a session). It is the simulator's trace format, so that a
// support case can be set beside a simulator run or replayed against it.
//
// A trace is made to be sent away, so the installer and user codes never stand in it: the
// data bytes of the device addresses named by MaskAddresses are written as "**" in reads and
// writes (with the frame's checksum, which would give their sum away), and the line says how
// many were masked. The file is created readable by the user only.

#include <QString>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

class TLineTrace {
  public:
    enum class Direction { ToDevice, FromDevice };

    TLineTrace() = default;
    ~TLineTrace();
    TLineTrace(const TLineTrace&) = delete;
    TLineTrace& operator=(const TLineTrace&) = delete;

    // Opens path for appending (created when missing) and writes a note naming the program;
    // false with the reason in error when the file cannot be opened.
    bool Open(const QString& path, const QString& program, QString& error);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    QString Path() const { return path_; }

    // A frame as it passed the line; no bytes from the device is noted as a missing reply.
    void Frame(Direction direction, const uint8_t* bytes, int count);
    void Note(const QString& text);
    // The count bytes from address on hold access codes: masked in every later frame.
    void MaskAddresses(uint16_t address, int count);

  private:
    // Which bytes of the escaped frame are masked; their number (of unescaped bytes).
    int MaskedBytes(const uint8_t* bytes, int count, std::vector<bool>& masked) const;

    FILE* file_ = nullptr;
    QString path_;
    std::vector<std::pair<uint32_t, uint32_t>> masked_; // [first, end) device addresses
};

// The time stamp of a trace line: local time with milliseconds, e.g. 2026-12-12 19:43:21.123.
QString TraceTimeStamp();
