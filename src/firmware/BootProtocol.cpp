/*
 * Builds and exchanges the frames of the device's boot loader protocol. Command frames are eight
 * bytes ending in a CRC-16/XMODEM of the first six, and block frames put a command header before
 * one block of the image and that block's own CRC. BootTransact runs one exchange: it drains the
 * port, writes the frame, reads the 8-byte reply (optionally in slices with an idle callback),
 * traces both sides, reduces the reply to a status and pauses PauseMs on the port's clock.
 */
#include "BootProtocol.h"

#include "Clock.h"
#include "FirmwareLog.h"
#include "LineTrace.h"
#include "SerialPort.h"

BootFrame BootCommandFrame(uint8_t code, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5) {
    BootFrame f{code, p1, p2, p3, p4, p5, 0, 0};
    const uint16_t crc = Crc16Xmodem(f.data(), 6);
    // The CRC is stored high byte first in bytes 6 and 7.
    f[6] = uint8_t(crc >> 8);
    f[7] = uint8_t(crc);
    return f;
}

BootFrame BootPingFrame() {
    return BootCommandFrame(Boot::Ping, 0, 0, 0, 0, 0);
}
BootFrame BootStopFrame() {
    return BootCommandFrame(Boot::Stop, 0, 0, 0, 0, 0);
}

BootFrame BootStartFrame(bool bootArea) {
    // The two start commands differ in code and in their fixed parameter bytes, which are sent as
    // given.
    return bootArea ? BootCommandFrame(Boot::StartAll, 0x99, 0x81, 0xE7, 0x18, 0x66)
                    : BootCommandFrame(Boot::StartApp, 0xE7, 0x18, 0x66, 0x81, 0x99);
}

BootFrame BootCopyPageFrame(int page) {
    // Parameter 4 is the number of blocks per page and parameter 5 the page to copy.
    return BootCommandFrame(Boot::CopyPage, 0, 0, 0, uint8_t(Firmware::BlocksPerPage), uint8_t(page));
}

QByteArray BootBlockFrame(const FirmwareImage& image, int block, int page) {
    // The header announces the payload size high byte first in parameters 2 and 3, then the block
    // and page numbers.
    const BootFrame header = BootCommandFrame(Boot::WriteBlock, 0, uint8_t(Boot::PayloadSize >> 8),
                                              uint8_t(Boot::PayloadSize), uint8_t(block), uint8_t(page));
    QByteArray frame(reinterpret_cast<const char*>(header.data()), Boot::FrameSize);
    // Block b of page p starts at p × PageSize + b × BlockSize in the image.
    const size_t at = size_t(page) * Firmware::PageSize + size_t(block) * Firmware::BlockSize;
    const uint8_t* data = image.data() + at;
    frame.append(reinterpret_cast<const char*>(data), Firmware::BlockSize);
    const uint16_t crc = Crc16Xmodem(data, Firmware::BlockSize);
    frame.append(char(crc >> 8));
    // The block's CRC covers only its data bytes, not the header, and is appended high byte first.
    frame.append(char(crc & 0xFF));
    return frame;
}

uint8_t BootReplyStatus(const uint8_t* frame, const QByteArray& reply) {
    if (reply.size() < Boot::ReplySize)
        return Boot::NoReply;
    // Only bytes 0 and 2 of the sent frame are compared, so for a block frame the header's code
    // and third byte are checked.
    if (uint8_t(reply[0]) != frame[0] || uint8_t(reply[2]) != frame[2])
        return Boot::Failure;
    return uint8_t(reply[3]);
}

namespace {
// The reply of a command, waiting in slices so that idle can run between them.
QByteArray ReadReply(TComm& comm, const std::function<void()>& idle) {
    if (!idle)
        return CommReadExact(comm, Boot::ReplySize, Boot::ReplyTimeout);
    TClock& clock = CommClock(comm);
    // On a system clock each wait is capped at IdleSliceMs; on any other clock the wait covers the
    // whole remaining time and idle runs once after each wait.
    const bool real = dynamic_cast<TSystemClock*>(&clock) != nullptr;
    const int64_t start = clock.NowMs();
    for (;;) {
        const uint32_t waiting = CommBytesWaiting(comm);
        // The read starts only once a full reply is waiting, so it returns without blocking.
        if (waiting >= uint32_t(Boot::ReplySize))
            return CommReadExact(comm, Boot::ReplySize, Boot::ReplyTimeout);
        const int64_t now = clock.NowMs();
        if (TimeoutElapsed(start, now, Boot::ReplyTimeout))
            return {};
        const int remaining = TimeoutRemainingMs(start, now, Boot::ReplyTimeout);
        CommWait(comm, real ? std::min(remaining, IdleSliceMs) : remaining, waiting);
        idle();
    }
}
} // namespace

uint8_t BootTransact(TComm& comm, const uint8_t* frame, int length) {
    return BootTransact(comm, frame, length, {});
}

uint8_t BootTransact(TComm& comm, const uint8_t* frame, int length, const std::function<void()>& idle) {
    // Bytes still waiting from an earlier exchange are discarded, so they cannot be taken for this
    // reply.
    CommDrain(comm);
    CommWrite(comm, frame, uint16_t(length));
    const QByteArray reply = ReadReply(comm, idle);
    if (comm.Trace) {
        comm.Trace->Frame(TLineTrace::Direction::ToDevice, frame, length);
        comm.Trace->Frame(TLineTrace::Direction::FromDevice, reinterpret_cast<const uint8_t*>(reply.constData()),
                          int(reply.size()));
    }
    const uint8_t status = BootReplyStatus(frame, reply);
    qCDebug(lcFirmware).nospace() << "boot command 0x" << Qt::hex << int(frame[0]) << " (" << Qt::dec
                                  << length << " bytes): status 0x" << Qt::hex << int(status);
    // The pause follows every exchange, including one that got no reply.
    CommClock(comm).SleepMs(Boot::PauseMs);
    return status;
}
