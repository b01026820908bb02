// bench_link: speed of Load all and Send all against the simulator at 115200 bit/s, beside
// the time the same bytes need on the wire, without and with the line trace recording every
// frame; and the CPU a silent line costs while the link waits for a reply.
//
//   bench_link [--latency MS] [--no-pace] [--sim PATH]
//
// --latency MS has the simulator wait before every reply, as a USB adapter's latency timer
// holds each reply (16 ms for an FTDI adapter left at its default): the Load all figures with
// --latency 16 against those without show what such an adapter costs.
// The simulator defaults to talvo2-sim beside this program.

#include "AppState.h"
#include "BenchUi.h"
#include "Clock.h"
#include "LineTrace.h"
#include "Transfers.h"
#include "UiHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TRun {
    double seconds = 0;
    uint64_t bytes = 0;
    bool ok = false;
};

template <typename F> TRun Measure(TComm& comm, F&& transfer) {
    const uint64_t before = comm.BytesWritten + comm.BytesRead;
    QElapsedTimer timer;
    timer.start();
    TRun run;
    run.ok = transfer();
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.bytes = comm.BytesWritten + comm.BytesRead - before;
    return run;
}

void Report(const char* what, const TRun& run, int transactions, int latencyMs) {
    const double wire = double(run.bytes) * 10.0 / 115200.0;
    const double latency = transactions * latencyMs / 1000.0;
    printf("%-10s %s  %6.3f s   wire limit %6.3f s (%llu bytes)   + latency %5.3f s   ratio %.2f x (wire + "
           "latency)\n",
           what, run.ok ? "ok    " : "FAILED", run.seconds, wire, static_cast<unsigned long long>(run.bytes),
           latency, run.seconds / (wire + latency));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int latencyMs = 0;
    bool pace = true;
    QString simPath = QCoreApplication::applicationDirPath() + "/talvo2-sim";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--latency")
            latencyMs = args[++i].toInt();
        else if (args[i] == "--sim")
            simPath = args[++i];
    }
    // Without pacing the figures show the link's own cost per transaction.
    if (args.contains("--no-pace"))
        pace = false;
    if (!QFileInfo(simPath).isExecutable()) {
        fprintf(stderr, "bench_link: no simulator at %s\n", qPrintable(simPath));
        return 1;
    }

    // Load all and Send all against a paced simulator.
    QProcess sim;
    QStringList simArgs{"--ignore-stdin"};
    if (pace)
        simArgs << "--pace";
    if (latencyMs > 0)
        simArgs << "--latency" << QString::number(latencyMs);
    sim.start(simPath, simArgs);
    QByteArray line;
    while (!line.contains('\n') && sim.waitForReadyRead(5000))
        line += sim.readAllStandardOutput();
    if (!line.startsWith("device: ")) {
        fprintf(stderr, "bench_link: the simulator did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(line.mid(8, line.indexOf('\n') - 8)).trimmed();

    TAppState state;
    TBenchUi ui;
    state.Ui = &ui;
    state.Settings.Attempts = 3;
    TComm comm;
    comm.DevicePath = device;
    TLink link(comm, state);
    TConfigImage image;
    InitConfigImage(image, "Entry", "Message");
    state.CurrentImage = &image;
    if (!OpenLink(link)) {
        fprintf(stderr, "bench_link: %s\n", qPrintable(state.ErrorText));
        return 1;
    }
    printf("device link at 115200 bit/s 8N1 (simulator %s, latency %d ms per reply)\n",
           pace ? "paced" : "not paced", latencyMs);
    // 78 tables, each a table-information and a read or write transaction.
    const int transactions = 156;
    for (int round = 1; round <= 3; ++round) {
        Report("Load all", Measure(comm, [&] { return ReceiveAll(link, image); }), transactions, latencyMs);
        Report("Send all", Measure(comm, [&] { return SendAll(link, image); }), transactions, latencyMs);
    }
    // The same with the line trace on (a file on the temporary folder's disk).
    QTemporaryDir traceDir;
    TLineTrace trace;
    QString traceError;
    if (!trace.Open(traceDir.filePath("trace.txt"), QStringLiteral("bench_link"), traceError)) {
        fprintf(stderr, "bench_link: %s\n", qPrintable(traceError));
        return 1;
    }
    comm.Trace = &trace;
    for (int round = 1; round <= 3; ++round) {
        Report("Load+trace", Measure(comm, [&] { return ReceiveAll(link, image); }), transactions, latencyMs);
        Report("Send+trace", Measure(comm, [&] { return SendAll(link, image); }), transactions, latencyMs);
    }
    comm.Trace = nullptr;
    trace.Close();
    printf("trace of 6 transfers: %lld bytes\n", static_cast<long long>(QFileInfo(traceDir.filePath("trace.txt")).size()));
    CloseLink(link);
    sim.terminate();
    sim.waitForFinished(5000);

    // A silent device: one attempt waits out the whole reply time-out.
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        fprintf(stderr, "bench_link: no pseudo-terminal\n");
        return 1;
    }
    ::close(slave);
    state.Settings.Attempts = 1;
    comm.DevicePath = QString::fromLocal8Bit(name);
    if (!OpenLink(link))
        return 1;
    uint8_t payload[2] = {0x00, 0x65};
    std::copy(payload, payload + 2, link.TxBuffer);
    const int length = BuildFrame(std::span<uint8_t>(link.TxBuffer), 2, Frame::TableInfo);
    double cpu = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const bool answered = Transact(link, link.TxBuffer, length, Frame::TableInfoReply);
    double wall = double(timer.nsecsElapsed()) / 1e9;
    cpu = CpuSeconds() - cpu;
    printf("silent device, one attempt: %s after %.3f s wall, %.4f s CPU (%.3f %% of the wait)\n",
           answered ? "answered?" : "no reply", wall, cpu, 100.0 * cpu / wall);

    // Seven of eight bytes, then silence (the boot loader's fixed-size replies).
    const char seven[7] = {1, 2, 3, 4, 5, 6, 7};
    if (::write(master, seven, sizeof seven) != ssize_t(sizeof seven))
        return 1;
    cpu = CpuSeconds();
    timer.restart();
    const QByteArray got = CommReadExact(comm, 8, 5);
    wall = double(timer.nsecsElapsed()) / 1e9;
    cpu = CpuSeconds() - cpu;
    printf("7 of 8 bytes, then silence: %s after %.3f s wall, %.4f s CPU (%.3f %% of the wait)\n",
           got.isEmpty() ? "time-out" : "read?", wall, cpu, 100.0 * cpu / wall);
    CloseLink(link);
    ::close(master);
    return 0;
}
