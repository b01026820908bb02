// The search index built in the background over a filled store, while a console works on it:
//   build/bin/bench_search_index --store DIR | --server URL [--keep]
// DIR is a program directory whose Data/ holds filled table files (bench_store --growth N
// --store DIR fills one); URL a server database filled the same way. The store's index is
// dropped first (unless --keep) and built anew in the background; meanwhile this process saves a
// customer and searches every 250 ms, as a console would. Prints the build's time, the longest
// batch that held the table files' write lock, and how long the saves and searches took during
// the build and after it.
#include "BenchUi.h"
#include "AppState.h"
#include "CustomerSearch.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "SearchIndex.h"
#include "UiHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct TFigures {
    std::vector<double> Ms;
    void Add(double ms) { Ms.push_back(ms); }
    double Median() {
        if (Ms.empty())
            return 0;
        std::sort(Ms.begin(), Ms.end());
        return Ms[Ms.size() / 2];
    }
    double Longest() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

// The benchmarks' user interface (messages on stderr, every question answered yes).
using TQuietUi = TBenchUi;
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    TStoreLocation where;
    bool keep = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--store" && i + 1 < args.size())
            where.ProgramDir = args[++i];
        else if (args[i] == "--server" && i + 1 < args.size()) {
            QString error;
            if (!ParseStoreUrl(args[++i], where, &error)) {
                std::fprintf(stderr, "bench_search_index: %s\n", qPrintable(error));
                return 2;
            }
        } else if (args[i] == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: bench_search_index --store DIR | --server URL [--keep]\n");
            return 2;
        }
    }
    TQuietUi ui;
    TAppState state;
    state.ProgramDir = where.ProgramDir;
    state.Ui = &ui;
    TModuloDati dm(state);
    BindCustomerTables(dm, where);
    const TSearchIndexPlace place = SearchIndexPlaceOf(dm);
    if (!keep) {
        std::unique_ptr<TDbConnection> c = where.Server ? std::make_unique<TDbConnection>(*where.Server)
                                                        : std::make_unique<TDbConnection>(place.AccountsFile);
        if (where.Server) {
            c->Exec("DROP INDEX IF EXISTS " + TrigramIndex(dm));
        } else {
            for (const char* t : {"Insert", "Delete", "Update"})
                c->Exec("DROP TRIGGER IF EXISTS " + QuoteIdent(TrigramTable(dm) + t));
            c->Exec("DROP TABLE IF EXISTS " + QuoteIdent(TrigramTable(dm) + "Mark"));
            c->Exec("DROP TABLE IF EXISTS " + QuoteIdent(TrigramTable(dm)));
        }
    }

    TConfigImage image{};
    InitConfigImage(image, "Number", "Message", QDate(2020, 1, 1));
    state.CurrentImage = &image;
    TFigures saves, searches;
    int round = 0;
    auto work = [&] {
        image.SetCodice(QString("BENCH%1").arg(round % 50, 5, 10, QChar('0')));
        image.SetNome(QString("Bench customer %1").arg(round));
        QElapsedTimer t;
        t.start();
        const TSaveResult saved = SaveCustomer(dm, image, image.Codice(), std::nullopt, AskThrough(&ui));
        saves.Add(double(t.nsecsElapsed()) / 1e6);
        if (!saved)
            std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.Reason()));
        t.restart();
        TCustomerSearch search(dm);
        const TSearchResult r = search.Find(QString("Customer %1").arg(round * 7919 % 1000000));
        searches.Add(double(t.nsecsElapsed()) / 1e6);
        if (!r.Error.isEmpty())
            std::fprintf(stderr, "search failed: %s\n", qPrintable(r.Error));
        ++round;
    };

    TSearchIndexBuild build(place);
    QElapsedTimer timer;
    timer.start();
    build.Start();
    qint64 lastShown = 0;
    while (!build.Finished()) {
        work();
        if (timer.elapsed() - lastShown >= 10000) {
            lastShown = timer.elapsed();
            std::fprintf(stderr, "  %3d %% after %.0f s\n", build.Percent(), timer.elapsed() / 1000.0);
        }
        build.Wait(250);
    }
    const double buildS = timer.elapsed() / 1000.0;
    std::printf("%s: index built in %.1f s (outcome %d); longest batch holding the write lock %lld ms\n",
                qPrintable(where.Describe()), buildS, int(build.Result()), build.LongestBatchMs());
    std::printf("during the build (%d rounds): save median %.1f ms, longest %.1f ms; search (reads every "
                "customer) median %.1f ms, longest %.1f ms\n",
                round, saves.Median(), saves.Longest(), searches.Median(), searches.Longest());
    saves = TFigures();
    searches = TFigures();
    for (int i = 0; i < 20; ++i)
        work();
    std::printf("after it: save median %.1f ms, longest %.1f ms; search median %.1f ms, longest %.1f ms\n",
                saves.Median(), saves.Longest(), searches.Median(), searches.Longest());
    return build.Result() == TSearchIndexBuild::Outcome::Built ? 0 : 1;
}
