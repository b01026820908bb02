// Figures of Export and Import of one image (.tv2, 4248 bytes) in the main window, with the
// progress panel shown as the user sees it: wall and CPU time per command (medians). The
// 300 ms pause before the panel hides is left out (it is a fixed pause, not work).
// Usage: bench_files [RUNS]   (runs offscreen unless QT_QPA_PLATFORM says otherwise)
#include "AppState.h"
#include "Clock.h"
#include "ConsoleUi.h"
#include "MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// Real time, but the pause before the progress panel hides costs nothing.
class TNoPauseClock : public TClock {
public:
    int64_t NowMs() override { return TSystemClock::Instance().NowMs(); }
    void SleepMs(int) override {}
};

// The console's progress, with messages printed instead of shown (nobody answers boxes here).
class TBenchUi : public TConsoleUi {
public:
    using TConsoleUi::TConsoleUi;
    MsgResult MsgBox(const QString& text, MsgKind, MsgButtons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return MsgResult::Ok;
    }
    void ShowPlainMessage(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
};

// Every reading a second later than the one before: every step draws the bar and processes
// the window messages, as the panel did before its drawing was paced.
class TEveryStepClock : public TNoPauseClock {
public:
    int64_t NowMs() override { return skipped_ += 1000; }

private:
    int64_t skipped_ = 0;
};

struct TFigure {
    double wallMs, cpuMs;
};

template <typename F> TFigure Measure(F&& f) {
    QElapsedTimer wall;
    const std::clock_t cpu = std::clock();
    wall.start();
    f();
    return {double(wall.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
}

TFigure Median(std::vector<TFigure> figures) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> wall, cpu;
    for (const TFigure& f : figures) {
        wall.push_back(f.wallMs);
        cpu.push_back(f.cpuMs);
    }
    return {median(wall), median(cpu)};
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    QTemporaryDir dir;
    const QString source = QStringLiteral(TALVO_SOURCE_DATA_DIR "/Language");
    for (const char* name : {"English", "Italiano"}) {
        QDir(dir.path()).mkpath(QStringLiteral("Language/") + name);
        QFile::copy(source + '/' + name + '/' + name + ".ln2",
                    dir.path() + "/Language/" + name + '/' + name + ".ln2");
    }
    TAppState state;
    state.ProgramDir = dir.path();
    TBenchUi ui(state.Catalogue);
    state.Ui = &ui;
    TNoPauseClock clock;
    TfrmMain window(state, {}, &clock);
    ui.SetMainWindow(&window);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();

    const QString file = dir.filePath("bench.tv2");
    std::vector<TFigure> exports, imports;
    for (int i = 0; i < runs; ++i) {
        exports.push_back(Measure([&] { window.ExportTo(file); }));
        imports.push_back(Measure([&] { window.ImportFrom(file); }));
    }
    const TFigure e = Median(exports), im = Median(imports);

    // For comparison: the same commands when every step draws and pumps.
    TEveryStepClock everyStep;
    TfrmMain unpaced(state, {}, &everyStep);
    ui.SetMainWindow(&unpaced);
    unpaced.resize(1280, 800);
    unpaced.show();
    QApplication::processEvents();
    const int slowRuns = std::min(runs, 3);
    std::vector<TFigure> slowExports, slowImports;
    for (int i = 0; i < slowRuns; ++i) {
        slowExports.push_back(Measure([&] { unpaced.ExportTo(file); }));
        slowImports.push_back(Measure([&] { unpaced.ImportFrom(file); }));
    }
    const TFigure se = Median(slowExports), si = Median(slowImports);
    std::printf("Export of one image (4248 bytes): %.1f ms wall, %.1f ms CPU (median of %d)\n", e.wallMs, e.cpuMs, runs);
    std::printf("Import of one image (4248 bytes): %.1f ms wall, %.1f ms CPU (median of %d)\n", im.wallMs, im.cpuMs, runs);
    std::printf("Drawing every step instead:       export %.1f ms wall, %.1f ms CPU; import %.1f ms wall, %.1f ms CPU\n",
                se.wallMs, se.cpuMs, si.wallMs, si.cpuMs);
    std::printf("Target: under 100 ms each; the 300 ms pause before the panel hides is not counted.\n");
    return 0;
}
