// talvo2 get / send / message / ports against simulators.
#include "LinkFixture.h"
#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class CliTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    QString File(const QString& name) const { return env.Dir.filePath(name); }
    TProgramRun Run(const QStringList& args) { return RunTalvo2(QStringList{"--dir", env.Dir.path()} + args); }
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(CliTest, GetAllThenSendAllMakesTheDevicesEqual) {
    // A first device with a configuration of its own (made by a Send all from random data).
    QByteArray random(4248, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 37 + 11) % 251);
    for (int n = 0; n < 32; ++n) // customer codes: hex digits as the device keeps them
        for (int c = 0; c < 5; ++c)
            random[77 * n + 72 + c] = "0123456789ABCDEF"[(n + c) % 16];
    QFile seed(File("seed.tv2"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(random);
    seed.close();

    TSimulator first({"--image", File("seed.tv2"), "--dump", File("first.tv2")});
    TSimulator second({"--dump", File("second.tv2")});
    ASSERT_TRUE(first.Started()) << first.StartError.toStdString();
    ASSERT_TRUE(second.Started()) << second.StartError.toStdString();

    TProgramRun get = Run({"--device", first.Device, "get", "all", File("copy.tv2")});
    ASSERT_EQ(get.status, 0) << get.err.toStdString();
    EXPECT_TRUE(get.err.contains(T(85) + "...")) << get.err.toStdString(); // progress lines
    // Not on a terminal: one line per section, not one per table.
    const QStringList lines = get.err.trimmed().split('\n');
    EXPECT_LE(lines.size(), 6) << get.err.toStdString();
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size()) << get.err.toStdString();
    TProgramRun send = Run({"--device", second.Device, "send", "all", File("copy.tv2")});
    ASSERT_EQ(send.status, 0) << send.err.toStdString();

    ASSERT_TRUE(first.Stop());
    ASSERT_TRUE(second.Stop());
    const QByteArray a = Contents(File("first.tv2")), b = Contents(File("second.tv2"));
    ASSERT_EQ(a.size(), 4248);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.mid(51, 20), random.mid(51, 20)); // and they hold the seed's configuration
}

TEST_F(CliTest, VoiceMessageCommands) {
    TSimulator sim({"--play-seconds", "12", "--trace", File("trace.txt")});
    ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
    TProgramRun play = Run({"--device", sim.Device, "message", "play", "3"});
    EXPECT_EQ(play.status, 0) << play.err.toStdString();
    EXPECT_EQ(play.out.trimmed(), "12");
    EXPECT_EQ(Run({"--device", sim.Device, "message", "record", "2"}).status, 0);
    EXPECT_EQ(Run({"--device", sim.Device, "message", "stop", "2"}).status, 0);
    sim.Stop();
    const QByteArray trace = Contents(File("trace.txt")).toUpper();
    EXPECT_TRUE(trace.contains("80 08 01 F7")) << trace.constData(); // table information for 503
    EXPECT_TRUE(trace.contains("80 0A")) << trace.constData();       // its read (play)
    EXPECT_TRUE(trace.contains(" 55 ")) << trace.constData();        // the record byte
}

TEST_F(CliTest, FailuresAndUsageErrors) {
    struct Case {
        QStringList args;
        int status;
    } usage[] = {
        {{"get", "phonebook"}, 2},     {{"send", "log", "x.tv2"}, 2},  {{"get", "calendar", "x.tv2"}, 2},
        {{"message", "play", "9"}, 2}, {{"message", "pause", "1"}, 2}, {{"ports", "extra"}, 2},
        {{"--attempts", "256", "ports"}, 2}, {{"--attempts", "0", "ports"}, 2}, {{"--port", "0", "ports"}, 2},
    };
    for (const Case& c : usage)
        EXPECT_EQ(Run(c.args).status, c.status) << c.args.join(' ').toStdString();

    // No such device: the link's message, exit 1, no file made.
    TProgramRun absent = Run({"--device", "/dev/talvo-no-such-port", "get", "phonebook", File("new.tv2")});
    EXPECT_EQ(absent.status, 1);
    // The port is named as the user named it.
    EXPECT_TRUE(absent.err.contains(T(87) + " \"/dev/talvo-no-such-port\"!")) << absent.err.toStdString();
    // The port's own reason comes from the language files as well.
    EXPECT_TRUE(absent.err.contains(T(726))) << absent.err.toStdString();
    EXPECT_FALSE(absent.err.contains("COM")) << absent.err.toStdString();
    EXPECT_FALSE(QFile::exists(File("new.tv2")));

    // An output that cannot be written is refused before the port is touched.
    TSimulator silent({"--trace", File("silent.txt")});
    ASSERT_TRUE(silent.Started());
    TProgramRun unwritable = Run({"--device", silent.Device, "get", "all", File("no/such/dir/x.tv2")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.contains("no/such/dir")) << unwritable.err.toStdString();
    silent.Stop();
    EXPECT_TRUE(Contents(File("silent.txt")).trimmed().isEmpty()) << Contents(File("silent.txt")).constData();

    // A damaged image file is refused before the port is touched.
    QFile shortFile(File("short.tv2"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    shortFile.write("too short");
    shortFile.close();
    EXPECT_EQ(Run({"--device", "/dev/talvo-no-such-port", "send", "all", File("short.tv2")}).status, 1);

    // A device that answers with foreign codes: the reason is printed, the file is left alone.
    TSimulator sim({"--fault", "wrong-code"});
    ASSERT_TRUE(sim.Started());
    TProgramRun get = Run({"--device", sim.Device, "--attempts", "2", "get", "outputs", File("new.tv2")});
    EXPECT_EQ(get.status, 1);
    EXPECT_TRUE(get.err.contains(T(94))) << get.err.toStdString();
    EXPECT_FALSE(QFile::exists(File("new.tv2")));
}

TEST_F(CliTest, PortMapNamesTheSimulatorForPortsAndTransfers) {
    TSimulator sim;
    ASSERT_TRUE(sim.Started());
    QFile ini(env.State.LanguageDir() + "/Defaults.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Ports]\r\nCOM200=" + sim.Device + "\r\nCOM201=/dev/talvo-absent\r\nCOM300=" + sim.Device +
               "\r\nCOM44=/dev/talvo-absent\r\n")
                  .toLocal8Bit());
    ini.close();
    TProgramRun ports = Run({"ports"});
    EXPECT_EQ(ports.status, 0);
    EXPECT_TRUE(ports.out.contains("Com 200 (" + sim.Device.mid(5) + ")")) << ports.out.toStdString();
    EXPECT_FALSE(ports.out.contains("Com 201"));

    // --port names the port itself, beyond the one byte of the setting (300, not 300 - 256).
    TProgramRun get = Run({"--port", "300", "get", "outputs", File("out.tv2")});
    EXPECT_EQ(get.status, 0) << get.err.toStdString();
}

} // namespace

TEST_F(CliTest, VerifyTellsWhetherTheDeviceHoldsTheFile) {
    TSimulator device({"--dump", File("device.tv2")});
    ASSERT_TRUE(device.Started()) << device.StartError.toStdString();
    TProgramRun get = Run({"--device", device.Device, "get", "all", File("copy.tv2")});
    ASSERT_EQ(get.status, 0) << get.err.toStdString();

    TProgramRun same = Run({"--device", device.Device, "verify", "all", File("copy.tv2")});
    EXPECT_EQ(same.status, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.isEmpty()) << same.out.toStdString();

    // One phonebook number and the outputs changed in the file: two fields differ.
    QByteArray changed = Contents(File("copy.tv2"));
    changed[77 * 2 + 51] = 4;        // entry 3's first digit
    changed[2476] = char(changed[2476] ^ 0x01);
    QFile out(File("changed.tv2"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(changed);
    out.close();
    TProgramRun differs = Run({"--device", device.Device, "verify", "all", File("changed.tv2")});
    EXPECT_EQ(differs.status, 1);
    const QStringList lines = differs.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << differs.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("phonebook.3.number: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("outputs.")) << lines[1].toStdString();
    // A section compares that section only.
    EXPECT_EQ(Run({"--device", device.Device, "verify", "events", File("changed.tv2")}).status, 0);
    EXPECT_EQ(Contents(File("changed.tv2")), changed); // the file is never written

    // A silent device and usage errors.
    EXPECT_EQ(Run({"--device", File("no-such-device"), "verify", "all", File("copy.tv2")}).status, 1);
    EXPECT_EQ(Run({"--device", device.Device, "verify", "log", File("copy.tv2")}).status, 2);
    EXPECT_EQ(Run({"--device", device.Device, "verify", "all"}).status, 2);
}

// Ctrl+C stops a transfer after the request in flight: exit status 130, the account of what
// the device and the file hold, and no output file.
TEST_F(CliTest, InterruptStopsAfterTheRequestInFlight) {
    TSimulator seed({"--dump", File("seed.tv2")});
    ASSERT_TRUE(seed.Started());
    ASSERT_TRUE(seed.Stop());
    const struct {
        QStringList args;
        QString out; // the file that must not appear (empty for a send)
        int firstLine;
    } cases[] = {
        {{"get", "all", File("all.tv2")}, File("all.tv2"), 624},
        {{"get", "log", File("log.tv2")}, File("log.tv2"), 624},
        {{"send", "all", File("seed.tv2")}, QString(), 628},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each reply comes late enough for the interrupt to land in the middle.
        TSimulator sim({"--latency", "150"});
        ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
        QProcess p;
        p.start(QStringLiteral(TALVO_BIN_DIR "/talvo2"),
                QStringList{"--dir", env.Dir.path(), "--device", sim.Device} + c.args);
        ASSERT_TRUE(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        // The first progress line says the transfer runs.
        QByteArray err;
        while (!err.contains("...") && p.waitForReadyRead(10000))
            err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("...")) << err.constData();
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(20000));
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130) << err.constData();
        const QString text = QString::fromUtf8(err);
        EXPECT_TRUE(text.contains(T(c.firstLine).section("%1", 0, 0))) << err.constData();
        if (c.out.isEmpty())
            EXPECT_TRUE(text.contains(T(629).section("%1", 0, 0))) << err.constData();
        else
            EXPECT_FALSE(QFile::exists(c.out));
    }
}

// A Contact-ID table that the device answers wrongly is passed over, but the command is no
// success: exit status 3, the table named, no file with the old code presented as the device's,
// and no comparison that calls the device "the same".
TEST_F(CliTest, ContactIdTableAnsweredWronglyIsNamedNotSucceeded) {
    TSimulator plain({"--dump", File("device.tv2")});
    ASSERT_TRUE(plain.Started()) << plain.StartError.toStdString();
    ASSERT_TRUE(plain.Stop());
    QByteArray customer = Contents(File("device.tv2"));
    ASSERT_EQ(customer.size(), 4248);
    customer[2480 + 7] = 9; // event 1's Contact-ID code differs from the device's
    QFile out(File("customer.tv2"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(customer);
    out.close();

    const QStringList fault{"--image", File("device.tv2"), "--fault", "corrupt", "--fault-table", "631"};
    const QString same = "the device holds the same configuration";
    {
        TSimulator sim(fault);
        ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
        TProgramRun get = Run({"--device", sim.Device, "get", "all", File("new.tv2")});
        EXPECT_EQ(get.status, 3) << get.err.toStdString();
        EXPECT_TRUE(get.err.contains(T(540))) << get.err.toStdString();
        EXPECT_FALSE(QFile::exists(File("new.tv2")));
        TProgramRun over = Run({"--device", sim.Device, "get", "events", File("customer.tv2")});
        EXPECT_EQ(over.status, 3) << over.err.toStdString();
        EXPECT_EQ(Contents(File("customer.tv2")), customer);

        TProgramRun verify = Run({"--device", sim.Device, "verify", "all", File("device.tv2")});
        EXPECT_EQ(verify.status, 3) << verify.err.toStdString();
        EXPECT_TRUE(verify.err.contains(T(545))) << verify.err.toStdString();
        EXPECT_FALSE(verify.err.contains(same)) << verify.err.toStdString();
        // What could be read still differs where it differs.
        customer[51] = char(customer[51] ^ 1);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(customer);
        out.close();
        TProgramRun differs = Run({"--device", sim.Device, "verify", "all", File("customer.tv2")});
        EXPECT_EQ(differs.status, 1) << differs.err.toStdString();
        EXPECT_TRUE(differs.out.startsWith("phonebook.1.number: ")) << differs.out.toStdString();
        EXPECT_FALSE(differs.out.contains("contact_id")) << differs.out.toStdString();
        EXPECT_TRUE(differs.err.contains(T(545))) << differs.err.toStdString();
    }
    for (const bool verify : {false, true}) {
        TSimulator sim(fault + QStringList{"--dump", File("after.tv2")});
        ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
        QStringList args{"--device", sim.Device, "send", "all", File("customer.tv2")};
        if (verify)
            args << "--verify";
        TProgramRun send = Run(args);
        EXPECT_EQ(send.status, 3) << send.err.toStdString();
        EXPECT_TRUE(send.err.contains(T(542))) << send.err.toStdString();
        EXPECT_FALSE(send.err.contains(same)) << send.err.toStdString();
        ASSERT_TRUE(sim.Stop());
        // The device holds the customer's, except event 1's Contact-ID code, which it kept.
        QByteArray expected = customer;
        expected.replace(2480 + 7, 3, Contents(File("device.tv2")).mid(2480 + 7, 3));
        const QByteArray after = Contents(File("after.tv2"));
        EXPECT_EQ(after.mid(2480, 192), expected.mid(2480, 192));
        EXPECT_EQ(after.mid(51, 20), customer.mid(51, 20));
    }
}
