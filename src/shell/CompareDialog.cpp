#include "CompareDialog.h"

#include "Catalogue.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmCompare::TfrmCompare(const TAppState& state, const QList<QPair<TImageField, TImageField>>& differences,
                         QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmCompare");
    setWindowTitle(state.LangText(300));
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    lblResult->setText(differences.isEmpty() ? state.LangText(301)
                                             : state.LangText(302).arg(differences.size()));
    lblResult->setAccessibleName(lblResult->text());

    GridDifferences = new QTableWidget(int(differences.size()), 3, this);
    GridDifferences->setObjectName("GridDifferences");
    GridDifferences->setAccessibleName(state.LangText(300));
    GridDifferences->setHorizontalHeaderLabels({state.LangText(303), state.LangText(304), state.LangText(305)});
    GridDifferences->verticalHeader()->hide();
    GridDifferences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridDifferences->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDifferences->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GridDifferences->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int row = 0; row < differences.size(); ++row) {
        const auto& [customer, device] = differences[row];
        // The meaning, where there is one, explains the raw value.
        auto shown = [](const TImageField& f) { return f.Meaning.isEmpty() ? f.Value : f.Value + " (" + f.Meaning + ")"; };
        GridDifferences->setItem(row, 0, new QTableWidgetItem(customer.Name));
        GridDifferences->setItem(row, 1, new QTableWidgetItem(shown(customer)));
        GridDifferences->setItem(row, 2, new QTableWidgetItem(shown(device)));
    }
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
