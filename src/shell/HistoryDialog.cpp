/*
 * Shows a customer's saved versions in a grid and acts on the rows chosen there. The grid rows are
 * built in the order of versions_ and never re-sorted, so a row index is also an index into
 * versions_; ChosenNumbers relies on this to turn the selection into version numbers, oldest
 * first. The selection decides which buttons work: two rows for Compare, one for Restore. Both
 * actions fetch the full version through readVersion, which calls the caller's reader and reports
 * any failure itself, so CompareChosen and RestoreChosen only check for an empty result.
 */
#include "HistoryDialog.h"

#include "Catalogue.h"
#include "CatalogueWords.h"
#include "CompareDialog.h"
#include "ImageFields.h"
#include "UiHost.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Catalogue texts of the history.
constexpr int kTitle = 940, kFirst = 941, kSame = 942, kMore = 943, kDeleted = 944, kVersion = 945,
              kSavedOn = 946, kSavedBy = 947, kChanges = 948, kCompare = 949, kRestore = 950, kClose = 951,
              kVersionsSame = 952, kVersionsDiffer = 953, kVersionN = 954, kUnreadable = 957, kHint = 958;

// A push button whose object name and accessible name are set at creation, the accessible name
// being its own text.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    return b;
}
} // namespace

QString HistorySummaryText(const TAppState& state, const THistoryVersion& v) {
    // HistorySummary gets the catalogue's texts for a first version, for one without changes and
    // for the rest; a deleted version gets text 944 in brackets after it.
    QString text = HistorySummary(v, &state.Catalogue, state.LangText(kFirst), state.LangText(kSame),
                                  state.LangText(kMore), 3);
    if (v.Deleted)
        text += " (" + state.LangText(kDeleted) + ')';
    return text;
}

TfrmHistory::TfrmHistory(const TAppState& state, const QString& code, std::vector<THistoryVersion> versions,
                         TReadVersion readVersion, QWidget* parent)
    : QDialog(parent), state_(state), code_(code), versions_(std::move(versions)), read_(std::move(readVersion)) {
    setObjectName("frmHistory");
    setWindowTitle(state.LangText(kTitle) + " - [" + code + "]");
    ApplyWindowMenuTexts(this, state.Catalogue);

    // With no versions the hint is text 956 filled with the code instead of the usual hint; the
    // grid then has no rows, nothing is selected and both actions stay disabled.
    lblHint = new QLabel(versions_.empty() ? state.LangText(956).arg(code) : state.LangText(kHint), this);
    lblHint->setObjectName("lblHint");
    lblHint->setWordWrap(true);
    lblHint->setAccessibleName(lblHint->text());

    GridVersions = new QTableWidget(int(versions_.size()), 4, this);
    GridVersions->setObjectName("GridVersions");
    GridVersions->setAccessibleName(state.LangText(kTitle));
    GridVersions->setHorizontalHeaderLabels(
        {state.LangText(kVersion), state.LangText(kSavedOn), state.LangText(kSavedBy), state.LangText(kChanges)});
    GridVersions->verticalHeader()->hide();
    GridVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridVersions->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridVersions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GridVersions->setWordWrap(false);
    QHeaderView* header = GridVersions->horizontalHeader();
    // The first three columns fit their contents and the changes column takes the rest of the
    // width.
    for (int c = 0; c < 3; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int row = 0; row < int(versions_.size()); ++row) {
        const THistoryVersion& v = versions_[size_t(row)];
        auto* number = new QTableWidgetItem(QString::number(v.Number));
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GridVersions->setItem(row, 0, number);
        GridVersions->setItem(
            row, 1, new QTableWidgetItem(v.At.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        GridVersions->setItem(row, 2, new QTableWidgetItem(v.User + '@' + v.Workstation));
        auto* summary = new QTableWidgetItem(HistorySummaryText(state, v));
        // The whole list of changed fields in the hint, the summary naming only the first.
        QStringList all;
        for (const QString& key : v.Changes)
            all << FieldName(&state.Catalogue, key);
        summary->setToolTip(all.isEmpty() ? summary->text() : all.join('\n'));
        GridVersions->setItem(row, 3, summary);
    }

    btnCompare = Button(this, "btnCompare", state.LangText(kCompare));
    btnRestore = Button(this, "btnRestore", state.LangText(kRestore));
    btnClose = Button(this, "btnClose", state.LangText(kClose));
    connect(btnCompare, &QPushButton::clicked, this, &TfrmHistory::CompareChosen);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmHistory::RestoreChosen);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(GridVersions, &QTableWidget::itemSelectionChanged, this, &TfrmHistory::updateButtons);
    // A double click compares only when exactly two rows are already chosen, and otherwise does
    // nothing.
    connect(GridVersions, &QTableWidget::cellDoubleClicked, this, [this] {
        if (ChosenNumbers().size() == 2)
            CompareChosen();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCompare);
    buttons->addWidget(btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHint);
    layout->addWidget(GridVersions, 1);
    layout->addLayout(buttons);
    resize(960, 460);
    // The first row starts chosen, so Restore works at once; updateButtons runs even without rows,
    // so that both buttons start disabled then.
    if (!versions_.empty())
        GridVersions->selectRow(0);
    updateButtons();
}

QList<int> TfrmHistory::ChosenNumbers() const {
    QList<int> numbers;
    // Each selected row maps to versions_ by its row index; sorting ascending puts the lower
    // number first, so rows holding 7 and 4 give {4, 7}.
    for (const QModelIndex& index : GridVersions->selectionModel()->selectedRows())
        numbers << versions_[size_t(index.row())].Number;
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void TfrmHistory::updateButtons() {
    const qsizetype n = ChosenNumbers().size();
    btnCompare->setEnabled(n == 2);
    btnRestore->setEnabled(n == 1);
}

std::optional<THistoryVersion> TfrmHistory::readVersion(int number) {
    QString why;
    try {
        // A missing reader and a reader that returns nothing both end in text 907 with the number;
        // a TDbError gives its own text instead.
        if (read_)
            if (std::optional<THistoryVersion> v = read_(number))
                return v;
        why =
            StoreWords(&state_.Catalogue, {907, "version %1 is no longer stored"}, {QString::number(number)});
    } catch (const TDbError& e) {
        why = e.Text(&state_.Catalogue);
    }
    // The failure is shown only when a UI host is present; the caller gets an empty result either
    // way.
    if (state_.Ui)
        state_.Ui->MsgBox(state_.LangText(kUnreadable).arg(code_, why), MsgKind::Error, MsgButtons::Ok);
    return std::nullopt;
}

bool TfrmHistory::CompareChosen() {
    const QList<int> chosen = ChosenNumbers();
    if (chosen.size() != 2)
        return false;
    const std::optional<THistoryVersion> older = readVersion(chosen[0]);
    // The newer version is read only after the older succeeded, so one failure shows one message.
    const std::optional<THistoryVersion> newer = older ? readVersion(chosen[1]) : std::nullopt;
    if (!older || !newer)
        return false;
    // Both on the same ground, so that only what the versions hold can differ.
    TConfigImage a{}, b{};
    // Each copy starts from a value-initialised image and gets only its saved parts, so a field
    // neither version holds compares equal.
    ApplySavedParts(a, older->Data);
    ApplySavedParts(b, newer->Data);
    const QString left = QString::number(older->Number), right = QString::number(newer->Number);
    // Text 953 takes the two numbers at %2 and %3 by plain replacement, while 952 and 954 take
    // them through arg.
    TCompareTexts texts{state_.LangText(kTitle) + " - [" + code_ + "]",
                        state_.LangText(kVersionsSame).arg(left, right),
                        QString(state_.LangText(kVersionsDiffer)).replace("%2", left).replace("%3", right),
                        state_.LangText(kVersionN).arg(left), state_.LangText(kVersionN).arg(right)};
    TfrmCompare dialog(state_, DiffImages(a, b, &state_.Catalogue), a, b, texts, this);
    // The result is true once the comparison was shown, whatever the dialog returns.
    if (ExecDialog)
        ExecDialog(dialog);
    else
        dialog.exec();
    return true;
}

bool TfrmHistory::RestoreChosen() {
    const QList<int> chosen = ChosenNumbers();
    if (chosen.size() != 1)
        return false;
    // A failed read leaves Chosen empty and the dialog open, so another version can be chosen.
    Chosen = readVersion(chosen[0]);
    if (!Chosen)
        return false;
    accept();
    return true;
}
