// bench_firmware: the time of a full firmware upgrade against talvo2-sim, beside its floor.
//
// The floor is what the protocol itself costs: the entry command's settling time, the wait
// for the boot loader to start, the fixed pause after every exchange, and the time the bytes
// of every frame and reply need on a 115200 bit/s 8N1 line. The simulator runs once with
// --pace (the line's real speed) and once without (an infinitely fast line).
//
// usage: bench_firmware [--boot-area] [--sim PATH]

#include "AppState.h"
#include "BootProtocol.h"
#include "HexReader.h"
#include "SerialPort.h"
#include "Transfers.h"
#include "UiHost.h"
#include "UpgradeFirmware.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sys/resource.h>

namespace {
// One byte on an 8N1 line takes ten bit times: 10 × 1000 / 115200 ≈ 0.087 ms.
constexpr double ByteMs = 10.0 * 1000.0 / 115200.0; // start, 8 data bits, stop
constexpr int EntryFrameBytes = 14;
// Each is counted once into the floor's pauses, before any boot loader exchange.
constexpr int EntrySettleMs = 500, BootLoaderStartMs = 1000;

// Counts the Progress calls that are steps, and keeps every message so that a failed upgrade can
// print them; every box is answered Ok.
class TCountingUi : public TUiHost {
public:
    int steps = 0;
    QStringList messages;
    void Progress(::Progress command, int) override { steps += command == Progress::Step ? 1 : 0; }
    MsgResult MsgBox(const QString& text, MsgKind, MsgButtons) override {
        messages << text;
        return MsgResult::Ok;
    }
    void ShowPlainMessage(const QString& text) override { messages << text; }
    void ProcessMessages() override {}
};

// The protocol's own cost: pausesMs holds the fixed waits and wireMs the time the wireBytes need
// on the line.
struct TFloor {
    int exchanges = 0;
    long wireBytes = 0;
    double pausesMs = 0, wireMs = 0;
    double TotalMs() const { return pausesMs + wireMs; }
};

TFloor FloorOf(bool bootArea) {
    // Without bootArea, the boot pages are left out of the pages written.
    const int pages = Firmware::PageCount - (bootArea ? 0 : Firmware::BootPages);
    const int blocks = pages * Firmware::BlocksPerPage;
    TFloor f;
    // Each exchange is one frame and one reply: a ping, a start, one per block, a copy per page,
    // and a stop.
    f.exchanges = 1 /*ping*/ + 1 /*start*/ + blocks + pages /*copies*/ + 1 /*stop*/;
    // The entry frame goes once. Block frames are longer than plain frames, and the extra bytes
    // are added per block.
    f.wireBytes = EntryFrameBytes + long(f.exchanges) * (Boot::FrameSize + Boot::ReplySize) +
                  long(blocks) * (Boot::BlockFrameSize - Boot::FrameSize);
    f.pausesMs = EntrySettleMs + BootLoaderStartMs + double(f.exchanges) * Boot::PauseMs;
    f.wireMs = double(f.wireBytes) * ByteMs;
    return f;
}

// Writes a firmware file over the whole image, packed into the Talvo section. The generator is
// seeded with 7, so every run writes the same bytes. Returns an empty path if packing or writing
// fails.
QString MakeFirmwareFile(const QString& dir) {
    std::mt19937 random(7);
    QList<QByteArray> plain{":020000040000FA"};
    for (int at = 0; at < Firmware::ImageSize; at += 16) {
        QByteArray bytes;
        // The start of a data record: 16 bytes, the big-endian address, then record type 0.
        bytes.append(char(16));
        bytes.append(char(at >> 8));
        bytes.append(char(at));
        bytes.append(char(0));
        for (int k = 0; k < 16; ++k)
            bytes.append(char(random() & 0xFF));
        // The checksum is the two's complement of the sum of the record's bytes. A sum of 0x37
        // gives 0x100 − 0x37 = 0xC9.
        uint8_t sum = 0;
        for (char c : bytes)
            sum = uint8_t(sum + uint8_t(c));
        bytes.append(char(uint8_t(0x100 - sum)));
        plain << ":" + bytes.toHex().toUpper();
    }
    plain << ":00000001FF";
    QList<QByteArray> file;
    QString error;
    if (!PackFirmwareSection(file, Firmware::TalvoSection, plain, error))
        return {};
    const QString path = dir + "/bench.hex";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(file.join("\r\n") + "\r\n");
    return path;
}

// One upgrade against a fresh simulator; the elapsed milliseconds, or -1.
double RunOnce(const QString& sim, const QStringList& simArgs, const QString& firmware, bool bootArea) {
    QProcess process;
    process.start(sim, simArgs);
    QByteArray out;
    // Reads until a newline arrives or 5 s pass without output.
    while (!out.contains('\n') && process.waitForReadyRead(5000))
        out += process.readAllStandardOutput();
    const QByteArray first = out.left(out.indexOf('\n')).trimmed();
    if (!first.startsWith("device: ")) {
        std::fprintf(stderr, "bench_firmware: the simulator did not start (%s)\n", qPrintable(sim));
        return -1;
    }
    TCountingUi ui;
    TAppState state;
    state.Ui = &ui;
    TComm comm;
    // Drops the 8 characters of "device: " to leave the device path.
    comm.DevicePath = QString::fromUtf8(first.mid(8));
    TLink link(comm, state);
    double ms = -1;
    // If the link does not open, ms stays −1 and no message is printed.
    if (OpenLink(link)) {
        QElapsedTimer timer;
        timer.start();
        // Only the upgrade itself is timed; opening and closing the link are not.
        const TUpgradeResult result =
            UpgradeFirmware(link, firmware, bootArea, false, Firmware::TalvoSection);
        ms = double(timer.nsecsElapsed()) / 1e6;
        if (result.Outcome != UpgradeOutcome::Completed) {
            std::fprintf(stderr, "bench_firmware: upgrade not completed: %s\n",
                         qPrintable(ui.messages.join(" / ")));
            ms = -1;
        }
    }
    CloseLink(link);
    // Closes the simulator's standard input, then kills it if it has not finished within 5 s.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    return ms;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool bootArea = args.contains("--boot-area");
    QString sim = QCoreApplication::applicationDirPath() + "/talvo2-sim";
    // A trailing --sim without a path is ignored.
    if (const qsizetype i = args.indexOf("--sim"); i >= 0 && i + 1 < args.size())
        sim = args[i + 1];

    QTemporaryDir dir;
    const QString firmware = MakeFirmwareFile(dir.path());
    if (firmware.isEmpty()) {
        std::fprintf(stderr, "bench_firmware: cannot write the firmware file\n");
        return 1;
    }
    const TFloor floor = FloorOf(bootArea);
    std::printf("full upgrade %s the boot area: %d exchanges, %ld bytes on the line\n",
                bootArea ? "with" : "without", floor.exchanges, floor.wireBytes);
    std::printf("  floor: pauses and waits %.0f ms + wire time %.0f ms = %.0f ms\n", floor.pausesMs,
                floor.wireMs, floor.TotalMs());

    const double paced = RunOnce(sim, {"--pace"}, firmware, bootArea);
    // Each run starts a fresh simulator. Without pacing the line costs nothing, so that figure is
    // compared with the pauses alone.
    const double fast = RunOnce(sim, {}, firmware, bootArea);
    if (paced < 0 || fast < 0)
        return 1;
    std::printf("  simulator with --pace (115200 bit/s): %.0f ms, %.0f ms (%.1f %%) above the floor\n", paced,
                paced - floor.TotalMs(), 100.0 * (paced - floor.TotalMs()) / floor.TotalMs());
    std::printf("  simulator without pacing:             %.0f ms, %.0f ms above the pauses and waits alone\n",
                fast, fast - floor.pausesMs);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in kilobytes and covers only this process, not the simulator.
    std::printf("  peak resident memory of the console side: %ld KB\n", usage.ru_maxrss);
    return 0;
}
