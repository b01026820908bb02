#pragma once
// A census of the customer list in one order, taken on a worker thread with a connection of its
// own, so that the thread that paints the list never waits for work that grows with the
// customers. It answers in stages, each on the thread that owns the census object:
//   Placed   where each of the rows asked for stands in the order (a customer chosen before a
//            re-sort), or -1 when it is no longer listed, with the page it stands on;
//   Counted  the exact count of the list (when the caller has none yet);
//   Listed   (asked with IdsUpTo) the id of every row of the list in order, when it holds no
//            more than IdsUpTo rows; of a longer list the first chunk's ids, as soon as read;
//   Marked   the landmarks found so far, as the walk goes on (see Finished);
//   Finished the count once more and every Spacing-th row's id, the landmarks from which a far
//            page is read: a walk from the landmark before it, passing over fewer than Spacing
//            rows, instead of a count of every row before it.
// A narrowed list whose rows are few among many customers (the devices behind) is read by its
// ids: a walk along the order's index would pass over every customer in between. With IdsUpTo
// the rows wanted are placed after the walk, from its ids where it listed them all.
// The walk goes along the order's index in chunks, each one statement that continues after the
// last row of the one before; an order by two columns or more, which no index holds, is sorted
// once by the engine instead (TCustomerPages::EachIdSorted) and its answer taken in chunks. A
// new order or the list's end stops a census at once, in its statement. On a server the walk
// reads in one snapshot; on the table files each chunk reads what is stored when it runs (a
// read lock held for the whole walk would keep other consoles from saving meanwhile).
//
// A census describes the list as it stood when it was taken. A customer another console adds or
// deletes afterwards moves the rows after it by one, as it makes the count one off: the pages
// read from landmarks stay whole rows of the list in its order, shifted by that many places,
// until the list is counted anew (shown again, re-sorted or narrowed). A landmark found no
// longer listed shows that the census is stale: the list (CustomerListModel) drops its
// landmarks, counts the far pages meanwhile and takes a new census.

#include "CustomerPages.h"
#include "StatementStop.h"

#include <QObject>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct TCensusRequest {
    TListOrder Order;
    bool BehindOnly = false;
    // The rows whose place is wanted first (their ids).
    QVariantList Wanted;
    // Whether the exact count is wanted before the walk (false: the caller knows it).
    bool Count = true;
    // With a place found, the page of this many rows it stands on is read too (0: none).
    int PageRows = 0;
    // The ids of a list of up to this many rows (or of one chunk, when that is more) are handed
    // over (Listed); 0: none.
    int IdsUpTo = 0;
    // Every Spacing-th row a landmark (0: TListCensus::Spacing). A narrowed list and an order by
    // two columns or more have them closer: a walk from one passes over the rows that do not pass
    // the filter, or those of other groups, too.
    int Spacing = 0;
};

class TListCensus : public QObject {
    Q_OBJECT
  public:
    // Every Spacing-th row is a landmark; the walk reads Chunk rows' ids a statement.
    // (Both lowered by the tests to see a few rows so.)
    static inline int Spacing = 1000;
    static inline int Chunk = 20000;
    // Asked for ids, the walk's first statement reads no more than this many, so that a long
    // list's start is shown soon (each row may cost the engine a look at other tables).
    static inline int FirstChunk = 1000;
    // Called on the walk's thread after each statement of the walk (the tests hold a walk there).
    static inline std::function<void()> AfterChunk;

    // words: the catalogue the reasons of failures are given in (null: English).
    TListCensus(TListSource source, const TCatalogue* words, QObject* parent = nullptr);
    // Stops every census still running and waits for its thread.
    ~TListCensus() override;

    // Starts a census; one still running is stopped (its answers are no longer given).
    // Returns the census's number, given with each of its answers.
    quint64 Start(const TCensusRequest& request);
    // Stops the running census and the pages being read; nothing more of them is answered.
    void Stop();
    // Reads rows first .. first + count - 1 of the list (total: its count, as TCustomerPages::Rows
    // takes it) on a thread of its own: a far page asked for before the census has answered, whose
    // walk from either end may pass over many rows. Answered with PageRead while the census of the
    // order shown is this object's latest (Start and Stop drop it); tag is given back.
    void ReadPage(const TListOrder& order, bool behindOnly, qint64 first, int count, qint64 total, quint64 tag);
    // Stops the pages being read aside whose first row is before this one, in their statement.
    void StopPages(qint64 before);
    // The census threads not yet ended (of every census object of the process).
    static int Running();
    // How many censuses of the process ended because they were stopped, before their end.
    static int Stopped();

  signals:
    // page: the rows of the page row stands on (from row / PageRows * PageRows); null when not
    // asked for or not read whole.
    void Placed(quint64 census, const QVariant& id, qint64 row, std::shared_ptr<const std::vector<TListRow>> page);
    void Counted(quint64 census, qint64 count);
    // ids: the rows of the list from its start, in order; whole: every row of it (else the
    // first chunk's of a longer list, with the rest to come as landmarks).
    void Listed(quint64 census, std::shared_ptr<const std::vector<QVariant>> ids, bool whole);
    // The landmarks of the rows the walk has passed so far, after each statement that added
    // some: a far page before them is read from one while the walk goes on.
    void Marked(quint64 census, std::shared_ptr<const std::vector<QVariant>> landmarks);
    // landmarks[i] is the id of row (i + 1) * Spacing - 1 (the request's Spacing).
    void Finished(quint64 census, qint64 count, std::shared_ptr<const std::vector<QVariant>> landmarks);
    // The store could not be read; the reason in the catalogue's language.
    void Failed(quint64 census, const QString& reason);
    // The page asked for with ReadPage: its rows, or (null) the reason it could not be read.
    void PageRead(quint64 tag, qint64 first, std::shared_ptr<const std::vector<TListRow>> rows, const QString& error);

  private:
    struct TRun {
        std::atomic<bool> Cancelled{false};
        std::atomic<bool> Ended{false};
        std::thread Thread;
        // The stop of its statements; of a page read aside, the page's first row.
        std::shared_ptr<TStatementStop> Statements;
        qint64 Page = -1;
        void Cancel();
    };
    TListSource source_;
    const TCatalogue* words_ = nullptr;
    quint64 number_ = 0;
    std::vector<std::shared_ptr<TRun>> runs_;
    void Reap(bool all);
    // Gives an answer on this object's thread, unless run was stopped or a later census started.
    template <typename F> static void Answer(const TRun& run, TListCensus* to, quint64 number, F give);
    static void Take(TListSource source, TCensusRequest request, std::shared_ptr<TRun> run, TListCensus* to,
                     quint64 number);
};
