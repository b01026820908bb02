/*
 * Serves the simulated device on the line until a stop is asked for. Run prepares the image, log,
 * trace and dump path, then loops on line reads. Bytes go either to the frame collector and
 * Process (table protocol) or whole to the boot loader, depending on mode_. Process asks the
 * device for an answer, runs the configured faults against it in a fixed order, and sends it timed
 * from the end of the request. Fault state (lastBody_, lastStruck_, lastLate_, silenced_, cut_)
 * carries over between requests so that repeats can be recognised, and duplicated replies wait in
 * duplicates_ until SendDueDuplicates sends them.
 */
#include "Simulator.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Another reply's code, for the wrong-code fault.
uint16_t OtherReplyCode(uint16_t code) {
    // The three reply codes form a cycle (table info to read, read to write, write to table info);
    // any other code becomes a table info reply.
    switch (code) {
    case Frame::TableInfoReply:
        return Frame::ReadReply;
    case Frame::ReadReply:
        return Frame::WriteReply;
    default:
        return Frame::TableInfoReply;
    }
}

} // namespace

bool LoadLogRecords(const QString& path, std::array<uint8_t, Image::LogSize>& records, int& nextSlot,
                    QString& error) {
    QFile file;
    QString reason;
    if (!OpenRegularFile(file, path, reason)) {
        error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    // Slots not named in the file stay zero, and an empty file gives slot 0 as the next one.
    records.fill(0);
    nextSlot = 0;
    int slot = 0;
    int lineNumber = 0;
    // Values may be separated by any mix of whitespace and commas, e.g. "7, 0x10 3".
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine(4096)).trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const auto fail = [&](const QString& why) {
            error = QStringLiteral("%1 line %2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        };
        QString values = line;
        const int colon = line.indexOf(':');
        if (colon >= 0) {
            bool ok = false;
            // Base 0 accepts decimal, 0x hex and leading-zero octal. A slot given with a colon
            // also sets where the following lines without one continue, so "5: 1 2 3" fills bytes
            // 15..17 and the next plain line fills slot 6.
            slot = line.left(colon).trimmed().toInt(&ok, 0);
            if (!ok || slot < 0 || slot > 255)
                return fail(QStringLiteral("the slot must be 0..255"));
            values = line.mid(colon + 1);
        }
        // Reached after slot 255 was filled by a line without a colon: the next plain line would
        // be slot 256.
        if (slot > 255)
            return fail(QStringLiteral("more than 256 records"));
        const QStringList parts = values.split(separators, Qt::SkipEmptyParts);
        if (parts.size() != 3)
            return fail(QStringLiteral("expected three values: code, parameter 1, parameter 2"));
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            const int v = parts[i].toInt(&ok, 0);
            if (!ok || v < 0 || v > 255)
                return fail(QStringLiteral("\"%1\" is not a byte value 0..255").arg(parts[i]));
            // Each record takes three bytes, so slot s covers bytes 3s..3s+2 of the 768.
            records[size_t(3 * slot + i)] = uint8_t(v);
        }
        ++slot;
        // After a record in slot 255 the next slot wraps to 0.
        nextSlot = slot % 256;
    }
    return true;
}

TSimulator::TSimulator(const TSimOptions& options) : options_(options), rng_(options.Seed) {}

TSimulator::~TSimulator() {
    if (trace_)
        fclose(trace_);
}

bool TSimulator::Prepare(QString& error) {
    if (!options_.ImageFile.isEmpty()) {
        QFile file;
        QString reason;
        if (!OpenRegularFile(file, options_.ImageFile, reason)) {
            error = QStringLiteral("%1: %2").arg(options_.ImageFile, reason);
            return false;
        }
        // At most Image::Size bytes are read: a longer file is accepted and its extra bytes
        // ignored, a shorter one is refused.
        const QByteArray bytes = file.read(Image::Size);
        if (bytes.size() < Image::Size) {
            error = QStringLiteral("%1: %2 bytes, a configuration image has %3")
                        .arg(options_.ImageFile)
                        .arg(bytes.size())
                        .arg(Image::Size);
            return false;
        }
        TConfigImage image;
        std::memcpy(image.data(), bytes.constData(), Image::Size);
        device_.LoadImage(image);
    }
    std::array<uint8_t, Image::LogSize> records{};
    int next = 0;
    if (!options_.LogRecordsFile.isEmpty() && !LoadLogRecords(options_.LogRecordsFile, records, next, error))
        return false;
    // An explicit --log-next wins over the slot after the last record of the file.
    device_.SetLog(records, uint8_t(options_.LogNext.value_or(next)));
    if (options_.PlaySeconds)
        device_.SetPlaySeconds(*options_.PlaySeconds);
    if (!options_.TraceFile.isEmpty()) {
        // The trace shows the access codes that pass the line: the user's alone.
        const int fd = ::open(QFile::encodeName(options_.TraceFile).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        trace_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!trace_) {
            if (fd >= 0)
                ::close(fd);
            error = QStringLiteral("%1: %2").arg(options_.TraceFile, strerror(errno));
            return false;
        }
    }
    if (!options_.DumpFile.isEmpty()) {
        // Found out now rather than after a whole session.
        const QFileInfo dump(options_.DumpFile);
        // Refuses a directory or a path whose folder cannot be written; the file itself is only
        // replaced at exit.
        if (dump.isDir() || !QFileInfo(dump.absolutePath()).isWritable()) {
            error = QStringLiteral("%1: cannot be written").arg(options_.DumpFile);
            return false;
        }
    }
    line_.SetPace(options_.Pace);
    return true;
}

int TSimulator::Run() {
    QString error;
    if (!Prepare(error)) {
        Log(error);
        // Status 2 marks bad input (options, image, log records, trace or dump path), 1 a failure
        // of the line or of writing the dump.
        return 2;
    }
    if (!line_.Open(!options_.IgnoreStdin, error)) {
        Log(error);
        return 1;
    }
    // The device name goes to stdout, flushed, before any serving, so a caller can read it and
    // connect.
    printf("device: %s\n", qPrintable(line_.DeviceName()));
    fflush(stdout);
    Verbose(QStringLiteral("serving on %1").arg(line_.DeviceName()));

    while (!line_.StopRequested()) {
        // The moment of the next due duplicate (or -1) is handed to the wait, and due duplicates
        // are sent before every read.
        const QByteArray bytes = line_.WaitAndRead(SendDueDuplicates());
        const int64_t readUs = TSimLine::NowUs();
        if (bytes.isEmpty())
            continue;
        if (mode_ == Mode::BootLoader)
            ServeBootLoader(bytes, readUs);
        else
            ServeTables(bytes, readUs);
    }
    Verbose(QStringLiteral("stopping: %1").arg(line_.StopReason()));

    if (!options_.DumpFile.isEmpty()) {
        const TConfigImage image = device_.DumpImage();
        // QSaveFile writes to a temporary file and only replaces the dump on commit, so a failed
        // write leaves any earlier file as it was.
        QSaveFile file(options_.DumpFile);
        if (!file.open(QIODevice::WriteOnly) || !KeepOwnerOnly(file) ||
            file.write(reinterpret_cast<const char*>(image.data()), Image::Size) != Image::Size ||
            !file.commit()) {
            Log(QStringLiteral("%1: %2").arg(options_.DumpFile, file.errorString()));
            return 1;
        }
        Verbose(QStringLiteral("configuration written to %1").arg(options_.DumpFile));
    }
    return 0;
}

void TSimulator::ServeTables(const QByteArray& bytes, int64_t readUs) {
    for (int i = 0; i < bytes.size(); ++i) {
        // Bytes are fed one at a time so that a frame can be acted on before the bytes after it,
        // which matters when a frame switches to the boot loader.
        std::optional<TFrame> frame = collector_.Push(uint8_t(bytes[i]), readUs);
        if (!frame)
            continue;
        Process(*frame);
        if (line_.StopRequested())
            return;
        if (mode_ == Mode::BootLoader) {
            // Whatever followed the entry command belongs to the boot loader already.
            if (i + 1 < bytes.size())
                ServeBootLoader(bytes.mid(i + 1), readUs);
            return;
        }
    }
    // Stray bytes left after the last complete frame of this chunk are traced now; those before a
    // frame are traced by Process first, keeping the trace in line order.
    const QByteArray noise = collector_.TakeNoise();
    if (!noise.isEmpty())
        Trace("C>", noise, QStringLiteral("outside a frame"));
}

void TSimulator::Process(const TFrame& frame) {
    const QByteArray noise = collector_.TakeNoise();
    if (!noise.isEmpty())
        Trace("C>", noise, QStringLiteral("outside a frame"));
    if (frame.Status != FrameStatus::Ok) {
        Trace("C>", frame.Wire, QStringLiteral("%1, ignored").arg(FrameStatusText(frame.Status)));
        Verbose(QStringLiteral("frame ignored: %1").arg(FrameStatusText(frame.Status)));
        return;
    }
    Trace("C>", frame.Wire);
    // The request is complete when its last byte has crossed the line; the reply is timed
    // from then on.
    int64_t replyUs = TSimLine::NowUs();
    if (line_.Pace())
        replyUs =
            std::max<int64_t>(replyUs, frame.StartUs + std::llround(frame.Wire.size() * TSimLine::ByteUs));

    const TDeviceAnswer answer = device_.Handle(frame.Code, frame.Payload);
    if (answer.What == TDeviceAnswer::Action::EnterBootLoader) {
        Log(answer.Note);
        TraceNote(answer.Note);
        StartBootLoader();
        return;
    }
    Verbose(answer.Note);
    if (answer.What == TDeviceAnswer::Action::NoReply) {
        TraceNote(answer.Note);
        return;
    }

    // A repeat is the same request body right after a request whose reply a fault struck, and it
    // is the only case in which once faults and drop hold back.
    const bool repeat = lastStruck_ && frame.Body == lastBody_;
    const bool repeatOfLate = repeat && lastLate_;
    lastBody_ = frame.Body;
    lastLate_ = false;
    lastStruck_ = false;
    // With no table given every reply is open to faults; otherwise only replies of that table. A
    // cut, once it has struck, silences every table.
    const bool confined = !options_.FaultTable || answer.Table == *options_.FaultTable;
    QStringList faults;
    // Cut is tried first and, once struck, ends every later reply before any other fault is looked
    // at.
    if (!cut_ && confined && Strikes(FaultKind::Cut, false)) {
        cut_ = true;
        Log(QStringLiteral("fault cut: the line is dead from here on"));
    }
    if (cut_) {
        lastStruck_ = true;
        TraceNote(QStringLiteral("line cut, no reply"));
        return;
    }
    if (confined) {
        if (!silenced_ && Strikes(FaultKind::Silent, false)) {
            silenced_ = true;
            Log(options_.FaultTable
                    ? QStringLiteral("fault silent: no more replies for table %1").arg(*options_.FaultTable)
                    : QStringLiteral("fault silent: no more replies"));
        }
        if (silenced_) {
            lastStruck_ = true;
            TraceNote(QStringLiteral("silent, no reply"));
            return;
        }
        // Drop, late, wrong code, corrupt, truncate, garbage and dup each roll independently, in
        // this order, so several can strike one reply.
        if (Strikes(FaultKind::Drop, repeat)) {
            lastStruck_ = true;
            Verbose(QStringLiteral("fault drop: request ignored"));
            TraceNote(QStringLiteral("dropped, no reply"));
            return;
        }
    }

    QByteArray body = BuildBody(answer.Code, answer.Payload);
    QByteArray prefix;
    bool late = false;
    if (confined) {
        late = Strikes(FaultKind::Late, repeat);
        if (late)
            faults << QStringLiteral("late");
        if (Strikes(FaultKind::WrongCode, repeat)) {
            // The payload is kept and only the code is swapped, so the reply stays a well-formed
            // frame of the wrong kind.
            body = BuildBody(OtherReplyCode(answer.Code), answer.Payload);
            faults << QStringLiteral("wrong-code");
        }
        if (Strikes(FaultKind::Corrupt, repeat)) {
            // A payload byte, or the checksum's low byte when there is no payload.
            const int index = answer.Payload.isEmpty() ? int(body.size()) - 1
                                                       : 4 + int(Dice(uint32_t(answer.Payload.size())));
            // XOR with 1..255 is never zero, so the chosen byte always changes.
            body[index] = char(uint8_t(body[index]) ^ uint8_t(1 + Dice(255)));
            faults << QStringLiteral("corrupt byte %1").arg(index + 1);
        }
        if (Strikes(FaultKind::Truncate, repeat)) {
            // Keep at least length, code and two more bytes when the reply has that many, so
            // that the console sees a frame of the wrong length rather than a stub.
            const int size = int(body.size());
            // A 20-byte body keeps 6..19 bytes, and a 4-byte body keeps 1..3; the kept length is
            // always at least one byte short of the full body.
            const int keep = size > 6 ? 6 + int(Dice(uint32_t(size - 6))) : 1 + int(Dice(uint32_t(size - 1)));
            body.truncate(keep);
            faults << QStringLiteral("truncate to %1 bytes").arg(keep + 1);
        }
        if (Strikes(FaultKind::Garbage, repeat)) {
            const int count = 1 + int(Dice(16));
            for (int i = 0; i < count; ++i) {
                uint8_t b = uint8_t(Dice(256));
                // Random bytes from Frame::Escape to Frame::End are moved 0x40 lower before going
                // into the noise prefix.
                if (b >= Frame::Escape && b <= Frame::End)
                    b = uint8_t(b - 0x40);
                prefix.append(char(b));
            }
            faults << QStringLiteral("garbage");
        }
        // Only a reply that a fault actually changed counts as struck, so only its exact repeat is
        // treated as a repeat.
        lastStruck_ = !faults.isEmpty();
        if (lastStruck_)
            Verbose(QStringLiteral("fault %1").arg(faults.join(QStringLiteral(", "))));
    }

    // Latency applies to every reply and LateMs is added on top when late struck, e.g. 100 ms
    // latency and 8000 ms late put the reply 8.1 s after the request.
    replyUs += int64_t(options_.LatencyMs + (late ? options_.LateMs : 0)) * 1000;
    // The late reply has gone out by now (replies leave one after the other): the answer to
    // its repeat follows at the given gap.
    if (repeatOfLate)
        replyUs = std::max(replyUs, TSimLine::NowUs() + int64_t(options_.RepeatGapMs) * 1000);
    lastLate_ = late;
    // The garbage prefix is raw bytes in front of the framed reply, so a duplicate repeats the
    // garbage too.
    const QByteArray wire = prefix + WireFrame(body);
    Trace("D>", wire, faults.join(QStringLiteral(", ")));
    line_.Send(wire, replyUs);
    if (confined && Strikes(FaultKind::Dup, repeat)) {
        // The gap is uniform over DupGapMinMs..DupGapMaxMs inclusive, e.g. 5..100 gives 96
        // possible values.
        const int gap = options_.DupGapMinMs + int(Dice(uint32_t(options_.DupGapMaxMs - options_.DupGapMinMs + 1)));
        // The duplicate's time counts from now, after Send returned, not from the original's
        // scheduled moment.
        duplicates_.emplace_back(TSimLine::NowUs() + int64_t(gap) * 1000, wire);
        Verbose(QStringLiteral("fault dup: the reply goes out again in %1 ms").arg(gap));
    }
}

int64_t TSimulator::SendDueDuplicates() {
    int64_t next = -1;
    for (size_t i = 0; i < duplicates_.size();) {
        // The clock is read again for every entry because sending may take time under pacing.
        if (duplicates_[i].first <= TSimLine::NowUs()) {
            const QByteArray wire = duplicates_[i].second;
            duplicates_.erase(duplicates_.begin() + std::ptrdiff_t(i));
            Trace("D>", wire, QStringLiteral("dup, sent again"));
            line_.Send(wire);
            i = 0; // sending took time: look at them all again
            next = -1;
            continue;
        }
        // The earliest pending time is kept, but only among entries looked at since the last send,
        // hence the reset with the restart.
        next = next < 0 ? duplicates_[i].first : std::min(next, duplicates_[i].first);
        ++i;
    }
    return next;
}

bool TSimulator::Strikes(FaultKind kind, bool repeat) {
    // Only the first spec of a given kind is consulted; later specs of the same kind have no
    // effect.
    for (const TFaultSpec& f : options_.Faults) {
        if (f.Kind != kind)
            continue;
        // A struck request is not struck again by a "once" fault or a drop when repeated.
        if (repeat && (f.Once || kind == FaultKind::Drop))
            return false;
        if (f.Probability >= 1.0)
            return true;
        if (f.Probability <= 0.0)
            return false;
        // The 32-bit draw divided by 2^32 is uniform in [0, 1), e.g. probability 0.25 strikes when
        // the draw is below 1073741824.
        return double(rng_()) / 4294967296.0 < f.Probability;
    }
    return false;
}

void TSimulator::StartBootLoader() {
    TBootLoaderOptions bo;
    bo.PingFrom = options_.PingFrom;
    bo.FlashOut = options_.FlashOut;
    bo.Seed = options_.Seed;
    bo.NakBlock = options_.NakBlock;
    bo.NakPage = options_.NakPage;
    bo.SilentBlock = options_.SilentBlock;
    bo.SilentPage = options_.SilentPage;
    // If several nak specs are given, the last one's probability is the one used.
    for (const TFaultSpec& f : options_.Faults)
        if (f.Kind == FaultKind::Nak)
            bo.NakProbability = f.Probability;
    bo.Log = [this](const QString& text) {
        Verbose(text);
        TraceNote(text);
    };
    bootLoader_ = std::make_unique<TBootLoader>(bo);
    // A fresh collector drops any partial table frame, so table parsing restarts cleanly once the
    // boot loader finishes.
    collector_ = TFrameCollector{};
    duplicates_.clear(); // the boot loader owns the line now
    mode_ = Mode::BootLoader;
}

void TSimulator::ServeBootLoader(const QByteArray& bytes, int64_t readUs) {
    Trace("C>", bytes, QStringLiteral("boot loader"));
    int64_t replyUs = TSimLine::NowUs();
    // Under pacing the reply is timed from the read moment plus the whole chunk's wire time.
    if (line_.Pace())
        replyUs = std::max<int64_t>(replyUs, readUs + std::llround(bytes.size() * TSimLine::ByteUs));
    // The boot loader gets each chunk whole and does its own framing; faults other than its nak
    // and silent settings do not apply here.
    const QByteArray reply = bootLoader_->Feed(bytes);
    if (!reply.isEmpty()) {
        Trace("D>", reply, QStringLiteral("boot loader"));
        line_.Send(reply, replyUs + int64_t(options_.LatencyMs) * 1000);
    }
    if (bootLoader_->Finished()) {
        Log(QStringLiteral("boot loader finished: back to the table protocol"));
        TraceNote(QStringLiteral("boot loader finished"));
        bootLoader_.reset();
        // The simulator returns to the table protocol with the collector that was reset on entry.
        mode_ = Mode::Tables;
    }
}

void TSimulator::Trace(const char* direction, const QByteArray& bytes, const QString& note) {
    if (!trace_)
        return;
    fprintf(trace_, "%s %s", direction, HexLine(bytes).constData());
    if (!note.isEmpty())
        fprintf(trace_, "  # %s", qPrintable(note));
    fputc('\n', trace_);
    // Each line is flushed so that the trace is complete up to the last exchange even if the
    // process is killed.
    fflush(trace_);
}

void TSimulator::TraceNote(const QString& note) {
    if (!trace_)
        return;
    fprintf(trace_, "# %s\n", qPrintable(note));
    fflush(trace_);
}

void TSimulator::Log(const QString& text) {
    fprintf(stderr, "talvo2-sim: %s\n", qPrintable(text));
    fflush(stderr);
}

void TSimulator::Verbose(const QString& text) {
    if (options_.Verbose)
        Log(text);
}
