// The port layer on real pseudo-terminals: open rules, line settings, waits on the clock.
#include "LinkFixture.h"
#include "SerialPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class PortTest : public ::testing::Test {
  protected:
    TPty pty;
    TFakeClock clock;
    TComm comm;
    void SetUp() override {
        ASSERT_FALSE(pty.SlavePath.isEmpty());
        comm.DevicePath = pty.SlavePath;
        comm.Clock = &clock;
    }
    void TearDown() override { CommClose(comm); }
    // Bytes the test sent on the master side take a moment to reach the slave.
    void AwaitWaiting(uint32_t n) {
        for (int i = 0; i < 200 && CommBytesWaiting(comm) < n; ++i)
            ::usleep(1000);
    }
};

TEST(PortDevice, BuiltInMapAndOverride) {
    struct Case {
        int port;
        const char* device;
    } cases[] = {{1, "/dev/ttyS0"},
                 {32, "/dev/ttyS31"},
                 {33, "/dev/ttyUSB0"},
                 {64, "/dev/ttyUSB31"},
                 {65, "/dev/ttyACM0"},
                 {96, "/dev/ttyACM31"},
                 {97, ""},
                 {0, ""},
                 {256, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(PortDevice(c.port, {}), QString(c.device)) << c.port;

    TLinkEnv env;
    QFile ini(env.State.LanguageDir() + "/Defaults.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Serial]\r\nComPort=3\r\n[Ports]\r\nCOM3=/dev/pts/77\r\nCOM200=/dev/ttyAMA0\r\n");
    ini.close();
    EXPECT_EQ(PortDevice(3, env.State.LanguageDir()), "/dev/pts/77");
    EXPECT_EQ(PortDevice(200, env.State.LanguageDir()), "/dev/ttyAMA0");
    EXPECT_EQ(PortDevice(4, env.State.LanguageDir()), "/dev/ttyS3");
}

TEST_F(PortTest, OpenAppliesTheLinkLineSettings) {
    ASSERT_TRUE(CommOpen(comm)) << comm.OpenError.toStdString();
    termios t{};
    ASSERT_EQ(tcgetattr(comm.Handle, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL | PARMRK), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
}

TEST(LineSettings, IndexesMapToTheTerminalFlags) {
    // (Pseudo-terminals force 8 data bits without parity, so the mapping is checked on the
    // settings block itself.) An index outside its table leaves the setting as it was.
    struct Case {
        uint8_t baud, parity, data, stop;
        speed_t speed;
        tcflag_t flags;
    } cases[] = {
        {11, 0, 4, 0, B115200, CS8},
        {6, 1, 3, 2, B9600, PARENB | PARODD | CS7 | CSTOPB},
        {8, 2, 2, 0, B19200, PARENB | CS6},
        {0, 3, 1, 1, B110, PARENB | PARODD | CMSPAR | CS5 | CSTOPB},
        {12, 4, 0, 9, B2400, PARENB | CMSPAR | CS7},
        {7, 5, 5, 3, B2400, PARODD | CS7},
    };
    const tcflag_t mask = PARENB | PARODD | CMSPAR | CSIZE | CSTOPB;
    for (const Case& c : cases) {
        TComm comm;
        comm.DCB.c_cflag = PARODD | CS7;
        comm.DCB.c_iflag = IXON | ICRNL;
        cfsetispeed(&comm.DCB, B2400);
        cfsetospeed(&comm.DCB, B2400);
        comm.BaudIndex = c.baud;
        comm.ParityIndex = c.parity;
        comm.DataBitsIndex = c.data;
        comm.StopBitsIndex = c.stop;
        ApplyLineSettings(comm);
        EXPECT_EQ(cfgetospeed(&comm.DCB), c.speed) << int(c.baud);
        EXPECT_EQ(comm.DCB.c_cflag & mask, c.flags) << int(c.baud);
        EXPECT_EQ(comm.DCB.c_iflag & (IXON | ICRNL), 0u);
    }
}

TEST_F(PortTest, OpenCloseAndTheClosedRecord) {
    ASSERT_TRUE(CommOpen(comm));
    const int first = comm.Handle;
    EXPECT_NE(first, -1);
    ASSERT_TRUE(CommOpen(comm)); // an open record is closed and opened again
    EXPECT_NE(comm.Handle, -1);
    CommClose(comm);
    EXPECT_EQ(comm.Handle, -1);

    // A closed record: nothing waiting, reads and closes do nothing.
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(CommBytesWaiting(comm), 0u);
    CommRead(comm, buffer, 4);
    EXPECT_EQ(buffer[0], 9);
    CommClose(comm);
    EXPECT_EQ(comm.Handle, -1);
    CommWrite(comm, buffer, 4); // fails quietly
}

TEST_F(PortTest, OpenFailuresSayWhy) {
    comm.DevicePath = "/dev/does-not-exist-talvo";
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.Handle, -1);
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Absent);
    EXPECT_TRUE(comm.OpenError.contains("/dev/does-not-exist-talvo"));

    comm.DevicePath.clear();
    comm.PortNumber = 200; // beyond the built-in map, no override
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Absent);
    EXPECT_TRUE(comm.OpenError.contains("COM200"));

    // Held by another record (another program): busy.
    comm.DevicePath = pty.SlavePath;
    TComm other;
    other.DevicePath = pty.SlavePath;
    ASSERT_TRUE(CommOpen(other));
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.Handle, -1);
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Busy);
    EXPECT_TRUE(comm.OpenError.contains("in use"));
    CommClose(other);
    // The exclusive mode ends with the close, although the device stays open elsewhere.
    const int keeper = ::open(pty.SlavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keeper, 0);
    EXPECT_TRUE(CommOpen(comm));
    CommClose(comm);
    int exclusive = 1;
    ASSERT_EQ(::ioctl(keeper, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // A program that holds the device with the advisory lock alone: busy, and the failed open
    // leaves no exclusive mode behind on the other program's terminal.
    ASSERT_EQ(::flock(keeper, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Busy);
    ASSERT_EQ(::ioctl(keeper, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(keeper);

    // Not a terminal: opened, but the line settings cannot be applied.
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    comm.DevicePath = plain.fileName();
    EXPECT_FALSE(CommOpen(comm));
    EXPECT_EQ(comm.OpenFailure, TOpenFailure::Settings);
}

TEST_F(PortTest, PermissionErrorNamesTheGroup) {
    // A device node the user may not open, as a serial port of group "dialout" would be. As
    // root, the check runs in a child process that has given up root.
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QFile locked(dir.filePath("ttyLocked"));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.close();
    ::chmod(locked.fileName().toLocal8Bit().constData(), 0600);
    comm.DevicePath = locked.fileName();
    auto check = [this, &locked]() {
        return !CommOpen(comm) && comm.Handle == -1 && comm.OpenFailure == TOpenFailure::AccessDenied &&
               comm.OpenError.contains(locked.fileName()) && comm.OpenError.contains("group \"");
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check()) << comm.OpenError.toStdString();
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PortTest, BytesWaitingReadAndDrain) {
    ASSERT_TRUE(CommOpen(comm));
    pty.Send("\x01\x02\x03\x04\x05");
    AwaitWaiting(5);
    EXPECT_EQ(CommBytesWaiting(comm), 5u);
    uint8_t two[2];
    CommRead(comm, two, 2);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(CommBytesWaiting(comm), 3u);
    CommDrain(comm);
    EXPECT_EQ(CommBytesWaiting(comm), 0u);

    const uint8_t out[3] = {0x7E, 0x00, 0x7F};
    CommWrite(comm, out, 3);
    EXPECT_EQ(pty.ReadAvailable(), QByteArray("\x7E\x00\x7F", 3));
}

TEST_F(PortTest, SilentWaitsEndByTheWholeSecondRuleOnTheClock) {
    ASSERT_TRUE(CommOpen(comm));
    comm.VirtualIdleMs = 20;
    QElapsedTimer real;
    real.start();

    int64_t start = clock.now;
    EXPECT_TRUE(CommReadChar(comm, 0.1).isEmpty());
    EXPECT_GE(clock.now - start, 1000);
    EXPECT_LT(clock.now - start, 2000);

    pty.Send("1234567");
    AwaitWaiting(7);
    start = clock.now;
    EXPECT_TRUE(CommReadExact(comm, 8, 5).isEmpty());
    EXPECT_GE(clock.now - start, 6000);
    EXPECT_LT(clock.now - start, 7000);
    EXPECT_EQ(CommBytesWaiting(comm), 7u); // the bytes that came stay waiting

    pty.Send("8");
    EXPECT_EQ(CommReadExact(comm, 8, 5), QByteArray("12345678"));
    EXPECT_EQ(CommReadChar(comm, 0.1), QByteArray());
    EXPECT_LT(real.elapsed(), 2000); // not the 8 s the clock says
}

// Bytes that arrive after the caller counted the line but before its wait began end the wait
// at once; a wait for more than the bytes already seen still waits.
TEST_F(PortTest, BytesThatCameBeforeTheWaitEndItAtOnce) {
    ASSERT_TRUE(CommOpen(comm));
    comm.VirtualIdleMs = 20;
    pty.Send("abc");
    AwaitWaiting(3);
    int64_t start = clock.now;
    CommWait(comm, 5000); // the caller saw none
    EXPECT_EQ(clock.now, start);
    CommWait(comm, 5000, 2);
    EXPECT_EQ(clock.now, start);
    CommWait(comm, 5000, 3); // nothing beyond what was seen comes
    EXPECT_EQ(clock.now - start, 5000);
    EXPECT_EQ(CommBytesWaiting(comm), 3u);
}

TEST_F(PortTest, ByteArrivingDuringAWaitIsTakenAtOnce) {
    comm.Clock = nullptr; // the one real-time wait of this file
    ASSERT_TRUE(CommOpen(comm));
    std::thread sender([this] {
        ::usleep(100 * 1000);
        pty.Send("Z");
    });
    QElapsedTimer real;
    real.start();
    const QByteArray got = CommReadChar(comm, 5);
    const qint64 took = real.elapsed();
    sender.join();
    EXPECT_EQ(got, "Z");
    EXPECT_LT(took, 1000);
}

TEST_F(PortTest, HungUpLineEndsTheWaitWithoutSpinning) {
    ASSERT_TRUE(CommOpen(comm));
    pty.CloseMaster(); // the other end is gone
    const int64_t start = clock.now;
    EXPECT_TRUE(CommReadChar(comm, 5).isEmpty());
    EXPECT_TRUE(CommReadExact(comm, 8, 5).isEmpty());
    EXPECT_GE(clock.now - start, 12000);
}

} // namespace
