#pragma once
// The framed request/reply protocol to the communicator.
//
// A frame: 7E, length (n + 4, big-endian), code (big-endian), n payload bytes, a 16-bit
// additive checksum of length, code and payload (big-endian), 7F. Between the markers the
// values 7D, 7E and 7F are sent as 7D 00, 7D 01 and 7D 02.

#include "AppState.h"
#include "SerialPort.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <cstdint>
#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace Frame {
constexpr uint8_t Start = 0x7E, End = 0x7F, Escape = 0x7D;
constexpr int BufferSize = 1024;
// Request codes and the reply code each expects.
constexpr uint16_t TableInfo = 0x8008, TableInfoReply = 0x8009;
constexpr uint16_t ReadTable = 0x800A, ReadTableReply = 0x800B;
constexpr uint16_t WriteTable = 0x800C, WriteTableReply = 0x8004;
// Reply time-outs in seconds (normal, and while LongTimeout is set).
constexpr double ReplyTimeout = 5, LongReplyTimeout = 6;
// Shortest reply that can pass the checks: start, length, code, checksum.
constexpr int MinReply = 7;
// Quiet span that ends the wait after a transaction that needed more than one attempt.
constexpr int SettleQuietMs = 100;
} // namespace Frame

// The link's process-wide state: the port record it talks through, the application state
// (settings, catalogue, ErrorText, the user-interface host) and the two frame buffers. The
// running program has one; tests make their own.
struct TLink {
    TLink(TComm& comm, TAppState& state) : Comm(comm), State(state) {}
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    TComm& Comm;
    TAppState& State;
    uint8_t TxBuffer[Frame::BufferSize]{};
    uint8_t ReplyBuffer[Frame::BufferSize]{};
    bool LongTimeout = false;
    // An attempt heard nothing: the device may still answer it, and that answer must not be
    // taken for a later request's. The next transaction first brings the line back in step.
    bool Unsettled = false;

    // Commands that the user can stop: once CancelRequested is set no further request is
    // sent (the one in flight still gets its answer). With QuietFailures a failing transfer
    // leaves its message to the command, which says in one message what happened;
    // FailedTable then names the table whose operation failed.
    bool CancelRequested = false;
    bool QuietFailures = false;
    uint16_t FailedTable = 0;
};

// Reads n payload bytes from the start of buffer and writes the complete escaped frame back
// into it from its start; returns the frame length. Returns 0 (and leaves the buffer as it
// was) when the frame would not fit the buffer.
int BuildFrame(std::span<uint8_t> buffer, int n, uint16_t code);

// One reply frame, unescaped, from its start marker up to and without its end marker; empty
// when nothing from a start marker on arrived. At most a bounded number of bytes is kept; a
// longer reply comes back longer than any buffer of the link and fails validation.
QByteArray ReceiveFrame(TComm& comm, double timeout);

// Sends length bytes of frame and receives and validates the reply, up to Attempts times.
// True when a reply with the expected code (and, when expectedPayload is not negative, with
// exactly that many payload bytes) was accepted; it then stands in ReplyBuffer (start marker
// through checksum). After a failed attempt ReplyBuffer is all 0xFF and ErrorText holds that
// attempt's reason.
//
// The device answers requests in the order they came, but may answer one after the console
// gave up waiting. So: after a transaction that needed more than one attempt, the line is
// left until it has been quiet for SettleQuietMs, and what arrives meanwhile is dropped; and
// once an attempt heard nothing (Unsettled), the next transaction first sends a request
// whose answer no other request shares (a read of no bytes) and drops every frame up to its
// answer. Only then is the request itself sent.
bool Transact(TLink& link, const uint8_t* frame, int length, uint16_t expectedCode, int expectedPayload = -1);

// The frame as hex bytes, for traces and messages.
QString HexBytes(const uint8_t* data, int size);
