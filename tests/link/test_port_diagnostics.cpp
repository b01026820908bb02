// Serial diagnostics: stable names from /dev/serial/by-id, the holder of a busy port, the
// port check (talvo2 doctor) and the line trace of the command-line tool.
#include "Catalogue.h"
#include "Doctor.h"
#include "LinkFixture.h"
#include "PortProbe.h"
#include "ProgramRun.h"
#include "SerialPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A program that holds a device busy the way serial programs do: an exclusive flock on it.
struct THolder {
    // flock runs the command while holding the lock, so the lock lasts until sleep ends after 30 s
    // or the destructor kills the process.
    QProcess process;
    explicit THolder(const QString& device) {
        process.start("flock", {"--exclusive", "--nonblock", device, "sleep", "30"});
        // A started process need not hold the lock yet; Holding waits for that.
        process.waitForStarted(5000);
    }
    // Waits until the lock is taken (the device can no longer be locked).
    bool Holding(const QString& device) {
        // This polls up to 500 times, 10 ms apart, for about 5 s; only a Busy failure counts as
        // held, and any other outcome keeps polling.
        for (int i = 0; i < 500; ++i) {
            TComm probe;
            probe.DevicePath = device;
            const bool opened = CommOpen(probe);
            CommClose(probe);
            if (!opened && probe.OpenFailure == TOpenFailure::Busy)
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    // Killing flock releases the lock, so a failed test cannot leave the device locked for 30 s.
    ~THolder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

TEST(StableNames, ByIdLinksNameTheDeviceInTheListAndInThePortMap) {
    TLinkEnv env;
    TPty pty;
    // A by-id directory in the test directory replaces /dev/serial/by-id; the second link, to
    // /dev/null, must not be picked for the pty.
    const QString byId = env.Dir.filePath("by-id");
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString stable = byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_TRUE(QFile::link(pty.SlavePath, stable));
    ASSERT_TRUE(QFile::link("/dev/null", byId + "/usb-Other_Device-if00"));

    EXPECT_EQ(StablePortName(pty.SlavePath, byId), stable);
    EXPECT_EQ(StablePortName(stable, byId), stable); // a stable path finds itself
    // A device no link points at gets an empty name.
    EXPECT_EQ(StablePortName("/dev/does-not-exist", byId), QString());

    // [Ports] takes the stable path; both entries show the name the adapter keeps.
    WriteAll(env.State.LanguageDir() + "/Defaults.ini",
             ("[Ports]\r\nCOM150=" + pty.SlavePath + "\r\nCOM151=" + stable + "\r\n").toLocal8Bit());
    // Both [Ports] entries resolve to the same pty; entries below 150 come from elsewhere and are
    // filtered out below.
    const std::vector<TPortEntry> ports = ProbePorts(env.State.LanguageDir(), 160, byId);
    QStringList texts;
    for (const TPortEntry& p : ports)
        if (p.Number >= 150)
            texts << PortEntryText(p, "busy");
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    // mid(5) drops the leading /dev/ from the pty path; the by-id name follows the bracket because
    // the entry gave the raw path.
    EXPECT_EQ(texts[0], "Com 150 (" + pty.SlavePath.mid(5) + ") usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // An entry that is already the stable path shows only that path, with no name appended.
    EXPECT_EQ(texts[1], "Com 151 (" + stable + ")"); // a real one shows as (serial/by-id/...)
    // The port number is parsed back out of the displayed text.
    EXPECT_EQ(PortFromEntry(texts[0]), 150);

    // And the link opens the port through it.
    TComm comm;
    comm.DevicePath = stable;
    // Opening through the by-id link must work, because the stored path is the link.
    EXPECT_TRUE(CommOpen(comm)) << comm.OpenError.toStdString();
    CommClose(comm);
}

TEST(PortHolders, ABusyPortNamesTheProgramThatHoldsIt) {
    TPty pty;
    THolder holder(pty.SlavePath);
    ASSERT_TRUE(holder.Holding(pty.SlavePath));
    // The holder is named by program name and the process id of the flock child.
    const QString expected = QStringLiteral("flock (process %1)").arg(holder.process.processId());

    EXPECT_EQ(HolderText(PortHolders(pty.SlavePath)), expected);
    TComm comm;
    comm.DevicePath = pty.SlavePath;
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Busy);
    // A busy failure carries the holder's text in OpenError, not only the failure kind.
    EXPECT_TRUE(comm.OpenError.contains(expected)) << comm.OpenError.toStdString();
}

TEST(PortHolders, LockFilesAndOpenersWhenNoLockIsHeld) {
    TPty pty;
    TLinkEnv env;
    // No flock and no reader of the fake proc: only the UUCP lock file tells, in text or binary.
    const QString proc = env.Dir.filePath("proc"), locks = env.Dir.filePath("lock");
    ASSERT_TRUE(QDir().mkpath(proc + "/4321") && QDir().mkpath(locks));
    WriteAll(proc + "/4321/comm", "minicom\n");
    WriteAll(proc + "/locks", "");
    const QString lockFile = locks + "/LCK.." + QFileInfo(pty.SlavePath).fileName();
    // The lock file is read as a space-padded text PID or, below, as a 4-byte binary one in host
    // byte order.
    WriteAll(lockFile, "      4321\n");
    EXPECT_EQ(HolderText(PortHolders(pty.SlavePath, proc, {locks})), "minicom (process 4321)");
    const qint32 binary = 4321;
    WriteAll(lockFile, QByteArray(reinterpret_cast<const char*>(&binary), 4));
    EXPECT_EQ(HolderText(PortHolders(pty.SlavePath, proc, {locks})), "minicom (process 4321)");
    // A stale lock file (its process gone) names nobody.
    WriteAll(lockFile, "99999\n");
    EXPECT_TRUE(PortHolders(pty.SlavePath, proc, {locks}).empty());
    // A process with the device open is found through its descriptors.
    ASSERT_TRUE(QDir().mkpath(proc + "/4321/fd"));
    // An fd link to the device in the process's fd directory names it as an opener even though its
    // lock file is stale.
    ASSERT_TRUE(QFile::link(pty.SlavePath, proc + "/4321/fd/5"));
    EXPECT_EQ(HolderText(PortHolders(pty.SlavePath, proc, {locks})), "minicom (process 4321)");
}

TEST(AdapterLatency, ReadFromSysfsThroughTheStableName) {
    TLinkEnv env;
    // A sysfs tree under the test directory holds ttyUSB7 with its driver link and a latency_timer
    // of 16.
    const QString sys = env.Dir.filePath("sys"), dev = env.Dir.filePath("dev");
    const QString port = sys + "/class/tty/ttyUSB7/device";
    ASSERT_TRUE(QDir().mkpath(port) && QDir().mkpath(dev) && QDir().mkpath(sys + "/bus/usb-serial/drivers/ftdi_sio"));
    ASSERT_TRUE(QFile::link(sys + "/bus/usb-serial/drivers/ftdi_sio", port + "/driver"));
    WriteAll(port + "/latency_timer", "16\n");
    WriteAll(dev + "/ttyUSB7", "");
    const QString stable = dev + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    ASSERT_TRUE(QFile::link(dev + "/ttyUSB7", stable));

    // The plain name and the by-id link must both resolve to ttyUSB7's sysfs entry, giving the
    // same timer file and driver.
    for (const QString& device : {dev + "/ttyUSB7", stable}) {
        const TAdapterLatency latency = AdapterLatency(device, sys);
        EXPECT_EQ(latency.Ms, 16) << device.toStdString();
        EXPECT_EQ(latency.TimerFile, port + "/latency_timer");
        EXPECT_EQ(latency.Driver, "ftdi_sio");
    }
    // No timer (a pseudo-terminal, an ACM modem), or one that cannot be read as a number.
    EXPECT_EQ(AdapterLatency(dev + "/ttyACM0", sys).Ms, -1);
    WriteAll(port + "/latency_timer", "fast\n");
    EXPECT_EQ(AdapterLatency(stable, sys).Ms, -1);
}

// ---------------------------------------------------------------------------------------------
// The port check

class DoctorTest : public ::testing::Test {
  protected:
    TCatalogue c;
    TDoctorEnv env;
    // Each hook gets a working default: user ada is not root and is outside dialout, the device
    // exists and opens, nothing holds it, neither program runs, and latency is 1 ms. Cases change
    // only what they test.
    void SetUp() override {
        c.LoadLanguage(SourceLanguageDir(), "English");
        env.UserName = [] { return QStringLiteral("ada"); };
        env.IsRoot = [] { return false; };
        env.UserGroups = [](const QString&) { return QStringList{"ada", "users"}; };
        env.ProcessGroups = [] { return QStringList{"ada", "users"}; };
        env.DeviceGroup = [](const QString&) { return QStringLiteral("dialout"); };
        env.Exists = [](const QString&) { return true; };
        env.TryOpen = [](const QString&, QString&) { return TOpenFailure::None; };
        env.Holders = [](const QString&) { return QString(); };
        env.Programs = [] { return QStringList{"systemd", "bash"}; };
        env.BrlttyInstalled = [] { return false; };
        env.Latency = [](const QString&) { return TAdapterLatency{1, "/sys/class/tty/ttyUSB0/device/latency_timer", "ftdi_sio"}; };
    }
    QString Report(const QString& device = "/dev/ttyUSB0") {
        // The findings are kept, so HasProblem can judge the same run that produced the report.
        findings = CheckPort("COM33", device, env, c);
        return DoctorReport(findings, c);
    }
    std::vector<TDoctorFinding> findings;
};

TEST_F(DoctorTest, FindingsAndTheirFixes) {
    struct Case {
        const char* what;
        std::function<void(TDoctorEnv&)> setUp;
        bool problem;
        QStringList expected;
    };
    const Case cases[] = {
        {"all well", [](TDoctorEnv&) {}, false,
         {"- COM33 (/dev/ttyUSB0) is present and can be opened.",
          "- Nothing was found that would keep the port from working."}},
        {"not in the group",
         [](TDoctorEnv& e) { e.TryOpen = [](const QString&, QString&) { return TOpenFailure::AccessDenied; }; }, true,
         {"! The user ada does not belong to the group \"dialout\" that may open /dev/ttyUSB0.",
          "  Fix: sudo usermod -aG dialout ada, then log out and log in again."}},
        {"added, not logged in again",
         [](TDoctorEnv& e) {
             e.TryOpen = [](const QString&, QString&) { return TOpenFailure::AccessDenied; };
             e.UserGroups = [](const QString&) { return QStringList{"ada", "dialout"}; };
         },
         true,
         {"! The user ada belongs to the group \"dialout\", but this session started before the user was added.",
          "  Fix: Log out and log in again (or restart the computer)."}},
        {"absent, and not in the usual group",
         [](TDoctorEnv& e) {
             e.Exists = [](const QString&) { return false; };
             e.DeviceGroup = [](const QString&) { return QStringLiteral("tty"); };
         },
         true,
         {"! COM33 (/dev/ttyUSB0) does not exist.", "! The user ada does not belong to the group \"dialout\""}},
        {"busy", [](TDoctorEnv& e) {
             e.TryOpen = [](const QString&, QString&) { return TOpenFailure::Busy; };
             e.Holders = [](const QString&) { return QStringLiteral("ModemManager (process 812)"); };
         },
         true, {"! COM33 (/dev/ttyUSB0) is in use by ModemManager (process 812).", "sudo systemctl stop ModemManager"}},
        {"ModemManager and brltty", [](TDoctorEnv& e) {
             e.Programs = [] { return QStringList{"systemd", "ModemManager"}; };
             e.BrlttyInstalled = [] { return true; };
         },
         true, {"! ModemManager is running", "disable --now ModemManager", "! brltty is installed", "apt remove brltty"}},
        {"an adapter that holds received bytes 16 ms: advice, the port works",
         [](TDoctorEnv& e) {
             e.Latency = [](const QString&) {
                 return TAdapterLatency{16, "/sys/class/tty/ttyUSB0/device/latency_timer", "ftdi_sio"};
             };
         },
         false,
         {"- COM33 (/dev/ttyUSB0) is a USB adapter that holds received bytes up to 16 ms",
          "  Fix: Set it to 1 ms: echo 1 | sudo tee /sys/class/tty/ttyUSB0/device/latency_timer",
          R"(SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1")",
          "- Nothing was found that would keep the port from working."}},
        {"root opens anything",
         [](TDoctorEnv& e) {
             e.IsRoot = [] { return true; };
             e.Exists = [](const QString&) { return false; };
         },
         true, {"does not exist"}},
    };
    for (const Case& k : cases) {
        // SetUp runs again for each case, because the cases replace hooks and would otherwise leak
        // into later ones.
        SetUp();
        k.setUp(env);
        const QString report = Report();
        // Latency advice alone is not a problem; any finding marked with ! is.
        EXPECT_EQ(HasProblem(findings), k.problem) << k.what;
        for (const QString& line : k.expected)
            EXPECT_TRUE(report.contains(line)) << k.what << "\n" << report.toStdString();
        // For root, the report must say nothing about groups, because root opens the device
        // without them.
        if (QString(k.what).startsWith("root")) {
            EXPECT_FALSE(report.contains("group")) << report.toStdString();
        }
        if (k.problem) {
            EXPECT_FALSE(report.contains("Nothing was found")) << k.what;
        }
    }
    // An adapter already at 1 ms is not mentioned.
    SetUp();
    // At the default 1 ms, nothing about latency appears; the second Report call only builds the
    // failure message.
    EXPECT_FALSE(Report().contains("latency")) << Report().toStdString();
    // No device assigned to the port at all.
    SetUp();
    // An empty device path shows as "-" and counts as absent.
    EXPECT_TRUE(Report(QString()).contains("! COM33 (-) does not exist.")) << Report(QString()).toStdString();
}

// ---------------------------------------------------------------------------------------------
// The command-line tool

TEST(CliDoctor, ReportsAFreePortAndABusyOneWithItsHolder) {
    if (!SimulatorAvailable())
        GTEST_SKIP() << "talvo2-sim not built";
    // The empty directory has no language files, so the tool prints its built-in texts.
    QTemporaryDir dir; // no language files: the tool's own texts
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
    const QStringList base{"--dir", dir.path(), "--device", sim.Device, "doctor"};

    TProgramRun free = RunTalvo2(base);
    // On a machine with ModemManager or brltty the check rightly complains about them.
    const bool clean = free.out.contains("Nothing was found");
    // Exit status 0 means no problem was found; 1 means the report found one on this host.
    EXPECT_EQ(free.status, clean ? 0 : 1) << free.out.toStdString();
    // The port label is the simulator device path without its leading five characters.
    EXPECT_TRUE(free.out.contains("- " + sim.Device.mid(5) + " (" + sim.Device + ") is present and can be opened."))
        << free.out.toStdString();

    THolder holder(sim.Device);
    ASSERT_TRUE(holder.Holding(sim.Device));
    TProgramRun busy = RunTalvo2(base);
    // A busy port is a problem, so the exit status is 1, the holder is named by process id, and a
    // remedy line follows.
    EXPECT_EQ(busy.status, 1);
    EXPECT_TRUE(busy.out.contains(QStringLiteral("is in use by flock (process %1).").arg(holder.process.processId())))
        << busy.out.toStdString();
    EXPECT_TRUE(busy.out.contains("Fix: ")) << busy.out.toStdString();
}

TEST(CliTrace, RecordsTheFramesTheSimulatorSawInItsOwnLineFormat) {
    if (!SimulatorAvailable())
        GTEST_SKIP() << "talvo2-sim not built";
    QTemporaryDir dir;
    const QString simTrace = dir.filePath("sim.txt"), ourTrace = dir.filePath("console.txt");
    TSimulator sim({"--trace", simTrace});
    ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
    TProgramRun get = RunTalvo2({"--dir", dir.path(), "--device", sim.Device, "--trace", ourTrace, "get",
                                 "outputs", dir.filePath("x.tv2")});
    // Both commands write to one trace file, so the second appends to it.
    ASSERT_EQ(get.status, 0) << get.err.toStdString();
    // A second command appends to the same trace.
    const TProgramRun stop =
        RunTalvo2({"--dir", dir.path(), "--device", sim.Device, "--trace", ourTrace, "message", "stop", "1"});
    ASSERT_EQ(stop.status, 0);
    sim.Stop();

    // A trace line is C> or D>, bytes in upper-case hex, two spaces, then # and a timestamp with
    // milliseconds. Group 1 drops the timestamp, so it can be compared with the simulator's lines.
    const QRegularExpression line(R"(^([CD]> (?:[0-9A-F]{2} )*[0-9A-F]{2})  # \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)");
    QStringList ours, theirs;
    int notes = 0;
    for (const QByteArray& raw : ReadAll(ourTrace).split('\n')) {
        if (raw.isEmpty())
            continue;
        // Lines starting with # are start notes of commands, counted but not compared.
        if (raw.startsWith("# ")) {
            ++notes;
            continue;
        }
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        ASSERT_TRUE(m.hasMatch()) << raw.toStdString();
        ours << m.captured(1);
    }
    // Only the simulator's C> and D> lines are compared; it may write other lines too.
    for (const QByteArray& raw : ReadAll(simTrace).split('\n'))
        if (raw.startsWith("C>") || raw.startsWith("D>"))
            theirs << QString::fromLatin1(raw);
    // There are two notes, one for each command, and at least four frames.
    EXPECT_EQ(notes, 2); // one start note per command
    EXPECT_GE(ours.size(), 4);
    EXPECT_EQ(ours, theirs);

    // A trace file that cannot be written stops the command before it touches the port.
    TProgramRun bad = RunTalvo2({"--dir", dir.path(), "--trace", dir.filePath("missing/dir/t.txt"), "ports"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains("missing/dir/t.txt")) << bad.err.toStdString();
}

} // namespace
