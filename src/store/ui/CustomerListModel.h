#pragma once
// The rows of the customer list dialog: a window onto the store that reads the rows the view
// shows a page at a time (a few pages kept, the rest read again when scrolled back to), sorted
// by the store, a far page of a large list on a thread of its own until the census has placed
// landmarks near it; or, while a search text is typed, the search's hits, which are few and kept.

#include "CustomerPages.h"
#include "CustomerSearch.h"
#include "DeviceState.h"
#include "ListCensus.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <deque>
#include <limits>
#include <vector>

class TCustomerListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Code, name, town, description, where a hit was found, and what the customer's device
    // holds (DeviceState.h; the text, with the transfer behind it as the tool tip).
    static constexpr int ColumnCount = kListSortColumns + 2;
    static constexpr int FoundColumn = kListSortColumns;
    static constexpr int DeviceColumn = kListSortColumns + 1;
    // Rows read in one statement, and how many such pages are kept.
    static constexpr int PageRows = 100;
    static constexpr int KeptPages = 12;

    explicit TCustomerListModel(TModuloDati& dm, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetCaption(int column, const QString& text);

    // Every customer of this console from the store, in code order. With recount the list is
    // counted anew (else the count read last, less the deletions since, stands); false with the
    // reason in error when the store could not be read (the list is then empty). A store of
    // EstimateFrom customers or more shows the engine's estimate of the count first and the
    // exact count when the census (ListCensus.h) answers (the rows then grow or shrink at the
    // end); a list narrowed to the devices behind shows the rows found among the first
    // EstimateFrom (or 1,000) until then. The census of the shown order starts once the view
    // has painted the list (without a view, as soon as the events queued now are done).
    bool ShowStore(bool recount, QString* error);
    void SetEstimateFrom(qint64 customers) { estimateFrom_ = customers; }
    // The size from which new models estimate (the tests lower it to see a small store so).
    static inline qint64 EstimateFromDefault = 100000;
    // The widget that paints the rows: the census starts once it has painted the list.
    void CountAfterPainting(QObject* view);
    bool CountExact() const { return countExact_; }
    // Whether the census of the order shown has answered whole (every far page is then read
    // from a landmark).
    bool CensusDone() const { return landmarks_ != nullptr; }
    // The rows before which a far page is read from a landmark: the whole list once the census
    // has answered, else the rows its walk has passed so far.
    qint64 Reached() const;
    // Stops the census (the dialog is closed); the next showing of the list takes it anew.
    void StopCensus();
    // The hits of a search, in the order found, with where each was found.
    void ShowHits(const std::vector<TSearchHit>& hits, const QStringList& where);
    bool ShowingHits() const { return hits_; }
    // Only the customers whose device is behind (the store narrows the list; a search's hits
    // are narrowed as they are shown), or all again; the list is counted anew and shown as
    // ShowStore shows it. Narrowed, the list is found by the census (a walk that passes over
    // every customer whose device is up to date, too long for the painting thread): it is
    // empty and Looking until the census has listed it, each re-sort too. A list of up to
    // ListedUpTo rows is then read by the ids the census found, a page a few look-ups; a longer
    // one from the first chunk's ids and then from the landmarks, as the whole list is.
    bool SetBehindOnly(bool on, QString* error);
    bool BehindOnly() const { return pages_.BehindOnly(); }
    bool Looking() const { return looking_; }
    // The most ids of a narrowed list kept (the tests lower it to see a longer list so).
    static inline int ListedUpTo = 100000;
    // A list of ReadAsideFrom rows or more never reads a far page on this thread while no page
    // at hand or landmark is near it (before the census's walk has passed it): its rows are
    // blank until read on a thread of its own, or until the walk has passed it. Far means: in an
    // order by one column, more than PassedOnThisThread rows from the nearer end of the list
    // (read aside); in an order by two columns or more, or the narrowed list, every page but the
    // first, read aside when at most PassedOnThisThread rows from an end, else left to the walk
    // while it goes on. At most AsideAtOnce pages are read aside at once, and as many wait
    // (those asked for last). From a few thousand rows, a far page of an order by two columns
    // may take tens of milliseconds to walk to. (The tests lower ReadAsideFrom and
    // PassedOnThisThread to see a small list so.)
    static constexpr qint64 ReadAsideFromDefault = 2000;
    static inline qint64 ReadAsideFrom = ReadAsideFromDefault;
    static inline int PassedOnThisThread = 20000;
    static constexpr int AsideAtOnce = 2;
    // Whether rows shown blank are being read aside, or wait for the census's walk.
    bool Reading() const { return !asideRunning_.empty() || !asideWaiting_.empty() || !awaited_.empty(); }

    // Sorts by column as the list's header does: a stable sort of what is shown (see
    // TListOrder). The selection is the caller's: Identity before; after it, for a search's hits
    // RowOfIdentity, for the store's list IdentityPlaced once the census has found the row
    // (the rows at its place are then at hand).
    void Sort(int column, bool descending, const QVariant& keep = {});

    QString Code(int row) const;
    // What names the row's customer across a sort; RowOfIdentity is -1 when it is gone.
    QVariant Identity(int row) const;
    int RowOfIdentity(const QVariant& id);
    // The row was deleted from the store.
    void RemoveListRow(int row);

    // The reason the last page could not be read; empty when every page read.
    QString ReadError() const { return readError_; }

  signals:
    // A page could not be read from the store (the rows stay blank); the reason in the
    // catalogue's language.
    void ReadFailed(const QString& reason);
    // Where the row kept across a sort stands now; -1 when it is no longer listed.
    void IdentityPlaced(const QVariant& id, int row);
    // The census of the order shown answered whole.
    void CensusFinished();
    // The narrowed list is being looked for (empty meanwhile), or no longer.
    void LookingChanged(bool looking);
    // Pages are being read aside (their rows blank meanwhile), or no longer; told after the
    // painting that asked for them.
    void ReadingChanged(bool reading);

  private:
    TModuloDati& dm_;
    mutable TCustomerPages pages_;
    TListOrder order_;
    // The census of the order shown, and its landmarks once it finished (their order and filter).
    mutable TListCensus census_;
    quint64 censusNumber_ = 0;
    mutable std::shared_ptr<const std::vector<QVariant>> landmarks_;
    // The landmarks the census running has found so far (every censusSpacing_-th row's id).
    mutable std::shared_ptr<const std::vector<QVariant>> marks_;
    // Rows from one landmark to the next: of the landmarks at hand, and of the census running.
    int landmarkSpacing_ = TListCensus::Spacing;
    int censusSpacing_ = TListCensus::Spacing;
    qint64 count_ = 0;
    bool countExact_ = true;
    // The narrowed list's ids from its start, in the order shown, as the census listed them
    // (every row of it when idsWhole_); none for the whole list.
    std::shared_ptr<const std::vector<QVariant>> ids_;
    bool idsWhole_ = false;
    bool looking_ = false;
    // A row listed was no longer stored: a new census was asked for.
    mutable bool idsStale_ = false;
    void Look();
    void SetLooking(bool looking);
    void TakeIds(std::shared_ptr<const std::vector<QVariant>> ids, bool whole);
    qint64 estimateFrom_ = EstimateFromDefault;
    QPointer<QObject> view_;
    bool censusAfterPaint_ = false;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString captions_[ColumnCount];
    mutable QHash<qint64, std::vector<TListRow>> cache_; // page number -> rows
    mutable std::deque<qint64> used_;                    // page numbers, the latest used last
    mutable QString readError_;

    bool hits_ = false;
    struct THit {
        TSearchHit Hit;
        QString Where;
        int Found = 0; // its place in the search's answer
        // The text it shows in column (the last column: where the text was found).
        QString Text(int column) const;
    };
    std::vector<THit> hitRows_;

    // The device states of the rows read, by code.
    mutable QHash<QString, TDeviceState> states_;
    void ReadStates(const QStringList& codes) const;

    const TAccountRecord* Record(int row) const;
    // The page read from one at hand next to it, from the narrowed list's ids or from a landmark;
    // none when it is far from all of them.
    std::optional<std::vector<TListRow>> ReadNear(qint64 page) const;
    // The page kept among those at hand (the least recently used one forgotten).
    QHash<qint64, std::vector<TListRow>>::iterator Keep(qint64 page, std::vector<TListRow> rows) const;
    // A page could not be read: said once (ReadFailed), after the painting that asked.
    void Tell(const QString& reason) const;

    // The far pages read aside (ReadAsideFrom): under way, and waiting (the latest last); the
    // tag names the pages at hand they were asked for (a new one with each Forget).
    mutable std::vector<qint64> asideRunning_;
    mutable std::deque<qint64> asideWaiting_;
    // The far pages left to the census's walk, and whether one is under way.
    mutable std::vector<qint64> awaited_;
    bool walking_ = false;
    quint64 asideTag_ = 0;
    // Whether page is read aside (asked for now, or already): its rows are blank meanwhile.
    bool ReadAside(qint64 page) const;
    mutable bool readingTold_ = false;
    void TellReading() const;
    void NextAside() const;
    void TakeAside(quint64 tag, qint64 first, const std::shared_ptr<const std::vector<TListRow>>& rows,
                   const QString& error);
    // Forgets the pages being read aside (the census they were read for stops), or those whose
    // first row is before a row; with repaint the view is told their rows changed, so that it
    // asks for those it shows again.
    void DropAside(bool repaint, qint64 before = std::numeric_limits<qint64>::max());
    void Forget();
    void StartCensus(const QVariant& keep = {});
    void QueueCensus();
    void SetCount(qint64 count);
    void Place(const QVariant& id, qint64 row, const std::shared_ptr<const std::vector<TListRow>>& rows);
};
