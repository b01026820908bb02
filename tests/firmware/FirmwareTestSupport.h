#pragma once
// Fixtures of the firmware tests: Intel HEX records, firmware files, and a boot line that
// talks to the simulator's boot loader in memory.

#include "BootLoader.h"
#include "BootProtocol.h"
#include "FrameProtocol.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// A plain Intel HEX record with its checksum, upper-case digits.
QByteArray HexRecord(int type, int offset, const QByteArray& data);
QByteArray ExtendedAddress(int upper);
inline const QByteArray EndOfFileRecord = ":00000001FF";

// Plain records of a program: 16-byte data records from `from` up to (not including) `to`,
// with bytes that depend on their address and seed; preceded by an extended address 0 and
// followed by the end-of-file record.
QList<QByteArray> PlainProgram(int from, int to, int seed = 1);

struct TSection {
    QByteArray marker; // the marker line, e.g. "{-- Kestro Talvo --}"
    QList<QByteArray> plain;
};
// A firmware file: the preamble lines as they stand, then each section's marker line and its
// scrambled lines, CR LF line ends.
QByteArray FirmwareFileContent(const std::vector<TSection>& sections, const QList<QByteArray>& preamble = {});

// Writes a file in dir and returns its path.
QString WriteFile(const QString& dir, const QString& name, const QByteArray& content);

// The device end of a port record, in memory: it takes the firmware-upgrade entry frame, then
// hands every write to the simulator's boot loader and queues its answer for reading. Waits
// advance the port's clock, so that a silent boot loader costs no real time.
class TLoaderChannel : public TByteChannel {
public:
    explicit TLoaderChannel(const TBootLoaderOptions& options = {}) : options(options) {}
    bool Open(QString& error) override {
        if (refuseOpen)
            error = QStringLiteral("held by another program");
        return !refuseOpen;
    }
    void Close() override {}
    uint32_t BytesWaiting() override { return uint32_t(waiting.size()); }
    int Read(uint8_t* buffer, int count) override;
    int Write(const uint8_t* buffer, int count) override;
    void Wait(int ms, TClock& clock) override { clock.SleepMs(ms); }

    TBootLoaderOptions options;
    bool refuseOpen = false;             // the port is busy
    std::unique_ptr<TBootLoader> loader; // made by the upgrade entry frame
    QByteArray entry;                    // bytes written before the boot loader took over
    std::vector<QByteArray> frames;      // every write to the boot loader
    QByteArray waiting;                  // bytes the console has not read yet
    // Changes the boot loader's answer to a frame before it is queued (empty: no answer).
    std::function<QByteArray(const QByteArray& frame, const QByteArray& reply)> alter;
};

// A link on an in-memory boot loader with a fake clock, a recording user interface and the
// port open.
struct TUpgradeRig {
    explicit TUpgradeRig(const TBootLoaderOptions& options = {});
    TFakeClock clock;
    TRecordingUi ui;
    TAppState state;
    TComm comm;
    TLoaderChannel channel;
    TLink link{comm, state};
};

// A running talvo2-sim; stopped (stdin closed) when the object goes.
class TSimRun {
public:
    explicit TSimRun(const QStringList& args);
    ~TSimRun();
    bool Started() const { return !device.isEmpty(); }
    QString device;
    QProcess process;
};

// The bytes the console sent to the boot loader, as the simulator's trace recorded them, cut
// into frames (138 bytes for a block, 8 for any other command).
std::vector<QByteArray> BootFramesFromTrace(const QString& traceFile);
// Every console-to-device line of a trace.
QStringList ConsoleLinesOfTrace(const QString& traceFile);

// Runs talvo2 with the arguments; its exit code (-1 when it did not finish), stderr in err.
int RunCli(const QStringList& args, QString* err = nullptr, int timeoutMs = 120000);
