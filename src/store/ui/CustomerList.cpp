#include "CustomerList.h"
#include "TextCodec.h"

#include "AppState.h"
#include "UiHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QHideEvent>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kColumns = 4;
// Typing pauses this long before the store is asked.
constexpr int kSearchDelayMs = 150;

QToolButton* MakeButton(QToolBar* bar, const char* name, const QString& text, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addWidget(b);
    return b;
}
} // namespace

TfrmDatiCliente::TfrmDatiCliente(TModuloDati& dm, TCustomerTabs tabs, QWidget* parent)
    : QDialog(parent), dm_(dm), tabs_(std::move(tabs)) {
    setObjectName(QStringLiteral("frmDatiCliente"));
    setWindowTitle(QStringLiteral("Customers"));
    setSizeGripEnabled(true);
    setMinimumSize(679, 257);
    resize(679, 380);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setIconSize(QSize(24, 24));
    ToolButton1 = MakeButton(bar, "ToolButton1", QStringLiteral("Open"), QStyle::SP_DialogOpenButton);
    ToolButton3 = MakeButton(bar, "ToolButton3", QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton);
    bar->addSeparator();
    ToolButton6 = MakeButton(bar, "ToolButton6", QStringLiteral("Delete"), QStyle::SP_TrashIcon);
    btnHistory = MakeButton(bar, "btnHistory", QStringLiteral("Customer history"), QStyle::SP_FileDialogDetailedView);
    btnHistory->setVisible(bool(tabs_.ShowHistory));
    bar->actions().last()->setVisible(bool(tabs_.ShowHistory));
    layout->addWidget(bar);

    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setClearButtonEnabled(true);
    edSearch->setMaxLength(100);
    chkBehind = new QCheckBox(QStringLiteral("Only devices behind"), this);
    chkBehind->setObjectName(QStringLiteral("chkBehind"));
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(edSearch, 1);
    searchRow->addWidget(chkBehind);
    layout->addLayout(searchRow);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblStatus->hide();
    layout->addWidget(lblStatus);
    searchTimer_ = new QTimer(this);
    searchTimer_->setSingleShot(true);
    searchTimer_->setInterval(kSearchDelayMs);
    connect(searchTimer_, &QTimer::timeout, this, &TfrmDatiCliente::ApplySearch);
    connect(edSearch, &QLineEdit::textChanged, this, [this] {
        openWhenAnswered_ = false; // Enter was meant for the text before
        searchTimer_->start();
    });
    connect(edSearch, &QLineEdit::returnPressed, this, &TfrmDatiCliente::ApplySearch);
    searchingTimer_ = new QTimer(this);
    searchingTimer_->setSingleShot(true);
    connect(searchingTimer_, &QTimer::timeout, this, &TfrmDatiCliente::ShowSearching);
    UseSearch(StoreSearch(SearchStoreOf(dm_)));
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        edSearch->setFocus(Qt::ShortcutFocusReason);
        edSearch->selectAll();
    });

    model_ = new TCustomerListModel(dm_, this);
    const char* captions[] = {"Codice Account", "Nome", "Comune", "Descrizione", "Found in", "Device"};
    for (int c = 0; c < TCustomerListModel::ColumnCount; ++c)
        model_->SetCaption(c, QLatin1String(captions[c]));
    CustList = new QTableView(this);
    CustList->setObjectName(QStringLiteral("CustList"));
    CustList->setModel(model_);
    CustList->setColumnHidden(FoundColumn, true);
    CustList->setShowGrid(false);
    CustList->setWordWrap(false);
    CustList->setTabKeyNavigation(false);
    CustList->setCornerButtonEnabled(false);
    CustList->verticalHeader()->hide();
    // One height for every row, so that the view never asks the rows out of sight for theirs.
    CustList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    CustList->verticalHeader()->setDefaultSectionSize(CustList->fontMetrics().height() + 6);
    CustList->setSelectionMode(QAbstractItemView::SingleSelection);
    CustList->setSelectionBehavior(QAbstractItemView::SelectRows);
    CustList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CustList->setSortingEnabled(false);
    CustList->horizontalHeader()->setHighlightSections(false);
    CustList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CustList->horizontalHeader()->setSectionsClickable(true);
    CustList->horizontalHeader()->setStretchLastSection(true);
    CustList->setColumnWidth(0, 100);
    CustList->setColumnWidth(1, 150);
    CustList->setColumnWidth(2, 100);
    CustList->setColumnWidth(3, 200);
    layout->addWidget(CustList);

    connect(ToolButton1, &QToolButton::clicked, this, &TfrmDatiCliente::OpenClick);
    connect(ToolButton3, &QToolButton::clicked, this, &QDialog::reject);
    connect(ToolButton6, &QToolButton::clicked, this, &TfrmDatiCliente::DeleteClick);
    connect(btnHistory, &QToolButton::clicked, this, [this] {
        if (const QString code = SelectedCode(); !code.isNull() && tabs_.ShowHistory)
            tabs_.ShowHistory(code);
    });
    connect(CustList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmDatiCliente::UpdateButtons);
    connect(CustList, &QTableView::clicked, this, [this] { UpdateButtons(); });
    // A row chosen while its page was read aside (blank) names its customer once read.
    connect(model_, &QAbstractItemModel::dataChanged, this, &TfrmDatiCliente::UpdateButtons);
    connect(CustList, &QTableView::doubleClicked, this, [this] {
        if (ToolButton1->isEnabled())
            OpenClick();
    });
    connect(CustList->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmDatiCliente::ColumnClick);
    connect(chkBehind, &QCheckBox::toggled, this, &TfrmDatiCliente::BehindOnlyToggled);
    connect(model_, &TCustomerListModel::IdentityPlaced, this, &TfrmDatiCliente::Follow);
    // A page of the list that could not be read: its rows stay blank and the reason is shown.
    connect(model_, &TCustomerListModel::ReadFailed, this,
            [this](const QString& reason) { ShowStatus(dm_.State.LangText(872).arg(reason), true); });
    // The list narrowed to the devices behind is empty while the census looks for it; the line
    // says so, and goes (or says none was found) once it is listed. A search's line stays.
    connect(model_, &TCustomerListModel::LookingChanged, this, [this](bool looking) {
        if (model_->ShowingHits() || (!looking && !lookingShown_))
            return;
        ShowListStatus();
    });
    // Far rows of a large list are blank while read aside, before its census has answered; the
    // line says they are being read.
    connect(model_, &TCustomerListModel::ReadingChanged, this, [this] {
        if (!model_->ShowingHits())
            ShowListStatus();
    });
    // Enter opens the chosen customer as a default button would (Escape cancels); typed into a
    // search, the first hit of that text once its answer is in.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                &TfrmDatiCliente::EnterPressed);

    // A large store's list shows its estimated count first and is counted once painted.
    model_->CountAfterPainting(CustList->viewport());
    model_->ShowStore(true, &readError_);
    if (!readError_.isEmpty() && dm_.State.Ui)
        dm_.State.Ui->MsgBox(readError_, MsgKind::Warning, MsgButtons::Ok);
    UpdateButtons();
}

std::optional<QString> TfrmDatiCliente::Choose(TModuloDati& dm, TCustomerTabs tabs, QWidget* parent) {
    TfrmDatiCliente dialog(dm, std::move(tabs), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.ChosenCode();
}

void TfrmDatiCliente::SetTexts() {
    const TAppState& s = dm_.State;
    auto apply = [&](int number, auto setter) {
        const QString text = s.LangText(number);
        if (!text.isEmpty())
            setter(text);
    };
    apply(125, [&](const QString& t) { setWindowTitle(t); });
    // Button captions in the chosen language too, not only their hints.
    apply(412, [&](const QString& t) { ToolButton1->setText(t); });
    apply(9, [&](const QString& t) { ToolButton3->setText(t); });
    apply(413, [&](const QString& t) { ToolButton6->setText(t); });
    apply(940, [&](const QString& t) { btnHistory->setText(t + "..."); });
    for (QToolButton* b : {ToolButton1, ToolButton3, ToolButton6, btnHistory})
        b->setAccessibleName(b->text());
    apply(126, [&](const QString& t) { ToolButton1->setToolTip(t); });
    if (!s.Catalogue.CancelHint.isEmpty())
        ToolButton3->setToolTip(s.Catalogue.CancelHint);
    apply(127, [&](const QString& t) { ToolButton6->setToolTip(t); });
    for (int c = 0; c < kColumns; ++c)
        apply(128 + c, [&](const QString& t) { model_->SetCaption(c, t); });
    apply(869, [&](const QString& t) { model_->SetCaption(FoundColumn, t); });
    apply(431, [&](const QString& t) { model_->SetCaption(DeviceColumn, t); });
    apply(439, [&](const QString& t) { chkBehind->setText(t); });
    apply(443, [&](const QString& t) { chkBehind->setToolTip(t); });
    chkBehind->setAccessibleName(chkBehind->text());
    apply(868, [&](const QString& t) { edSearch->setPlaceholderText(t); });
    edSearch->setAccessibleName(s.LangText(874).isEmpty() ? QStringLiteral("Find") : s.LangText(874));
    edSearch->setToolTip(edSearch->placeholderText());
    CustList->setAccessibleName(windowTitle());
    ApplyWindowMenuTexts(this, s.Catalogue);
}

void TfrmDatiCliente::showEvent(QShowEvent* event) {
    // A window restored after being minimised is not shown anew: order and selection stay.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    SetTexts();
    SortColumn = 0;
    edSearch->blockSignals(true);
    edSearch->clear();
    edSearch->blockSignals(false);
    FillList();
    CustList->horizontalHeader()->setSortIndicatorShown(true);
    CustList->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    FitCaptions();
    UpdateButtons();
    QDialog::showEvent(event);
    edSearch->setFocus(Qt::OtherFocusReason);
}

void TfrmDatiCliente::ShowStatus(const QString& text, bool error) {
    searchingShown_ = false;
    lookingShown_ = false;
    lblStatus->setText(text);
    lblStatus->setAccessibleName(text);
    lblStatus->setStyleSheet(error ? QStringLiteral("color: #b00020;") : QString());
    lblStatus->setVisible(!text.isEmpty());
}

void TfrmDatiCliente::FitCaptions() {
    // Each caption whole beside the sort mark, in every language ("Codice Account").
    for (int c = 0; c < FoundColumn; ++c)
        CustList->setColumnWidth(c, std::max(CustList->columnWidth(c), CustList->horizontalHeader()->sectionSizeHint(c)));
}

void TfrmDatiCliente::FitFoundColumn() {
    // Where each hit was found is read whole: the dialog grows within the screen, and where
    // the screen is too narrow the description, the town and the name give up room, down to
    // their captions. Only a field's very long value (a note) still ends in "...", its whole
    // text in the tool tip.
    constexpr int LongestFound = 460;
    QHeaderView* header = CustList->horizontalHeader();
    // The cell's text and the margins the style draws around it.
    const int margins =
        2 * (CustList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, CustList) + 1);
    int widest = header->sectionSizeHint(FoundColumn);
    for (int i = 0; i < model_->rowCount(); ++i)
        widest = std::max(widest, CustList->fontMetrics().horizontalAdvance(Text(i, FoundColumn)) + margins);
    const int found = std::min(widest + 8, LongestFound);
    // The device's state after it, whole too.
    int device = header->sectionSizeHint(DeviceColumn);
    for (int i = 0; i < model_->rowCount(); ++i)
        device = std::max(device, CustList->fontMetrics().horizontalAdvance(Text(i, DeviceColumn)) + margins);
    int needed = found + device;
    for (int c = 0; c < FoundColumn; ++c)
        needed += CustList->columnWidth(c);
    int viewport = CustList->viewport()->width();
    if (needed > viewport) {
        const QScreen* where = screen();
        const int room = where ? where->availableGeometry().width() - frameGeometry().width() : 0;
        const int grow = std::clamp(needed - viewport + 4, 0, std::max(room, 0));
        if (grow > 0) {
            resize(width() + grow, height());
            viewport += grow;
        }
    }
    for (int c = FoundColumn - 1; c > 0 && needed > viewport; --c) {
        const int least = header->sectionSizeHint(c);
        const int give = std::clamp(needed - viewport, 0, std::max(CustList->columnWidth(c) - least, 0));
        CustList->setColumnWidth(c, CustList->columnWidth(c) - give);
        needed -= give;
    }
    CustList->setColumnWidth(FoundColumn, found);
}

void TfrmDatiCliente::FillList() {
    // The count read when the dialog opened, less the customers deleted since.
    model_->ShowStore(false, nullptr);
    CustList->setColumnHidden(FoundColumn, true);
    ShowListStatus();
}

void TfrmDatiCliente::ShowListStatus() {
    // A store that could not be read is never shown as an empty list.
    if (!readError_.isEmpty()) {
        ShowStatus(dm_.State.LangText(872).arg(readError_), true);
    } else if (model_->Looking()) {
        ShowStatus(dm_.State.LangText(590), false);
        lookingShown_ = true;
    } else if (!model_->ReadError().isEmpty()) {
        ShowStatus(dm_.State.LangText(872).arg(model_->ReadError()), true);
    } else if (model_->BehindOnly() && model_->rowCount() == 0) {
        ShowStatus(dm_.State.LangText(591), false);
    } else if (model_->Reading()) {
        ShowStatus(dm_.State.LangText(592), false);
    } else {
        ShowStatus(QString(), false);
    }
}

void TfrmDatiCliente::FillHits(const QString& text, const TSearchResult& result) {
    QStringList where;
    for (const TSearchHit& h : result.Hits)
        where << SearchHitText(dm_.State, h);
    model_->ShowHits(result.Hits, where);
    CustList->setColumnHidden(FoundColumn, false);
    FitCaptions(); // the description's column no longer stretches
    FitFoundColumn();
    if (!result.Error.isEmpty())
        ShowStatus(dm_.State.LangText(872).arg(result.Error), true);
    else if (result.Hits.empty())
        ShowStatus(dm_.State.LangText(870).arg(text.trimmed()), false);
    else if (result.More)
        ShowStatus(dm_.State.LangText(871).arg(result.Hits.size()), false);
    else
        ShowStatus(QString(), false);
}

void TfrmDatiCliente::UseSearch(TSearchMaker maker) {
    delete searcher_; // a search it still runs is stopped, and its answer never arrives
    searcher_ = new TSearchWorker(std::move(maker), this);
    connect(searcher_, &TSearchWorker::Answered, this, &TfrmDatiCliente::ShowAnswer);
}

bool TfrmDatiCliente::Searching() const { return searcher_->Pending(); }

void TfrmDatiCliente::ApplySearch() {
    searchTimer_->stop();
    const QString text = edSearch->text();
    if (SearchFold(text).isEmpty()) {
        // The whole list needs no search: shown at once, whatever search was under way.
        searcher_->Cancel();
        searchingTimer_->stop();
        SortColumn = 0;
        CustList->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
        FillList();
        UpdateButtons();
        emit SearchShown();
        return;
    }
    // Asked already (Enter right after the pause in typing): its answer is on the way.
    if (searcher_->Pending() && searcher_->PendingText() == text)
        return;
    searcher_->Search(text);
    // The list and the field stay as they are until the answer is in; a late one is announced.
    if (searchingShown_)
        ShowSearching();
    else if (!searchingTimer_->isActive())
        searchingTimer_->start(SearchingDelayMs);
}

void TfrmDatiCliente::ShowSearching() {
    if (!searcher_->Pending())
        return;
    ShowStatus(dm_.State.LangText(582).arg(searcher_->PendingText().trimmed()), false);
    searchingShown_ = true;
}

void TfrmDatiCliente::ShowAnswer(const QString& text, const TSearchResult& result) {
    searchingTimer_->stop();
    SortColumn = 0;
    CustList->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    FillHits(text, result);
    // The first hit is ready to open with Enter.
    if (RowCount() > 0)
        SelectRow(0);
    UpdateButtons();
    emit SearchShown();
    if (openWhenAnswered_) {
        openWhenAnswered_ = false;
        if (RowCount() > 0 && ToolButton1->isEnabled())
            ToolButton1->click();
    }
}

void TfrmDatiCliente::EnterPressed() {
    // A text typed but not yet answered: its first hit is opened once the answer is in, never
    // the row of an earlier text that the list still shows.
    if (searchTimer_->isActive() || searcher_->Pending()) {
        openWhenAnswered_ = true;
        if (searchTimer_->isActive())
            ApplySearch();
        if (!searcher_->Pending()) // the text was cleared: the whole list is up
            openWhenAnswered_ = false;
        return;
    }
    ToolButton1->click();
}

void TfrmDatiCliente::done(int result) {
    // Closing waits for no search: the one under way is stopped and its answer dropped.
    searchTimer_->stop();
    searchingTimer_->stop();
    openWhenAnswered_ = false;
    searcher_->Cancel();
    QDialog::done(result);
}

int TfrmDatiCliente::RowCount() const { return model_->rowCount(); }

QString TfrmDatiCliente::Text(int row, int column) const {
    return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

int TfrmDatiCliente::SelectedRow() const {
    const QModelIndexList rows = CustList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString TfrmDatiCliente::SelectedCode() const {
    const int row = SelectedRow();
    return row < 0 ? QString() : model_->Code(row);
}

void TfrmDatiCliente::SelectRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    const QModelIndex index = model_->index(row, 0);
    CustList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CustList->scrollTo(index);
}

void TfrmDatiCliente::UpdateButtons() {
    const QString code = SelectedCode();
    const bool chosen = !code.isNull();
    ToolButton1->setEnabled(chosen);
    ToolButton6->setEnabled(chosen);
    btnHistory->setEnabled(chosen);
    if (chosen && tabs_.Codes) {
        const QStringList codes = tabs_.Codes();
        // The only open tab cannot be closed to make way for the same customer.
        if (codes.size() == 1 && codes[0] == code)
            ToolButton1->setEnabled(false);
    }
}

void TfrmDatiCliente::ColumnClick(int column) {
    if (column >= kColumns)
        return;
    if (column == SortColumn)
        SortColumn += 4;
    else
        SortColumn = column;
    SortRows();
}

void TfrmDatiCliente::SortRows() {
    const QVariant selected = model_->Identity(SelectedRow());
    const int column = SortColumn % kColumns;
    const bool descending = SortColumn >= kColumns;
    const bool hits = model_->ShowingHits();
    // The store's list shows its first page at once; the chosen customer is chosen again when
    // the census has found where the sort put it (unless another row was chosen meanwhile).
    following_ = hits ? QVariant() : selected;
    model_->Sort(column, descending, following_);
    CustList->horizontalHeader()->setSortIndicatorShown(true);
    CustList->horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // A search's hits are few and sorted here: the chosen one is found at once.
    if (const int row = hits ? model_->RowOfIdentity(selected) : -1; row >= 0)
        SelectRow(row);
    else
        CustList->scrollToTop();
    UpdateButtons();
}

void TfrmDatiCliente::Follow(const QVariant& id, int row) {
    if (!following_.isValid() || id != following_)
        return;
    following_ = QVariant();
    // Chosen again only where nothing else was chosen since the sort.
    if (row >= 0 && SelectedRow() < 0) {
        SelectRow(row);
        UpdateButtons();
    }
}

void TfrmDatiCliente::hideEvent(QHideEvent* event) {
    // A closed dialog reads nothing more; a minimised one goes on.
    if (!event->spontaneous()) {
        model_->StopCensus();
        following_ = QVariant();
    }
    QDialog::hideEvent(event);
}

void TfrmDatiCliente::BehindOnlyToggled(bool on) {
    // Quick either way: the narrowed list is looked for beside the dialog.
    readError_.clear();
    model_->SetBehindOnly(on, &readError_);
    // The list, or the hits of the text typed, narrowed or whole again.
    ApplySearch();
}

void TfrmDatiCliente::OpenClick() {
    const QString code = SelectedCode();
    if (code.isNull())
        return;
    TUiHost* ui = dm_.State.Ui;
    const QStringList codes = tabs_.Codes ? tabs_.Codes() : QStringList();
    const QStringList captions = tabs_.Captions ? tabs_.Captions() : QStringList();
    for (int i = 0; i < codes.size() && i < captions.size(); ++i) {
        if (codes[i] != code)
            continue;
        // Unsaved changes are named first; then the usual question, naming the tab.
        if (tabs_.ConfirmDiscard && !tabs_.ConfirmDiscard(i))
            return;
        QString question = dm_.State.LangText(160);
        if (question.contains("%1"))
            question = question.arg(captions[i]);
        else
            question = "\"" + captions[i] + "\"\n" + question;
        const MsgResult answer =
            ui ? ui->MsgBox(question, MsgKind::Confirmation, MsgButtons::YesNo) : MsgResult::No;
        if (answer != MsgResult::Yes)
            return;
        if (tabs_.Close && !tabs_.Close(i))
            return;
        break;
    }
    chosenCode_ = code;
    accept();
}

void TfrmDatiCliente::DeleteClick() {
    const int row = SelectedRow();
    // A blank row (its page not read yet) names no customer.
    const QString code = row < 0 ? QString() : model_->Code(row);
    if (code.isNull())
        return;
    TAppState& s = dm_.State;
    if (!s.Ui || s.Ui->MsgBox(s.LangText(133), MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TStoreStatus deleted = DeleteCustomer(dm_, code);
    if (deleted) {
        model_->RemoveListRow(row);
        CustList->clearSelection();
        if (tabs_.Deleted)
            tabs_.Deleted(code);
        // A search under way may have read the customer before it went: asked again.
        if (searcher_->Pending()) {
            const QString text = searcher_->PendingText();
            searcher_->Search(text);
        }
    }
    UpdateButtons();
    QApplication::restoreOverrideCursor();
    // A customer that could not be deleted stays listed, and the user is told why.
    if (!deleted)
        s.Ui->MsgBox(deleted.Reason().trimmed(), MsgKind::Warning, MsgButtons::Ok);
}
