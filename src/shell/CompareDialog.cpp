/*
 * Builds a dialog that reports how two configuration images compare. It shows a result label, with
 * either the same-text or the difference count, and a read-only table with one row per pair: field
 * name, left value and right value. The first constructor takes its texts from the catalogue and
 * delegates to the second. SetNotCompared can later add to the label the parts that could not be
 * read, reusing the differ text the constructor kept.
 */
#include "CompareDialog.h"

#include "Catalogue.h"
#include "FieldTable.h"

#include <algorithm>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         const TConfigImage& customerImage, const TConfigImage& deviceImage, QWidget* parent)
    : TfrmCompare(state, differences, customerImage, deviceImage,
                  {state.LangText(300), state.LangText(301), state.LangText(302), state.LangText(304),
                   state.LangText(305)},
                  parent) {}

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         const TConfigImage& customerImage, const TConfigImage& deviceImage,
                         const TCompareTexts& texts, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName("frmCompare");
    setWindowTitle(texts.Title);
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    // Kept so that SetNotCompared can rebuild the label, and empty exactly when there are no
    // differences. With three pairs, Differ's %1 becomes 3.
    differ_ = differences.isEmpty() ? QString() : QString(texts.Differ).arg(differences.size());
    lblResult->setText(differences.isEmpty() ? texts.Same : differ_);
    // The accessible name is a copy of the text, so it has to be set again whenever the text
    // changes, as SetNotCompared does.
    lblResult->setAccessibleName(lblResult->text());

    GridDifferences = new QTableWidget(int(differences.size()), 3, this);
    GridDifferences->setObjectName("GridDifferences");
    GridDifferences->setAccessibleName(texts.Title);
    GridDifferences->setHorizontalHeaderLabels({state.LangText(303), texts.Left, texts.Right});
    GridDifferences->verticalHeader()->hide();
    GridDifferences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDifferences->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDifferences->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every column stretches first, and then the field-name column alone fits its contents. The
    // per-section mode overrides the general one, so this order matters.
    GridDifferences->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // A long value (the inputs, the options ticked) wraps in its cell: each row takes the lines
    // its values need at the width the columns have.
    GridDifferences->setWordWrap(true);
    GridDifferences->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < differences.size(); ++row) {
        const auto& [customer, device] = differences[row];
        // The field as the pages name it; its internal key (as talvo2 verify prints it) in the hint.
        auto* field = new QTableWidgetItem(FieldName(&state.Catalogue, customer.Name));
        field->setToolTip(customer.Name);
        GridDifferences->setItem(row, 0, field);
        // Each value is shown against its own image: the left column reads the customer's (or
        // left) image, the right column the device's (or right).
        GridDifferences->setItem(row, 1, new QTableWidgetItem(FieldShownValue(state.Catalogue, customerImage, customer)));
        GridDifferences->setItem(row, 2, new QTableWidgetItem(FieldShownValue(state.Catalogue, deviceImage, device)));
    }
    // With no differences the empty table is hidden, leaving only the result label and OK, which
    // the smaller size below fits.
    GridDifferences->setVisible(!differences.isEmpty());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(state.LangText(8));
    ok->setAccessibleName(state.LangText(8));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblResult);
    layout->addWidget(GridDifferences, 1);
    layout->addWidget(buttons);
    resize(differences.isEmpty() ? QSize(420, 120) : QSize(720, 420));
}

void TfrmCompare::SetNotCompared(const QString& text) {
    // An empty text leaves the label as the constructor set it.
    if (text.isEmpty())
        return;
    // What was read may still differ; either way the parts not read are named.
    const QString result = differ_.isEmpty() ? state_.LangText(546) : differ_;
    lblResult->setText(result + "\n" + text);
    lblResult->setAccessibleName(lblResult->text());
    // Room for the names on few lines.
    if (differ_.isEmpty())
        resize(std::max(width(), 560), std::max(height(), 150));
}
