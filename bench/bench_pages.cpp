// bench_pages: the console's workspace offscreen. For each tree node, the time from its
// selection until its page is shown (the event log with 256 records); Load all through the
// workspace against the paced simulator, beside the bytes' time on the wire; and the
// console's resident memory with one and with ten customer tabs open.
//
//   bench_pages [--rounds N] [--sim PATH]

#include "AppState.h"
#include "BenchUi.h"
#include "Clock.h"
#include "MainWindow.h"
#include "Pages.h"
#include "UiHost.h"
#include "Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Deferred deletions are flushed before the other events are processed, so a page replaced by the
// last selection is gone before the next timing starts and before memory is read.
void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Takes the vector by value, so sorting leaves the caller's times in their order. With an even
// count it picks the upper middle: {1,2,3,4} gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads the resident size in kB from the VmRSS line of the Linux status file. For example, "VmRSS:
// 51234 kB" becomes "51234 kB" after the prefix is dropped, and the first word gives 51234.
// Returns -1 if the file cannot be opened or has no such line.
long ResidentKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void PrepareProgramDir(const QString& dir) {
    for (const char* name : {"English", "Italiano"}) {
        QDir(dir).mkpath(QString("Language/") + name);
        QFile::copy(QString(TALVO_SOURCE_DATA_DIR "/Language/") + name + '/' + name + ".ln2",
                    dir + "/Language/" + name + '/' + name + ".ln2");
    }
    QFile::copy(TALVO_SOURCE_DATA_DIR "/Language/Defaults.ini", dir + "/Language/Defaults.ini");
    // Makes the copied defaults file readable and writable by its owner, whatever permissions the
    // copy arrived with.
    QFile::setPermissions(dir + "/Language/Defaults.ini", QFile::ReadOwner | QFile::WriteOwner);
}

// A full event log: 256 records that all have texts.
void FillLog(TConfigImage& image) {
    // Each log record is three bytes, starting at LogOffset. Even and odd records get different
    // first two bytes, so the page shows two kinds of records.
    for (int r = 0; r < 256; ++r) {
        uint8_t* rec = image.at(Image::LogOffset + 3 * r);
        rec[0] = r % 2 ? 22 : 15;
        rec[1] = r % 2 ? 0 : 11;
        rec[2] = 0;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 20;
    // The simulator is looked for beside this executable unless --sim names another path.
    QString sim = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/talvo2-sim";
    const QStringList args = app.arguments();
    // The bound i + 1 < size makes sure each option has a value after it, so a trailing option is
    // ignored. A --rounds value that is not a number gives 0, which is raised to 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--rounds")
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--sim")
            sim = args[++i];
    }

    QTemporaryDir dir;
    PrepareProgramDir(dir.path());
    TAppState state;
    state.ProgramDir = dir.path();
    TBenchUi ui(true);
    state.Ui = &ui;
    // Taken before the window exists, so the later figures show what the window adds.
    const long baseKb = ResidentKb();
    TfrmMain window(state);
    window.resize(1280, 800);
    window.show();
    Settle();
    // The log is filled after the window is shown and before any page is hosted, so every timed
    // event-log page holds all 256 records.
    FillLog(*state.CurrentImage);
    TWorkspace* ws = window.Workspace();
    ws->Expand(false);
    Settle();

    printf("Hosting each page (median of %d, offscreen, until shown and painted):\n", rounds);
    for (int node = 0; node < PageNode::Count; ++node) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            // Node 1 is used as the place to step away to when node 0 itself is being timed.
            ws->SelectNode(node == 0 ? 1 : 0); // away first, so that each round hosts anew
            Settle();
            QElapsedTimer t;
            t.start();
            ws->SelectNode(node);
            // repaint paints at once rather than queueing the paint, so the timing includes
            // painting.
            ws->CurrentPage()->repaint();
            QApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        const QString caption = node == 0 ? "Talvo 2" : state.LangText(PageNodeText(node));
        printf("  node %d %-20s %7.2f ms  (%s)\n", node, qPrintable(caption), Median(times),
               ws->CurrentPage()->metaObject()->className());
    }

    // Load all through the workspace against the paced simulator.
    QProcess simulator;
    simulator.start(sim, {"--pace"});
    QByteArray first;
    // Reads output until a newline arrives or 5 s pass with nothing new. The first line is taken
    // as the device path, with its first 8 characters dropped.
    while (simulator.waitForReadyRead(5000) && !first.contains('\n'))
        first += simulator.readAllStandardOutput();
    const QString device = QString::fromLocal8Bit(first).section('\n', 0, 0).mid(8).trimmed();
    if (device.isEmpty()) {
        printf("Load all: simulator %s did not start\n", qPrintable(sim));
    } else {
        window.Comm().DevicePath = device;
        // The counters are zeroed so the byte total covers only LoadAll.
        window.Comm().BytesRead = window.Comm().BytesWritten = 0;
        QElapsedTimer t;
        t.start();
        const bool ok = ws->LoadAll();
        const double seconds = t.nsecsElapsed() / 1e9;
        const double bytes = double(window.Comm().BytesRead + window.Comm().BytesWritten);
        // At ten bits per byte, 11 520 bytes take 1 s at 115200 bit/s.
        const double wire = bytes * 10 / 115200; // 8N1: ten bits a byte
        printf("Load all through the workspace: %s in %.3f s; %.0f bytes on the wire = %.3f s at 115200 "
               "bit/s (%.2fx; compare bench_link)\n",
               ok ? "done" : "FAILED", seconds, bytes, wire, seconds / wire);
        simulator.terminate();
        simulator.waitForFinished(5000);
    }

    Settle();
    printf("Resident memory: %ld kB before the window, %ld kB with one customer tab", baseKb, ResidentKb());
    // Together with the tab that is already open, these nine make ten tabs.
    for (int i = 0; i < 9; ++i)
        window.NewCustomer();
    // Each tab is made active and settled in turn before the memory is read again.
    for (int i = 0; i < window.TabCount(); ++i) {
        window.SetActiveTab(i);
        Settle();
    }
    printf(", %ld kB with ten\n", ResidentKb());
    return 0;
}
