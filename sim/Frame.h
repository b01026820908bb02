#pragma once
// The device's side of the framed protocol: collecting request frames from the line and
// building reply frames.
//
// On the line a frame is 0x7E, then the escaped body, then 0x7F. The body is the length
// (2 bytes, big-endian, = payload + 4), the code (2 bytes), the payload and a 16-bit sum of
// length, code and payload (2 bytes). Inside the body 0x7D, 0x7E, 0x7F travel as 0x7D
// followed by 0x00, 0x01, 0x02.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace Frame {
constexpr uint8_t Start = 0x7E, End = 0x7F, Escape = 0x7D;

constexpr uint16_t TableInfo = 0x8008, TableInfoReply = 0x8009;
constexpr uint16_t ReadTable = 0x800A, ReadReply = 0x800B;
constexpr uint16_t WriteTable = 0x800C, WriteReply = 0x8004;

// Longest body the device takes in; a frame that grows beyond it is thrown away.
constexpr int MaxBody = 1100;
} // namespace Frame

enum class FrameStatus { Ok, TooShort, BadLength, BadChecksum, BadEscape, TooLong };
const char* FrameStatusText(FrameStatus status);

struct TFrame {
    QByteArray Wire; // as received, start marker to end marker
    QByteArray Body; // unescaped: length, code, payload, checksum
    FrameStatus Status = FrameStatus::Ok;
    uint16_t Code = 0;
    QByteArray Payload;
    int64_t StartUs = 0; // when the start marker was read
};

// Collects frames from received bytes, one byte at a time. Bytes outside a frame are noise;
// a start marker inside a frame abandons the frame so far and starts a new one.
class TFrameCollector {
public:
    // Takes one byte; returns a frame when this byte was its end marker.
    std::optional<TFrame> Push(uint8_t byte, int64_t nowUs);
    // Noise and abandoned partial frames since the last call, as received.
    QByteArray TakeNoise();
    bool InFrame() const { return inFrame_; }

private:
    bool inFrame_ = false;
    bool escaped_ = false;
    bool badEscape_ = false;
    bool tooLong_ = false;
    TFrame frame_;
    QByteArray noise_;
};

// Body (length, code, payload, checksum) of a frame with this code and payload.
QByteArray BuildBody(uint16_t code, const QByteArray& payload);
// The line form of a body: start marker, escaped body, end marker.
QByteArray WireFrame(const QByteArray& body);
uint16_t Sum16(const char* data, int count);
QByteArray HexLine(const QByteArray& bytes);
