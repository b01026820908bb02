// Customer list figures: the list as a window onto the store, with N stored customers (names,
// towns and descriptions with many ties, many descriptions empty). For each N: the time to make
// the list's indexes on a store that lacked them; the store's own reads (open: count and first
// page; scroll to the end: the last page; re-sort: the first page in another order; a page in
// the middle, by a count and from the census's landmark; the census itself, on its worker; the
// same reads, the census and a chosen customer's place for orders by two columns with large
// ties and by three), and with --gui the dialog itself offscreen, each the time the painting
// thread is held: opened and painted, scrolled to the end, jumped to far places, re-sorted with a
// customer chosen (the first page painted; then the time until the census put the selection back
// on the customer, painted), sorted by two columns (re-sorted, scrolled to the end and far, before
// its census has answered: the rows blank, then painted once read aside or from the landmarks
// the census's walk has passed; and after), the
// narrowed list of devices behind (with none behind and with all behind), and the resident memory
// of the process before and with the dialog open and scrolled. The median of several runs; run
// by hand:
//   build/bin/bench_list [N[,N...]] [runs] [--local-server | --server URL] [--gui [--filter]] [--filter-only]
//   [--grab DIR] [--store DIR]
// --filter (with --gui) also narrows the list to the devices behind, with few and with every
// customer behind (it rewrites the store's device states); --filter-only measures only that
// (neither the store's own reads nor the rest of the dialog), --few-behind / --all-behind
// only one of the two.
// --store keeps the table files in DIR (and the server's table after the run); a store that
// already holds N customers is measured as it stands (one N).
// --grab saves the dialog scrolled to the middle of the largest list, English and Italian.
#include "AppState.h"
#include "BenchUi.h"
#include "CustomerList.h"
#include "CustomerListModel.h"
#include "CustomerPages.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "DeviceState.h"
#include "ListCensus.h"
#include "LocalServer.h"
#include "SchemaTables.h"
#include "ServerSchema.h"
#include "UiHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {
// The benchmarks' user interface (messages on stderr, every question answered yes).
using TQuietUi = TBenchUi;

template <typename F> double MedianMs(int runs, F f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

// Accounts rows only (the list reads nothing else), one transaction per batch of rows, many
// rows to a statement on a server.
void FillAccounts(TModuloDati& dm, int from, int to) {
    static const char* surnames[] = {"Rossi",  "Russo",    "Ferrari", "Esposito", "Bianchi",
                                     "Romano", "Colombo",  "Ricci",   "Marino",   "Greco",
                                     "Bruno",  "Gallo",    "Conti",   "De Luca",  "Mancini",
                                     "Costa",  "Giordano", "Rizzo",   "Lombardi", "Moretti"};
    static const char* plants[] = {"Villa", "Negozio", "Magazzino", "Ufficio", "Capannone"};
    std::unique_ptr<TDbConnection> c =
        dm.Location.Server ? std::make_unique<TDbConnection>(*dm.Location.Server)
                           : std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, 5000);
    const int perStatement = c->OnServer() ? 100 : 1;
    auto prepare = [&](int n) {
        QStringList rows;
        for (int i = 0; i < n; ++i)
            rows << QStringLiteral("(?,?,?,?,?,?,?)");
        return c->Prepare("INSERT INTO " + c->Qualify("main", "Accounts") +
                          " (Codice, Nome, Comune, DescrImpianto, Telefono, LastChange, Centrale) VALUES " +
                          rows.join(','));
    };
    QSqlQuery full = prepare(perStatement);
    constexpr int kBatch = 20000;
    for (int start = from; start < to; start += kBatch) {
        c->Begin();
        const int end = std::min(to, start + kBatch);
        for (int i = start; i < end; i += perStatement) {
            const int n = std::min(perStatement, end - i);
            QVariantList values;
            for (int k = i; k < i + n; ++k) {
                const quint32 h = quint32(k) * 2654435761u;
                values << QString::number(k, 16).toUpper().rightJustified(10, '0')
                       << QString::fromLatin1(surnames[h % 20]) + ' ' + QString::number((h >> 8) % 5000)
                       << "Comune " + QString::number((h >> 5) % 8000)
                       << ((h >> 3) % 5 < 3 ? QString() : QString::fromLatin1(plants[(h >> 11) % 5]))
                       << "031 " + QString::number(k) << "2024-01-01T00:00:00" << 2;
            }
            if (n == perStatement) {
                c->Run(full, values);
            } else {
                QSqlQuery last = prepare(n);
                c->Run(last, values);
            }
        }
        c->Commit();
    }
}

struct TListFigures {
    double open = 0, exact = 0, end = 0, resort = 0, middle = 0, next = 0, selected = 0, census = 0,
           landmark = 0;
};

// Figures of the orders by two columns (the slowest of them each).
struct TTwoKeyFigures {
    double first = 0, end = 0, next = 0, landmark = 0, selected = 0, census = 0;
    bool censusGaveUp = false;
};

// Orders by two columns with large ties (and one by three): the descriptions (60% of them empty, the rest
// five texts) first, then the names or the towns, in both and mixed directions; the towns (about 125
// customers each at 1,000,000) first, then the descriptions; names descending, then towns.
std::vector<TListOrder> TwoKeyOrders() {
    std::vector<TListOrder> orders;
    auto two = [&](int second, bool secondDown, int first, bool firstDown) {
        TListOrder order;
        order.SortBy(second, secondDown);
        order.SortBy(first, firstDown);
        orders.push_back(order);
    };
    two(1, false, 3, false);
    two(2, false, 3, true);
    two(1, true, 3, false);
    two(3, false, 2, false);
    two(2, false, 1, true);
    // And three: towns, then descriptions, then names.
    TListOrder three;
    for (const int column : {1, 3, 2})
        three.SortBy(column, false);
    orders.push_back(three);
    return orders;
}

QString OrderName(const TListOrder& order) {
    static const char* names[] = {"code", "name", "town", "description"};
    QStringList parts;
    for (const TListKey& k : order.Keys)
        parts << QString::fromLatin1(names[k.Column]) + (k.Descending ? " desc" : " asc");
    return parts.join(", ");
}

// A census of the order on its worker, waited for (at most giveUpMs, then stopped: no
// landmarks); the time it took and its landmarks.
std::shared_ptr<const std::vector<QVariant>> TakeCensus(TModuloDati& dm, const TListOrder& order, double* ms,
                                                        int giveUpMs = 0) {
    TListCensus census(TListSource::Of(dm), nullptr);
    std::shared_ptr<const std::vector<QVariant>> landmarks;
    QEventLoop loop;
    QObject::connect(&census, &TListCensus::Finished,
                     [&](quint64, qint64, std::shared_ptr<const std::vector<QVariant>> l) {
                         landmarks = std::move(l);
                         loop.quit();
                     });
    QObject::connect(&census, &TListCensus::Failed, [&](quint64, const QString& reason) {
        std::fprintf(stderr, "census: %s\n", qPrintable(reason));
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    TCensusRequest request;
    request.Order = order;
    request.Count = false;
    census.Start(request);
    if (giveUpMs > 0)
        QTimer::singleShot(giveUpMs, &loop, &QEventLoop::quit);
    loop.exec();
    *ms = double(t.nsecsElapsed()) / 1e6;
    census.Stop();
    return landmarks;
}

// The list's indexes go before a fill, which then writes the table alone; the start makes them
// afterwards, as for a store that lacked them.
void DropListIndexes(const TStoreLocation& where, TModuloDati& dm) {
    std::unique_ptr<TDbConnection> c = where.Server
                                           ? std::make_unique<TDbConnection>(*where.Server)
                                           : std::make_unique<TDbConnection>(dm.TabAccounts.FilePath());
    QStringList names;
    QSqlQuery q =
        c->OnServer()
            ? c->Exec("SELECT indexname FROM pg_indexes WHERE indexname LIKE 'accountslist%'")
            : c->Exec("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'accountslist%'");
    while (q.next())
        names << q.value(0).toString();
    q.finish();
    for (const QString& name : names)
        c->Exec("DROP INDEX IF EXISTS " + name);
}

TListFigures StoreFigures(TModuloDati& dm, int runs) {
    TListFigures f;
    constexpr int kPage = 100;
    qint64 total = 0;
    // As the dialog opens: the count at once (an estimate for a large store) and the first page.
    f.open = MedianMs(runs, [&] {
        TCustomerPages pages(dm);
        const TCustomerPages::TQuickCount quick = pages.QuickCount(100000);
        pages.Rows(0, kPage, {}, quick.Exact ? quick.Count : std::numeric_limits<qint64>::max());
    });
    TCustomerPages pages(dm);
    // The exact count that corrects the estimate right after.
    f.exact = MedianMs(runs, [&] { total = pages.Count(); });
    f.end = MedianMs(runs, [&] { pages.Rows(total - kPage, kPage, {}, total); });
    f.middle = MedianMs(runs, [&] { pages.Rows(total / 2, kPage, {}, total); });
    // Scrolling on from a page in the middle: the page after it, for the code order and each
    // single sort (the slowest).
    for (int column = -1; column < kListSortColumns; ++column)
        for (const bool descending : {false, true}) {
            TListOrder order;
            if (column >= 0)
                order.SortBy(column, descending);
            const QVariant last = pages.Rows(total / 2, kPage, order, total).back().Id;
            f.next = std::max(f.next, MedianMs(runs, [&] { pages.RowsNextTo(last, false, kPage, order); }));
        }
    // Each sort the header offers, the slowest's median.
    for (int column = 0; column < kListSortColumns; ++column)
        for (const bool descending : {false, true}) {
            TListOrder order;
            order.SortBy(column, descending);
            f.resort = std::max(f.resort, MedianMs(runs, [&] { pages.Rows(0, kPage, order, total); }));
        }
    // The census of the code order and of the slowest single sort (on its worker), and a page in
    // the middle read from the landmark before it.
    for (const int column : {-1, 3}) {
        TListOrder order;
        if (column >= 0)
            order.SortBy(column, true);
        double ms = 0;
        std::vector<double> took;
        std::shared_ptr<const std::vector<QVariant>> landmarks;
        for (int i = 0; i < std::min(runs, 3); ++i) {
            landmarks = TakeCensus(dm, order, &ms);
            took.push_back(ms);
        }
        std::sort(took.begin(), took.end());
        f.census = std::max(f.census, took[took.size() / 2]);
        if (!landmarks || landmarks->empty())
            continue;
        int at = 0;
        f.landmark = std::max(f.landmark, MedianMs(runs, [&] {
                                  // A different far page each run, none next to one read before.
                                  const qint64 first =
                                      total / 3 + qint64(at++) * 7919 % (total / 3) / 100 * 100;
                                  const qint64 l = first / TListCensus::Spacing;
                                  pages.RowsNextTo((*landmarks)[size_t(l - 1)], false, kPage, order,
                                                   int(first - l * TListCensus::Spacing));
                              }));
    }
    // A re-sort with a customer chosen: where it stands in the new order (the slowest sort).
    const QVariant id = pages.Rows(total / 2, 1, {}, total).at(0).Id;
    for (int column = 1; column < kListSortColumns; ++column) {
        TListOrder order;
        order.SortBy(column, true);
        f.selected = std::max(f.selected, MedianMs(runs, [&] { pages.RowOf(id, order); }));
    }
    return f;
}

// The store's reads in orders by two columns: the first page (a re-sort), the last page, the page
// after one in the middle (scrolling on), the census (at most 120 s), a far page from its
// landmark, and where a chosen customer stands. Each the slowest order's median; each order's
// census and first page printed too.
TTwoKeyFigures TwoKeyStoreFigures(TModuloDati& dm, int runs) {
    TTwoKeyFigures f;
    constexpr int kPage = 100;
    TCustomerPages pages(dm);
    const qint64 total = pages.Count();
    const QVariant chosen = pages.Rows(total / 2, 1, {}, total).at(0).Id;
    for (const TListOrder& order : TwoKeyOrders()) {
        const double first = MedianMs(runs, [&] { pages.Rows(0, kPage, order, total); });
        f.first = std::max(f.first, first);
        f.end = std::max(f.end, MedianMs(runs, [&] { pages.Rows(total - kPage, kPage, order, total); }));
        double census = 0;
        const auto landmarks = TakeCensus(dm, order, &census, 120000);
        if (!landmarks) {
            f.censusGaveUp = true;
            census = 120000;
        }
        f.census = std::max(f.census, census);
        double landmark = -1, next = -1;
        if (landmarks && !landmarks->empty()) {
            int at = 0;
            landmark = MedianMs(runs, [&] {
                const qint64 row = total / 3 + qint64(at++) * 7919 % (total / 3) / 100 * 100;
                const qint64 l = row / TListCensus::Spacing;
                pages.RowsNextTo((*landmarks)[size_t(l - 1)], false, kPage, order,
                                 int(row - l * TListCensus::Spacing));
            });
            f.landmark = std::max(f.landmark, landmark);
            // Scrolling on from the middle: the page after a page read from a landmark.
            const auto middle = pages.RowsNextTo((*landmarks)[landmarks->size() / 2], false, kPage, order);
            if (middle && !middle->empty()) {
                const QVariant last = middle->back().Id;
                next = MedianMs(runs, [&] { pages.RowsNextTo(last, false, kPage, order); });
                f.next = std::max(f.next, next);
            }
        }
        const double selected = MedianMs(std::min(runs, 3), [&] { pages.RowOf(chosen, order); });
        f.selected = std::max(f.selected, selected);
        std::printf(
            "    by %s: first page %.1f ms, page after a middle one %.1f ms, far page from a landmark %.1f "
            "ms, census %.0f ms%s, chosen customer placed %.1f ms\n",
            qPrintable(OrderName(order)), first, next, landmark, census, landmarks ? "" : " (gave up)",
            selected);
    }
    return f;
}

// The time from t's start to the first painting of a widget.
struct TFirstPaint : QObject {
    explicit TFirstPaint(const QElapsedTimer& timer) : t(timer) {}
    const QElapsedTimer& t;
    double ms = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && ms < 0)
            ms = double(t.nsecsElapsed()) / 1e6;
        return false;
    }
};

// The device states of the bench's store: none recorded (every customer behind), or every
// customer's marked as it was when the table was made except one in 4,096 (few behind).
void SetDeviceStates(TModuloDati& dm, const TStoreLocation& where, bool fewBehind) {
    std::unique_ptr<TDbConnection> c = where.Server ? std::make_unique<TDbConnection>(*where.Server)
                                                    : std::make_unique<TDbConnection>(dm.TabLog.FilePath());
    c->Exec(QStringLiteral("DROP TABLE IF EXISTS \"DeviceState\""));
    c.reset();
    EnsureDeviceStateTable(where, 5000);
    c = where.Server ? std::make_unique<TDbConnection>(*where.Server)
                     : std::make_unique<TDbConnection>(dm.TabLog.FilePath());
    c->Exec(fewBehind ? QStringLiteral("DELETE FROM \"DeviceState\" WHERE Codice LIKE '%000'")
                      : QStringLiteral("DELETE FROM \"DeviceState\""));
    if (where.Server)
        c->Exec(QStringLiteral("VACUUM ANALYZE \"DeviceState\""));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The longest time the painting thread went without handling its events while it ran: a
// timer of 1 ms notes each gap between two of its ticks.
struct THoldWatch : QObject {
    QTimer timer;
    QElapsedTimer t;
    qint64 last = 0;
    double longest = 0;
    THoldWatch() {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    void Tick() {
        const qint64 now = t.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    }
    void Start() {
        longest = 0;
        last = 0;
        t.start();
        timer.start();
    }
    double Stop() {
        Tick();
        timer.stop();
        return longest;
    }
};

// A widget painted at once, with the events its painting queued.
void Painted(QWidget* w) {
    w->repaint();
    QApplication::processEvents();
}
double Since(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// A new list dialog at 1024×768, shown, once its census has answered.
std::unique_ptr<TfrmDatiCliente> ShownDialog(TModuloDati& dm) {
    auto d = std::make_unique<TfrmDatiCliente>(dm, TCustomerTabs{});
    d->resize(1024, 768);
    d->show();
    auto* model = static_cast<TCustomerListModel*>(d->CustList->model());
    while (!model->CensusDone())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return d;
}

// The list scrolled to its end, then its scroll bar dragged to a far place (none next to a page
// read before, varying with run): the time of each until painted.
void ScrollToEndAndFar(TfrmDatiCliente& d, int run, std::vector<double>& ends, std::vector<double>& jumps) {
    QScrollBar* bar = d.CustList->verticalScrollBar();
    QElapsedTimer t;
    t.start();
    d.CustList->scrollToBottom();
    Painted(d.CustList->viewport());
    ends.push_back(Since(t));
    t.restart();
    bar->setValue(int(qint64(bar->maximum()) * (20 + 7 * run % 60) / 100));
    Painted(d.CustList->viewport());
    jumps.push_back(Since(t));
}

// The list narrowed to the devices behind, with few and with every customer behind: the click
// until the list is painted (empty, looking), until it is listed and counted, and the longest
// the painting thread was held meanwhile; then with the filter on, scrolled to the end, a far
// jump, and a re-sort (painted, then listed), each with the longest hold.
void FilterFigures(TModuloDati& dm, const TStoreLocation& where, int runs, const QString& grabDir = {},
                   const QString& languageDir = {}, std::vector<bool> densities = {true, false}) {
    for (const bool few : densities) {
        SetDeviceStates(dm, where, few);
        auto d = std::make_unique<TfrmDatiCliente>(dm, TCustomerTabs{});
        d->resize(1024, 768);
        d->show();
        auto* model = static_cast<TCustomerListModel*>(d->CustList->model());
        auto settle = [&] {
            while (!model->CensusDone() || model->Looking())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
        };
        settle();
        THoldWatch watch;
        std::vector<double> shown, listed, held, ends, jumps, resorts, relisted, sortHeld, scrollHeld;
        for (int i = 0; i < runs; ++i) {
            watch.Start();
            QElapsedTimer t;
            t.start();
            d->chkBehind->setChecked(true);
            Painted(d->CustList->viewport());
            shown.push_back(Since(t));
            settle();
            Painted(d->CustList->viewport());
            listed.push_back(Since(t));
            held.push_back(watch.Stop());
            // Scrolled to the end, then a far jump.
            watch.Start();
            ScrollToEndAndFar(*d, i, ends, jumps);
            scrollHeld.push_back(watch.Stop());
            // Re-sorted by name (and back by code, untimed).
            watch.Start();
            t.restart();
            d->ColumnClick(1);
            Painted(d->CustList->viewport());
            resorts.push_back(Since(t));
            settle();
            Painted(d->CustList->viewport());
            relisted.push_back(Since(t));
            sortHeld.push_back(watch.Stop());
            d->ColumnClick(0);
            settle();
            d->chkBehind->setChecked(false);
            settle();
        }
        d->chkBehind->setChecked(true);
        settle();
        std::printf(
            "  only devices behind (%s, %d behind), painting thread: click to painted %.1f ms, listed and "
            "painted %.1f ms after the click, longest hold %.1f ms; scroll to end %.1f ms, far jump %.1f ms "
            "(longest hold %.1f ms); re-sort painted %.1f ms, listed %.1f ms after the click (longest hold "
            "%.1f ms)\n",
            few ? "one customer in 4,096" : "every customer", d->RowCount(), Median(shown), Median(listed),
            Median(held), Median(ends), Median(jumps), Median(scrollHeld), Median(resorts), Median(relisted),
            Median(sortHeld));
        std::fflush(stdout);
        if (!few || grabDir.isEmpty())
            continue;
        // The dialog while it looks and once listed, in each language.
        for (const char* language : {"English", "Italiano"}) {
            dm.State.Catalogue.LoadLanguage(languageDir, QString::fromLatin1(language));
            d = std::make_unique<TfrmDatiCliente>(dm, TCustomerTabs{});
            d->resize(1024, 768);
            d->show();
            model = static_cast<TCustomerListModel*>(d->CustList->model());
            settle();
            d->chkBehind->setChecked(true);
            Painted(d.get());
            d->grab().save(grabDir + "/customer-list-behind-looking-" + language + ".png");
            settle();
            Painted(d.get());
            d->grab().save(grabDir + "/customer-list-behind-listed-" + language + ".png");
        }
        dm.State.Catalogue.LoadLanguage(languageDir, QStringLiteral("English"));
    }
}

// The dialog offscreen: opened, scrolled, re-sorted, each until painted; the time the painting
// thread is held by each.
void GuiFigures(TModuloDati& dm, const TStoreLocation& where, int runs, const QString& grabDir,
                const QString& languageDir, bool filter) {
    const long before = ResidentKb();
    std::unique_ptr<TfrmDatiCliente> d;
    TCustomerListModel* model = nullptr;
    // Made, shown and painted; the dialog of the run before goes untimed. Then until the census
    // has answered (the events it posts are handled meanwhile).
    std::vector<double> opens, settled;
    for (int i = 0; i < runs; ++i) {
        d.reset();
        QElapsedTimer t;
        t.start();
        d = std::make_unique<TfrmDatiCliente>(dm, TCustomerTabs{});
        TFirstPaint first(t);
        d->CustList->viewport()->installEventFilter(&first);
        d->resize(1024, 768);
        d->show();
        model = static_cast<TCustomerListModel*>(d->CustList->model());
        while (first.ms < 0 || !model->CensusDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        d->CustList->viewport()->removeEventFilter(&first);
        opens.push_back(first.ms);
        settled.push_back(Since(t));
    }
    // From the top (not timed) to the end (timed).
    std::vector<double> ends, jumps;
    QScrollBar* bar = d->CustList->verticalScrollBar();
    for (int i = 0; i < runs; ++i) {
        d->CustList->scrollToTop();
        Painted(d->CustList->viewport());
        ScrollToEndAndFar(*d, i, ends, jumps);
    }
    // A customer chosen in the middle, then a header clicked: the first page painted, then the
    // customer chosen again where the sort put it, painted.
    std::vector<double> resorts, followed;
    for (int i = 0; i < runs; ++i) {
        bar->setValue(bar->maximum() / 2 + i * 1000);
        Painted(d->CustList->viewport());
        d->SelectRow(d->CustList->rowAt(d->CustList->viewport()->height() / 2));
        const QString code = d->SelectedCode();
        bool placed = false;
        const QMetaObject::Connection seen =
            QObject::connect(model, &TCustomerListModel::IdentityPlaced, [&] { placed = true; });
        QElapsedTimer t;
        t.start();
        // A single sort each time: by name, then descending, and so on (a second column's click
        // would order by both, see the figures of the store's own reads).
        d->ColumnClick(1);
        Painted(d->CustList->viewport());
        resorts.push_back(Since(t));
        while (!placed)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Painted(d->CustList->viewport());
        followed.push_back(Since(t));
        QObject::disconnect(seen);
        if (d->SelectedCode() != code)
            std::fprintf(stderr, "bench_list: the chosen customer %s was not chosen again\n",
                         qPrintable(code));
        while (!model->CensusDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    d->CustList->scrollToBottom();
    Painted(d->CustList->viewport());
    const long with = ResidentKb();
    std::printf(
        "  dialog (painting thread): open %.1f ms (census done %.1f ms after the start), scroll to end "
        "%.1f ms, far jump %.1f ms, re-sort %.1f ms (the chosen customer chosen again and painted %.1f ms "
        "after the click); resident memory %ld kB before, %ld kB with the dialog open and scrolled\n",
        Median(opens), Median(settled), Median(ends), Median(jumps), Median(resorts), Median(followed),
        before, with);
    // Sorted by two columns: a new dialog sorted by name (untimed, until its census is done),
    // then the header of the descriptions clicked (60% of them empty): the first page painted,
    // the census done; then scrolled to the end and to far places.
    std::vector<double> twoSorts, twoCensus, twoEnds, twoJumps, asideEnds, asideEndRows, asideJumps, asideJumpRows;
    for (int i = 0; i < runs; ++i) {
        d.reset();
        d = ShownDialog(dm);
        model = static_cast<TCustomerListModel*>(d->CustList->model());
        d->ColumnClick(1);
        Painted(d->CustList->viewport());
        while (!model->CensusDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer t;
        t.start();
        d->ColumnClick(3);
        Painted(d->CustList->viewport());
        twoSorts.push_back(Since(t));
        // Before the census has answered: the end, then a far place, each painted blank at once
        // and with its rows once read aside.
        for (const bool end : {true, false}) {
            QScrollBar* bar = d->CustList->verticalScrollBar();
            QElapsedTimer s;
            s.start();
            if (end)
                d->CustList->scrollToBottom();
            else
                bar->setValue(int(qint64(bar->maximum()) * (20 + 7 * i % 60) / 100));
            Painted(d->CustList->viewport());
            (end ? asideEnds : asideJumps).push_back(Since(s));
            const int row = d->CustList->rowAt(d->CustList->viewport()->height() / 2);
            while (!model->CensusDone() && model->Code(row).isEmpty())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            Painted(d->CustList->viewport());
            (end ? asideEndRows : asideJumpRows).push_back(model->CensusDone() ? -1 : Since(s));
        }
        while (!model->CensusDone())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        twoCensus.push_back(Since(t));
        ScrollToEndAndFar(*d, i, twoEnds, twoJumps);
    }
    std::printf(
        "  dialog sorted by description, then name (painting thread): re-sort %.1f ms (census done %.1f ms "
        "after the click), scroll to end %.1f ms, far jump %.1f ms\n",
        Median(twoSorts), Median(twoCensus), Median(twoEnds), Median(twoJumps));
    std::printf("  the same before its census has answered (read aside): scroll to end %.1f ms (its rows painted "
                "%.1f ms after), far jump %.1f ms (%.1f ms); -1: the census answered first\n",
                Median(asideEnds), Median(asideEndRows), Median(asideJumps), Median(asideJumpRows));
    if (filter)
        FilterFigures(dm, where, runs);
    if (grabDir.isEmpty())
        return;
    for (const char* language : {"English", "Italiano"}) {
        dm.State.Catalogue.LoadLanguage(languageDir, QString::fromLatin1(language));
        d.reset();
        d = ShownDialog(dm);
        model = static_cast<TCustomerListModel*>(d->CustList->model());
        QScrollBar* b = d->CustList->verticalScrollBar();
        b->setValue((b->minimum() + b->maximum()) / 2);
        d->SelectRow(d->CustList->rowAt(d->CustList->viewport()->height() / 2));
        Painted(d->CustList->viewport());
        d->grab().save(grabDir + "/customer-list-middle-" + language + ".png");
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each figure shown as soon as it is measured, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    QString serverUrl, grabDir, keepDir;
    bool localServer = false, gui = false, filter = false, filterOnly = false;
    std::vector<bool> densities = {true, false};
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--server" && i + 1 < args.size()) {
            serverUrl = args[i + 1];
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--local-server") {
            localServer = true;
            args.remove(i--);
        } else if (args[i] == "--gui") {
            gui = true;
            args.remove(i--);
        } else if (args[i] == "--filter") {
            filter = true;
            args.remove(i--);
        } else if (args[i] == "--filter-only") {
            filterOnly = true;
            args.remove(i--);
        } else if (args[i] == "--few-behind" || args[i] == "--all-behind") {
            densities = {args[i] == "--few-behind"};
            args.remove(i--);
        } else if (args[i] == "--store" && i + 1 < args.size()) {
            keepDir = QDir(args[i + 1]).absolutePath();
            QDir().mkpath(keepDir);
            args.remove(i, 2);
            --i;
        } else if (args[i] == "--grab" && i + 1 < args.size()) {
            grabDir = args[i + 1];
            args.remove(i, 2);
            --i;
        }
    }
    std::vector<int> sizes;
    for (const QString& n : (args.size() > 0 ? args[0] : QStringLiteral("10000,100000")).split(','))
        sizes.push_back(std::max(1, n.toInt()));
    std::sort(sizes.begin(), sizes.end());
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;

    TLocalServer local;
    QTemporaryDir tmp;
    TAppState state;
    TQuietUi ui;
    state.Ui = &ui;
    const QString programDir = keepDir.isEmpty() ? tmp.path() : keepDir;
    state.ProgramDir = programDir;
    const QString languageDir = QStringLiteral(TALVO_SOURCE_DATA_DIR "/Language");
    state.Catalogue.LoadLanguage(languageDir, QStringLiteral("English"));
    TStoreLocation where;
    where.ProgramDir = programDir;
    QString why;
    if (localServer) {
        if (!local.Start(&why)) {
            std::fprintf(stderr, "bench_list: no local server: %s\n", qPrintable(why));
            return 1;
        }
        where.Server = local.server;
    } else if (!serverUrl.isEmpty()) {
        if (!ParseStoreUrl(serverUrl, where, &why) || !where.Server) {
            std::fprintf(stderr, "bench_list: %s\n", qPrintable(why));
            return 2;
        }
        where.ProgramDir = programDir;
    }
    WriteSchemaTables(BuiltInSchemaSource(), programDir);
    int stored = 0;
    if (!keepDir.isEmpty()) {
        try {
            std::unique_ptr<TDbConnection> c =
                where.Server ? std::make_unique<TDbConnection>(*where.Server)
                             : std::make_unique<TDbConnection>(
                                   TableFilePath(JoinPath(programDir, "Data"), "Accounts.db"));
            QSqlQuery q = c->Exec(QStringLiteral("SELECT count(*) FROM ") + (where.Server ? "" : "main.") +
                                  "\"Accounts\"");
            if (q.next() && q.value(0).toInt() == sizes.back())
                stored = sizes.back();
        } catch (const TDbError&) {
        }
    }
    if (where.Server && stored == 0) {
        TDbConnection c(*where.Server);
        c.Exec(QStringLiteral("DROP TABLE IF EXISTS \"Accounts\""));
    }
    QString error;
    if (!PrepareStore(where, programDir, false, &ui, &error)) {
        std::fprintf(stderr, "bench_list: %s\n", qPrintable(error));
        return 1;
    }
    TModuloDati dm(state);
    BindCustomerTables(dm, where);
    std::printf("== %s, load average %s, median of %d runs\n",
                where.Server ? "server (PostgreSQL)" : "table files (SQLite)", qPrintable(LoadAverage()),
                runs);
    for (const int n : sizes) {
        if (n < stored)
            continue;
        try {
            // The list's indexes are made after the first fill, as the start makes them for a
            // store that lacked them.
            if (n > stored)
                DropListIndexes(where, dm);
            QElapsedTimer t;
            t.start();
            FillAccounts(dm, stored, n);
            const double fill = double(t.elapsed());
            stored = n;
            t.restart();
            EnsureListIndexes(*OpenAccountsTable(dm), dm.TabAccounts.Name());
            const double indexes = double(t.elapsed());
            if (where.Server) {
                TDbConnection c(*where.Server);
                c.Exec(QStringLiteral("VACUUM ANALYZE \"Accounts\""));
            }
            if (!filterOnly) {
                const TListFigures f = StoreFigures(dm, runs);
                std::printf("%d customers (filled in %.0f ms, list indexes made in %.0f ms), load %s\n", n,
                            fill, indexes, qPrintable(LoadAverage()));
                std::printf(
                    "  store: open %.1f ms (exact count %.1f ms), scroll to end %.1f ms, re-sort %.1f ms "
                    "(slowest sort), middle page %.1f ms by a count, %.1f ms from a landmark, the page after "
                    "it "
                    "%.1f ms (slowest sort), a chosen customer found again after a sort %.1f ms (on the "
                    "census's "
                    "worker); the census %.1f ms (slowest sort, on its worker)\n",
                    f.open, f.exact, f.end, f.resort, f.middle, f.landmark, f.next, f.selected, f.census);
                const TTwoKeyFigures two = TwoKeyStoreFigures(dm, runs);
                std::printf("  store, orders by two columns or more (slowest): first page %.1f ms, last page "
                            "%.1f ms, "
                            "page "
                            "after a middle one %.1f ms, far page from a landmark %.1f ms, chosen customer "
                            "placed %.1f "
                            "ms (census's worker); the census %.0f ms%s (its worker)\n",
                            two.first, two.end, two.next, two.landmark, two.selected, two.census,
                            two.censusGaveUp ? " (one gave up after 120 s)" : "");
            }
            if (filterOnly) {
                std::printf("%d customers, load %s\n", n, qPrintable(LoadAverage()));
                FilterFigures(dm, where, runs, grabDir, languageDir, densities);
            } else if (gui)
                GuiFigures(dm, where, runs, n == sizes.back() ? grabDir : QString(), languageDir, filter);
        } catch (const TDbError& e) {
            std::fprintf(stderr, "bench_list: %s\n", qPrintable(e.Message()));
            return 1;
        }
    }
    return 0;
}
