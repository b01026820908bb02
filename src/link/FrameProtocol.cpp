#include "FrameProtocol.h"

#include "Clock.h"
#include "LineTrace.h"
#include "UiHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcLink, "talvo.link", QtWarningMsg)

namespace {

// Escaped bytes kept by ReceiveFrame: every byte of a frame that fills ReplyBuffer, escaped,
// plus the end marker. Anything beyond is counted but not kept.
constexpr int kMaxCollected = 2 * Frame::BufferSize + 2;

const QString kCrLf = QStringLiteral("\r\n");

uint16_t Word(const QByteArray& r, int at) {
    return uint16_t(uint8_t(r[at]) << 8 | uint8_t(r[at + 1]));
}

} // namespace

QString HexBytes(const uint8_t* data, int size) {
    QString out;
    out.reserve(size * 3);
    for (int i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += QStringLiteral("%1").arg(data[i], 2, 16, QChar('0')).toUpper();
    }
    return out;
}

int BuildFrame(std::span<uint8_t> buffer, int n, uint16_t code) {
    // The frame takes n + 8 bytes at least (markers, length, code, checksum).
    if (n < 0 || n + 8 > Frame::BufferSize || size_t(n) > buffer.size())
        return 0;
    uint8_t work[Frame::BufferSize];
    int w = 0;
    work[w++] = Frame::Start;
    work[w++] = uint8_t((n + 4) >> 8);
    work[w++] = uint8_t(n + 4);
    work[w++] = uint8_t(code >> 8);
    work[w++] = uint8_t(code);
    std::memcpy(work + w, buffer.data(), size_t(n));
    w += n;
    uint16_t sum = 0;
    for (int i = 1; i < w; ++i)
        sum = uint16_t(sum + work[i]);
    work[w++] = uint8_t(sum >> 8);
    work[w++] = uint8_t(sum);

    uint8_t escaped[Frame::BufferSize];
    const int capacity = int(std::min<size_t>(buffer.size(), Frame::BufferSize));
    int e = 0;
    escaped[e++] = Frame::Start;
    for (int i = 1; i < w; ++i) {
        const uint8_t b = work[i];
        const bool special = b == Frame::Escape || b == Frame::Start || b == Frame::End;
        if (e + (special ? 2 : 1) + 1 > capacity)
            return 0; // no room for the escaped frame and its end marker
        if (special) {
            escaped[e++] = Frame::Escape;
            escaped[e++] = uint8_t(b - Frame::Escape);
        } else {
            escaped[e++] = b;
        }
    }
    escaped[e++] = Frame::End;
    std::memcpy(buffer.data(), escaped, size_t(e));
    return e;
}

QByteArray ReceiveFrame(TComm& comm, double timeout) {
    TClock& clock = CommClock(comm);
    const int64_t start = clock.NowMs();
    QByteArray collected;
    int overflow = 0; // bytes of an over-long reply that were not kept
    bool inside = false;
    bool ended = false;
    while (!ended) {
        if (CommBytesWaiting(comm) > 0) {
            const QByteArray one = CommReadChar(comm, 0.1);
            if (!one.isEmpty()) {
                const uint8_t b = uint8_t(one[0]);
                if (b == Frame::Start)
                    inside = true;
                if (inside) {
                    if (collected.size() < kMaxCollected)
                        collected.append(char(b));
                    else
                        ++overflow;
                }
                if (b == Frame::End)
                    ended = true;
            }
        }
        if (ended)
            break;
        const int64_t now = clock.NowMs();
        if (TimeoutElapsed(start, now, timeout))
            break;
        if (CommBytesWaiting(comm) == 0)
            CommWait(comm, TimeoutRemainingMs(start, now, timeout));
    }
    if (comm.Trace)
        comm.Trace->Frame(TLineTrace::Direction::FromDevice, reinterpret_cast<const uint8_t*>(collected.constData()),
                          int(collected.size()));
    if (collected.isEmpty())
        return {};

    // Unescape everything but the last collected byte (normally the end marker).
    QByteArray out;
    out.reserve(collected.size());
    const int last = int(collected.size()) - 1;
    for (int i = 0; i < last; ++i) {
        const uint8_t b = uint8_t(collected[i]);
        if (b != Frame::Escape) {
            out.append(char(b));
            continue;
        }
        const uint8_t next = uint8_t(collected[i + 1]);
        if (next <= 2)
            out.append(char(Frame::Escape + next));
        ++i;
    }
    if (overflow > 0 && out.size() <= Frame::BufferSize)
        out.append(QByteArray(Frame::BufferSize + 1 - out.size(), '\0')); // keeps it recognisably too long
    return out;
}

namespace {

// Checks 2..4: length, length field, checksum. Empty when the frame passes them, else the
// reason.
QString FrameFault(const TAppState& state, const QByteArray& r) {
    const int L = int(r.size());
    if (L < Frame::MinReply)
        return state.LangText(90) + kCrLf + state.LangText(91);
    // A reply that would not fit ReplyBuffer is refused like one of a wrong length.
    if (Word(r, 1) != uint16_t(L - 3) || L > Frame::BufferSize)
        return state.LangText(90) + kCrLf + state.LangText(92);
    uint16_t sum = 0;
    for (int k = 1; k <= L - 3; ++k)
        sum = uint16_t(sum + uint8_t(r[k]));
    if (Word(r, L - 2) != sum)
        return state.LangText(90) + kCrLf + state.LangText(93);
    return {};
}

double ReplyTimeoutOf(const TLink& link) {
    return link.LongTimeout ? Frame::LongReplyTimeout : Frame::ReplyTimeout;
}

// Empty when the sound frame r is the answer the pattern describes, else why it is not.
QString Mismatch(const TAppState& state, const QByteArray& r, const TReplyPattern& expected) {
    if (Word(r, 3) != expected.Code)
        return state.LangText(90) + kCrLf + state.LangText(94);
    const int payload = int(r.size()) - Frame::MinReply;
    if (payload < std::max(expected.MinPayload, expected.EchoSize) ||
        (expected.MaxPayload >= 0 && payload > expected.MaxPayload))
        return state.LangText(90) + kCrLf + state.LangText(92);
    if (std::memcmp(r.constData() + 5, expected.Echo, size_t(expected.EchoSize)) != 0)
        return state.LangText(90) + kCrLf + state.LangText(Frame::AnotherRequestText);
    return {};
}

// The request that brings the line back in step, and its answer: a read of no bytes at
// address 0, answered with the address alone.
constexpr uint8_t kStepPayload[3] = {0, 0, 0};
const TReplyPattern kStepAnswer = TReplyPattern::Echoing(Frame::ReadTableReply, 0, 2, 2);

// Frames of one attempt: each call gives the next frame, or empty once the attempt's time is
// up. Frames that arrive after the first share the time that is left.
class TAttemptReceiver {
public:
    TAttemptReceiver(TLink& link, double timeout)
        : link_(link), timeout_(timeout), start_(CommClock(link.Comm).NowMs()) {}
    QByteArray Next() {
        if (frames_++ >= kMaxFramesPerAttempt)
            return {};
        const int64_t now = CommClock(link_.Comm).NowMs();
        double left = timeout_;
        if (frames_ > 1) {
            if (TimeoutElapsed(start_, now, timeout_))
                return {};
            left = std::max(0.0, timeout_ - double(now - start_) / 1000.0);
        }
        const QByteArray r = ReceiveFrame(link_.Comm, left);
        qCDebug(lcLink).noquote() << "<-"
                                  << HexBytes(reinterpret_cast<const uint8_t*>(r.constData()),
                                              std::min(int(r.size()), 300));
        return r;
    }

private:
    // A device that keeps sending frames cannot hold an attempt for ever.
    static constexpr int kMaxFramesPerAttempt = 64;
    TLink& link_;
    double timeout_;
    int64_t start_;
    int frames_ = 0;
};

// TimedOut: frames came, none of them the answer; Nothing: not a single frame came.
enum class TAttemptEnd { Answered, Damaged, TimedOut, Nothing };

// Receives frames until the attempt's own answer, a damaged frame or the end of its time;
// sound frames that answer something else are dropped. On an answer it stands in r; else
// reason holds why the attempt failed.
TAttemptEnd ReceiveAnswer(TLink& link, const TReplyPattern& expected, QByteArray& r, QString& reason) {
    TAppState& state = link.State;
    TAttemptReceiver receiver(link, ReplyTimeoutOf(link));
    reason.clear();
    for (r = receiver.Next(); !r.isEmpty(); r = receiver.Next()) {
        const QString fault = FrameFault(state, r);
        if (!fault.isEmpty()) {
            reason = fault;
            return TAttemptEnd::Damaged;
        }
        const QString mismatch = Mismatch(state, r, expected);
        if (mismatch.isEmpty())
            return TAttemptEnd::Answered;
        reason = mismatch;
        if (Word(r, 3) == Frame::WriteTableReply)
            link.AcksAstray = true;
        qCDebug(lcLink).noquote() << "dropped, not this request's answer:" << QString(mismatch).replace(kCrLf, " ");
        if (link.Comm.Trace)
            link.Comm.Trace->Note(QStringLiteral("not the answer to the request, dropped"));
    }
    if (!reason.isEmpty())
        return TAttemptEnd::TimedOut;
    reason = state.LangText(89) + kCrLf;
    return TAttemptEnd::Nothing;
}

// Waits until nothing has arrived for SettleQuietMs, dropping what comes; never longer
// than the reply time-out.
void SettleLine(TLink& link) {
    TClock& clock = CommClock(link.Comm);
    const int64_t start = clock.NowMs();
    const int64_t limit = int64_t(ReplyTimeoutOf(link) * 1000);
    int64_t last = start;
    for (;;) {
        if (CommBytesWaiting(link.Comm) > 0) {
            CommDrain(link.Comm);
            last = clock.NowMs();
        }
        const int64_t now = clock.NowMs();
        if (now - last >= Frame::SettleQuietMs || now - start >= limit)
            break;
        CommWait(link.Comm, int(std::min(Frame::SettleQuietMs - (now - last), limit - (now - start))));
    }
    qCDebug(lcLink) << "line quiet after" << clock.NowMs() - start << "ms";
}

// Brings the line back in step after an attempt that ended without its answer: sends a read
// of no bytes and drops every frame before its answer. The device answers in order, so once
// that answer is in, every earlier request has been answered or never will be.
bool StepLine(TLink& link) {
    TAppState& state = link.State;
    uint8_t step[16]{};
    std::memcpy(step, kStepPayload, sizeof kStepPayload);
    const int length = BuildFrame(std::span<uint8_t>(step), int(sizeof kStepPayload), Frame::ReadTable);
    const int attempts = state.Settings.Attempts;
    bool inStep = false, heard = false;
    int i = 0;
    bool cancelled = false;
    for (; !inStep && i < attempts; ++i) {
        if (i > 0 && link.CancelRequested) {
            cancelled = true;
            break;
        }
        CommDrain(link.Comm);
        CommWrite(link.Comm, step, uint16_t(length));
        if (link.Comm.Trace)
            link.Comm.Trace->Frame(TLineTrace::Direction::ToDevice, step, length);
        qCDebug(lcLink).noquote() << "-> (step)" << HexBytes(step, length);
        TAttemptReceiver receiver(link, ReplyTimeoutOf(link));
        // Late answers dropped here never reach a later request: the step took them.
        for (QByteArray r = receiver.Next(); !r.isEmpty(); r = receiver.Next()) {
            heard = true;
            if (FrameFault(state, r).isEmpty() && Mismatch(state, r, kStepAnswer).isEmpty()) {
                inStep = true;
                break;
            }
        }
    }
    if (i > 1)
        SettleLine(link);
    if (inStep) {
        link.Unsettled = false;
    } else {
        state.ErrorText = cancelled ? state.LangText(620) : state.LangText(89) + kCrLf;
        link.Silent = !heard && !cancelled;
    }
    return inStep;
}

} // namespace

bool Transact(TLink& link, const uint8_t* frame, int length, uint16_t expectedCode, int expectedPayload) {
    TReplyPattern expected = TReplyPattern::Any(expectedCode);
    if (expectedPayload >= 0)
        expected.MinPayload = expected.MaxPayload = expectedPayload;
    return Transact(link, frame, length, expected);
}

bool Transact(TLink& link, const uint8_t* frame, int length, const TReplyPattern& expected) {
    TAppState& state = link.State;
    const int attempts = state.Settings.Attempts;
    if (attempts <= 0)
        return false;
    link.Silent = false;
    if (link.CancelRequested) {
        // The user stopped the command: nothing more goes on the line.
        std::memset(link.ReplyBuffer, 0xFF, sizeof link.ReplyBuffer);
        state.ErrorText = state.LangText(620);
        return false;
    }
    if (link.Unsettled && !StepLine(link)) {
        std::memset(link.ReplyBuffer, 0xFF, sizeof link.ReplyBuffer);
        return false;
    }
    bool ok = false, heard = false;
    int i = 0;
    for (; !ok && i < attempts; ++i) {
        // Cancel takes effect between two requests, a repeat included.
        if (i > 0 && link.CancelRequested) {
            state.ErrorText = state.LangText(620);
            heard = true; // the line did not go silent: the user stopped it
            break;
        }
        CommDrain(link.Comm);
        CommWrite(link.Comm, frame, uint16_t(length));
        if (link.Comm.Trace)
            link.Comm.Trace->Frame(TLineTrace::Direction::ToDevice, frame, length);
        qCDebug(lcLink).noquote() << "->" << HexBytes(frame, uint16_t(length));
        if (state.Ui)
            state.Ui->ProcessMessages();
        QByteArray r;
        QString reason;
        const TAttemptEnd end = ReceiveAnswer(link, expected, r, reason);
        if (end == TAttemptEnd::Answered) {
            std::memcpy(link.ReplyBuffer, r.constData(), size_t(r.size()));
            ok = true;
        } else {
            // Its answer may still come, after the next request went out.
            if (end == TAttemptEnd::TimedOut || end == TAttemptEnd::Nothing)
                link.Unsettled = true;
            heard = heard || end != TAttemptEnd::Nothing;
            state.ErrorText = reason;
            std::memset(link.ReplyBuffer, 0xFF, sizeof link.ReplyBuffer);
            qCDebug(lcLink).noquote()
                << "attempt" << i + 1 << "failed:" << QString(reason).replace(kCrLf, " / ");
        }
    }
    if (i > 1)
        SettleLine(link);
    if (!ok)
        link.Silent = !heard;
    // An acknowledgement may be the copy of an earlier one: the write is done once the device
    // has answered a later request.
    if (ok && expected.Code == Frame::WriteTableReply && expected.EchoSize == 0 && link.AcksAstray &&
        !StepLine(link)) {
        std::memset(link.ReplyBuffer, 0xFF, sizeof link.ReplyBuffer);
        return false;
    }
    return ok;
}
