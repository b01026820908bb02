/*
 * Builds the replace-a-number dialog and drives its two steps. PreviewClick turns the fields into
 * a TReplaceRequest, validates it, asks PlanNumberReplace for a plan and fills the preview and
 * skipped grids. ApplyClick hands that plan to ApplyNumberReplace, with progress and cancel
 * callbacks, and reports the outcome. The state they share is plan_, outcome_, running_ and
 * cancel_. A user edit to any input discards plan_ through stale, a stored outcome_ keeps Apply
 * disabled until the next preview, and running_ locks the inputs. Cancel, Close and closing the
 * window only set cancel_ while a run is going; the run reads cancel_ between customers.
 */
#include "ReplaceNumberDialog.h"

#include "AppState.h"
#include "Catalogue.h"
#include "PhonebookRules.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Catalogue texts of the dialog.
constexpr int kTitle = 690, kOld = 692, kNew = 693, kUnchanged = 694, kPreview = 695, kApply = 696,
              kSkipped = 697, kReason = 698, kType = 37, kProtocol = 38, kCode = 39, kTypeNone = 34,
              kTypeVoice = 35, kTypeMonitoring = 36, kCodeColumn = 860, kNameColumn = 861, kEntryColumn = 31,
              kDescription = 32, kCancel = 9, kClose = 951, kSavedOf = 426, kAllSaved = 427, kNobody = 428,
              kWouldChange = 429;

// Each grid cell is made read-only by clearing its editable flag, on top of the grid's
// NoEditTriggers.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The columns as wide as their texts; the last one takes the rest of the width.
void FitColumns(QTableWidget* grid) {
    // The bound c + 1 < columnCount stops before the last, stretched column; for the four-column
    // preview grid, columns 0 to 2 are fitted.
    for (int c = 0; c + 1 < grid->columnCount(); ++c)
        grid->resizeColumnToContents(c);
}

// Grids start with zero rows, which each fill sets; rows are selected whole.
QTableWidget* Grid(QWidget* parent, const char* name, int columns) {
    auto* grid = new QTableWidget(0, columns, parent);
    grid->setObjectName(name);
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}
} // namespace

TfrmSostituisciNumero::TfrmSostituisciNumero(TModuloDati& dm, TReplaceTabs tabs, QWidget* parent)
    : QDialog(parent), dm_(dm), tabs_(std::move(tabs)) {
    setObjectName("frmSostituisciNumero");
    edNumeroVecchio = new QLineEdit(this);
    edNumeroVecchio->setObjectName("edNumeroVecchio");
    edNumeroNuovo = new QLineEdit(this);
    edNumeroNuovo->setObjectName("edNumeroNuovo");
    cbTipo = new QComboBox(this);
    cbTipo->setObjectName("cbTipo");
    cbProtocollo = new QComboBox(this);
    cbProtocollo->setObjectName("cbProtocollo");
    edCodice = new QLineEdit(this);
    edCodice->setObjectName("edCodice");
    // Typed codes cannot be longer than Phonebook::CodeLength characters.
    edCodice->setMaxLength(Phonebook::CodeLength);
    btnAnteprima = new QPushButton(this);
    btnAnteprima->setObjectName("btnAnteprima");
    btnApplica = new QPushButton(this);
    btnApplica->setObjectName("btnApplica");
    btnAnnulla = new QPushButton(this);
    btnAnnulla->setObjectName("btnAnnulla");
    btnChiudi = new QPushButton(this);
    btnChiudi->setObjectName("btnChiudi");
    lblEsito = new QLabel(this);
    lblEsito->setObjectName("lblEsito");
    lblEsito->setWordWrap(true);
    pbAvanzamento = new QProgressBar(this);
    pbAvanzamento->setObjectName("pbAvanzamento");
    // A range of 0 to 1 at value 0 shows an empty bar until ApplyClick sets the range to the
    // number of customers.
    pbAvanzamento->setRange(0, 1);
    pbAvanzamento->setValue(0);
    GridAnteprima = Grid(this, "GridAnteprima", 4);
    GridSaltati = Grid(this, "GridSaltati", 3);

    auto* fields = new QFormLayout;
    fields->setObjectName("layFields");
    // Labels receive only object names here; setCaptions later finds them by these names to set
    // their texts, so the two sets of names must match.
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        return l;
    };
    QLabel* labels[] = {label("lblNumeroVecchio"), label("lblNumeroNuovo"), label("lblTipo"),
                        label("lblProtocollo"), label("lblCodice")};
    QWidget* inputs[] = {edNumeroVecchio, edNumeroNuovo, cbTipo, cbProtocollo, edCodice};
    // Labels and inputs pair by index, so each label's buddy is the input on its own row.
    for (int i = 0; i < 5; ++i) {
        labels[i]->setBuddy(inputs[i]);
        fields->addRow(labels[i], inputs[i]);
    }
    auto* previewRow = new QHBoxLayout;
    previewRow->addWidget(btnAnteprima);
    previewRow->addWidget(lblEsito, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pbAvanzamento, 1);
    buttons->addWidget(btnApplica);
    buttons->addWidget(btnAnnulla);
    buttons->addWidget(btnChiudi);
    // The skipped-list label is also captioned by setCaptions through its name.
    auto* lblSaltati = label("lblSaltati");
    lblSaltati->setBuddy(GridSaltati);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(previewRow);
    layout->addWidget(GridAnteprima, 3);
    layout->addWidget(lblSaltati);
    layout->addWidget(GridSaltati, 1);
    layout->addLayout(buttons);

    setCaptions();
    for (QLineEdit* e : {edNumeroVecchio, edNumeroNuovo, edCodice})
        connect(e, &QLineEdit::textEdited, this, &TfrmSostituisciNumero::stale);
    for (QComboBox* c : {cbTipo, cbProtocollo})
        connect(c, &QComboBox::activated, this, &TfrmSostituisciNumero::stale);
    connect(btnAnteprima, &QPushButton::clicked, this, &TfrmSostituisciNumero::PreviewClick);
    connect(btnApplica, &QPushButton::clicked, this, &TfrmSostituisciNumero::ApplyClick);
    connect(btnAnnulla, &QPushButton::clicked, this, &TfrmSostituisciNumero::CancelClick);
    connect(btnChiudi, &QPushButton::clicked, this, &TfrmSostituisciNumero::reject);
    // Making Preview the default button lets Enter in a field run a preview.
    btnAnteprima->setDefault(true);
    updateButtons();
    resize(760, 560);
}

void TfrmSostituisciNumero::setCaptions() {
    const TAppState& s = dm_.State;
    setWindowTitle(s.LangText(kTitle));
    ApplyWindowMenuTexts(this, s.Catalogue);
    const std::pair<const char*, int> labels[] = {{"lblNumeroVecchio", kOld}, {"lblNumeroNuovo", kNew},
                                                  {"lblTipo", kType},         {"lblProtocollo", kProtocol},
                                                  {"lblCodice", kCode},       {"lblSaltati", kSkipped}};
    for (const auto& [name, text] : labels)
        findChild<QLabel*>(name)->setText(s.LangText(text));
    // Both combos are cleared and refilled with "unchanged" at index 0; PreviewClick relies on
    // that position when it subtracts 1.
    cbTipo->clear();
    cbTipo->addItems(
        {s.LangText(kUnchanged), s.LangText(kTypeNone), s.LangText(kTypeVoice), s.LangText(kTypeMonitoring)});
    cbProtocollo->clear();
    cbProtocollo->addItem(s.LangText(kUnchanged));
    cbProtocollo->addItems(Phonebook::ProtocolNames());
    GridAnteprima->setHorizontalHeaderLabels({s.LangText(kCodeColumn), s.LangText(kNameColumn),
                                              s.LangText(kEntryColumn), s.LangText(kDescription)});
    GridSaltati->setHorizontalHeaderLabels(
        {s.LangText(kCodeColumn), s.LangText(kNameColumn), s.LangText(kReason)});
    btnAnteprima->setText(s.LangText(kPreview));
    btnApplica->setText(s.LangText(kApply));
    btnAnnulla->setText(s.LangText(kCancel));
    btnChiudi->setText(s.LangText(kClose));
    // Every control is named for assistive technology by its caption.
    const std::pair<QWidget*, int> named[] = {
        {edNumeroVecchio, kOld},   {edNumeroNuovo, kNew},   {cbTipo, kType},
        {cbProtocollo, kProtocol}, {edCodice, kCode},       {btnAnteprima, kPreview},
        {btnApplica, kApply},      {btnAnnulla, kCancel},   {btnChiudi, kClose},
        {GridAnteprima, kPreview}, {GridSaltati, kSkipped}, {pbAvanzamento, kTitle}};
    for (const auto& [w, text] : named)
        w->setAccessibleName(s.LangText(text));
    lblEsito->setAccessibleName(s.LangText(kTitle));
}

void TfrmSostituisciNumero::stale() {
    // A plan belongs to the fields it was made from.
    if (running_)
        return;
    // Dropping the plan disables Apply until a new preview is made from the current fields.
    plan_.reset();
    updateButtons();
}

void TfrmSostituisciNumero::updateButtons() {
    // Apply needs a plan with at least one customer and no outcome yet, so a plan that has run
    // cannot run again before a new preview.
    btnApplica->setEnabled(!running_ && plan_ && !plan_->Customers.empty() && !outcome_);
    btnAnteprima->setEnabled(!running_);
    btnAnnulla->setEnabled(running_);
    btnChiudi->setEnabled(!running_);
    for (QWidget* w :
         std::initializer_list<QWidget*>{edNumeroVecchio, edNumeroNuovo, cbTipo, cbProtocollo, edCodice})
        w->setEnabled(!running_);
}

void TfrmSostituisciNumero::showSkipped(const std::vector<TReplaceSkipped>& skipped) {
    // The row count is set before filling; a shorter list drops the old rows beyond its end.
    GridSaltati->setRowCount(int(skipped.size()));
    for (int row = 0; row < int(skipped.size()); ++row) {
        const TReplaceSkipped& s = skipped[size_t(row)];
        GridSaltati->setItem(row, 0, Cell(s.Codice));
        GridSaltati->setItem(row, 1, Cell(s.Nome));
        GridSaltati->setItem(row, 2, Cell(s.Reason));
    }
    FitColumns(GridSaltati);
}

bool TfrmSostituisciNumero::PreviewClick() {
    if (running_)
        return false;
    const TAppState& s = dm_.State;
    TReplaceRequest r;
    r.OldNumber = edNumeroVecchio->text();
    r.NewNumber = edNumeroNuovo->text();
    // Index 0 leaves TypeItem untouched in the request; index 2, for example, becomes TypeItem 1.
    if (cbTipo->currentIndex() > 0)
        r.TypeItem = cbTipo->currentIndex() - 1;
    if (cbProtocollo->currentIndex() > 0)
        r.Protocol = cbProtocollo->currentIndex() - 1;
    // An empty code field leaves Code untouched in the request.
    if (!edCodice->text().isEmpty())
        r.Code = edCodice->text();
    // The results of any earlier preview or run are cleared before validation, so a refused
    // request leaves empty grids and only the problem text.
    plan_.reset();
    outcome_.reset();
    GridAnteprima->setRowCount(0);
    GridSaltati->setRowCount(0);
    pbAvanzamento->setValue(0);
    if (const QString problem = ReplaceRequestProblem(r, &s.Catalogue); !problem.isEmpty()) {
        lblEsito->setText(problem);
        updateButtons();
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The codes of customers with unsaved open tabs go to the planner; without an UnsavedCodes
    // callback it gets an empty list.
    TReplacePlan plan = PlanNumberReplace(dm_, r, tabs_.UnsavedCodes ? tabs_.UnsavedCodes() : QStringList());
    QApplication::restoreOverrideCursor();
    if (!plan.Ok()) {
        lblEsito->setText(plan.Error);
        updateButtons();
        return false;
    }
    int row = 0;
    // The preview grid has one row per entry, so a customer with three changed entries fills three
    // rows that repeat its code and name.
    GridAnteprima->setRowCount(plan.EntryCount());
    for (const TReplaceCustomer& c : plan.Customers)
        for (const TReplaceEntry& e : c.Entries) {
            GridAnteprima->setItem(row, 0, Cell(c.Codice));
            GridAnteprima->setItem(row, 1, Cell(c.Nome));
            GridAnteprima->setItem(row, 2, Cell(QString::number(e.Entry)));
            GridAnteprima->setItem(row, 3, Cell(e.Description));
            ++row;
        }
    FitColumns(GridAnteprima);
    showSkipped(plan.Skipped);
    // The "nobody" text appears only when no customer is either changed or skipped; otherwise
    // customers and entries are counted, for example 2 and 5.
    lblEsito->setText(plan.Customers.empty() && plan.Skipped.empty()
                          ? s.LangText(kNobody).arg(r.OldNumber.simplified())
                          : s.LangText(kWouldChange).arg(plan.Customers.size()).arg(plan.EntryCount()));
    // The plan is stored only after it has been displayed, and only when it came back Ok.
    plan_ = std::move(plan);
    updateButtons();
    return true;
}

bool TfrmSostituisciNumero::ApplyClick() {
    if (running_ || !plan_ || outcome_)
        return false;
    const TAppState& s = dm_.State;
    running_ = true;
    // cancel_ is cleared at the start of each run, so a Cancel left over from an earlier run is
    // not seen.
    cancel_ = false;
    updateButtons();
    const int total = int(plan_->Customers.size());
    pbAvanzamento->setRange(0, total);
    pbAvanzamento->setValue(0);
    TReplaceRun run;
    run.UnsavedCodes = tabs_.UnsavedCodes;
    int done = 0;
    // The callbacks capture done and the dialog by reference; they are only called inside
    // ApplyNumberReplace below, while these locals are alive.
    run.Cancelled = [&] {
        // BeforeCustomer receives the count that the last Progress call reported.
        if (BeforeCustomer)
            BeforeCustomer(done);
        // The Cancel button is clicked between two customers.
        QApplication::processEvents();
        return cancel_;
    };
    // Only the first argument is used; it moves the bar and feeds the next BeforeCustomer call.
    run.Progress = [&](int n, int) {
        done = n;
        pbAvanzamento->setValue(n);
    };
    run.Saved = tabs_.Saved;
    // outcome_ is stored even after an error or a cancel, so Apply stays disabled until the next
    // preview.
    outcome_ = ApplyNumberReplace(dm_, *plan_, run);
    // running_ is cleared before reporting, so updateButtons below enables the inputs and Close
    // again.
    running_ = false;
    if (!outcome_->Error.isEmpty()) {
        lblEsito->setText(outcome_->Error);
    } else {
        int entries = 0;
        // Entries are summed over the customers actually changed, not over the plan.
        for (const TReplaceCustomer& c : outcome_->Changed)
            entries += int(c.Entries.size());
        // A complete run shows customers and entries saved; otherwise it shows saved out of
        // planned, for example 3 of 5 after a cancel.
        lblEsito->setText(outcome_->Complete()
                              ? s.LangText(kAllSaved).arg(outcome_->Changed.size()).arg(entries)
                              : s.LangText(kSavedOf).arg(outcome_->Changed.size()).arg(total));
    }
    // The skipped grid now shows the run's skipped list in place of the preview's.
    showSkipped(outcome_->Skipped);
    updateButtons();
    return outcome_->Complete();
}

void TfrmSostituisciNumero::CancelClick() {
    // Outside a run the click has no effect.
    if (running_)
        cancel_ = true;
}

// Closing by Escape or by the window frame arrives here as well as through Close.
void TfrmSostituisciNumero::reject() {
    // A run is stopped between customers, never left behind.
    if (running_) {
        cancel_ = true;
        return;
    }
    // The dialog closes only when no run is going.
    QDialog::reject();
}
