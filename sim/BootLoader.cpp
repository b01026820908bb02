/*
 * Simulates the device's boot loader as a byte-stream state machine. Feed collects incoming bytes
 * and splits them into 8-byte command frames or 138-byte block frames by their first byte. It
 * passes each frame to Impl::Handle and returns the replies joined together. Handle checks the
 * header CRC, answers pings, then dispatches to Start, Block, Copy or Stop, which share the mode,
 * the page buffer with its block mask, and the flash image. A session needs a start command before
 * blocks are taken and all eight blocks of a page before its copy, and it ends at the stop
 * command, after which Feed answers nothing.
 */
#include "BootLoader.h"

#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <random>

// The boot loader of the simulated communicator. It keeps its own flash of 32 pages of
// 1024 bytes, collects the eight 128-byte blocks of a page, and programs the page at the copy
// command. Every frame's CRC is checked; whatever is wrong is answered with status 0xAA.

namespace {
constexpr uint8_t CmdPing = 0x3C, CmdStartAll = 0x55, CmdStartApp = 0xAA, CmdBlock = 0x5A, CmdCopy = 0x33,
                  CmdStop = 0xC3;
constexpr uint8_t StatusOk = 0x00, StatusFailed = 0xAA;
constexpr int HeaderSize = 8, BlockBytes = 128, PayloadBytes = BlockBytes + 2,
              BlockFrameBytes = HeaderSize + PayloadBytes;
constexpr int PageBytes = 1024, Pages = 32, BlocksPerPage = 8, BootPages = 4, FlashBytes = Pages * PageBytes;
// A frame whose next byte is this late is given up.
constexpr int64_t FrameGapMs = 200;

// CRC-16 with polynomial 0x1021 and register 0, worked bit by bit.
uint16_t Crc16(const uint8_t* p, int n) {
    // Each byte enters the high half of the register, most significant bit first, which is why the
    // stored CRC is compared high byte first.
    uint16_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

bool CrcMatches(const uint8_t* p, int n) {
    // The CRC is expected in the two bytes after the n checked ones, high byte first, so the
    // caller must supply n + 2 bytes.
    return Crc16(p, n) == uint16_t(p[n] << 8 | p[n + 1]);
}

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString Hex(const uint8_t* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n).toHex(' ').toUpper();
}
} // namespace

struct TBootLoader::Impl {
    TBootLoaderOptions options;
    std::mt19937 random;
    QByteArray pending;
    // Time of the last Feed call that brought data, used to spot a frame that stalled half way.
    int64_t lastByteMs = 0;
    QByteArray flash = QByteArray(FlashBytes, char(0xFF));
    // Waiting until a valid start command; Application keeps the boot pages out of reach,
    // Everything allows all 32 pages.
    enum class Mode { Waiting, Application, Everything } mode = Mode::Waiting;
    int pings = 0;
    // Page whose blocks pageBuffer is collecting, -1 when none.
    int bufferPage = -1;
    uint8_t receivedBlocks = 0; // bit b: block b of bufferPage collected
    QByteArray pageBuffer = QByteArray(PageBytes, char(0xFF));
    // Set by the stop command; from then on Feed ignores its input.
    bool finished = false;

    explicit Impl(const TBootLoaderOptions& o) : options(o), random(o.Seed) {}

    void Log(const QString& text) const {
        if (options.Log)
            options.Log(QStringLiteral("boot loader: ") + text);
    }

    int64_t Now() const { return options.NowMs ? options.NowMs() : SteadyMs(); }

    // Draws from the seeded generator only when a probability is set, so runs with the same Seed
    // refuse the same frames; 1.0 refuses every non-ping command.
    bool Injected() {
        if (options.NakProbability <= 0.0)
            return false;
        return std::uniform_real_distribution<double>(0.0, 1.0)(random) < options.NakProbability;
    }

    static QByteArray Reply(const uint8_t* f, uint8_t status) {
        // The reply echoes bytes 0-2 and 4-5 of the command, puts the status in byte 3 and its own
        // CRC over the first six bytes in bytes 6-7, high byte first.
        uint8_t r[8] = {f[0], f[1], f[2], status, f[4], f[5], 0, 0};
        const uint16_t crc = Crc16(r, 6);
        r[6] = uint8_t(crc >> 8);
        r[7] = uint8_t(crc);
        return QByteArray(reinterpret_cast<const char*>(r), 8);
    }

    QByteArray Refuse(const uint8_t* f, const QString& why) {
        Log(QStringLiteral("%1 refused: %2").arg(Hex(f, HeaderSize), why));
        return Reply(f, StatusFailed);
    }

    // Handles one complete frame; returns the reply (empty: no reply).
    QByteArray Handle(const uint8_t* f, int length) {
        // Only the 8-byte header is covered here; a block's data has its own CRC, checked in
        // Block. A bad header is refused before the code is looked at, so even a ping with a bad
        // CRC gets 0xAA.
        if (!CrcMatches(f, 6))
            return Refuse(f, QStringLiteral("command CRC"));
        const uint8_t code = f[0];
        if (code == CmdPing) {
            // Pings are counted before fault injection: with PingFrom 3 the first two get no
            // answer and the third and later ones are answered.
            ++pings;
            if (pings < options.PingFrom) {
                Log(QStringLiteral("ping %1 not answered").arg(pings));
                return {};
            }
            return Reply(f, StatusOk);
        }
        if (Injected())
            return Refuse(f, QStringLiteral("injected fault"));
        switch (code) {
        case CmdStartAll:
        case CmdStartApp:
            return Start(f);
        case CmdBlock:
            return Block(f, length);
        case CmdCopy:
            return Copy(f);
        case CmdStop:
            return Stop(f);
        default:
            return Refuse(f, QStringLiteral("unknown command"));
        }
    }

    QByteArray Start(const uint8_t* f) {
        static const uint8_t all[5] = {0x99, 0x81, 0xE7, 0x18, 0x66};
        static const uint8_t app[5] = {0xE7, 0x18, 0x66, 0x81, 0x99};
        const bool everything = f[0] == CmdStartAll;
        // Compares the five bytes after the command code with the key of the chosen mode.
        if (!std::equal(f + 1, f + 6, everything ? all : app))
            return Refuse(f, QStringLiteral("start key"));
        mode = everything ? Mode::Everything : Mode::Application;
        // Starting again discards any partly collected page.
        bufferPage = -1;
        receivedBlocks = 0;
        Log(everything ? QStringLiteral("upgrade of everything started")
                       : QStringLiteral("upgrade of the application started"));
        return Reply(f, StatusOk);
    }

    QByteArray Block(const uint8_t* f, int length) {
        const int block = f[4], page = f[5];
        // A block frame has byte 1 zero and a big-endian length of 130 in bytes 2-3 (128 data
        // bytes plus their CRC); byte 4 is the block number and byte 5 the page.
        if (length != BlockFrameBytes || f[1] != 0 || (f[2] << 8 | f[3]) != PayloadBytes)
            return Refuse(f, QStringLiteral("payload length"));
        if (!CrcMatches(f + HeaderSize, BlockBytes))
            return Refuse(f, QStringLiteral("block CRC"));
        if (block >= BlocksPerPage || page >= Pages)
            return Refuse(f, QStringLiteral("no block %1 of page %2").arg(block).arg(page));
        if (mode == Mode::Waiting)
            return Refuse(f, QStringLiteral("no upgrade started"));
        // In Application mode pages 0-3, the first 4096 bytes of flash, cannot be written.
        if (mode == Mode::Application && page < BootPages)
            return Refuse(f, QStringLiteral("page %1 is in the boot area").arg(page));
        if (block == options.NakBlock && page == options.NakPage)
            return Refuse(f, QStringLiteral("injected fault"));
        // Moving to another page drops the blocks collected for the previous one, so each page
        // must be sent complete before the next.
        if (page != bufferPage) {
            bufferPage = page;
            receivedBlocks = 0;
            pageBuffer.fill(char(0xFF));
        }
        // Block b fills bytes b*128 to b*128+127 of the page. Block 3, for example, lands at
        // 384-511 and sets mask bit 0x08. A block sent twice overwrites its earlier copy.
        std::copy(f + HeaderSize, f + HeaderSize + BlockBytes, pageBuffer.begin() + block * BlockBytes);
        receivedBlocks |= uint8_t(1u << block);
        // The silent block is still stored and counted; only its reply is withheld.
        if (block == options.SilentBlock && page == options.SilentPage) {
            Log(QStringLiteral("block %1 of page %2 taken, its reply lost").arg(block).arg(page));
            return {};
        }
        return Reply(f, StatusOk);
    }

    QByteArray Copy(const uint8_t* f) {
        const int page = f[5];
        // The copy command must carry 8 in byte 4 as the block count and zeros in bytes 1-3.
        if (f[1] != 0 || f[2] != 0 || f[3] != 0 || f[4] != BlocksPerPage)
            return Refuse(f, QStringLiteral("copy parameters"));
        // All eight mask bits (0xFF) must be set for the very page named here, otherwise nothing
        // is programmed.
        if (page != bufferPage || receivedBlocks != 0xFF)
            return Refuse(f, QStringLiteral("page %1 not fully received").arg(page));
        // Page p is written at p*1024, so page 5 goes to 5120-6143. The buffer is then released,
        // so a repeated copy of the same page is refused.
        flash.replace(page * PageBytes, PageBytes, pageBuffer);
        bufferPage = -1;
        receivedBlocks = 0;
        Log(QStringLiteral("page %1 programmed").arg(page));
        return Reply(f, StatusOk);
    }

    QByteArray Stop(const uint8_t* f) {
        // Finished is set before the file is written, so the session ends even when writing fails
        // and the reply is 0xAA.
        finished = true;
        // Without a started upgrade or an output path no file is written.
        if (mode == Mode::Waiting || options.FlashOut.isEmpty()) {
            Log(QStringLiteral("stopped"));
            return Reply(f, StatusOk);
        }
        QSaveFile out(options.FlashOut);
        // QSaveFile replaces the target only at commit, so a failed write leaves any earlier file
        // as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(flash) != flash.size() || !out.commit())
            return Refuse(f, QStringLiteral("cannot write %1: %2").arg(options.FlashOut, out.errorString()));
        Log(QStringLiteral("stopped; flash written to %1").arg(options.FlashOut));
        return Reply(f, StatusOk);
    }
};

TBootLoader::TBootLoader(const TBootLoaderOptions& options) : d(new Impl(options)) {}
TBootLoader::~TBootLoader() {
    delete d;
}

QByteArray TBootLoader::Feed(const QByteArray& received) {
    QByteArray out;
    if (d->finished || received.isEmpty())
        return out;
    const int64_t now = d->Now();
    // A partial frame whose last bytes are more than 200 ms old when new bytes arrive is discarded
    // before they are appended, as a receive time-out would.
    if (!d->pending.isEmpty() && now - d->lastByteMs > FrameGapMs) {
        d->Log(QStringLiteral("%1 bytes of an unfinished frame dropped").arg(d->pending.size()));
        d->pending.clear();
    }
    d->lastByteMs = now;
    d->pending += received;
    // Frames that follow the stop command in the same call are left unhandled.
    while (!d->finished && d->pending.size() >= HeaderSize) {
        const auto* f = reinterpret_cast<const uint8_t*>(d->pending.constData());
        // The frame length depends only on the first byte: 138 for a block frame, 8 for every
        // other command.
        const int length = f[0] == CmdBlock ? BlockFrameBytes : HeaderSize;
        if (d->pending.size() < length)
            break;
        out += d->Handle(f, length);
        // The frame is removed only after handling, since f points into pending.
        d->pending.remove(0, length);
    }
    return out;
}

bool TBootLoader::Finished() const {
    return d->finished;
}

QByteArray TBootLoader::Flash() const {
    return d->flash;
}
