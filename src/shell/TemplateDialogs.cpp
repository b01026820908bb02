/*
 * Builds the two template dialogs with Qt widgets: one asks for a template name and whether access
 * codes go with it, the other picks a stored template by name. Both show the stored templates
 * through one shared grid builder and put OK and Cancel in the same right-aligned row. In each
 * dialog, updateButtons enables OK only while ChosenName is non-empty, and it runs again whenever
 * the name field or the grid selection changes. Captions come from the state's language catalogue
 * via the numbered texts.
 */
#include "TemplateDialogs.h"

#include "Catalogue.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Catalogue texts of the templates.
constexpr int kSaveTitle = 670, kNewTitle = 671, kName = 672, kCodes = 673, kStored = 674, kTemplate = 675,
              kSavedBy = 676, kSavedOn = 677, kAccessCodes = 678, kIncluded = 685, kOk = 8, kCancel = 9;

// Strips every colon and the blanks at both ends, so a label caption such as "Name:" becomes the
// accessible name "Name".
QString Plain(QString caption) {
    return caption.remove(QLatin1Char(':')).trimmed();
}

// The object name lets the button be found by name, and the accessible name repeats the visible
// caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    return b;
}

// The stored templates: name, saved by, saved on (local time), access codes.
QTableWidget* TemplateGrid(QWidget* parent, const TAppState& state,
                           const std::vector<TTemplateInfo>& templates) {
    // One row per template and four fixed columns; an empty vector gives an empty grid.
    auto* grid = new QTableWidget(int(templates.size()), 4, parent);
    grid->setObjectName("ListModelli");
    grid->setAccessibleName(Plain(state.LangText(kStored)));
    grid->setHorizontalHeaderLabels({state.LangText(kTemplate), state.LangText(kSavedBy),
                                     state.LangText(kSavedOn), state.LangText(kAccessCodes)});
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    QHeaderView* header = grid->horizontalHeader();
    // The name column takes the spare width, and the other three shrink to their contents.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    for (int row = 0; row < int(templates.size()); ++row) {
        const TTemplateInfo& t = templates[size_t(row)];
        grid->setItem(row, 0, new QTableWidgetItem(t.Name));
        // A user "ann" on workstation "PC1" shows as "ann@PC1".
        grid->setItem(row, 1, new QTableWidgetItem(t.User + '@' + t.Workstation));
        grid->setItem(
            row, 2, new QTableWidgetItem(t.At.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        grid->setItem(row, 3,
                      new QTableWidgetItem(t.WithAccessCodes ? state.LangText(kIncluded) : QString()));
    }
    return grid;
}

// The stretch pushes both buttons to the right edge.
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
} // namespace

TfrmSalvaModello::TfrmSalvaModello(const TAppState& state, std::vector<TTemplateInfo> templates,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmSalvaModello");
    setWindowTitle(state.LangText(kSaveTitle));
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblNome = new QLabel(state.LangText(kName), this);
    lblNome->setObjectName("lblNome");
    EModello = new QLineEdit(this);
    EModello->setObjectName("EModello");
    EModello->setMaxLength(kTemplateNameCapacity);
    EModello->setAccessibleName(Plain(state.LangText(kName)));
    lblNome->setBuddy(EModello);
    CBCodici = new QCheckBox(state.LangText(kCodes), this);
    CBCodici->setObjectName("CBCodici");
    CBCodici->setAccessibleName(state.LangText(kCodes));
    lblModelli = new QLabel(state.LangText(kStored), this);
    lblModelli->setObjectName("lblModelli");
    // The templates are not kept here: the click handler reads the name back from the grid's first
    // column.
    ListModelli = TemplateGrid(this, state, templates);
    lblModelli->setBuddy(ListModelli);
    BtnOK = Button(this, "BtnOK", state.LangText(kOk));
    BtnAnnulla = Button(this, "BtnAnnulla", state.LangText(kCancel));
    BtnOK->setDefault(true);

    // A stored template's name is taken over by a click, to replace it.
    connect(ListModelli, &QTableWidget::itemSelectionChanged, this, [this] {
        // The row's name is copied into the field, which fires textChanged and so updates OK.
        const QList<QTableWidgetItem*> chosen = ListModelli->selectedItems();
        if (!chosen.isEmpty())
            EModello->setText(ListModelli->item(chosen.first()->row(), 0)->text());
    });
    connect(EModello, &QLineEdit::textChanged, this, &TfrmSalvaModello::updateButtons);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    auto* name = new QHBoxLayout;
    name->addWidget(lblNome);
    name->addWidget(EModello, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(name);
    layout->addWidget(CBCodici);
    layout->addSpacing(8);
    layout->addWidget(lblModelli);
    layout->addWidget(ListModelli, 1);
    layout->addLayout(ButtonRow(BtnOK, BtnAnnulla));
    resize(720, 420);
    // Called once by hand, since the empty field fires no textChanged; OK therefore starts
    // disabled.
    updateButtons();
}

QString TfrmSalvaModello::ChosenName() const {
    // Trimming makes a name of blanks only count as empty, which keeps OK disabled.
    return EModello->text().trimmed();
}

bool TfrmSalvaModello::WithAccessCodes() const {
    return CBCodici->isChecked();
}

void TfrmSalvaModello::updateButtons() {
    BtnOK->setEnabled(!ChosenName().isEmpty());
}

TfrmNuovoDaModello::TfrmNuovoDaModello(const TAppState& state, std::vector<TTemplateInfo> templates,
                                       QWidget* parent)
    : QDialog(parent), templates_(std::move(templates)) {
    setObjectName("frmNuovoDaModello");
    setWindowTitle(state.LangText(kNewTitle));
    ApplyWindowMenuTexts(this, state.Catalogue);

    lblModelli = new QLabel(state.LangText(kStored), this);
    lblModelli->setObjectName("lblModelli");
    ListModelli = TemplateGrid(this, state, templates_);
    lblModelli->setBuddy(ListModelli);
    BtnOK = Button(this, "BtnOK", state.LangText(kOk));
    BtnAnnulla = Button(this, "BtnAnnulla", state.LangText(kCancel));
    BtnOK->setDefault(true);
    connect(ListModelli, &QTableWidget::itemSelectionChanged, this, &TfrmNuovoDaModello::updateButtons);
    connect(ListModelli, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnAnnulla, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblModelli);
    layout->addWidget(ListModelli, 1);
    layout->addLayout(ButtonRow(BtnOK, BtnAnnulla));
    resize(720, 420);
    // Preselecting the first row makes OK usable at once; with no templates, nothing is selected
    // and OK stays disabled.
    if (!templates_.empty())
        ListModelli->selectRow(0);
    updateButtons();
}

QString TfrmNuovoDaModello::ChosenName() const {
    const QList<QTableWidgetItem*> chosen = ListModelli->selectedItems();
    // Takes the row of the first selected cell, so a whole-row selection yields that template's
    // name.
    return chosen.isEmpty() ? QString() : templates_[size_t(chosen.first()->row())].Name;
}

void TfrmNuovoDaModello::updateButtons() {
    BtnOK->setEnabled(!ChosenName().isEmpty());
}
