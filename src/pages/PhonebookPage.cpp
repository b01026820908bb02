/*
 * Edits the phonebook entries of CurrentImage: a list of all Rows entries sits above the fields of
 * the entries selected in it. The flags in selected_ follow the list's selection. LoadFields fills
 * the fields from those entries, and CommitFields writes the fields back into every selected entry
 * through the Phonebook functions and then shows the rows again. Every selection change commits to
 * the old selection before the flags are refreshed, so the order CommitFields, refreshFlags,
 * LoadFields must be kept. Code that fills controls sets UiUpdating, which makes the change
 * handlers return, so only the user's edits store values and note undo steps.
 */
#include "PhonebookPage.h"

#include "FieldEdit.h"
#include "FieldTable.h"
#include "PageHeader.h"
#include "RowColours.h"
#include "Transfers.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

using namespace Phonebook;

namespace {
// The caption that names a change of a phonebook entry's field (an undo step), as the field
// table names the field.
int EntryCaption(const char* key) {
    // Entry fields are named by the field table's keys.
    return FieldCaptionText(TSection::Phonebook, QLatin1String(key));
}

// Columns of ListAgenda: entry number, description and number.
enum Column { ColEntry = 0, ColDescription = 1, ColNumber = 2 };

// Rows take the colour and weight of their entry's type, read from the image when painted.
class TAgendaRowDelegate : public QStyledItemDelegate {
  public:
    // typeOfRow gives the entry type of a list row; the list passes one that reads the image.
    TAgendaRowDelegate(std::function<uint8_t(int)> typeOfRow, QObject* parent)
        : QStyledItemDelegate(parent), typeOfRow_(std::move(typeOfRow)) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Read at every paint, so a changed type shows as soon as the row repaints, without a
        // refill.
        const TRowStyle style = RowStyle(typeOfRow_(index.row()));
        option->palette.setColor(QPalette::Text, style.Colour);
        option->font.setBold(style.Bold);
    }

  private:
    std::function<uint8_t(int)> typeOfRow_;
};

// A legend swatch: a small square filled with one colour.
class TSwatch : public QWidget {
  public:
    TSwatch(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        // Fixed at 14 by 14; paintEvent fills the whole square.
        setFixedSize(14, 14);
    }
    void SetColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colour_);
    }

  private:
    QColor colour_;
};

// Suffixes of the swatches' and the legend labels' object names, in the order of the type buttons.
const char* const kTypeNames[3] = {"Nullo", "Vocale", "Televigilanza"};
} // namespace

// The order matters: the controls exist before SetTexts runs, the list is filled before row 1 is
// selected, and the selection is set before LoadFields reads it.
TfrmAgenda::TfrmAgenda(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName(SectionInfo(TSection::Phonebook).Form);
    buildControls();
    SetTexts();
    FillList();
    // Row 1 is selected and shown when the page opens.
    selected_.fill(false);
    // selected_ is indexed by list row, so row 0 is entry 1.
    selected_[0] = true;
    selectedCount_ = 1;
    applySelection();
    LoadFields();
}

void TfrmAgenda::buildControls() {
    // Get and Set run through RunGet and RunSet, with CommitFields as the commit.
    pnlHeader = new TPageHeader(this, [this] { BtnGetClick(); }, [this] { BtnSetClick(); });
    ToolButton2 = pnlHeader->AddTool("ToolButton2", style()->standardIcon(QStyle::SP_FileDialogListView));
    auto* menu = new QMenu(ToolButton2);
    menu->setObjectName("PopupSelezione");
    Selezionatutto1 = menu->addAction(QString());
    Selezionatutto1->setObjectName("Selezionatutto1");
    Invertiselezione1 = menu->addAction(QString());
    Invertiselezione1->setObjectName("Invertiselezione1");
    ToolButton2->setMenu(menu);
    // A click on the button's face selects all; its arrow opens the menu with both commands.
    ToolButton2->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ToolButton2, &QToolButton::clicked, this, &TfrmAgenda::Selezionatutto1Click);
    connect(Selezionatutto1, &QAction::triggered, this, &TfrmAgenda::Selezionatutto1Click);
    connect(Invertiselezione1, &QAction::triggered, this, &TfrmAgenda::Invertiselezione1Click);

    ListAgenda = new QTreeWidget(this);
    ListAgenda->setObjectName("ListAgenda");
    ListAgenda->setColumnCount(3);
    ListAgenda->setRootIsDecorated(false);
    ListAgenda->setItemsExpandable(false);
    ListAgenda->setUniformRowHeights(true);
    ListAgenda->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListAgenda->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListAgenda->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListAgenda->setItemDelegate(new TAgendaRowDelegate(
        [this](int row) { return row >= 0 && row < Rows ? Image().EntryType(row + 1) : Image::TypeNone; },
        ListAgenda));
    // The selection stays visible while the list does not have the focus.
    QPalette listPalette = ListAgenda->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    ListAgenda->setPalette(listPalette);
    QHeaderView* header = ListAgenda->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(ColEntry, QHeaderView::Fixed);
    header->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
    header->setSectionResizeMode(ColNumber, QHeaderView::Fixed);
    // The entry column is 40 wide and the number column 160; the description takes the rest.
    header->resizeSection(ColEntry, 40);
    header->resizeSection(ColNumber, 160);
    // Every selection change, whether by the user or by code, reaches ListAgendaClick, which
    // returns while UiUpdating is set.
    connect(ListAgenda, &QTreeWidget::itemSelectionChanged, this, &TfrmAgenda::ListAgendaClick);

    lblDescrizione = new QLabel(this);
    lblNumero = new QLabel(this);
    // The description takes what the image can hold: 50 characters of its character set.
    EDescrizione = new TFieldEdit(this);
    EDescrizione->setObjectName("EDescrizione");
    EDescrizione->SetCapacity(Image::DescriptionCapacity);
    QPalette editPalette = EDescrizione->palette();
    // The edit's text colour is the colour of entries of no type; the legend's first swatch takes
    // it below.
    editPalette.setColor(QPalette::Text, NoneColour);
    EDescrizione->setPalette(editPalette);
    ENumero = new TFieldEdit(this);
    ENumero->setObjectName("ENumero");
    ENumero->SetKeyRule(KeyRules::DialDigit);
    ENumero->SetCapacity(NumberLength);
    // Under each field, what it did not take of the last typing or paste, and why.
    descriptionNote_ = new TEntryNote(State.Catalogue, this);
    descriptionNote_->Watch(EDescrizione);
    numberNote_ = new TEntryNote(State.Catalogue, this);
    numberNote_->Watch(ENumero); // what a number takes: set with the texts
    lblDescrizione->setBuddy(EDescrizione);
    lblNumero->setBuddy(ENumero);
    // textChanged mirrors the fields into the selected rows as they change. textEdited, sent only
    // for the user's edits, stores them in the image and notes an undo step.
    connect(EDescrizione, &QLineEdit::textChanged, this, &TfrmAgenda::EDescrizioneChange);
    connect(ENumero, &QLineEdit::textChanged, this, &TfrmAgenda::ENumeroChange);
    connect(EDescrizione, &QLineEdit::textEdited, this,
            [this] { storeChange(EDescrizione, EntryCaption("description"), true); });
    connect(ENumero, &QLineEdit::textEdited, this,
            [this] { storeChange(ENumero, EntryCaption("number"), true); });

    rbTipo = new QGroupBox(this);
    rbTipo->setObjectName("rbTipo");
    tipoGroup_ = new QButtonGroup(rbTipo);
    auto* tipoLayout = new QGridLayout(rbTipo);
    for (int i = 0; i < 3; ++i) {
        tipoItems_[i] = new QRadioButton(rbTipo);
        tipoItems_[i]->setObjectName(QStringLiteral("rbTipo%1").arg(i));
        tipoGroup_->addButton(tipoItems_[i], i);
        // Two columns: button 0 goes at (0, 0), button 1 at (0, 1) and button 2 at (1, 0).
        tipoLayout->addWidget(tipoItems_[i], i / 2, i % 2);
    }
    // Connected before the storing slot, so rbTipoClick sets the protocol before CommitFields
    // reads it.
    connect(tipoGroup_, &QButtonGroup::idClicked, this, &TfrmAgenda::rbTipoClick);
    connect(tipoGroup_, &QButtonGroup::idClicked, this, [this] {
        typeEdited_ = true;
        storeChange(rbTipo, EntryCaption("type"), false);
    });

    sGroupBox2 = new QGroupBox(this);
    sGroupBox2->setObjectName("sGroupBox2");
    lblProt = new QLabel(sGroupBox2);
    lblCustCode = new QLabel(sGroupBox2);
    CBProt = new QComboBox(sGroupBox2);
    CBProt->setObjectName("CBProt");
    CBProt->addItems(ProtocolNames());
    ECustCode = new TFieldEdit(sGroupBox2);
    ECustCode->setObjectName("ECustCode");
    ECustCode->SetCapacity(CodeLength);
    // The page filters the code field's events so that it can trim the code on focus-in.
    ECustCode->installEventFilter(this);
    codeNote_ = new TEntryNote(State.Catalogue, sGroupBox2);
    codeNote_->Watch(ECustCode);
    lblProt->setBuddy(CBProt);
    lblCustCode->setBuddy(ECustCode);
    // activated comes only from the user's choice, not from setCurrentIndex. CBProtChange fits the
    // code first, and then the change is stored with caption 38.
    connect(CBProt, &QComboBox::activated, this, &TfrmAgenda::CBProtChange);
    connect(CBProt, &QComboBox::activated, this, [this] {
        typeEdited_ = true;
        storeChange(CBProt, 38, false);
    });
    connect(ECustCode, &QLineEdit::textEdited, this,
            [this] { storeChange(ECustCode, EntryCaption("customer_code"), true); });
    auto* protLayout = new QGridLayout(sGroupBox2);
    protLayout->addWidget(lblProt, 0, 0);
    protLayout->addWidget(CBProt, 0, 1);
    protLayout->addWidget(lblCustCode, 1, 0);
    protLayout->addWidget(ECustCode, 1, 1);
    protLayout->addWidget(codeNote_, 2, 0, 1, 2);
    protLayout->setColumnStretch(1, 1);

    // The legend: one swatch and caption per kind of entry, in the colours of the rows.
    sGroupBox1 = new QGroupBox(this);
    sGroupBox1->setObjectName("sGroupBox1");
    auto* legendLayout = new QGridLayout(sGroupBox1);
    // The colours follow the type buttons' order; the first is the edit's text colour set above.
    const QColor colours[3] = {EDescrizione->palette().color(QPalette::Text), VoiceColour, MonitoringColour};
    for (int i = 0; i < 3; ++i) {
        auto* swatch = new TSwatch(colours[i], sGroupBox1);
        swatch->setObjectName(QStringLiteral("shp%1").arg(kTypeNames[i]));
        legend_[i] = new QLabel(sGroupBox1);
        legend_[i]->setObjectName(QStringLiteral("lbl%1").arg(kTypeNames[i]));
        QPalette p = legend_[i]->palette();
        p.setColor(QPalette::WindowText, colours[i]);
        legend_[i]->setPalette(p);
        QFont f = legend_[i]->font();
        // Bold just as the rows of that type are.
        f.setBold(RowStyle(uint8_t(i)).Bold);
        legend_[i]->setFont(f);
        legendLayout->addWidget(swatch, i, 0);
        legendLayout->addWidget(legend_[i], i, 1);
    }
    legendLayout->setColumnStretch(1, 1);
    // Only pictures and captions: nothing in it takes input, and its caption reads as any
    // other group's rather than greyed out.
    sGroupBox1->setFocusPolicy(Qt::NoFocus);

    auto* fieldsLayout = new QGridLayout;
    fieldsLayout->addWidget(lblDescrizione, 0, 0);
    fieldsLayout->addWidget(EDescrizione, 0, 1);
    fieldsLayout->addWidget(descriptionNote_, 1, 1);
    fieldsLayout->addWidget(lblNumero, 2, 0);
    fieldsLayout->addWidget(ENumero, 2, 1);
    fieldsLayout->addWidget(numberNote_, 3, 1);
    fieldsLayout->addWidget(rbTipo, 4, 0, 1, 2);
    fieldsLayout->setRowStretch(5, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(sGroupBox2);
    right->addWidget(sGroupBox1);
    right->addStretch(1);
    auto* lower = new QHBoxLayout;
    lower->addLayout(fieldsLayout, 3);
    lower->addSpacing(12);
    lower->addLayout(right, 2);

    // The header and body are laid out directly here, with kPageContentMargins around the list and
    // the fields and no scroll area.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pnlHeader);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(kPageContentMargins);
    body->addWidget(ListAgenda);
    body->addLayout(lower, 1);
    layout->addLayout(body, 1);
}

void TfrmAgenda::SetTexts() {
    pnlHeader->SetTexts(State.Catalogue, SectionInfo(TSection::Phonebook).Text);
    pnlHeader->SetToolText(ToolButton2, LangText(42));
    // The list columns share texts 32 and 29 with the description and number labels.
    ListAgenda->setHeaderLabels({LangText(31), LangText(32), LangText(29)});
    ListAgenda->setAccessibleName(LangText(SectionInfo(TSection::Phonebook).Text));
    lblDescrizione->setText(LangText(32));
    EDescrizione->setAccessibleName(LangText(32));
    lblNumero->setText(LangText(29));
    ENumero->setAccessibleName(LangText(29));
    ENumero->setToolTip(LangText(495));
    // Text 494 explains what a number takes; the number field's hint is text 495.
    numberNote_->SetRuleText(LangText(494));
    rbTipo->setTitle(LangText(37));
    rbTipo->setAccessibleName(LangText(37));
    for (int i = 0; i < 3; ++i) {
        // Type button i and its legend caption both take text 34 + i.
        tipoItems_[i]->setText(LangText(34 + i));
        tipoItems_[i]->setAccessibleName(LangText(34 + i));
        legend_[i]->setText(LangText(34 + i));
        legend_[i]->setAccessibleName(LangText(34 + i));
    }
    sGroupBox2->setTitle(LangText(36));
    sGroupBox2->setAccessibleName(LangText(36));
    lblProt->setText(LangText(38));
    CBProt->setAccessibleName(LangText(38));
    lblCustCode->setText(LangText(39));
    ECustCode->setAccessibleName(LangText(39));
    sGroupBox1->setTitle(LangText(33));
    sGroupBox1->setAccessibleName(LangText(33));
    Selezionatutto1->setText(LangText(42));
    Invertiselezione1->setText(LangText(43));
}

void TfrmAgenda::FillList() {
    // With both flags set, the handlers return, NoteChange notes nothing and CommitFields stores
    // nothing while the rows are rebuilt; each flag gets its old value back at the end.
    QScopedValueRollback updating(State.UiUpdating, true);
    QScopedValueRollback busy(State.LinkBusy, true);
    ListAgenda->clear();
    for (int n = 1; n <= Rows; ++n) {
        // Entries are numbered 1..Rows, and row n-1 shows entry n.
        auto* item = new QTreeWidgetItem(
            ListAgenda, {QString::number(n), Image().EntryDescription(n), Image().EntryNumber(n)});
        item->setTextAlignment(ColEntry, Qt::AlignCenter);
    }
    // A refill keeps the rows the fields belong to selected.
    applySelection();
    // Tall enough for every row without scrolling: the header, Rows row heights, the frame twice
    // and 2 more. With a 24-pixel header, 20-pixel rows, a frame of 1 and 10 rows, that is 24 +
    // 200 + 2 + 2 = 228.
    ListAgenda->setFixedHeight(ListAgenda->header()->sizeHint().height() +
                               Rows * ListAgenda->sizeHintForRow(0) + 2 * ListAgenda->frameWidth() + 2);
}

// Sets the list's selection from selected_; UiUpdating keeps ListAgendaClick from acting on each
// setSelected.
void TfrmAgenda::applySelection() {
    QScopedValueRollback updating(State.UiUpdating, true);
    for (int row = 0; row < ListAgenda->topLevelItemCount(); ++row)
        ListAgenda->topLevelItem(row)->setSelected(selected_[row]);
}

// Rebuilds selected_ and selectedCount_ from the list, ignoring rows beyond Rows.
void TfrmAgenda::refreshFlags() {
    selected_.fill(false);
    selectedCount_ = 0;
    for (int row = 0; row < ListAgenda->topLevelItemCount() && row < Rows; ++row)
        if (ListAgenda->topLevelItem(row)->isSelected()) {
            selected_[row] = true;
            ++selectedCount_;
        }
}

// The selected entry numbers in ascending order, taken from selected_ rather than from the list.
std::vector<int> TfrmAgenda::SelectedEntries() const {
    std::vector<int> entries;
    for (int row = 0; row < Rows; ++row)
        if (selected_[row])
            entries.push_back(row + 1);
    return entries;
}

int TfrmAgenda::typeItem() const {
    // -1 when no type button is checked.
    return tipoGroup_->checkedId();
}

void TfrmAgenda::setTypeItem(int item) {
    // Only 0, 1 and 2 check a button; any other value, such as -1, leaves all three unchecked.
    if (item >= 0 && item < 3) {
        tipoItems_[item]->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    tipoGroup_->setExclusive(false);
    for (QRadioButton* button : tipoItems_)
        button->setChecked(false);
    tipoGroup_->setExclusive(true);
}

// Each value travels with its Edited flag; typeEdited_ is set by a type or protocol click and
// cleared by LoadFields.
TFields TfrmAgenda::fields() const {
    TFields f;
    f.Description = EDescrizione->text();
    f.Number = ENumero->text();
    f.CustomerCode = ECustCode->text();
    f.TypeItem = typeItem();
    f.Protocol = CBProt->currentIndex();
    f.DescriptionEdited = EDescrizione->Edited();
    f.NumberEdited = ENumero->Edited();
    f.CodeEdited = ECustCode->Edited();
    f.TypeEdited = typeEdited_;
    return f;
}

void TfrmAgenda::LoadFields() {
    QScopedValueRollback updating(State.UiUpdating, true);
    // The rows' texts come from the list, which EDescrizioneChange and ENumeroChange keep in step
    // with the fields.
    std::vector<TRowTexts> rows;
    for (int n : SelectedEntries())
        if (QTreeWidgetItem* item = ListAgenda->topLevelItem(n - 1))
            rows.push_back({n, item->text(ColDescription), item->text(ColNumber)});
    // Phonebook::LoadFields turns the selected entries into one set of field values.
    const TFields f = Phonebook::LoadFields(Image(), rows);
    EDescrizione->SetProgramText(f.Description);
    ENumero->SetProgramText(f.Number);
    setTypeItem(f.TypeItem);
    CBProt->setCurrentIndex(f.Protocol);
    // A fresh load counts as no type edit.
    typeEdited_ = false;
    // The code is shown whole; only choosing a protocol shortens it.
    ECustCode->SetCapacity(f.Protocol >= 0 && f.Protocol != CesaProtocol ? OtherProtocolCodeLength : CodeLength);
    ECustCode->SetProgramText(f.CustomerCode);
    const bool monitoring = f.TypeItem == ItemMonitoring;
    // Protocol and code take input only for a monitoring entry.
    CBProt->setEnabled(monitoring);
    ECustCode->setEnabled(monitoring);
    // With no row selected there is nothing the fields could belong to.
    const bool any = !rows.empty();
    EDescrizione->setEnabled(any);
    ENumero->setEnabled(any);
    rbTipo->setEnabled(any);
}

void TfrmAgenda::CommitFields() {
    // Nothing is stored while an exchange runs or while FillList rebuilds the rows, since both set
    // LinkBusy.
    if (State.LinkBusy)
        return;
    Phonebook::CommitFields(Image(), SelectedEntries(), fields());
    // The rows then show what the image actually holds.
    refreshRows();
}

// The rows show the image again: what a commit stored, and the values it left alone where
// the fields showed nothing or more than an entry holds.
void TfrmAgenda::refreshRows() {
    QScopedValueRollback updating(State.UiUpdating, true);
    for (int row = 0; row < ListAgenda->topLevelItemCount() && row < Rows; ++row) {
        QTreeWidgetItem* item = ListAgenda->topLevelItem(row);
        item->setText(ColDescription, Image().EntryDescription(row + 1));
        item->setText(ColNumber, Image().EntryNumber(row + 1));
    }
    ListAgenda->viewport()->update();
}

void TfrmAgenda::ClosePage() {
    CommitFields();
}

void TfrmAgenda::storeChange(const QObject* control, int captionText, bool typing) {
    // Changes made by code are not stored here.
    if (State.UiUpdating)
        return;
    CommitFields();
    NoteChange(control, captionText, typing);
}

void TfrmAgenda::ShowImage() {
    // The refill keeps the selection in selected_, so the same entries stay selected and their
    // fields are loaded from the changed image.
    FillList();
    LoadFields();
}

void TfrmAgenda::ListAgendaClick() {
    if (State.UiUpdating)
        return;
    QScopedValueRollback updating(State.UiUpdating, true);
    // Commits to the entries selected before the click, since selected_ still holds them until
    // refreshFlags runs.
    CommitFields();
    refreshFlags();
    LoadFields();
}

void TfrmAgenda::Selezionatutto1Click() {
    QScopedValueRollback updating(State.UiUpdating, true);
    CommitFields();
    // selectAll changes only the list; the flags follow in refreshFlags.
    ListAgenda->selectAll();
    refreshFlags();
    LoadFields();
}

void TfrmAgenda::Invertiselezione1Click() {
    QScopedValueRollback updating(State.UiUpdating, true);
    CommitFields();
    bool any = false;
    for (int row = 0; row < ListAgenda->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = ListAgenda->topLevelItem(row);
        item->setSelected(!item->isSelected());
        any = any || item->isSelected();
    }
    // When every row was selected, inverting leaves none, so row 1 is selected again and the
    // fields always belong to an entry.
    if (!any && ListAgenda->topLevelItemCount() > 0)
        ListAgenda->topLevelItem(0)->setSelected(true);
    refreshFlags();
    LoadFields();
}

void TfrmAgenda::EDescrizioneChange() {
    if (State.UiUpdating)
        return;
    // The rows show the typing at once; the image gets it in storeChange.
    for (int n : SelectedEntries())
        ListAgenda->topLevelItem(n - 1)->setText(ColDescription, EDescrizione->text());
}

void TfrmAgenda::ENumeroChange() {
    if (State.UiUpdating)
        return;
    for (int n : SelectedEntries())
        ListAgenda->topLevelItem(n - 1)->setText(ColNumber, ENumero->text());
}

void TfrmAgenda::rbTipoClick(int item) {
    if (State.UiUpdating)
        return;
    const bool monitoring = item == ItemMonitoring;
    // A monitoring entry without a protocol gets CesaProtocol and the full code length; any other
    // type loses its protocol (index -1).
    if (monitoring) {
        if (CBProt->currentIndex() < 0) {
            CBProt->setCurrentIndex(CesaProtocol);
            ECustCode->SetCapacity(CodeLength);
        }
    } else {
        CBProt->setCurrentIndex(-1);
    }
    CBProt->setEnabled(monitoring);
    ECustCode->setEnabled(monitoring);
}

void TfrmAgenda::CBProtChange(int protocol) {
    if (State.UiUpdating)
        return;
    // The code follows the protocol the user chose: an edit of the code like any other.
    const TCodeRule rule = CodeForProtocol(ECustCode->text(), protocol);
    ECustCode->SetCapacity(rule.MaxLength);
    ECustCode->setText(rule.Code);
}

bool TfrmAgenda::eventFilter(QObject* watched, QEvent* event) {
    // Entering the code field trims it; a code the user has not edited still counts as
    // untouched, so that merely entering the field changes nothing stored.
    if (watched == ECustCode && event->type() == QEvent::FocusIn) {
        const QString trimmed = ECustCode->text().trimmed();
        if (trimmed != ECustCode->text()) {
            if (ECustCode->Edited())
                ECustCode->setText(trimmed);
            else
                ECustCode->SetProgramText(trimmed);
        }
    }
    // Every event goes on to the base filter, which handles the container's resizes.
    return TPageForm::eventFilter(watched, event);
}

void TfrmAgenda::BtnGetClick() {
    // The list shows the image afterwards whether or not the receive succeeded.
    RunGet(Section::Phonebook, [this] { CommitFields(); }, ReceivePhonebook, [this] {
        FillList();
        LoadFields();
    });
}

void TfrmAgenda::BtnSetClick() {
    // A Set commits the fields too, so what goes out includes what was typed.
    RunSet(Section::Phonebook, [this] { CommitFields(); }, SendPhonebook);
}
