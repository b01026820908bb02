/*
 * Builds the environment the link tests share. UseTestLanguage writes a language file in which
 * text n reads "Tn" and loads it, and TLinkEnv wires the application state, a recording UI and the
 * fake clock into a TComm and a TLink. TPty opens a non-blocking pseudo-terminal whose master side
 * the test plays. TSimulator runs the simulator as a child process and takes the device path from
 * its first line of output; Stop sets a flag, so EndedUnexpectedly reports only an end the test
 * did not ask for.
 */
#include "LinkFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

QString T(int n) {
    return QStringLiteral("T%1").arg(n);
}

void UseTestLanguage(TAppState& state, const QString& programDir) {
    state.ProgramDir = programDir;
    const QString dir = state.LanguageDir() + "/English";
    QDir().mkpath(dir);
    QFile f(dir + "/English.ln2");
    if (f.open(QIODevice::WriteOnly)) {
        QByteArray text;
        for (int n = 1; n <= 999; ++n)
            text += QStringLiteral("%1=T%2\r\n").arg(n, 5, 10, QChar('0')).arg(n).toLatin1();
        f.write(text);
    }
    f.close();
    // If the file could not be opened, nothing was written and whatever the directory already
    // holds is loaded.
    state.Catalogue.LoadLanguage(state.LanguageDir(), "English");
}

TLinkEnv::TLinkEnv(int attempts) {
    UseTestLanguage(State, Dir.path());
    State.Settings.Attempts = uint8_t(attempts);
    State.Settings.ComPort = 1;
    State.Ui = &Ui;
    Comm.Clock = &Clock;
    // A busy test machine may hold a simulator back for a while before it answers.
    Comm.VirtualIdleMs = 250;
    Comm.LanguageDir = State.LanguageDir();
    // The link is made last, once Comm and State are set up.
    Link = std::make_unique<TLink>(Comm, State);
}

TPty::TPty() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&Master, &slave, name, nullptr, nullptr) != 0)
        return;
    SlavePath = QString::fromLocal8Bit(name);
    ::close(slave);
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
}

TPty::~TPty() {
    CloseMaster();
}

void TPty::CloseMaster() {
    if (Master >= 0)
        ::close(Master);
    Master = -1;
}

void TPty::Send(const QByteArray& bytes) const {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Keeps writing until every byte is out, retrying on EAGAIN and EINTR; any other error
        // ends the loop silently, with the rest unsent.
        const ssize_t put = ::write(Master, bytes.constData() + done, size_t(bytes.size() - done));
        if (put > 0)
            done += put;
        else if (errno != EAGAIN && errno != EINTR)
            return;
    }
}

QByteArray TPty::ReadAvailable(int waitMs) const {
    QByteArray out;
    pollfd p{Master, POLLIN, 0};
    // The first poll waits up to waitMs. Once bytes have arrived, each later poll waits only 20
    // ms, so 20 ms of quiet counts as the end of what the console wrote.
    while (::poll(&p, 1, out.isEmpty() ? waitMs : 20) > 0) {
        char buf[4096];
        const ssize_t got = ::read(Master, buf, sizeof buf);
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

bool SimulatorAvailable() {
    return QFileInfo(QStringLiteral(TALVO_BIN_DIR "/talvo2-sim")).isExecutable();
}

TSimulator::TSimulator(const QStringList& args) {
    process_.setProgram(QStringLiteral(TALVO_BIN_DIR "/talvo2-sim"));
    process_.setArguments(args);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) {
        StartError = "talvo2-sim did not start: " + process_.errorString();
        return;
    }
    // First line: "device: /dev/pts/N".
    QByteArray line;
    // Reads until a newline arrives, or until 5 s pass with no output.
    while (!line.contains('\n') && process_.waitForReadyRead(5000))
        line += process_.readAllStandardOutput();
    const QString first = QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
    if (!first.startsWith("device: ")) {
        StartError = "talvo2-sim printed \"" + first +
                     "\"; stderr: " + QString::fromLocal8Bit(process_.readAllStandardError());
        return;
    }
    // mid(8) drops the eight characters of "device: ".
    Device = first.mid(8).trimmed();
}

TSimulator::~TSimulator() {
    Stop();
}

bool TSimulator::Stop() {
    stopping_ = true;
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit;
    process_.terminate();
    // If SIGTERM is not honoured within 5 s, the process is killed and false is returned.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
        return false;
    }
    return process_.exitStatus() == QProcess::NormalExit;
}

QByteArray TSimulator::StandardError() {
    // The output is collected here because each read drains what QProcess has buffered.
    stderr_ += process_.readAllStandardError();
    return stderr_;
}

bool TSimulator::EndedUnexpectedly() {
    if (!Started() || stopping_)
        return false;
    process_.waitForFinished(0); // takes note of an end without an event loop
    return process_.state() == QProcess::NotRunning;
}

QString TSimulator::EndReport() {
    const QString how = process_.exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("was killed by a signal")
                            : QStringLiteral("exited with status %1").arg(process_.exitCode());
    return "talvo2-sim on " + Device + " ended during the test: it " + how + "; stderr: " +
           QString::fromLocal8Bit(StandardError());
}
