#pragma once
// The framed request/reply protocol to the communicator.
//
// A frame: 7E, length (n + 4, big-endian), code (big-endian), n payload bytes, a 16-bit
// additive checksum of length, code and payload (big-endian), 7F. Between the markers the
// values 7D, 7E and 7F are sent as 7D 00, 7D 01 and 7D 02.

#include "AppState.h"
#include "SerialPort.h"

#include <QByteArray>
#include <QList>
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
// Catalogue text of a sound reply that answers another request than the one sent.
constexpr int AnotherRequestText = 820;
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
    // A write acknowledgement came while none was awaited: the line repeats or delays them.
    // Such an acknowledgement carries nothing of its request, so from then on a write counts
    // as done only once the device has also answered a later request.
    bool AcksAstray = false;
    // The last transaction that failed heard no frame at all in any of its attempts: nothing
    // answers on the line any more (a pulled cable, a device switched off). A table that the
    // device answered wrongly or refused may be passed over; a silent line ends the command.
    bool Silent = false;

    // Commands that the user can stop: once CancelRequested is set no further request is
    // sent, not even a repeat of the one in flight (which still gets its answer). With QuietFailures a failing transfer
    // leaves its message to the command, which says in one message what happened;
    // FailedTable then names the table whose operation failed.
    bool CancelRequested = false;
    bool QuietFailures = false;
    uint16_t FailedTable = 0;
    // Tables a transfer passed over and went on (the events' Contact-ID row, which older
    // devices may lack), in order, with the reason of the first. RunTransfers clears them at
    // its start and accounts for them; a command that passed one over is not a plain success.
    QList<uint16_t> SkippedTables;
    QString SkippedReason;
};

// Reads n payload bytes from the start of buffer and writes the complete escaped frame back
// into it from its start; returns the frame length. Returns 0 (and leaves the buffer as it
// was) when the frame would not fit the buffer.
int BuildFrame(std::span<uint8_t> buffer, int n, uint16_t code);

// One reply frame, unescaped, from its start marker up to and without its end marker; empty
// when nothing from a start marker on arrived. At most a bounded number of bytes is kept; a
// longer reply comes back longer than any buffer of the link and fails validation.
QByteArray ReceiveFrame(TComm& comm, double timeout);

// What the answer to the request just sent looks like. A sound frame that does not fit is the
// answer to another request (a late one, or one the line delivered twice): it is dropped, and
// the attempt goes on waiting for its own answer within its time-out.
struct TReplyPattern {
    uint16_t Code = 0;
    int MinPayload = 0;  // fewer payload bytes: not this request's answer
    int MaxPayload = -1; // more payload bytes (when not negative): not this request's answer
    // The payload starts with these bytes: the table or the address that was asked for.
    uint8_t Echo[2]{};
    int EchoSize = 0;

    static TReplyPattern Any(uint16_t code) { return {code}; }
    static TReplyPattern Echoing(uint16_t code, uint16_t echo, int minPayload, int maxPayload) {
        return {code, minPayload, maxPayload, {uint8_t(echo >> 8), uint8_t(echo)}, 2};
    }
};

// Sends length bytes of frame and receives and validates the reply, up to Attempts times.
// True when a reply that fits the pattern was accepted; it then stands in ReplyBuffer (start
// marker through checksum). After a failed attempt ReplyBuffer is all 0xFF and ErrorText
// holds that attempt's reason. A damaged frame (too short, wrong length, wrong checksum) ends
// its attempt at once; a sound frame that does not fit the pattern is dropped, and when only
// such frames came the attempt's reason is that of the last one.
//
// The device answers requests in the order they came, but may answer one after the console
// gave up waiting, and a line may deliver one answer twice. So: after a transaction that
// needed more than one attempt, the line is left until it has been quiet for SettleQuietMs,
// and what arrives meanwhile is dropped; and once an attempt ended without its answer
// (Unsettled), the next transaction first sends a request whose answer no other request
// shares (a read of no bytes at address 0) and drops every frame up to its answer. Only then
// is the request itself sent. A write acknowledgement, the one answer with nothing of its
// request in it, is confirmed the same way once one has come astray (AcksAstray): the device
// answers in order, so its answer to the read of no bytes means the write was done.
bool Transact(TLink& link, const uint8_t* frame, int length, const TReplyPattern& expected);

// The same with a pattern of the code alone (and, when expectedPayload is not negative,
// exactly that many payload bytes).
bool Transact(TLink& link, const uint8_t* frame, int length, uint16_t expectedCode, int expectedPayload = -1);

// The frame as hex bytes, for traces and messages.
QString HexBytes(const uint8_t* data, int size);
