/*
 * Splits received bytes into request frames and builds reply frames. TFrameCollector::Push keeps
 * state across calls. It copies each raw byte into Wire and each unescaped byte into Body. At the
 * end marker it flags the frame TooLong or BadEscape, or else hands it to Validate, which checks
 * the length field and the Sum16 checksum and splits out the code and payload. BuildBody and
 * WireFrame do the reverse for replies.
 */
#include "Frame.h"

const char* FrameStatusText(FrameStatus status) {
    switch (status) {
    case FrameStatus::Ok:
        return "ok";
    case FrameStatus::TooShort:
        return "too short";
    case FrameStatus::BadLength:
        return "length field does not match";
    case FrameStatus::BadChecksum:
        return "bad checksum";
    case FrameStatus::BadEscape:
        return "bad escape sequence";
    case FrameStatus::TooLong:
        return "too long";
    }
    return "?";
}

// Byte sum that wraps at 65536: the bytes 0xFF and 0x02 give 0x0101.
uint16_t Sum16(const char* data, int count) {
    uint16_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = uint16_t(sum + uint8_t(data[i]));
    return sum;
}

namespace {

void Validate(TFrame& f) {
    const QByteArray& b = f.Body;
    const int n = int(b.size());
    if (n < 6) {
        f.Status = FrameStatus::TooShort;
        return;
    }
    const auto at = [&](int i) { return uint8_t(b[i]); };
    // The length counts everything after the length field itself, so a 6-byte body with no payload
    // must say 4.
    if (at(0) * 256 + at(1) != n - 2) {
        f.Status = FrameStatus::BadLength;
        return;
    }
    // The sum covers every byte but the two checksum bytes.
    if (at(n - 2) * 256 + at(n - 1) != Sum16(b.constData(), n - 2)) {
        f.Status = FrameStatus::BadChecksum;
        return;
    }
    f.Code = uint16_t(at(2) * 256 + at(3));
    f.Payload = b.mid(4, n - 6);
}

} // namespace

std::optional<TFrame> TFrameCollector::Push(uint8_t byte, int64_t nowUs) {
    if (byte == Frame::Start) {
        // The abandoned partial frame goes to noise exactly as it was received.
        if (inFrame_)
            noise_ += frame_.Wire;
        inFrame_ = true;
        escaped_ = badEscape_ = tooLong_ = false;
        frame_ = TFrame{};
        frame_.Wire.append(char(byte));
        frame_.StartUs = nowUs;
        return std::nullopt;
    }
    if (!inFrame_) {
        noise_.append(char(byte));
        return std::nullopt;
    }
    // Wire stops growing at the largest escaped size, but bytes past it are still decoded.
    if (frame_.Wire.size() < 2 * Frame::MaxBody + 2)
        frame_.Wire.append(char(byte));
    if (byte == Frame::End) {
        inFrame_ = false;
        TFrame done = std::move(frame_);
        frame_ = TFrame{};
        if (tooLong_)
            done.Status = FrameStatus::TooLong;
        else if (badEscape_ || escaped_)
            done.Status = FrameStatus::BadEscape;
        else
            Validate(done);
        return done;
    }
    uint8_t value = byte;
    if (escaped_) {
        escaped_ = false;
        // Only 0..2 may follow an escape; 0x7D + 1 gives 0x7E.
        if (byte > 2) {
            badEscape_ = true;
            return std::nullopt;
        }
        value = uint8_t(Frame::Escape + byte);
    } else if (byte == Frame::Escape) {
        escaped_ = true;
        return std::nullopt;
    }
    // Bytes past MaxBody are dropped, and the frame is reported TooLong at its end.
    if (frame_.Body.size() >= Frame::MaxBody)
        tooLong_ = true;
    else
        frame_.Body.append(char(value));
    return std::nullopt;
}

QByteArray TFrameCollector::TakeNoise() {
    QByteArray n;
    n.swap(noise_);
    return n;
}

QByteArray BuildBody(uint16_t code, const QByteArray& payload) {
    QByteArray b;
    // A 3-byte payload gives length 7: code (2), payload (3) and checksum (2).
    const int length = int(payload.size()) + 4;
    b.append(char(length >> 8)).append(char(length));
    b.append(char(code >> 8)).append(char(code));
    b.append(payload);
    const uint16_t sum = Sum16(b.constData(), int(b.size()));
    b.append(char(sum >> 8)).append(char(sum));
    return b;
}

QByteArray WireFrame(const QByteArray& body) {
    QByteArray w;
    w.reserve(2 * body.size() + 2);
    w.append(char(Frame::Start));
    for (char c : body) {
        const uint8_t v = uint8_t(c);
        // Every body byte from 0x7D to 0x7F takes two bytes on the line, hence the reserve of
        // twice the size plus the markers.
        if (v >= Frame::Escape && v <= Frame::End)
            w.append(char(Frame::Escape)).append(char(v - Frame::Escape));
        else
            w.append(c);
    }
    w.append(char(Frame::End));
    return w;
}

QByteArray HexLine(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}
