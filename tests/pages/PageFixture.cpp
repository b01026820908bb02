#include "PageFixture.h"

#include "ImageFile.h"
#include "Settings.h"

#include <QApplication>
#include <QFile>

namespace {
// Points COM5 at device and COM6 at a device that does not exist, through the settings code, so
// that the one [Ports] section holds the entries in force (a second simulator replaces the first
// one's entry instead of standing behind it).
void NamePorts(const QString& languageDir, const QString& device, const QString& missing) {
    QString error;
    EXPECT_TRUE(WritePortOverride(languageDir, 5, device, &error)) << error.toStdString();
    EXPECT_TRUE(WritePortOverride(languageDir, 6, missing, &error)) << error.toStdString();
}
} // namespace

void PageTest::SetUp() {
    MainWindowTest::SetUp();
    // A busy test machine may hold the simulator back for a while before it answers.
    window->Comm().VirtualIdleMs = 3000;
    window->resize(1024, 700);
    window->show();
    Settle();
}

void PageTest::TearDown() {
    // A simulator that ended on its own explains the port errors a test saw before.
    if (sim && sim->EndedUnexpectedly())
        ADD_FAILURE() << sim->EndReport().toStdString();
    window.reset();
    sim.reset();
}

void PageTest::Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

bool PageTest::StartSimulator(const TConfigImage* image, const QStringList& args) {
    QStringList all = args;
    dumpFile = dir.filePath("device-dump.tv2");
    all << "--dump" << dumpFile;
    if (image) {
        const QString served = dir.filePath("device.tv2");
        QString error;
        if (!WriteImageFile(served, *image, error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        all << "--image" << served;
    }
    sim = std::make_unique<TSimulator>(all);
    if (!sim->Started()) {
        ADD_FAILURE() << sim->StartError.toStdString();
        return false;
    }
    NamePorts(state.LanguageDir(), sim->Device, dir.filePath("no-such-device"));
    window->Comm().PortNumber = 5;
    state.Settings.ComPort = 5;
    return true;
}

TConfigImage PageTest::StopSimulatorAndDump() {
    TConfigImage dumped;
    EXPECT_TRUE(sim && sim->Stop());
    // The pseudo-terminal is gone and its number may go to another test's simulator.
    NamePorts(state.LanguageDir(), dir.filePath("no-such-device"), dir.filePath("no-such-device"));
    QString error;
    EXPECT_TRUE(ReadImageFile(dumpFile, dumped, error)) << error.toStdString();
    return dumped;
}

void PageTest::UnplugDevice() {
    if (!sim)
        NamePorts(state.LanguageDir(), dir.filePath("no-such-device"), dir.filePath("no-such-device"));
    window->Comm().PortNumber = 6;
}

void PageTest::SelectNode(int node) {
    if (!Workspace()->Expanded())
        Workspace()->Expand(false);
    Workspace()->SelectNode(node);
    Settle();
}

QStringList ConsoleRequests(const QString& traceFile) {
    QStringList requests;
    QFile trace(traceFile);
    if (!trace.open(QIODevice::ReadOnly))
        return {"(no trace)"};
    for (const QByteArray& line : trace.readAll().split('\n')) {
        if (!line.startsWith("C> "))
            continue;
        QByteArray frame;
        const QByteArray raw = QByteArray::fromHex(line.mid(3).split('#').first());
        for (int i = 0; i < raw.size(); ++i)
            frame += raw[i] == 0x7D && i + 1 < raw.size() ? char(0x7D + raw[++i]) : raw[i];
        // Start marker, length (2), code (2), payload, checksum (2), end marker.
        requests << frame.mid(3, 2).toHex() + ' ' + frame.mid(5, frame.size() - 8).toHex();
    }
    return requests;
}
