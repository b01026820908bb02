/*
 * Builds and runs the options page: two columns of group boxes, a grid of message descriptions and
 * a grid of inputs, all showing the options and codes of the configuration image. LoadOptions
 * fills every control from the image with loading_ set, so the change handlers stay quiet. After
 * that, each user change goes through storeChange, which writes all controls back into the image
 * with commitValues and notes one undo step. touched_ remembers which counters and which start
 * choice the user touched, so commitValues can report which values were really edited. The
 * header's Get and Set commit pending edits before transferring.
 */
#include "OptionsPage.h"

#include "FieldEdit.h"
#include "FieldTable.h"
#include "GridMarks.h"
#include "ImageSteps.h"
#include "MessageLayout.h"
#include "PageHeader.h"
#include "PageIcons.h"
#include "Transfers.h"
#include "WiringWizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace OptionsLimits;

// The description column's editor: at most 20 characters can be typed or pasted, each one the
// image can hold; what it does not take is said in the status bar. The cell changes only when
// the user edited it.
class TDescriptionDelegate : public QStyledItemDelegate {
  public:
    // Keeps the catalogue by reference, so the catalogue must outlive the delegate.
    TDescriptionDelegate(const TCatalogue& texts, QObject* parent) : QStyledItemDelegate(parent), texts_(texts) {}

    // Each editor takes the description capacity and reports its losses in the status bar. It is
    // remembered in editor_ so that FinishEdit can end the edit from outside.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new TFieldEdit(parent);
        editor->setFrame(false);
        editor->SetCapacity(Image::MessageDescriptionCapacity);
        ReportEntryLossInStatusBar(editor, texts_);
        editor_ = editor;
        return editor;
    }
    // The cell's text is set as program text, which marks the editor as not edited, so merely
    // opening and closing a cell writes nothing back.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<TFieldEdit*>(editor))
            line->SetProgramText(index.data(Qt::EditRole).toString());
    }
    // Only an edited editor writes, and its text passes through CleanDescription first; the
    // itemChanged that follows is what stores the change.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<TFieldEdit*>(editor); line && line->Edited())
            model->setData(index, CleanDescription(line->text()), Qt::EditRole);
    }
    // A menu popping up over the cell or another window taking the focus does not end the edit.
    bool eventFilter(QObject* object, QEvent* event) override {
        // For a passing focus loss the base filter is not consulted, so its focus-out handling,
        // which would end the edit, is skipped.
        return !TFieldEdit::IsPassingFocusLoss(event) && QStyledItemDelegate::eventFilter(object, event);
    }
    // Ends an edit in progress, keeping what was typed.
    void FinishEdit() {
        // editor_ is a QPointer, so an editor that was already closed and deleted reads as null
        // and nothing is emitted. commitData comes before closeEditor so that the text is saved
        // first.
        if (QWidget* editor = editor_.data()) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

  private:
    const TCatalogue& texts_;
    mutable QPointer<QWidget> editor_;
};

namespace {
// Column indexes; the inputs' marks are in columns 3 and 4.
enum MessageColumn { MsgNumber = 0, MsgDescription = 1, MsgSeconds = 2 };
enum InputColumn { InNumber = 0, InWizard = 1, InTerminal = 2, InPolarity = 3, InAlarmBlock = 4 };

// The captions the page names its controls and its steps by, from the field table.
int OptionsCaption(const char* key) {
    return FieldCaptionText(TSection::Options, QLatin1String(key));
}
int CodeCaption(const char* key) {
    return FieldCaptionText(TSection::Codes, QLatin1String(key));
}
int FlagCaption(Image::OptionBit bit) {
    return OptionFlag(bit).Caption;
}

// The installer code is masked with "*".
class TStarStyle : public QProxyStyle {
  public:
    // Answers the password-character hint with '*' and leaves every other hint to the base style;
    // only the installer code field is given this style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// One instance for every page, living as long as the application.
QStyle* StarStyle() {
    // A QPointer with the application as parent: the style is created on first use and deleted
    // with the application. It is created again if it was deleted earlier.
    static QPointer<TStarStyle> style;
    if (!style) {
        style = new TStarStyle;
        style->setParent(qApp);
    }
    return style;
}

// Fixes the grid's size to fit exactly its columns, header and rows with no scroll bars, so the
// rows must already exist. For example, widths 26, 222 and 84 with a frame width of 1 give a width
// of 2 + 332 = 334.
void SetupGrid(QTableWidget* grid, const QList<int>& widths, int rowHeight, int headerHeight) {
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    grid->horizontalHeader()->setFixedHeight(headerHeight);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    int width = 2 * grid->frameWidth();
    for (int c = 0; c < widths.size(); ++c) {
        grid->setColumnWidth(c, widths[c]);
        width += widths[c];
    }
    grid->setFixedSize(width, headerHeight + grid->rowCount() * rowHeight + 2 * grid->frameWidth());
}

// A title cell: shown like the header, never selected or edited.
QTableWidgetItem* FixedItem(const QString& text, const QPalette& palette) {
    // Only ItemIsEnabled is set, so the cell can be neither selected nor edited, and the button
    // brush makes it look like the header.
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(palette.button());
    return item;
}

QCheckBox* NewCheck(QWidget* parent, const char* name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    return box;
}

QSpinBox* NewSpin(QWidget* parent, const char* name, int low, int high) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setFixedWidth(64);
    return spin;
}

// The buddy lets the label's mnemonic move the focus to the control.
QLabel* NewLabel(QWidget* parent, const char* name, QWidget* buddy = nullptr) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QGroupBox* NewGroup(QWidget* parent, const char* name) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    return group;
}
} // namespace

// Order matters: the columns create the controls, SetTexts names them and fills the layout list,
// and only then does LoadOptions put in the image's values.
TfrmOpzioni::TfrmOpzioni(const TPageContext& context, QWidget* container) : TPageForm(context, container) {
    setObjectName(SectionInfo(TSection::Options).Form);
    pnlHeader = new TPageHeader(this, [this] { BtnGetClick(); }, [this] { BtnSetClick(); });

    auto* content = new QWidget;
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(kPageContentMargins);
    columns->addWidget(BuildLeftColumn(content), 0, Qt::AlignTop);
    columns->addWidget(BuildRightColumn(content), 0, Qt::AlignTop);
    columns->addStretch(1);
    body_ = LayOutPage(this, pnlHeader, content);

    SetTexts();
    // The numbers of the message rows and the inputs' numbers and terminals never change.
    for (int r = 0; r < Image::MessageCount; ++r)
        GridMessaggi->setItem(r, MsgNumber, FixedItem(QString::number(r + 1), palette()));
    for (int r = 0; r < kInputCount; ++r) {
        GrigliaIngressi->setItem(r, InNumber, FixedItem(QString::number(r + 1), palette()));
        GrigliaIngressi->setItem(r, InTerminal, FixedItem(QStringLiteral("L%1").arg(r + 1), palette()));
        // The terminal cells drop the header-like background that FixedItem gave them and keep
        // only its fixed flags.
        GrigliaIngressi->item(r, InTerminal)->setBackground(QBrush());
    }
    // Stays disabled until LoadOptions, through RBSelezioneClick, enables it for a delay start.
    ERitardo->setEnabled(false);
    LoadOptions();
}

QWidget* TfrmOpzioni::BuildLeftColumn(QWidget* parent) {
    auto* column = new QWidget(parent);
    sGroupBox1 = NewGroup(column, "sGroupBox1");
    CBDisContToni = NewCheck(sGroupBox1, "CBDisContToni");
    CBSelImpulsi = NewCheck(sGroupBox1, "CBSelImpulsi");
    // clicked comes only from the user, never from setChecked, so loading does not store;
    // storeChange also checks loading_.
    connect(CBDisContToni, &QCheckBox::clicked, this,
            [this] { storeChange(CBDisContToni, FlagCaption(Image::OptDialToneCheck), false); });
    connect(CBSelImpulsi, &QCheckBox::clicked, this,
            [this] { storeChange(CBSelImpulsi, FlagCaption(Image::OptPulseDialling), false); });
    auto* dialling = new QVBoxLayout(sGroupBox1);
    dialling->addWidget(CBDisContToni);
    dialling->addWidget(CBSelImpulsi);

    sGroupBox2 = NewGroup(column, "sGroupBox2");
    RBSelezione = new QRadioButton(sGroupBox2);
    RBSelezione->setObjectName("RBSelezione");
    RBVoceInLinea = new QRadioButton(sGroupBox2);
    RBVoceInLinea->setObjectName("RBVoceInLinea");
    rbRitardo = new QRadioButton(sGroupBox2);
    rbRitardo->setObjectName("rbRitardo");
    startGroup_ = new QButtonGroup(this);
    for (QRadioButton* button : {RBSelezione, RBVoceInLinea, rbRitardo}) {
        startGroup_->addButton(button);
        // toggled also fires for changes made by the program, and twice per switch: once for the
        // button going off and once for the button going on. Only the latter recomputes the delay.
        // changing_ stays set meanwhile, so the delay spin box's valueChanged stores nothing. The
        // store follows in clicked, which Qt emits after toggled.
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (!loading_)
                touched_.insert(startGroup_);
            QScopedValueRollback changing(changing_, true);
            if (checked)
                RBSelezioneClick();
        });
        connect(button, &QRadioButton::clicked, this,
                [this] { storeChange(startGroup_, OptionsCaption("message_delay"), false); });
    }
    ERitardo = NewSpin(sGroupBox2, "ERitardo", 0, MaxDelay);
    // Editing the delay counts as touching the start choice, and the step is named by the delay
    // text.
    Track(ERitardo, startGroup_, kDelayText);
    sLabel1 = NewLabel(sGroupBox2, "sLabel1", ERitardo);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(rbRitardo);
    delayRow->addWidget(ERitardo);
    delayRow->addWidget(sLabel1);
    delayRow->addStretch(1);
    auto* start = new QVBoxLayout(sGroupBox2);
    start->addWidget(RBSelezione);
    start->addWidget(RBVoceInLinea);
    start->addLayout(delayRow);

    sGroupBox3 = NewGroup(column, "sGroupBox3");
    SERipetizioni = NewSpin(sGroupBox3, "SERipetizioni", MinCount, MaxCount);
    Track(SERipetizioni, SERipetizioni, OptionsCaption("repetitions"));
    LblRipetizioni = NewLabel(sGroupBox3, "LblRipetizioni", SERipetizioni);
    CBDurata = new QComboBox(sGroupBox3);
    CBDurata->setObjectName("CBDurata");
    LblDurata = NewLabel(sGroupBox3, "LblDurata", CBDurata);
    // currentIndexChanged refreshes the grid for any change; activated, emitted only for the
    // user's choice, stores it.
    connect(CBDurata, &QComboBox::currentIndexChanged, this, [this] { CBDurataChange(); });
    connect(CBDurata, &QComboBox::activated, this,
            [this] { storeChange(CBDurata, OptionsCaption("message_layout"), false); });
    auto* form = new QFormLayout;
    form->addRow(LblRipetizioni, SERipetizioni);
    form->addRow(LblDurata, CBDurata);
    BuildMessageGrid(sGroupBox3);
    auto* messages = new QVBoxLayout(sGroupBox3);
    messages->addLayout(form);
    messages->addWidget(GridMessaggi);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sGroupBox1);
    layout->addWidget(sGroupBox2);
    layout->addWidget(sGroupBox3);
    return column;
}

QWidget* TfrmOpzioni::BuildRightColumn(QWidget* parent) {
    auto* column = new QWidget(parent);
    sGroupBox4 = NewGroup(column, "sGroupBox4");
    SESquilli = NewSpin(sGroupBox4, "SESquilli", MinCount, MaxCount);
    LblSquilli = NewLabel(sGroupBox4, "LblSquilli", SESquilli);
    SETentativi = NewSpin(sGroupBox4, "SETentativi", MinCount, MaxCount);
    Track(SESquilli, SESquilli, OptionsCaption("rings"));
    Track(SETentativi, SETentativi, OptionsCaption("call_attempts"));
    LblTentativi = NewLabel(sGroupBox4, "LblTentativi", SETentativi);
    auto* counts = new QFormLayout;
    counts->addRow(LblSquilli, SESquilli);
    counts->addRow(LblTentativi, SETentativi);
    auto* general = new QVBoxLayout(sGroupBox4);
    general->addLayout(counts);
    CBVivaVoce = NewCheck(sGroupBox4, "CBVivaVoce");
    CBSaltoRisp = NewCheck(sGroupBox4, "CBSaltoRisp");
    CBTonoPSTN = NewCheck(sGroupBox4, "CBTonoPSTN");
    CBConfermaEsito = NewCheck(sGroupBox4, "CBConfermaEsito");
    CBChiamaTuttiTLV = NewCheck(sGroupBox4, "CBChiamaTuttiTLV");
    CBChiamaTuttiVOX = NewCheck(sGroupBox4, "CBChiamaTuttiVOX");
    // Each switch is paired with the flag caption that names its undo step; every click is a step
    // of its own.
    const std::pair<QCheckBox*, int> switches[] = {{CBVivaVoce, FlagCaption(Image::OptHandsFree)},
                                                   {CBSaltoRisp, FlagCaption(Image::OptAnsweringMachineSkip)},
                                                   {CBTonoPSTN, FlagCaption(Image::OptToneOnPstnFailure)},
                                                   {CBConfermaEsito, FlagCaption(Image::OptCallConfirmation)},
                                                   {CBChiamaTuttiTLV, FlagCaption(Image::OptCallAllCentre)},
                                                   {CBChiamaTuttiVOX, FlagCaption(Image::OptCallAllVoice)}};
    for (const auto& item : switches) {
        QCheckBox* box = item.first;
        const int caption = item.second;
        general->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, box, caption] { storeChange(box, caption, false); });
    }

    sLabel2 = NewLabel(column, "sLabel2");
    BuildInputsGrid(column);
    sLabel2->setBuddy(GrigliaIngressi);

    sGroupBox5 = NewGroup(column, "sGroupBox5");
    EInst = NewCodeEdit(sGroupBox5, "EInst");
    // The installer code is masked; the star style supplies the mask character.
    EInst->setEchoMode(QLineEdit::Password);
    EInst->setStyle(StarStyle());
    EUte = NewCodeEdit(sGroupBox5, "EUte");
    for (const auto& item :
         {std::pair{EInst, CodeCaption("installer")}, std::pair{EUte, CodeCaption("user")}}) {
        TFieldEdit* edit = item.first;
        const int caption = item.second;
        // textEdited is emitted for the user's edits and not for setText, and the keystrokes of
        // one field in a row join one typing step.
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit, caption] { storeChange(edit, caption, true); });
        // Leaving pads the code: part of the same step.
        connect(edit, &TFieldEdit::Left, this, [this, edit, caption] { storeChange(edit, caption, true); });
    }
    LblInst = NewLabel(sGroupBox5, "LblInst", EInst);
    LblUte = NewLabel(sGroupBox5, "LblUte", EUte);
    auto* codes = new QFormLayout(sGroupBox5);
    codes->addRow(LblInst, EInst);
    codes->addRow(LblUte, EUte);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sGroupBox4);
    layout->addSpacing(4);
    layout->addWidget(sLabel2);
    layout->addWidget(GrigliaIngressi);
    layout->addSpacing(4);
    layout->addWidget(sGroupBox5);
    return column;
}

void TfrmOpzioni::BuildMessageGrid(QWidget* parent) {
    GridMessaggi = new QTableWidget(Image::MessageCount, 3, parent);
    GridMessaggi->setObjectName("GridMessaggi");
    SetupGrid(GridMessaggi, {26, 222, 84}, 22, 24);
    // The delegate is parented to the grid and kept in descriptionDelegate_, so that CommitOptions
    // can end an edit in progress.
    descriptionDelegate_ = new TDescriptionDelegate(State.Catalogue, GridMessaggi);
    GridMessaggi->setItemDelegateForColumn(MsgDescription, descriptionDelegate_);
    // The setText calls in LoadOptions also raise itemChanged, which storeChange ignores while
    // loading_ is set. The row becomes the step's part, so edits to different rows count as
    // different controls.
    connect(GridMessaggi, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == MsgDescription)
            storeChange(GridMessaggi, OptionsCaption("description"), false, item->row());
    });
    // Any key starts editing a description cell; the seconds cells have no edit flag, so these
    // triggers never open them.
    GridMessaggi->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    for (int r = 0; r < Image::MessageCount; ++r) {
        GridMessaggi->setItem(r, MsgDescription, new QTableWidgetItem);
        auto* seconds = new QTableWidgetItem;
        seconds->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // read-only
        seconds->setTextAlignment(Qt::AlignCenter);
        GridMessaggi->setItem(r, MsgSeconds, seconds);
    }
}

void TfrmOpzioni::BuildInputsGrid(QWidget* parent) {
    GrigliaIngressi = new QTableWidget(kInputCount, 5, parent);
    GrigliaIngressi->setObjectName("GrigliaIngressi");
    GrigliaIngressi->setItemDelegate(new TCentredIconDelegate(GrigliaIngressi));
    // No input cell is edited in place: marks change by double click or Space, and the wizard
    // opens on a click.
    GrigliaIngressi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetupGrid(GrigliaIngressi, {32, 35, 64, 64, 64}, 32, 36);
    for (int r = 0; r < kInputCount; ++r) {
        GrigliaIngressi->setItem(r, InWizard, FixedItem(QString(), palette()));
        GrigliaIngressi->item(r, InWizard)
            ->setData(Qt::DecorationRole, PageIcons::Large(PageIcons::Wizard, {28, 28}));
        // The mark cells are selectable but not editable, so the current cell can rest on them
        // when Space reaches the grid's filter.
        for (int c : {InPolarity, InAlarmBlock}) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            GrigliaIngressi->setItem(r, c, item);
        }
    }
    connect(GrigliaIngressi, &QTableWidget::cellDoubleClicked, this, &TfrmOpzioni::GrigliaIngressiDblClick);
    // Space on a mark cell goes through the same handler as a double click, so both toggle the
    // image and note the step alike.
    ToggleMarksWithSpace(
        GrigliaIngressi, [](int, int column) { return column == InPolarity || column == InAlarmBlock; },
        [this](int row, int column) { GrigliaIngressiDblClick(row, column); });
    connect(GrigliaIngressi, &QTableWidget::cellClicked, this, &TfrmOpzioni::GrigliaIngressiFixedCellClick);
}

// A code field takes digits only, at most six, and is padded with "0" to four when left.
TFieldEdit* TfrmOpzioni::NewCodeEdit(QWidget* parent, const char* name) {
    auto* edit = new TFieldEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(90);
    edit->SetKeyRule(KeyRules::Digit);
    edit->SetCapacity(CodeLength);
    edit->SetLeaveRule(PadCodeText);
    return edit;
}

// Runs at construction and again for another language, naming every group, button, label, control
// and header from the catalogue.
void TfrmOpzioni::SetTexts() {
    const int title = SectionInfo(TSection::Options).Text;
    pnlHeader->SetTexts(State.Catalogue, title);
    body_->setAccessibleName(LangText(title));
    const std::pair<QGroupBox*, int> groups[] = {{sGroupBox1, kDiallingText},
                                                 {sGroupBox2, OptionsCaption("message_delay")},
                                                 {sGroupBox3, kVoiceText},
                                                 {sGroupBox4, OptionsCaption("word")},
                                                 {sGroupBox5, SectionInfo(TSection::Codes).Text}};
    for (const auto& [group, number] : groups) {
        group->setTitle(LangText(number));
        group->setAccessibleName(LangText(number));
    }
    const std::pair<QAbstractButton*, int> buttons[] = {
        {CBDisContToni, FlagCaption(Image::OptDialToneCheck)},
        {CBSelImpulsi, FlagCaption(Image::OptPulseDialling)},
        {RBSelezione, kDiallingText},
        {RBVoceInLinea, FlagCaption(Image::OptVoiceOnLine)},
        {rbRitardo, kDelayText},
        {CBVivaVoce, FlagCaption(Image::OptHandsFree)},
        {CBSaltoRisp, FlagCaption(Image::OptAnsweringMachineSkip)},
        {CBTonoPSTN, FlagCaption(Image::OptToneOnPstnFailure)},
        {CBConfermaEsito, FlagCaption(Image::OptCallConfirmation)},
        {CBChiamaTuttiTLV, FlagCaption(Image::OptCallAllCentre)},
        {CBChiamaTuttiVOX, FlagCaption(Image::OptCallAllVoice)}};
    for (const auto& [button, number] : buttons) {
        button->setText(LangText(number));
        button->setAccessibleName(LangText(number));
    }
    // A label's text, and the name of the control it stands by (the delay's label is its unit).
    const std::tuple<QLabel*, QWidget*, int, int> labels[] = {
        {sLabel1, ERitardo, kSecondsText, kDelayText},
        {LblRipetizioni, SERipetizioni, OptionsCaption("repetitions"), OptionsCaption("repetitions")},
        {LblDurata, CBDurata, OptionsCaption("message_layout"), OptionsCaption("message_layout")},
        {LblSquilli, SESquilli, OptionsCaption("rings"), OptionsCaption("rings")},
        {LblTentativi, SETentativi, OptionsCaption("call_attempts"), OptionsCaption("call_attempts")},
        {sLabel2, GrigliaIngressi, OptionsCaption("inputs"), OptionsCaption("inputs")},
        {LblInst, EInst, CodeCaption("installer"), CodeCaption("installer")},
        {LblUte, EUte, CodeCaption("user"), CodeCaption("user")}};
    for (const auto& [label, control, text, name] : labels) {
        label->setText(LangText(text));
        control->setAccessibleName(LangText(name));
    }
    GridMessaggi->setAccessibleName(LangText(kVoiceText));

    // The layout list is refilled in the new language with signals blocked, and the choice is
    // restored. At construction the list is empty, so index -1 is restored, and LoadOptions picks
    // the real layout afterwards.
    const int layout = CBDurata->currentIndex();
    {
        const QSignalBlocker blocker(CBDurata);
        CBDurata->clear();
        for (int n = 1; n <= Image::LayoutCount; ++n)
            CBDurata->addItem(LangText(kLayoutTypeText) + ' ' + QString::number(n));
        CBDurata->setCurrentIndex(layout);
    }
    GridMessaggi->setHorizontalHeaderLabels(
        {LangText(31), LangText(OptionsCaption("description")), LangText(104)});
    // The wizard column's header is a fixed "W", not a catalogue text.
    GrigliaIngressi->setHorizontalHeaderLabels({LangText(31), QStringLiteral("W"),
                                                LangText(kInputTerminalText), LangText(kInputPolarityText),
                                                LangText(kInputAlarmBlockText)});
    // Each wizard cell gets the same tooltip in the current language.
    for (int r = 0; r < kInputCount; ++r)
        GrigliaIngressi->item(r, InWizard)->setToolTip(LangText(179));
}

// loading_ stays set for the whole fill, so no handler stores anything or marks it touched.
// storedDelay_ is read first because RBSelezioneClick derives the delay from it.
void TfrmOpzioni::LoadOptions() {
    const TOptionsFields f = LoadOptionsFields(Image());
    QScopedValueRollback loading(loading_, true);
    storedDelay_ = Image().MessageDelay();
    touched_.clear();
    CBDisContToni->setChecked(f.DisContToni);
    CBSelImpulsi->setChecked(f.SelImpulsi);
    {
        const QSignalBlocker blocker(CBDurata);
        CBDurata->setCurrentIndex(f.Durata);
    }
    // Selezione is checked first as the default; the exclusive group unchecks it if a later line
    // checks another start.
    RBSelezione->setChecked(true);
    if (f.MessageStart == TOptionsFields::Start::VoceInLinea)
        RBVoceInLinea->setChecked(true);
    if (f.MessageStart == TOptionsFields::Start::Ritardo)
        rbRitardo->setChecked(true);
    // Called directly because a start that is already checked emits no toggled, and the delay
    // field's state still has to follow it.
    RBSelezioneClick();
    // The stored delay then replaces the value that RBSelezioneClick put in.
    ERitardo->setValue(f.Ritardo);
    SERipetizioni->setValue(f.Ripetizioni);
    SESquilli->setValue(f.Squilli);
    SETentativi->setValue(f.Tentativi);
    CBTonoPSTN->setChecked(f.TonoPSTN);
    CBConfermaEsito->setChecked(f.ConfermaEsito);
    CBSaltoRisp->setChecked(f.SaltoRisp);
    CBChiamaTuttiVOX->setChecked(f.ChiamaTuttiVOX);
    CBChiamaTuttiTLV->setChecked(f.ChiamaTuttiTLV);
    CBVivaVoce->setChecked(f.VivaVoce);
    for (int r = 0; r < Image::MessageCount; ++r)
        GridMessaggi->item(r, MsgDescription)->setText(f.Descriptions[r]);
    // Set as program text, so the codes count as not edited until the user types.
    EInst->SetProgramText(f.Installer);
    EUte->SetProgramText(f.User);
    // Needed here because the layout index was set with signals blocked.
    CBDurataChange();
    RepaintInputs();
}

void TfrmOpzioni::CommitOptions() {
    // A pending cell or field edit is finished first, as moving the focus to the tool bar
    // would.
    descriptionDelegate_->FinishEdit();
    // A code field being typed in is padded now, as if it were left.
    QWidget* focused = window()->focusWidget();
    if (focused == EInst || focused == EUte)
        static_cast<TFieldEdit*>(focused)->ApplyLeaveRule();
    pnlHeader->Set()->setFocus();
    commitValues();
}

// Rebuilds the whole TOptionsFields from the controls at every store, taking the edited flags from
// the code fields and from touched_. MarkChangedDescriptions and CommitOptionsFields then take it
// into the image.
void TfrmOpzioni::commitValues() {
    TOptionsFields f;
    // A code the user left alone keeps its bytes.
    f.Installer = EInst->text();
    f.User = EUte->text();
    f.InstallerEdited = EInst->Edited();
    f.UserEdited = EUte->Edited();
    f.StartEdited = touched_.contains(startGroup_);
    f.TentativiEdited = touched_.contains(SETentativi);
    f.RipetizioniEdited = touched_.contains(SERipetizioni);
    f.SquilliEdited = touched_.contains(SESquilli);
    f.DisContToni = CBDisContToni->isChecked();
    f.SelImpulsi = CBSelImpulsi->isChecked();
    f.TonoPSTN = CBTonoPSTN->isChecked();
    f.ConfermaEsito = CBConfermaEsito->isChecked();
    f.SaltoRisp = CBSaltoRisp->isChecked();
    f.ChiamaTuttiVOX = CBChiamaTuttiVOX->isChecked();
    f.ChiamaTuttiTLV = CBChiamaTuttiTLV->isChecked();
    f.VivaVoce = CBVivaVoce->isChecked();
    // Ritardo wins over VoceInLinea, and Selezione is the fallback when neither is checked.
    f.MessageStart = rbRitardo->isChecked()       ? TOptionsFields::Start::Ritardo
                     : RBVoceInLinea->isChecked() ? TOptionsFields::Start::VoceInLinea
                                                  : TOptionsFields::Start::Selezione;
    f.Ritardo = ERitardo->value();
    f.Tentativi = SETentativi->value();
    f.Ripetizioni = SERipetizioni->value();
    f.Durata = CBDurata->currentIndex();
    f.Squilli = SESquilli->value();
    for (int r = 0; r < Image::MessageCount; ++r)
        f.Descriptions[r] = GridMessaggi->item(r, MsgDescription)->text();
    MarkChangedDescriptions(Image(), f);
    CommitOptionsFields(Image(), f);
}

// Nothing is stored while loading, while a start switch is updating the delay, or while
// State.UiUpdating is set. Otherwise the whole page is committed and the change is noted under its
// control and part.
void TfrmOpzioni::storeChange(const QObject* control, int captionText, bool typing, int part) {
    if (loading_ || changing_ || State.UiUpdating)
        return;
    commitValues();
    NoteChange(control, captionText, typing, part);
}

// valueChanged also fires for setValue, so loading is filtered out here. value is what enters
// touched_: the spin box itself or, for the delay, the start group.
void TfrmOpzioni::Track(QSpinBox* spin, const QObject* value, int captionText) {
    connect(spin, &QSpinBox::valueChanged, this, [this, spin, value, captionText] {
        if (loading_)
            return;
        touched_.insert(value);
        storeChange(spin, captionText, true);
    });
}

// Reads the start from the three buttons in the same order as commitValues. Only a delay start
// enables the field, and its value comes from DelayForStart with the stored delay.
void TfrmOpzioni::RBSelezioneClick() {
    const auto start = rbRitardo->isChecked()       ? TOptionsFields::Start::Ritardo
                       : RBVoceInLinea->isChecked() ? TOptionsFields::Start::VoceInLinea
                                                    : TOptionsFields::Start::Selezione;
    ERitardo->setEnabled(start == TOptionsFields::Start::Ritardo);
    ERitardo->setValue(DelayForStart(start, storedDelay_));
}

void TfrmOpzioni::CBDurataChange() {
    const TMessageLayout layout = MessageLayoutOf(CBDurata->currentIndex());
    // An unknown stored layout shows every message, without lengths.
    const int rows = layout.Rows > 0 ? layout.Rows : Image::MessageCount;
    // For example, a layout with 4 rows shows rows 0 to 3 with their lengths and hides the rest;
    // an unknown layout shows every row with blank lengths.
    for (int r = 0; r < Image::MessageCount; ++r) {
        GridMessaggi->setRowHidden(r, r >= rows);
        GridMessaggi->item(r, MsgSeconds)
            ->setText(layout.Rows > 0 && r < rows ? QString::number(layout.Seconds[r]) : QString());
    }
}

// Reads each input's icons and checkable states again from the image, using 1-based input numbers;
// call it after any change to polarity or block.
void TfrmOpzioni::RepaintInputs() {
    for (int r = 0; r < kInputCount; ++r) {
        const int input = r + 1;
        GrigliaIngressi->item(r, InPolarity)
            ->setData(Qt::DecorationRole,
                      PageIcons::Output(InputPolarityHigh(Image(), input) ? PageIcons::PolarityHigh
                                                                          : PageIcons::PolarityLow));
        GrigliaIngressi->item(r, InAlarmBlock)
            ->setData(Qt::DecorationRole,
                      PageIcons::Output(InputAlarmBlocked(Image(), input) ? PageIcons::CheckMark
                                                                          : PageIcons::Blank));
        ExposeMark(GrigliaIngressi->item(r, InPolarity), InputPolarityHigh(Image(), input));
        ExposeMark(GrigliaIngressi->item(r, InAlarmBlock), InputAlarmBlocked(Image(), input));
    }
}

// Toggles the image directly instead of going through commitValues. The part packs row and column,
// so the polarity of row 2 gives 2 * 8 + 3 = 19.
void TfrmOpzioni::GrigliaIngressiDblClick(int row, int column) {
    if (column == InPolarity)
        ToggleInputPolarity(Image(), row + 1);
    else if (column == InAlarmBlock)
        ToggleInputAlarmBlock(Image(), row + 1);
    RepaintInputs();
    NoteChange(GrigliaIngressi, column == InPolarity ? kInputPolarityText : kInputAlarmBlockText, false,
               row * 8 + column);
}

void TfrmOpzioni::GrigliaIngressiFixedCellClick(int row, int column) {
    if (column != InWizard || row < 0 || row >= kInputCount)
        return;
    // A step named after the page is noted first, and one for the wizard after it closes, so what
    // came before and the wizard's work are separate steps.
    NoteStep();
    TfrmWizard wizard(State, Image(), row + 1, this);
    // Modal: the inputs are repainted only after the wizard closes.
    wizard.exec();
    NoteStep(ImageSteps::WiringWizard);
    RepaintInputs();
}

// RunGet is given the section, a commit of pending edits, the receive of the options and codes
// into the image, and LoadOptions to refresh the controls.
void TfrmOpzioni::BtnGetClick() {
    // The controls show the image afterwards whether or not the receive succeeded.
    RunGet(
        Section::Options, [this] { CommitOptions(); },
        [](TLink& link, TConfigImage& image) { return ReceiveOptions(link, OpzioniOf(image), CodiciOf(image)); },
        [this] { LoadOptions(); });
}

void TfrmOpzioni::BtnSetClick() {
    // As Get, but sends the image's options and codes, with no reload afterwards.
    RunSet(Section::Options, [this] { CommitOptions(); }, [](TLink& link, const TConfigImage& image) {
        return SendOptions(link, OpzioniOf(image), CodiciOf(image));
    });
}
