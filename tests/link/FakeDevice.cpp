/*
 * A fake serial device for link tests keeps a memory of configuration tables. Write collects bytes
 * between 0x7E and 0x7F, undoes the 0x7D escapes and records each request. Answer reads or writes
 * Memory by request code, and the Reply hook may replace the answer. Handle queues the reply with
 * a due time of the device clock plus LatencyMs. BytesWaiting and Read give out only bytes that
 * are due, and Wait sleeps to the next due byte when it falls within the wait.
 */
#include "FakeDevice.h"

#include "Clock.h"

#include <cstring>

// The table number is the first two payload bytes, high byte first; Address reads the same two
// bytes.
uint16_t TRequest::Table() const {
    return uint16_t(uint8_t(Payload[0]) << 8 | uint8_t(Payload[1]));
}
uint16_t TRequest::Address() const {
    return Table();
}
int TRequest::Count() const {
    // A read request carries its count in byte 2; for other codes every byte after the two address
    // bytes is data.
    return Code == 0x800A ? uint8_t(Payload[2]) : int(Payload.size()) - 2;
}

QByteArray TFakeDevice::TableBytes(uint16_t table, int count) const {
    // at() throws for a table that was never added.
    const TTable& t = Tables.at(table);
    QByteArray out;
    for (int i = 0; i < t.RecordSize * count; ++i)
        out.append(char(Memory[uint16_t(t.Address + i)]));
    return out;
}

void TFakeDevice::SetTableBytes(uint16_t table, const QByteArray& bytes) {
    const TTable& t = Tables.at(table);
    for (int i = 0; i < bytes.size(); ++i)
        Memory[uint16_t(t.Address + i)] = uint8_t(bytes[i]);
}

void TFakeDevice::AddConfigurationTables() {
    // Tables are laid out one after another with 16 bytes between them: table 101 takes 20 * 11 =
    // 220 bytes, so the next one starts 236 bytes later.
    auto add = [this](uint16_t table, uint8_t size, int records) {
        AddTable(table, nextAddress_, size);
        nextAddress_ = uint16_t(nextAddress_ + size * records + 16);
    };
    add(101, 20, 11);
    add(112, 20, 11);
    add(123, 20, 10);
    add(141, 1, 32);
    add(181, 5, 32);
    for (uint16_t t : {410, 419, 420, 429, 320, 321, 322, 323, 400, 500})
        add(t, 1, 1);
    add(300, 2, 1);
    add(250, 6, 2);
    const int sizes[4] = {4, 3, 3, 2};
    for (int f = 0; f < 4; ++f)
        for (int k = 1; k <= 15; ++k)
            add(uint16_t(k % 2 ? 610 + 10 * f + (k + 1) / 2 : 650 + 10 * f + k / 2), uint8_t(sizes[f]), 1);
    add(619, 4, 1);
    add(1, 3, 256);
    add(2, 1, 1);
    for (uint16_t t = 501; t <= 508; ++t)
        add(t, 1, 1);
}

bool TFakeDevice::Open(QString& error) {
    ++Opens;
    // Opens counts every try, failed or not; the error is set only when the open fails.
    if (OpenFails)
        error = QStringLiteral("fake port absent");
    return !OpenFails;
}

uint32_t TFakeDevice::BytesWaiting() {
    uint32_t n = 0;
    for (const auto& [at, byte] : rx_) {
        // Counting stops at the first byte that is not yet due.
        if (at > clock_.now)
            break;
        ++n;
    }
    return n;
}

int TFakeDevice::Read(uint8_t* buffer, int count) {
    int n = 0;
    while (n < count && !rx_.empty() && rx_.front().first <= clock_.now) {
        buffer[n++] = rx_.front().second;
        rx_.pop_front();
    }
    return n;
}

void TFakeDevice::Wait(int ms, TClock& clock) {
    // The sleep is cut short only when the first pending byte is due within ms: one due 3 ms ahead
    // with ms = 10 sleeps 3 ms, otherwise the full ms.
    if (!rx_.empty() && rx_.front().first > clock_.now && rx_.front().first - clock_.now <= ms) {
        // Sleep until the first byte that has not arrived yet.
        for (const auto& [at, byte] : rx_)
            if (at > clock_.now) {
                clock.SleepMs(int(at - clock_.now));
                return;
            }
    }
    clock.SleepMs(ms);
}

void TFakeDevice::Inject(const QByteArray& bytes, int delayMs) {
    for (char c : bytes)
        rx_.emplace_back(clock_.now + delayMs, uint8_t(c));
}

int TFakeDevice::Write(const uint8_t* buffer, int count) {
    ++WriteCalls;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = buffer[i];
        Written.append(char(b));
        // A new 0x7E drops any partial frame and starts over.
        if (b == 0x7E) {
            inFrame_ = true;
            frame_.clear();
            continue;
        }
        if (!inFrame_)
            continue;
        if (b != 0x7F) {
            frame_.append(char(b));
            continue;
        }
        inFrame_ = false;
        QByteArray raw;
        for (int k = 0; k < frame_.size(); ++k) {
            if (uint8_t(frame_[k]) == 0x7D && k + 1 < frame_.size())
                raw.append(char(0x7D + uint8_t(frame_[++k])));
            else
                raw.append(frame_[k]);
        }
        // Two leading bytes, the two-byte code and two trailing bytes need six; shorter frames are
        // ignored.
        if (raw.size() < 6)
            continue;
        TRequest request;
        request.Code = uint16_t(uint8_t(raw[2]) << 8 | uint8_t(raw[3]));
        // The payload is what lies between the code and the two trailing bytes.
        request.Payload = raw.mid(4, raw.size() - 6);
        Requests.push_back(request);
        Handle(request);
    }
    return count;
}

QByteArray TFakeDevice::Answer(const TRequest& r) {
    switch (r.Code) {
    case 0x8008: {
        auto it = Tables.find(r.Table());
        if (it == Tables.end())
            return {};
        const TTable& t = it->second;
        QByteArray payload;
        // The 0x8009 answer is the table number, a zero byte, the table's address and its record
        // size.
        payload.append(char(r.Table() >> 8)).append(char(r.Table())).append('\0');
        payload.append(char(t.Address >> 8)).append(char(t.Address)).append(char(t.RecordSize));
        return EncodeFrame(0x8009, payload);
    }
    case 0x800A: {
        QByteArray payload = r.Payload.left(2);
        for (int i = 0; i < r.Count(); ++i)
            payload.append(char(Memory[uint16_t(r.Address() + i)]));
        return EncodeFrame(0x800B, payload);
    }
    case 0x800C:
        // Written data starts after the two address bytes; the write is answered with an empty
        // 0x8004 frame.
        for (int i = 0; i < r.Count(); ++i)
            Memory[uint16_t(r.Address() + i)] = uint8_t(r.Payload[2 + i]);
        return EncodeFrame(0x8004, {});
    default:
        // An empty answer queues no bytes, so the request goes unanswered.
        return {};
    }
}

void TFakeDevice::Handle(const TRequest& request) {
    QByteArray reply = Answer(request);
    if (Reply)
        reply = Reply(request, reply);
    Inject(reply, LatencyMs);
}
