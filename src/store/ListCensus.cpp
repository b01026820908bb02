#include "ListCensus.h"

#include "StoreLog.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <malloc.h>

namespace {
// The page a row stands on: the rows before it on that page, it, and the rows after it, each a
// walk from the row itself; null when the rows before it are fewer than its place says (the list
// changed meanwhile) or it is gone.
std::shared_ptr<const std::vector<TListRow>> PageAround(TCustomerPages& pages, const QVariant& id, qint64 row,
                                                        const TCensusRequest& request) {
    const int before = int(row % request.PageRows);
    auto rows = std::make_shared<std::vector<TListRow>>();
    if (before > 0) {
        auto prior = pages.RowsNextTo(id, true, before, request.Order);
        if (!prior || int(prior->size()) != before)
            return nullptr;
        *rows = std::move(*prior);
    }
    std::optional<TListRow> self = pages.RowWithId(id);
    if (!self)
        return nullptr;
    rows->push_back(std::move(*self));
    auto after = pages.RowsNextTo(id, false, request.PageRows - before - 1, request.Order);
    if (!after)
        return nullptr;
    rows->insert(rows->end(), std::make_move_iterator(after->begin()), std::make_move_iterator(after->end()));
    return rows;
}

std::atomic<int> running{0};
std::atomic<int> stopped{0};
} // namespace

TListCensus::TListCensus(TListSource source, const TCatalogue* words, QObject* parent)
    : QObject(parent), source_(std::move(source)), words_(words) {
    // The worker finds the list's indexes made by the reader of the application's thread.
    source_.MakeIndexes = false;
}

TListCensus::~TListCensus() {
    Stop();
    Reap(true);
}

int TListCensus::Running() { return running.load(); }
int TListCensus::Stopped() { return stopped.load(); }

void TListCensus::TRun::Cancel() {
    Cancelled = true;
    // Ended in its statement (a sort of the whole list may take seconds).
    if (Statements)
        Statements->Stop();
}

void TListCensus::Stop() {
    for (const std::shared_ptr<TRun>& r : runs_)
        r->Cancel();
    ++number_; // answers already on their way are no longer given
}

void TListCensus::StopPages(qint64 before) {
    for (const std::shared_ptr<TRun>& r : runs_)
        if (r->Page >= 0 && r->Page < before)
            r->Cancel();
}

void TListCensus::Reap(bool all) {
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (all || (*it)->Ended) {
            if ((*it)->Thread.joinable())
                (*it)->Thread.join();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

template <typename F> void TListCensus::Answer(const TRun& run, TListCensus* to, quint64 number, F give) {
    if (run.Cancelled)
        return;
    QMetaObject::invokeMethod(
        to,
        [to, number, give] {
            if (number == to->number_)
                give(to);
        },
        Qt::QueuedConnection);
}

void TListCensus::ReadPage(const TListOrder& order, bool behindOnly, qint64 first, int count, qint64 total,
                           quint64 tag) {
    Reap(false);
    auto run = std::make_shared<TRun>();
    run->Page = first;
    run->Statements = std::make_shared<TStatementStop>();
    ++running;
    run->Thread = std::thread([source = source_, order, behindOnly, first, count, total, tag, run, to = this,
                               number = number_] {
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<const std::vector<TListRow>> rows;
        QString error;
        TStatementStopScope stop(run->Statements);
        try {
            TCustomerPages pages(source);
            pages.SetBehindOnly(behindOnly);
            rows = std::make_shared<const std::vector<TListRow>>(pages.Rows(first, count, order, total));
            qCInfo(lcStore) << "customer list: rows from" << first << "read aside in" << timer.elapsed() << "ms";
        } catch (const TDbError& e) {
            error = e.Text(to->words_);
            if (run->Cancelled)
                qCInfo(lcStore) << "customer list: rows from" << first << "no longer read aside, after" << timer.elapsed()
                                << "ms";
        }
        Answer(*run, to, number, [tag, first, rows, error](TListCensus* c) { emit c->PageRead(tag, first, rows, error); });
        run->Ended = true;
        --running;
    });
    runs_.push_back(run);
}

quint64 TListCensus::Start(const TCensusRequest& request) {
    Stop();
    // A stopped census ends in its statement; its thread is joined once it has.
    Reap(false);
    const quint64 number = ++number_;
    auto run = std::make_shared<TRun>();
    run->Statements = std::make_shared<TStatementStop>();
    ++running;
    run->Thread = std::thread(&TListCensus::Take, source_, request, run, this, number);
    runs_.push_back(run);
    return number;
}

void TListCensus::Take(TListSource source, TCensusRequest request, std::shared_ptr<TRun> run, TListCensus* to,
                       quint64 number) {
    // Each answer is given on the census object's thread, and only while this census is its
    // latest (the object outlives this thread: its end waits for it).
    auto answer = [&](auto give) { Answer(*run, to, number, give); };
    QElapsedTimer timer;
    timer.start();
    TStatementStopScope stop(run->Statements);
    try {
        TCustomerPages pages(source);
        pages.SetBehindOnly(request.BehindOnly);
        // Where each row wanted stands; from the walk's ids when it listed the whole list.
        auto place = [&](const std::vector<QVariant>* listed) {
            for (const QVariant& id : request.Wanted) {
                if (run->Cancelled)
                    break;
                std::shared_ptr<const std::vector<TListRow>> page;
                qint64 row = -1;
                if (listed) {
                    const auto it = std::find(listed->begin(), listed->end(), id);
                    row = it == listed->end() ? -1 : qint64(it - listed->begin());
                } else {
                    row = pages.RowOf(id, request.Order);
                    if (row >= 0 && request.PageRows > 0 && !run->Cancelled)
                        page = PageAround(pages, id, row, request);
                }
                answer([id, row, page](TListCensus* c) { emit c->Placed(c->number_, id, row, page); });
            }
        };
        if (request.IdsUpTo <= 0)
            place(nullptr);
        if (request.Count && !run->Cancelled) {
            const qint64 count = pages.Count();
            answer([count](TListCensus* c) { emit c->Counted(c->number_, count); });
        }
        // The walk, with a restart when the row it continues from was deleted meanwhile.
        auto landmarks = std::make_shared<std::vector<QVariant>>();
        std::shared_ptr<std::vector<QVariant>> listed;
        qint64 count = 0;
        const bool snapshot = bool(source.Server);
        bool firstGiven = false;
        const qint64 spacing = request.Spacing > 0 ? request.Spacing : Spacing;
        // The ids kept: a list of up to IdsUpTo rows whole, of a longer one its first chunk.
        const size_t keep = size_t(std::max(request.IdsUpTo, Chunk));
        // A narrowed list in another order than the codes': looked for in code order, the order
        // the rows are stored in, which the engine reads in one pass; when few are found the
        // engine sorts them. A walk along another order's index reads the customers in that
        // order, each elsewhere in the table: many times longer when few pass the filter.
        bool sorted = false;
        if (request.IdsUpTo > 0 && !request.Order.Keys.empty()) {
            if (snapshot)
                pages.Begin();
            std::vector<QVariant> found;
            bool few = true;
            std::optional<std::vector<TListRow>> ids = pages.FirstIds(Chunk, TListOrder{});
            while (ids && !run->Cancelled) {
                for (const TListRow& r : *ids)
                    found.push_back(r.Id);
                if (found.size() > size_t(request.IdsUpTo)) {
                    few = false;
                    break;
                }
                if (int(ids->size()) < Chunk)
                    break;
                ids = pages.IdsNextTo(ids->back().Id, Chunk, TListOrder{});
                few = bool(ids);
            }
            if (few && !run->Cancelled) {
                listed = std::make_shared<std::vector<QVariant>>();
                for (const TListRow& r : pages.OrderedIds(found, request.Order)) {
                    listed->push_back(r.Id);
                    if (++count % spacing == 0)
                        landmarks->push_back(r.Id);
                }
                sorted = true;
            }
            if (snapshot)
                pages.End();
        }
        // After each statement of the walk: the landmarks found so far, when it added some.
        const auto passed = [&](size_t& marked) {
            if (landmarks->size() > marked) {
                marked = landmarks->size();
                std::shared_ptr<const std::vector<QVariant>> sofar =
                    std::make_shared<const std::vector<QVariant>>(*landmarks);
                answer([sofar](TListCensus* c) { emit c->Marked(c->number_, sofar); });
            }
            if (AfterChunk)
                AfterChunk();
        };
        // An order by two columns or more, which no index holds, sorted once by the engine: a
        // walk group by group would pass over other groups' rows along the next column's index.
        if (request.Order.Keys.size() >= 2 && request.IdsUpTo <= 0 && !sorted && !run->Cancelled) {
            if (snapshot)
                pages.Begin();
            size_t marked = 0;
            pages.EachIdSorted(
                request.Order, Chunk,
                [&](const std::vector<TListRow>& ids) {
                    for (const TListRow& r : ids)
                        if (++count % spacing == 0)
                            landmarks->push_back(r.Id);
                    passed(marked);
                    return !run->Cancelled;
                },
                [&] { return !run->Cancelled; });
            if (snapshot)
                pages.End();
            sorted = true;
        }
        for (int attempt = 0; attempt < 3 && !run->Cancelled && !sorted; ++attempt) {
            landmarks->clear();
            listed = request.IdsUpTo > 0 ? std::make_shared<std::vector<QVariant>>() : nullptr;
            count = 0;
            if (snapshot)
                pages.Begin();
            bool whole = true;
            size_t marked = 0;
            int asked = listed ? std::min(Chunk, FirstChunk) : Chunk;
            std::optional<std::vector<TListRow>> ids = pages.FirstIds(asked, request.Order);
            while (ids && !run->Cancelled) {
                for (const TListRow& r : *ids) {
                    if (listed && listed->size() < keep)
                        listed->push_back(r.Id);
                    if (++count % spacing == 0)
                        landmarks->push_back(r.Id);
                }
                if (int(ids->size()) < asked)
                    break;
                passed(marked);
                asked = Chunk;
                // A longer list: its start at once, the rest as landmarks.
                if (listed && !firstGiven) {
                    firstGiven = true;
                    std::shared_ptr<const std::vector<QVariant>> start =
                        std::make_shared<const std::vector<QVariant>>(*listed);
                    answer([start](TListCensus* c) { emit c->Listed(c->number_, start, false); });
                }
                ids = pages.IdsNextTo(ids->back().Id, Chunk, request.Order);
                whole = bool(ids);
            }
            if (snapshot)
                pages.End();
            if (whole)
                break;
            count = -1;
        }
        if (listed && count >= 0 && qint64(listed->size()) == count && !run->Cancelled) {
            std::shared_ptr<const std::vector<QVariant>> all = listed;
            answer([all](TListCensus* c) { emit c->Listed(c->number_, all, true); });
            place(listed.get());
        } else if (request.IdsUpTo > 0 && count >= 0) {
            place(nullptr);
        }
        if (run->Cancelled || count < 0) {
            if (run->Cancelled)
                ++stopped;
            qCInfo(lcStore) << "customer list census stopped after" << timer.elapsed() << "ms";
        } else {
            qCInfo(lcStore) << "customer list census:" << count << "customers," << landmarks->size() << "landmarks in"
                            << timer.elapsed() << "ms";
            std::shared_ptr<const std::vector<QVariant>> done = landmarks;
            answer([count, done](TListCensus* c) { emit c->Finished(c->number_, count, done); });
        }
    } catch (const TDbError& e) {
        // A census stopped in its statement ends as one stopped between two.
        if (run->Cancelled) {
            ++stopped;
            qCInfo(lcStore) << "customer list census stopped after" << timer.elapsed() << "ms";
        }
        answer([e](TListCensus* c) { emit c->Failed(c->number_, e.Text(c->words_)); });
    }
    // What the walk allocated was this thread's own: given back to the system, not kept for a
    // thread that is ending.
    malloc_trim(0);
    run->Ended = true;
    --running;
}
