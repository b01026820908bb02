// The customer list's search beside the dialog, on a filled store (bench_store --growth N
// --store DIR fills one). The dialog offscreen; for each text the median of several runs of: the
// time until its answer is shown, the longest the window's thread was held while the search ran
// (a timer that fires every millisecond measures the gaps), and the time the
// window took to show the answer; beside them the same search on the window's thread, which
// held it for the whole search. Run by hand:
//   build/bin/bench_search DIR [runs] [--server URL] [text...]
// --server searches that database (as bench_store --server URL --store DIR left it) instead of
// the table files of DIR.
// Default texts (as bench_store fills): a name, a common word, a telephone written with blanks,
// a rare pair of letters, a text nobody holds.
#include "BenchUi.h"
#include "AppState.h"
#include "CustomerList.h"
#include "CustomerSearch.h"
#include "DataProc.h"
#include "DbServer.h"
#include "UiHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The benchmarks' user interface (messages on stderr, every question answered yes).
using TQuietUi = TBenchUi;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_search DIR [runs] [text...]\n");
        return 2;
    }
    const QString dir = args.takeFirst();
    QString server;
    if (const qsizetype at = args.indexOf(QStringLiteral("--server")); at >= 0 && at + 1 < args.size()) {
        server = args[at + 1];
        args.remove(at, 2);
    }
    bool numeric = false;
    const int runs = args.isEmpty() ? 5 : args.first().toInt(&numeric);
    if (numeric)
        args.removeFirst();
    const QStringList texts =
        args.isEmpty() ? QStringList{"customer 4242", "carabinieri", "031 5550042", "zq", "zzz1"} : args;

    TAppState state;
    TQuietUi ui;
    state.Ui = &ui;
    state.ProgramDir = dir;
    state.Catalogue.LoadLanguage(QStringLiteral(TALVO_SOURCE_DATA_DIR "/Language"), "English");
    TModuloDati dm(state);
    if (server.isEmpty()) {
        BindCustomerTables(dm);
    } else {
        TStoreLocation where;
        QString error;
        if (!ParseStoreUrl(server, where, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        where.ProgramDir = dir;
        BindCustomerTables(dm, where);
    }

    TfrmDatiCliente dialog(dm, TCustomerTabs{});
    dialog.show();
    QApplication::processEvents();
    // The gaps between the window's turns of its event loop.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0, showing = 0;
    bool answered = false;
    QTimer tick;
    tick.setInterval(1); // a timer of 0 would keep a processor busy and slow the search down
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (!answered)
            longest = std::max(longest, now - last);
        last = now;
    });
    // Emitted when the list shows the answer: the gap since the last turn is the showing.
    QObject::connect(&dialog, &TfrmDatiCliente::SearchShown, [&] {
        showing = clock.nsecsElapsed() - last;
        answered = true;
    });

    std::printf("customer list search, store %s, load %s, median of %d\n",
                qPrintable(server.isEmpty() ? dir : RedactedStoreUrl(server)), qPrintable(LoadAverage()),
                runs);
    std::printf("%-14s %6s %10s %12s %10s %14s\n", "text", "hits", "answer ms", "held max ms", "show ms",
                "blocking ms");
    std::printf("held: the longest the window waited for its event loop while the search ran; show: the\n"
                "window's time to show the answer; blocking: the same search on the window's thread\n");
    // A first search prepares the store (search texts, index) and is not counted.
    dialog.edSearch->setText(QStringLiteral("warm up"));
    {
        QSignalSpy shown(&dialog, &TfrmDatiCliente::SearchShown);
        dialog.ApplySearch();
        shown.wait(600000);
    }
    TCustomerSearch direct(dm);
    direct.Find(QStringLiteral("warm up"));
    // The gaps of an idle window for comparison: on a loaded machine the thread waits for a
    // processor now and then, search or not.
    {
        std::vector<double> idle;
        for (int r = 0; r < runs; ++r) {
            answered = false;
            longest = 0;
            last = clock.nsecsElapsed();
            tick.start();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            tick.stop();
            idle.push_back(double(longest) / 1e6);
        }
        std::printf("%-14s %6s %10s %12.1f   (no search, 1 s)\n", "idle", "", "", Median(idle));
    }
    for (const QString& text : texts) {
        std::vector<double> answer, held, show, blocking;
        int hits = 0;
        for (int r = 0; r < runs; ++r) {
            dialog.edSearch->blockSignals(true);
            dialog.edSearch->setText(text);
            dialog.edSearch->blockSignals(false);
            QSignalSpy shown(&dialog, &TfrmDatiCliente::SearchShown);
            tick.start();
            longest = 0;
            answered = false;
            QElapsedTimer t;
            t.start();
            last = clock.nsecsElapsed();
            dialog.ApplySearch();
            shown.wait(600000);
            answer.push_back(double(t.nsecsElapsed()) / 1e6);
            tick.stop();
            held.push_back(double(longest) / 1e6);
            show.push_back(double(showing) / 1e6);
            hits = dialog.RowCount();
            // Back to the whole list between runs, as the installer clears the field.
            dialog.edSearch->blockSignals(true);
            dialog.edSearch->clear();
            dialog.edSearch->blockSignals(false);
            dialog.ApplySearch();
            QElapsedTimer b;
            b.start();
            direct.Find(text);
            blocking.push_back(double(b.nsecsElapsed()) / 1e6);
        }
        std::printf("%-14s %6d %10.1f %12.1f %10.1f %14.1f\n", qPrintable('"' + text + '"'), hits,
                    Median(answer), Median(held), Median(show), Median(blocking));
    }
    return 0;
}
