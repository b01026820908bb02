// The frame receiver and the table operations, fed by a device that answers with the fuzzer's
// bytes through the byte-channel seam, on a clock that only moves when the link waits.
#include "AppState.h"
#include "Clock.h"
#include "FrameProtocol.h"
#include "SerialPort.h"
#include "TableAccess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>

namespace {
class TStepClock : public TClock {
public:
    int64_t now = 1'000'000;
    int64_t NowMs() override { return now; }
    void SleepMs(int ms) override { now += std::max(ms, 1); }
};

// Each request written is answered by the next piece of the input: a length byte, then that
// many bytes (fewer at the end of the input).
class TScriptedDevice : public TByteChannel {
public:
    TScriptedDevice(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Open(QString&) override { return true; }
    void Close() override {}
    uint32_t BytesWaiting() override { return uint32_t(rx_.size()); }
    int Read(uint8_t* buffer, int count) override {
        int n = 0;
        for (; n < count && !rx_.empty(); ++n) {
            buffer[n] = rx_.front();
            rx_.pop_front();
        }
        return n;
    }
    int Write(const uint8_t*, int count) override {
        if (at_ < size_) {
            const size_t announced = data_[at_++];
            const size_t n = std::min(announced, size_ - at_);
            rx_.insert(rx_.end(), data_ + at_, data_ + at_ + n);
            at_ += n;
        }
        return count;
    }
    void Wait(int ms, TClock& clock) override { clock.SleepMs(ms); }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
    std::deque<uint8_t> rx_;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    TStepClock clock;
    TScriptedDevice device(data + 4, size - 4);
    TComm comm;
    comm.Clock = &clock;
    comm.Channel = &device;
    TAppState state;
    state.Settings.Attempts = uint8_t(1 + data[0] % 3);
    TLink link(comm, state);
    if (!CommOpen(comm))
        return 0;
    const uint16_t table = uint16_t(data[1] << 8 | data[2]);
    uint8_t block[Table::BlockSize];
    std::memset(block, 0xA5, sizeof block);
    switch (data[3] % 4) {
    case 0: {
        TTableInfo info;
        (void)GetTableInfo(link, table, info);
        break;
    }
    case 1:
        (void)ReadTable(link, table, uint16_t(data[3] >> 2), block);
        break;
    case 2:
        (void)WriteTable(link, table, uint16_t(data[3] >> 2), block);
        break;
    default:
        (void)ReadTable(link, table, 256, block);
        (void)ReadTable(link, uint16_t(table + 1), 1, block);
        break;
    }
    CommClose(comm);
    return 0;
}
