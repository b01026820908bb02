/*
 * Builds the modal wiring wizard out of three group boxes: the jumper picture with up/down arrows,
 * the wiring picture with previous/next arrows and its description, and a polarity group. The
 * polarity group compares the input's polarity in the image with the one the shown wiring stands
 * for. Every arrow click changes only state_ through a rules function and then calls ShowState,
 * which redraws all pictures and texts from state_ and image_. The image is written only by the OK
 * handler. The constructor must run SetTexts before ShowState, because ShowState builds accessible
 * names from the caption labels' texts.
 */
#include "WiringWizard.h"

#include "AppState.h"
#include "OptionsRules.h"
#include "PageIcons.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Texts of the wizard's arrow buttons.
enum : int { TextJumperUp = 340, TextJumperDown = 341, TextPreviousWiring = 342, TextNextWiring = 343 };
// Texts of the polarity group: its title, the two rows and what OK does.
enum : int {
    TextPolarity = 117,
    TextLow = 891,
    TextHigh = 892,
    TextSetNow = 662,
    TextWithThisWiring = 663,
    TextOkChanges = 664,
    TextOkKeeps = 665
};

// Every arrow gets the same fixed size, so the up/down pair and the left/right pair line up around
// the pictures between them.
QToolButton* NewArrow(QWidget* parent, const char* name, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setFixedSize(30, 26);
    return button;
}

// Pictures are shown as pixmaps in fixed-size, centred labels, so a picture of another size does
// not change the layout.
QLabel* NewPicture(QWidget* parent, const char* name, QSize size) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

// Only the input number comes from the caller; the other fields of state_ keep their defaults, so
// the jumper and wiring shown at opening do not depend on the image's current polarity.
TfrmWizard::TfrmWizard(TAppState& state, TConfigImage& image, int input, QWidget* parent)
    : QDialog(parent), app_(state), image_(image) {
    setObjectName("frmWizard");
    setModal(true);
    state_.Input = input;

    sGroupBox1 = new QGroupBox(this);
    sGroupBox1->setObjectName("sGroupBox1");
    sSpeedButton1 = NewArrow(sGroupBox1, "sSpeedButton1", Qt::UpArrow);
    PaintBox1 = NewPicture(sGroupBox1, "PaintBox1", PageIcons::JumperSize);
    sSpeedButton2 = NewArrow(sGroupBox1, "sSpeedButton2", Qt::DownArrow);
    auto* left = new QVBoxLayout(sGroupBox1);
    left->addStretch(1);
    left->addWidget(sSpeedButton1, 0, Qt::AlignHCenter);
    left->addWidget(PaintBox1, 0, Qt::AlignHCenter);
    left->addWidget(sSpeedButton2, 0, Qt::AlignHCenter);
    left->addStretch(1);

    sGroupBox2 = new QGroupBox(this);
    sGroupBox2->setObjectName("sGroupBox2");
    sSpeedButton3 = NewArrow(sGroupBox2, "sSpeedButton3", Qt::LeftArrow);
    sSpeedButton4 = NewArrow(sGroupBox2, "sSpeedButton4", Qt::RightArrow);
    lblDescrizione = new QLabel(sGroupBox2);
    lblDescrizione->setObjectName("lblDescrizione");
    lblDescrizione->setAlignment(Qt::AlignCenter);
    lblDescrizione->setWordWrap(true);
    PaintBox2 = NewPicture(sGroupBox2, "PaintBox2", PageIcons::WiringSize);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(sSpeedButton3);
    arrows->addWidget(lblDescrizione, 1);
    arrows->addWidget(sSpeedButton4);
    auto* right = new QVBoxLayout(sGroupBox2);
    right->addLayout(arrows);
    right->addWidget(PaintBox2, 0, Qt::AlignHCenter);

    ToolButton1 = new QToolButton(this);
    ToolButton1->setObjectName("ToolButton1");
    ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ToolButton3 = new QToolButton(this);
    ToolButton3->setObjectName("ToolButton3");
    ToolButton3->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QToolButton* button : {ToolButton1, ToolButton3}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMinimumWidth(90);
    }
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(ToolButton1);
    bar->addWidget(ToolButton3);

    BuildPolarityGroup();
    auto* groups = new QHBoxLayout;
    groups->addWidget(sGroupBox1);
    groups->addWidget(sGroupBox2, 1);
    groups->addWidget(sGroupBox3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(bar);
    // With a fixed size constraint, the dialog always takes its layout's size hint and cannot be
    // resized by the user; it resizes itself when texts change.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(sSpeedButton1, &QToolButton::clicked, this, &TfrmWizard::sSpeedButton1Click);
    connect(sSpeedButton2, &QToolButton::clicked, this, &TfrmWizard::sSpeedButton2Click);
    connect(sSpeedButton3, &QToolButton::clicked, this, &TfrmWizard::sSpeedButton3Click);
    connect(sSpeedButton4, &QToolButton::clicked, this, &TfrmWizard::sSpeedButton4Click);
    connect(ToolButton1, &QToolButton::clicked, this, &TfrmWizard::ToolButton1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TfrmWizard::ToolButton3Click);
    // Enter confirms as a default button would (Escape cancels through the dialog).
    for (const int key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, ToolButton1, &QToolButton::click);

    // This order is required: ShowState reads lblNowCaption and lblAfterCaption, which only
    // SetTexts fills.
    SetTexts();
    ShowState();
}

// Rows 0 and 8 stretch so the content stays vertically centred. Rows 3 and 6 are 10 px spacers.
// The captions and the outcome span both columns, and column 1 takes the spare width for the
// polarity names.
void TfrmWizard::BuildPolarityGroup() {
    sGroupBox3 = new QGroupBox(this);
    sGroupBox3->setObjectName("sGroupBox3");
    const auto label = [this](const char* name) {
        auto* l = new QLabel(sGroupBox3);
        l->setObjectName(name);
        return l;
    };
    lblNowCaption = label("lblNowCaption");
    imgNow = label("imgNow");
    lblNow = label("lblNow");
    lblAfterCaption = label("lblAfterCaption");
    imgAfter = label("imgAfter");
    lblAfter = label("lblAfter");
    for (QLabel* icon : {imgNow, imgAfter})
        icon->setFixedSize(PageIcons::OutputSize);
    lblOutcome = label("lblOutcome");
    lblOutcome->setWordWrap(true);
    // With a fixed width and word wrap, a long outcome text grows downwards instead of widening
    // the fixed-size dialog.
    lblOutcome->setFixedWidth(170);
    auto* grid = new QGridLayout(sGroupBox3);
    grid->setRowStretch(0, 1);
    grid->addWidget(lblNowCaption, 1, 0, 1, 2);
    grid->addWidget(imgNow, 2, 0);
    grid->addWidget(lblNow, 2, 1);
    grid->setRowMinimumHeight(3, 10);
    grid->addWidget(lblAfterCaption, 4, 0, 1, 2);
    grid->addWidget(imgAfter, 5, 0);
    grid->addWidget(lblAfter, 5, 1);
    grid->setRowMinimumHeight(6, 10);
    grid->addWidget(lblOutcome, 7, 0, 1, 2);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(1, 1);
}

void TfrmWizard::SetTexts() {
    const auto text = [this](int n) { return app_.LangText(n); };
    setWindowTitle(text(179));
    // The suffix is set in the title first, and the accessible name is then copied from that
    // title, so both carry it.
    sGroupBox1->setTitle(text(180) + " [16]");
    sGroupBox1->setAccessibleName(sGroupBox1->title());
    sGroupBox2->setTitle(text(181));
    sGroupBox2->setAccessibleName(text(181));
    const std::pair<QToolButton*, int> hints[] = {{sSpeedButton1, TextJumperUp},
                                                  {sSpeedButton2, TextJumperDown},
                                                  {sSpeedButton3, TextPreviousWiring},
                                                  {sSpeedButton4, TextNextWiring}};
    // The arrow buttons have no visible text, so the same catalogue text serves both as the
    // tooltip and as the name read by screen readers.
    for (const auto& [button, number] : hints) {
        button->setToolTip(text(number));
        button->setAccessibleName(text(number));
    }
    PaintBox1->setAccessibleName(text(180));
    sGroupBox3->setTitle(text(TextPolarity));
    sGroupBox3->setAccessibleName(text(TextPolarity));
    lblNowCaption->setText(text(TextSetNow));
    lblAfterCaption->setText(text(TextWithThisWiring));
    ToolButton1->setText(text(8));
    ToolButton1->setAccessibleName(text(8));
    ToolButton3->setText(text(9));
    ToolButton3->setAccessibleName(text(9));
}

// This is called after every change to state_. It derives the jumper picture from JumperLower and
// derives the wiring picture, its description and the "after" polarity from Picture alone.
void TfrmWizard::ShowState() {
    PaintBox1->setPixmap(
        PageIcons::Picture(WizardJumperPictureName(state_.JumperLower), PageIcons::JumperSize));
    PaintBox2->setPixmap(PageIcons::Picture(WizardPictureName(state_.Picture), PageIcons::WiringSize));
    const QString description = app_.LangText(WizardDescriptionText(state_.Picture));
    lblDescrizione->setText(description);
    lblDescrizione->setAccessibleName(description);
    PaintBox2->setAccessibleName(description);

    // The polarity as the grid shows it: its icon and its name.
    const auto show = [this](QLabel* icon, QLabel* name, QLabel* caption, bool high) {
        icon->setPixmap(PageIcons::Output(high ? PageIcons::PolarityHigh : PageIcons::PolarityLow));
        name->setText(app_.LangText(high ? TextHigh : TextLow));
        for (QLabel* l : {icon, name})
            l->setAccessibleName(caption->text() + ": " + name->text());
    };
    // "now" comes from the image for this input, and "after" comes only from the shown wiring
    // picture; the jumper position takes no part in it.
    const bool now = InputPolarityHigh(image_, state_.Input);
    const bool after = WizardPolarityHigh(state_.Picture);
    show(imgNow, lblNow, lblNowCaption, now);
    show(imgAfter, lblAfter, lblAfterCaption, after);
    // Both outcome texts take the input number as %1. For example, with now high and after low on
    // input 2, the changes text is shown for input 2, in bold.
    lblOutcome->setText(app_.LangText(now == after ? TextOkKeeps : TextOkChanges).arg(state_.Input));
    lblOutcome->setAccessibleName(lblOutcome->text());
    // A change is what the installer must not miss.
    lblOutcome->setStyleSheet(now == after ? QString() : QStringLiteral("font-weight: bold;"));
}

// Like the other three arrow handlers, this leaves any limit or wrap-around to the rules function
// and then redraws.
void TfrmWizard::sSpeedButton1Click() {
    WizardJumperUp(state_);
    ShowState();
}

void TfrmWizard::sSpeedButton2Click() {
    WizardJumperDown(state_);
    ShowState();
}

void TfrmWizard::sSpeedButton3Click() {
    WizardPreviousPicture(state_);
    ShowState();
}

void TfrmWizard::sSpeedButton4Click() {
    WizardNextPicture(state_);
    ShowState();
}

// Until this point only state_ has changed; WizardApply now writes into the caller's image, which
// is held by reference, and the dialog is then accepted.
void TfrmWizard::ToolButton1Click() {
    WizardApply(image_, state_);
    accept();
}

// Closes the dialog without calling WizardApply, so the wizard's choices are dropped.
void TfrmWizard::ToolButton3Click() {
    reject();
}
