/*
 * Builds Intel HEX records and scrambled firmware files, and plays the device side of a firmware
 * upgrade in memory. TLoaderChannel gathers written bytes until the entry frame ends, then feeds
 * each write to a TBootLoader and queues its reply for Read. TUpgradeRig wires a fake clock, a
 * recording UI and this channel into an open port. Further helpers start talvo2-sim, cut its trace
 * back into boot frames and run the command-line tool with an empty data home.
 */
#include "FirmwareTestSupport.h"

#include "HexReader.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// The checksum is the two's complement of the byte sum of count, address, type and data, so all
// bytes including it add up to zero modulo 256. Only the low 16 bits of offset are written.
QByteArray HexRecord(int type, int offset, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(data);
    uint8_t sum = 0;
    for (char c : bytes)
        sum = uint8_t(sum + uint8_t(c));
    bytes.append(char(uint8_t(0x100 - sum)));
    return ":" + bytes.toHex().toUpper();
}

QByteArray ExtendedAddress(int upper) {
    QByteArray address;
    address.append(char(upper >> 8));
    address.append(char(upper));
    return HexRecord(4, 0, address);
}

QList<QByteArray> PlainProgram(int from, int to, int seed) {
    QList<QByteArray> lines{ExtendedAddress(0)};
    // The last record is shorter when the range is not a multiple of 16; for example, 0x1000 to
    // 0x1008 gives a single 8-byte record.
    for (int at = from; at < to; at += 16) {
        QByteArray data;
        for (int k = 0; k < 16 && at + k < to; ++k)
            data.append(char((at + k) * 7 + (at + k) / 251 + seed * 13));
        lines << HexRecord(0, at, data);
    }
    lines << EndOfFileRecord;
    return lines;
}

QByteArray FirmwareFileContent(const std::vector<TSection>& sections, const QList<QByteArray>& preamble) {
    QList<QByteArray> out = preamble;
    for (const TSection& s : sections) {
        out << s.marker;
        QList<QByteArray> lines = s.plain;
        ScrambleLines(lines);
        out << lines;
    }
    return out.join("\r\n") + "\r\n";
}

QString WriteFile(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

int TLoaderChannel::Write(const uint8_t* buffer, int count) {
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), count);
    // Until the bytes gathered so far end with 0x7F, writes count as the upgrade entry frame. The
    // write that ends it creates the boot loader and gets no reply.
    if (!loader) {
        entry += bytes;
        if (entry.endsWith('\x7F'))
            loader = std::make_unique<TBootLoader>(options);
        return count;
    }
    frames.push_back(bytes);
    QByteArray reply = loader->Feed(bytes);
    // The hook sees the frame and the loader's true reply. Returning an empty array leaves nothing
    // to read, as a silent device would.
    if (alter)
        reply = alter(bytes, reply);
    waiting += reply;
    return count;
}

int TLoaderChannel::Read(uint8_t* buffer, int count) {
    const int n = std::min(count, int(waiting.size()));
    std::copy(waiting.cbegin(), waiting.cbegin() + n, buffer);
    waiting.remove(0, n);
    return n;
}

TUpgradeRig::TUpgradeRig(const TBootLoaderOptions& options) : channel(options) {
    state.Ui = &ui;
    comm.Clock = &clock;
    comm.Channel = &channel;
    CommOpen(comm);
}

TSimRun::TSimRun(const QStringList& args) {
    process.start(QStringLiteral(TALVO_BIN_DIR "/talvo2-sim"), args);
    if (!process.waitForStarted(5000))
        return;
    QByteArray out;
    // Reads stdout until the first line is complete. device stays empty, and so Started() false,
    // when no line arrives within the waits or it lacks the "device: " prefix.
    while (!out.contains('\n') && process.waitForReadyRead(5000))
        out += process.readAllStandardOutput();
    const QByteArray first = out.left(out.indexOf('\n')).trimmed();
    if (first.startsWith("device: "))
        device = QString::fromUtf8(first.mid(8));
}

TSimRun::~TSimRun() {
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QStringList ConsoleLinesOfTrace(const QString& traceFile) {
    QFile f(traceFile);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("C> "))
            lines << QString::fromLatin1(line);
    return lines;
}

std::vector<QByteArray> BootFramesFromTrace(const QString& traceFile) {
    QByteArray stream;
    for (const QString& line : ConsoleLinesOfTrace(traceFile)) {
        if (!line.endsWith("# boot loader"))
            continue;
        // Keeps the hex between the three-character prefix and the trailing comment, and joins all
        // boot-loader lines into one byte stream.
        const QString hex = line.mid(3, line.indexOf("  #") - 3);
        stream += QByteArray::fromHex(hex.toLatin1());
    }
    std::vector<QByteArray> frames;
    while (!stream.isEmpty()) {
        // Each frame's first byte decides its length, so a single misread length shifts every
        // frame after it.
        const int n = uint8_t(stream[0]) == Boot::WriteBlock ? Boot::BlockFrameSize : Boot::FrameSize;
        frames.push_back(stream.left(n));
        stream.remove(0, n);
    }
    return frames;
}

int RunCli(const QStringList& args, QString* err, int timeoutMs) {
    // Without --dir the tool reads the user's own program directory: give it an empty one.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    const TProgramRun r = RunTalvo2(args, {{}, env, timeoutMs});
    if (err)
        *err = r.err;
    return r.status;
}
