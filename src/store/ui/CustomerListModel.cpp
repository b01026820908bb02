#include "CustomerListModel.h"

#include "AppState.h"
#include "StoreLog.h"
#include "TextCodec.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <limits>

TCustomerListModel::TCustomerListModel(TModuloDati& dm, QObject* parent)
    : QAbstractTableModel(parent), dm_(dm), pages_(dm), census_(TListSource::Of(dm), &dm.State.Catalogue) {
    connect(&census_, &TListCensus::Placed, this,
            [this](quint64 n, const QVariant& id, qint64 row, std::shared_ptr<const std::vector<TListRow>> page) {
                if (n == censusNumber_)
                    Place(id, row, page);
            });
    connect(&census_, &TListCensus::Listed, this,
            [this](quint64 n, std::shared_ptr<const std::vector<QVariant>> ids, bool whole) {
                if (n == censusNumber_)
                    TakeIds(std::move(ids), whole);
            });
    connect(&census_, &TListCensus::Counted, this, [this](quint64 n, qint64 count) {
        if (n == censusNumber_ && !countExact_)
            SetCount(count);
    });
    connect(&census_, &TListCensus::Finished, this,
            [this](quint64 n, qint64 count, std::shared_ptr<const std::vector<QVariant>> landmarks) {
                if (n != censusNumber_)
                    return;
                // The walk's count goes with its landmarks (a count taken before it may differ by
                // a customer another console saved or deleted meanwhile).
                SetCount(count);
                landmarks_ = std::move(landmarks);
                landmarkSpacing_ = censusSpacing_;
                marks_.reset();
                walking_ = false;
                // The pages still being read aside are read from the landmarks now (a walk
                // through a large group of an order by two columns may take as long as the census).
                DropAside(true);
                SetLooking(false);
                emit CensusFinished();
            });
    connect(&census_, &TListCensus::PageRead, this, &TCustomerListModel::TakeAside);
    connect(&census_, &TListCensus::Marked, this,
            [this](quint64 n, std::shared_ptr<const std::vector<QVariant>> marks) {
                if (n != censusNumber_ || landmarks_)
                    return;
                marks_ = std::move(marks);
                // The pages being read aside that a landmark now reaches are read from it.
                DropAside(true, Reached());
            });
    connect(&census_, &TListCensus::Failed, this, [this](quint64 n, const QString& reason) {
        if (n != censusNumber_)
            return;
        // The estimate and the pages read by counting stay; the next showing of the list tries again.
        // A narrowed list looked for stays empty.
        readError_ = reason;
        walking_ = false;
        SetLooking(false);
        emit ReadFailed(reason);
        // The pages that waited for its walk are read aside.
        DropAside(true);
    });
}

int TCustomerListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return hits_ ? int(hitRows_.size()) : int(count_);
}

int TCustomerListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

void TCustomerListModel::SetCaption(int column, const QString& text) {
    if (column < 0 || column >= ColumnCount)
        return;
    captions_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QVariant TCustomerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return captions_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TCustomerListModel::Forget() {
    states_.clear();
    cache_.clear();
    used_.clear();
    readError_.clear();
    ++asideTag_;
    DropAside(false);
}

const TAccountRecord* TCustomerListModel::Record(int row) const {
    if (row < 0 || row >= count_)
        return nullptr;
    const qint64 page = row / PageRows;
    auto it = cache_.find(page);
    if (it == cache_.end()) {
        std::vector<TListRow> rows;
        try {
            std::optional<std::vector<TListRow>> near = ReadNear(page);
            if (!near && ReadAside(page))
                return nullptr; // blank until its rows are read
            rows = near ? std::move(*near)
                        // An estimated count says nothing exact of where the end is: read from the start.
                        : pages_.Rows(page * PageRows, PageRows, order_,
                                      countExact_ ? count_ : std::numeric_limits<qint64>::max());
        } catch (const TDbError& e) {
            // Told once, after the painting that asked; the rows stay blank until the list is
            // shown or sorted anew.
            Tell(e.Text(&dm_.State.Catalogue));
        }
        it = Keep(page, std::move(rows));
    } else if (used_.back() != page) {
        used_.erase(std::find(used_.begin(), used_.end(), page));
        used_.push_back(page);
    }
    const size_t at = size_t(row % PageRows);
    return at < it->size() ? &(*it)[at].Record : nullptr;
}

void TCustomerListModel::Tell(const QString& reason) const {
    const bool first = readError_.isEmpty();
    readError_ = reason;
    if (first)
        QMetaObject::invokeMethod(
            const_cast<TCustomerListModel*>(this),
            [this, reason] { emit const_cast<TCustomerListModel*>(this)->ReadFailed(reason); }, Qt::QueuedConnection);
}

QHash<qint64, std::vector<TListRow>>::iterator TCustomerListModel::Keep(qint64 page, std::vector<TListRow> rows) const {
    QStringList codes;
    for (const TListRow& r : rows)
        codes << r.Record.Codice;
    ReadStates(codes);
    while (int(used_.size()) >= KeptPages) {
        cache_.remove(used_.front());
        used_.pop_front();
    }
    used_.push_back(page);
    return cache_.insert(page, std::move(rows));
}

bool TCustomerListModel::ReadAside(qint64 page) const {
    const qint64 first = page * PageRows;
    if (count_ < ReadAsideFrom || first == 0)
        return false;
    // One column: the walk along its index from the nearer end passes over the rows before the
    // page, a short pass when they are few. An order by two columns or more, or the narrowed
    // list, passes over other groups' rows, or the customers not listed, however near the page:
    // far from both ends, the census's walk reaches it sooner than a walk of its own would
    // (which would only slow the census down).
    const qint64 passed = countExact_ ? std::min(first, count_ - first - PageRows) : first;
    const auto has = [page](const auto& pages) { return std::find(pages.begin(), pages.end(), page) != pages.end(); };
    if (order_.Keys.size() < 2 && !BehindOnly()) {
        if (passed <= PassedOnThisThread)
            return false;
    } else if (passed > PassedOnThisThread && walking_) {
        if (!has(awaited_)) {
            awaited_.push_back(page);
            while (awaited_.size() > size_t(AsideAtOnce))
                awaited_.erase(awaited_.begin());
            TellReading();
        }
        return true;
    }
    if (!has(asideRunning_) && !has(asideWaiting_)) {
        asideWaiting_.push_back(page);
        // Scrolled past meanwhile: only the pages asked for last are still read.
        while (asideWaiting_.size() > size_t(AsideAtOnce))
            asideWaiting_.pop_front();
        NextAside();
        TellReading();
    }
    return true;
}

void TCustomerListModel::TellReading() const {
    QMetaObject::invokeMethod(
        const_cast<TCustomerListModel*>(this),
        [this] {
            if (Reading() == readingTold_)
                return;
            readingTold_ = Reading();
            emit const_cast<TCustomerListModel*>(this)->ReadingChanged(readingTold_);
        },
        Qt::QueuedConnection);
}

void TCustomerListModel::NextAside() const {
    while (asideRunning_.size() < size_t(AsideAtOnce) && !asideWaiting_.empty()) {
        const qint64 page = asideWaiting_.back();
        asideWaiting_.pop_back();
        if (cache_.contains(page))
            continue;
        asideRunning_.push_back(page);
        census_.ReadPage(order_, BehindOnly(), page * PageRows, PageRows,
                         countExact_ ? count_ : std::numeric_limits<qint64>::max(), asideTag_);
    }
}

void TCustomerListModel::TakeAside(quint64 tag, qint64 first, const std::shared_ptr<const std::vector<TListRow>>& rows,
                                   const QString& error) {
    // Read for pages since forgotten (a re-sort, the list shown anew, a search's hits shown).
    if (tag != asideTag_ || hits_)
        return;
    const qint64 page = first / PageRows;
    asideRunning_.erase(std::remove(asideRunning_.begin(), asideRunning_.end(), page), asideRunning_.end());
    if (!cache_.contains(page)) {
        if (!error.isEmpty())
            Tell(error);
        Keep(page, rows ? *rows : std::vector<TListRow>());
        const qint64 last = std::min(count_, first + PageRows) - 1;
        if (first <= last)
            emit dataChanged(index(int(first), 0), index(int(last), ColumnCount - 1));
    }
    NextAside();
    TellReading();
}

void TCustomerListModel::DropAside(bool repaint, qint64 before) {
    if (!Reading())
        return;
    std::vector<qint64> dropped;
    const auto drop = [&](auto& pages) {
        const auto kept = std::stable_partition(pages.begin(), pages.end(),
                                                [&](qint64 page) { return page * PageRows >= before; });
        dropped.insert(dropped.end(), kept, pages.end());
        pages.erase(kept, pages.end());
    };
    drop(asideRunning_);
    drop(asideWaiting_);
    drop(awaited_);
    census_.StopPages(before);
    // The view asks for the rows still shown blank again.
    for (const qint64 page : dropped) {
        const qint64 first = page * PageRows, last = std::min(count_, first + PageRows) - 1;
        if (repaint && !hits_ && first <= last)
            emit dataChanged(index(int(first), 0), index(int(last), ColumnCount - 1));
    }
    TellReading();
}

std::optional<std::vector<TListRow>> TCustomerListModel::ReadNear(qint64 page) const {
    // A narrowed list listed by the census: its rows looked up by their ids (a walk along the
    // order would pass over every customer not listed between two that are).
    if (const qint64 first = page * PageRows; ids_ && first < qint64(ids_->size())) {
        const auto from = ids_->begin() + qsizetype(first);
        const auto to = ids_->begin() + qsizetype(std::min<qint64>(qint64(ids_->size()), first + PageRows));
        std::vector<TListRow> rows = pages_.RowsWithIds(std::vector<QVariant>(from, to));
        // A row another console deleted is blank: the list is listed anew.
        if (!idsStale_ && std::any_of(rows.begin(), rows.end(), [](const TListRow& r) { return r.Id.isNull(); })) {
            idsStale_ = true;
            QMetaObject::invokeMethod(
                const_cast<TCustomerListModel*>(this),
                [this] { const_cast<TCustomerListModel*>(this)->StartCensus(); }, Qt::QueuedConnection);
        }
        // The last page of the ids of a longer list's start: the rows after them from the last.
        if (int(rows.size()) < PageRows && !idsWhole_ && !rows.empty() && !rows.back().Id.isNull()) {
            if (auto more = pages_.RowsNextTo(rows.back().Id, false, PageRows - int(rows.size()), order_))
                rows.insert(rows.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
        }
        return rows;
    }
    // Next to a page at hand (scrolling), the rows that follow its last or precede its first:
    // a walk from that row, where skipping the rows before the page would pass over all of them.
    const auto before = cache_.constFind(page - 1);
    if (before != cache_.cend() && int(before->size()) == PageRows) {
        if (auto rows = pages_.RowsNextTo(before->back().Id, false, PageRows, order_))
            return std::move(*rows);
    }
    const auto after = cache_.constFind(page + 1);
    if (after != cache_.cend() && !after->empty()) {
        if (auto rows = pages_.RowsNextTo(after->front().Id, true, PageRows, order_); rows && int(rows->size()) == PageRows)
            return std::move(*rows);
    }
    // Far from every page at hand: from the landmark before it, passing over fewer rows than
    // lie between two landmarks (a landmark no longer listed is passed by).
    // Before the census has answered, the landmarks its walk has passed.
    const qint64 first = page * PageRows;
    const std::shared_ptr<const std::vector<QVariant>> marks = landmarks_ ? landmarks_ : marks_;
    const qint64 spacing = landmarks_ ? landmarkSpacing_ : censusSpacing_;
    const qint64 landmark = first / spacing; // landmark - 1 stands just before the block
    if (marks && landmark > 0 && landmark <= qint64(marks->size())) {
        const int skip = int(first - landmark * spacing);
        if (auto rows = pages_.RowsNextTo((*marks)[size_t(landmark - 1)], false, PageRows, order_, skip))
            return std::move(*rows);
        // Another console deleted it: the census no longer describes the list. Its landmarks go,
        // the far pages are counted until a new census has answered.
        landmarks_.reset();
        marks_.reset();
        QMetaObject::invokeMethod(
            const_cast<TCustomerListModel*>(this), [this] { const_cast<TCustomerListModel*>(this)->StartCensus(); },
            Qt::QueuedConnection);
    }
    return std::nullopt;
}

void TCustomerListModel::ReadStates(const QStringList& codes) const {
    if (codes.isEmpty())
        return;
    try {
        for (const auto& [code, state] : ReadDeviceStates(dm_, codes))
            states_.insert(code, state);
    } catch (const TDbError& e) {
        // Said as a page that could not be read is; the column stays blank.
        Tell(e.Text(&dm_.State.Catalogue));
    }
}

QVariant TCustomerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const int row = index.row(), column = index.column();
    if (column == DeviceColumn) {
        const QString code = Code(row);
        const auto it = states_.constFind(code);
        if (code.isNull() || it == states_.cend())
            return QString();
        const TCatalogue& texts = dm_.State.Catalogue;
        return role == Qt::ToolTipRole ? DeviceStateDetail(*it, texts) : DeviceStateText(*it, texts);
    }
    if (hits_) {
        if (row < 0 || row >= int(hitRows_.size()))
            return {};
        const THit& h = hitRows_[size_t(row)];
        if (role == Qt::ToolTipRole)
            return column == FoundColumn ? QVariant(h.Where) : QVariant();
        return h.Text(column);
    }
    if (role != Qt::DisplayRole)
        return {};
    const TAccountRecord* r = Record(row);
    if (!r)
        return QString();
    switch (column) {
    case 0:
        return r->Codice;
    case 1:
        return r->Nome;
    case 2:
        return r->Comune;
    case 3:
        return r->DescrImpianto;
    default:
        return QString();
    }
}

bool TCustomerListModel::ShowStore(bool recount, QString* error) {
    // Shown already as asked (the dialog counts when it is made and shows the list when it is
    // shown): a reset would only make the view lay out every row again.
    if (!recount && !hits_ && order_.Keys.empty()) {
        // A census stopped before it answered (the dialog was closed) is taken anew.
        if (!landmarks_ && censusNumber_ == 0 && !censusAfterPaint_)
            StartCensus();
        return true;
    }
    beginResetModel();
    hits_ = false;
    hitRows_.clear();
    const bool sameOrder = order_.Keys.empty();
    order_ = {};
    Forget();
    if (recount || !sameOrder) {
        landmarks_.reset();
        ids_.reset();
        idsWhole_ = false;
    }
    bool ok = true;
    // The narrowed list is looked for by the census, never by a walk on this thread.
    const bool look = BehindOnly() && (recount || !sameOrder);
    if (look) {
        Look();
    } else if (recount) {
        try {
            const TCustomerPages::TQuickCount quick = pages_.QuickCount(estimateFrom_);
            count_ = quick.Count;
            countExact_ = quick.Exact;
        } catch (const TDbError& e) {
            count_ = 0;
            countExact_ = true;
            ok = false;
            if (error)
                *error = e.Text(&dm_.State.Catalogue);
        }
    }
    endResetModel();
    censusNumber_ = 0;
    census_.Stop();
    walking_ = false;
    marks_.reset();
    SetLooking(look);
    if (!ok || landmarks_)
        return ok;
    censusAfterPaint_ = bool(view_);
    if (!view_)
        QueueCensus();
    return ok;
}

void TCustomerListModel::CountAfterPainting(QObject* view) {
    if (view_)
        view_->removeEventFilter(this);
    view_ = view;
    if (view)
        view->installEventFilter(this);
}

bool TCustomerListModel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && censusAfterPaint_ && event->type() == QEvent::Paint) {
        censusAfterPaint_ = false;
        QueueCensus();
    }
    return QAbstractTableModel::eventFilter(watched, event);
}

void TCustomerListModel::QueueCensus() {
    // Unless a sort or another showing started one meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (censusNumber_ == 0 && !landmarks_)
                StartCensus();
        },
        Qt::QueuedConnection);
}

void TCustomerListModel::Look() {
    count_ = 0;
    countExact_ = false;
    ids_.reset();
    idsWhole_ = false;
    idsStale_ = false;
    landmarks_.reset();
}

void TCustomerListModel::SetLooking(bool looking) {
    if (looking_ == looking)
        return;
    looking_ = looking;
    emit LookingChanged(looking);
}

void TCustomerListModel::TakeIds(std::shared_ptr<const std::vector<QVariant>> ids, bool whole) {
    // Listed anew (a row was gone, or the dialog deleted one of a longer list): the pages read
    // from the former ids go, the rows shown are read again.
    const bool again = !looking_;
    ids_ = std::move(ids);
    idsWhole_ = whole;
    idsStale_ = false;
    if (!hits_)
        Forget();
    const qint64 listed = qint64(ids_->size());
    if (whole) {
        SetCount(listed);
    } else if (!again) {
        // A longer list: its start now, the whole count with the landmarks.
        SetCount(listed);
        countExact_ = false;
    }
    if (again && !hits_ && count_ > 0)
        emit dataChanged(index(0, 0), index(int(count_ - 1), ColumnCount - 1));
    SetLooking(false);
}

void TCustomerListModel::StartCensus(const QVariant& keep) {
    censusAfterPaint_ = false;
    if (hits_)
        return;
    TCensusRequest request;
    request.Order = order_;
    request.BehindOnly = pages_.BehindOnly();
    // The narrowed list is counted by the walk that lists it.
    request.Count = !countExact_ && !request.BehindOnly;
    if (request.BehindOnly)
        request.IdsUpTo = ListedUpTo;
    // A landmark at every page's start, so that a far page is read with no row passed over: a
    // narrowed list passes over rows that are not listed, an order by two columns or more the
    // rows of other groups along the next column's index.
    if (request.BehindOnly || order_.Keys.size() >= 2)
        request.Spacing = std::min(TListCensus::Spacing, int(PageRows));
    censusSpacing_ = request.Spacing > 0 ? request.Spacing : TListCensus::Spacing;
    request.PageRows = PageRows;
    if (keep.isValid())
        request.Wanted << keep;
    // A census started anew drops the pages being read aside (their answers would be taken for
    // this census's); the view asks for those it still shows again.
    DropAside(true);
    marks_.reset();
    censusNumber_ = census_.Start(request);
    walking_ = true;
}

qint64 TCustomerListModel::Reached() const {
    if (landmarks_)
        return count_;
    return marks_ ? std::min(count_, (qint64(marks_->size()) + 1) * censusSpacing_) : 0;
}

void TCustomerListModel::StopCensus() {
    census_.Stop();
    walking_ = false;
    DropAside(false);
    marks_.reset();
    censusNumber_ = 0;
    censusAfterPaint_ = false;
}

void TCustomerListModel::SetCount(qint64 exact) {
    countExact_ = true;
    if (hits_ || exact == count_) {
        count_ = exact;
        return;
    }
    qCInfo(lcStore) << "customer list: estimated" << count_ << "customers, counted" << exact;
    // The pages read may hold rows the count no longer reaches, or lack rows it adds.
    if (exact < count_) {
        beginRemoveRows({}, int(exact), int(count_ - 1));
        count_ = exact;
        endRemoveRows();
    } else {
        beginInsertRows({}, int(count_), int(exact - 1));
        count_ = exact;
        endInsertRows();
    }
}

void TCustomerListModel::Place(const QVariant& id, qint64 row, const std::shared_ptr<const std::vector<TListRow>>& rows) {
    if (hits_)
        return;
    if (row < 0 || row >= count_) {
        emit IdentityPlaced(id, -1);
        return;
    }
    // The page it stands on, read by the census: at hand when the view scrolls there.
    const qint64 page = row / PageRows;
    if (rows && !cache_.contains(page))
        Keep(page, *rows);
    emit IdentityPlaced(id, int(row));
}

void TCustomerListModel::ShowHits(const std::vector<TSearchHit>& hits, const QStringList& where) {
    beginResetModel();
    hits_ = true;
    hitRows_.clear();
    hitRows_.reserve(hits.size());
    Forget();
    QStringList codes;
    for (const TSearchHit& h : hits)
        codes << h.Codice;
    ReadStates(codes);
    for (size_t i = 0; i < hits.size(); ++i) {
        // Narrowed to the devices behind: a hit whose state is not known is kept.
        const auto state = states_.constFind(hits[i].Codice);
        if (BehindOnly() && state != states_.cend() && !DeviceBehind(*state))
            continue;
        hitRows_.push_back({hits[i], where.value(qsizetype(i)), int(i)});
    }
    endResetModel();
}

bool TCustomerListModel::SetBehindOnly(bool on, QString* error) {
    pages_.SetBehindOnly(on);
    return ShowStore(true, error);
}

QString TCustomerListModel::THit::Text(int column) const {
    switch (column) {
    case 0:
        return Hit.Codice;
    case 1:
        return Hit.Nome;
    case 2:
        return Hit.Comune;
    case 3:
        return Hit.DescrImpianto;
    default:
        return Where;
    }
}

void TCustomerListModel::Sort(int column, bool descending, const QVariant& keep) {
    beginResetModel();
    if (hits_) {
        // Plain order of the texts' single-byte character codes, letter case counting ("B" < "Z"
        // < "b"): the stored Windows-1252 bytes, so that "€" (0x80) comes before "ÿ" (0xFF).
        std::vector<std::pair<QByteArray, THit>> keyed;
        keyed.reserve(hitRows_.size());
        for (THit& h : hitRows_)
            keyed.emplace_back(ToAnsi(h.Text(column)), std::move(h));
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            const int r = std::memcmp(a.first.constData(), b.first.constData(),
                                      size_t(std::min(a.first.size(), b.first.size())));
            const int order =
                r != 0 ? r : (a.first.size() < b.first.size() ? -1 : a.first.size() > b.first.size());
            return descending ? order > 0 : order < 0;
        });
        hitRows_.clear();
        for (auto& k : keyed)
            hitRows_.push_back(std::move(k.second));
    } else {
        order_.SortBy(column, descending);
        Forget();
        landmarks_.reset();
        if (BehindOnly())
            Look();
    }
    endResetModel();
    if (!hits_ && BehindOnly())
        SetLooking(true);
    // The first page is read as the view paints it; where the kept row went, and the far pages'
    // landmarks, come from the census.
    if (!hits_)
        StartCensus(keep);
}

QString TCustomerListModel::Code(int row) const {
    if (hits_)
        return row >= 0 && row < int(hitRows_.size()) ? hitRows_[size_t(row)].Hit.Codice : QString();
    const TAccountRecord* r = Record(row);
    return r ? r->Codice : QString();
}

QVariant TCustomerListModel::Identity(int row) const {
    if (hits_)
        return row >= 0 && row < int(hitRows_.size()) ? QVariant(hitRows_[size_t(row)].Found) : QVariant();
    if (!Record(row))
        return {};
    const auto it = cache_.constFind(row / PageRows);
    return it == cache_.cend() ? QVariant() : (*it)[size_t(row % PageRows)].Id;
}

int TCustomerListModel::RowOfIdentity(const QVariant& id) {
    if (!id.isValid())
        return -1;
    if (hits_) {
        for (size_t i = 0; i < hitRows_.size(); ++i)
            if (hitRows_[i].Found == id.toInt())
                return int(i);
        return -1;
    }
    try {
        const qint64 row = pages_.RowOf(id, order_);
        return row >= 0 && row < count_ ? int(row) : -1;
    } catch (const TDbError& e) {
        readError_ = e.Text(&dm_.State.Catalogue);
        emit ReadFailed(readError_);
        return -1;
    }
}

void TCustomerListModel::RemoveListRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    if (hits_)
        hitRows_.erase(hitRows_.begin() + row);
    else
        --count_;
    Forget();
    // A narrowed list's ids lose the row's; those after it move up by one.
    if (!hits_ && ids_ && size_t(row) < ids_->size()) {
        auto kept = std::make_shared<std::vector<QVariant>>(*ids_);
        kept->erase(kept->begin() + row);
        ids_ = std::move(kept);
    }
    // The landmarks before the row still stand where they were; those after it moved up by one.
    if (!hits_ && landmarks_) {
        const size_t kept = std::min(landmarks_->size(), size_t(row / landmarkSpacing_));
        landmarks_ = std::make_shared<const std::vector<QVariant>>(landmarks_->begin(), landmarks_->begin() + qsizetype(kept));
    }
    endRemoveRows();
    // Every row of a narrowed list listed whole is at hand still: no census is needed.
    if (!hits_ && !(ids_ && idsWhole_))
        StartCensus();
}
