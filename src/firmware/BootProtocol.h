#pragma once
// The device's boot loader protocol: 8-byte command frames protected by a CRC-16, block frames
// that carry 128 bytes of code, 8-byte replies. Strictly one command, one reply.

#include "FirmwareImage.h"

#include <QByteArray>
#include <array>
#include <functional>
#include <cstdint>

struct TComm;

namespace Boot {
// Command codes.
constexpr uint8_t Ping = 0x3C, StartAll = 0x55, StartApp = 0xAA, WriteBlock = 0x5A, CopyPage = 0x33,
                  Stop = 0xC3;
constexpr int FrameSize = 8, ReplySize = 8;
constexpr int PayloadSize = Firmware::BlockSize + 2;
constexpr int BlockFrameSize = FrameSize + PayloadSize;
// Status of an exchange as the upgrade sees it; any other value is success.
constexpr uint8_t NoReply = 0xFF, Failure = 0xAA;
// CommReadExact time-out for a reply: the wait ends about 6 s after the command.
constexpr double ReplyTimeout = 5;
// The pause after every exchange.
constexpr int PauseMs = 50;
} // namespace Boot

using BootFrame = std::array<uint8_t, Boot::FrameSize>;

// A command frame: code, five parameter bytes, CRC-16/XMODEM of bytes 0..5 high byte first.
BootFrame BootCommandFrame(uint8_t code, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5);
BootFrame BootPingFrame();
BootFrame BootStopFrame();
BootFrame BootStartFrame(bool bootArea);
BootFrame BootCopyPageFrame(int page);
// The 138-byte frame that carries block b (0..7) of page p (0..31) of the image.
QByteArray BootBlockFrame(const FirmwareImage& image, int block, int page);

// The status of a reply to frame: NoReply when it is empty, Failure when byte 0 or byte 2 does
// not echo the frame, otherwise the reply's status byte.
uint8_t BootReplyStatus(const uint8_t* frame, const QByteArray& reply);

// One exchange on the open port: drain, send the frame, wait for the 8-byte reply, pause 50 ms
// on the port's clock; returns the status.
uint8_t BootTransact(TComm& comm, const uint8_t* frame, int length);
// The same, calling idle while it waits for the reply: at least every IdleSliceMs of real
// time, once per wait on a virtual clock.
constexpr int IdleSliceMs = 100;
uint8_t BootTransact(TComm& comm, const uint8_t* frame, int length, const std::function<void()>& idle);
