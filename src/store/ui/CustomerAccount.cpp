#include "CustomerAccount.h"

#include "AccountRules.h"
#include "Catalogue.h"
#include "FieldEdit.h"

#include <QDate>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

namespace {
QString LongDate(double days) {
    if (!std::isfinite(days) || days <= 0)
        return QString();
    const QDate date = QDate(1899, 12, 30).addDays(qint64(std::floor(days)));
    return QLocale().toString(date, QLocale::LongFormat);
}
} // namespace

TfrmCustAccount::TfrmCustAccount(TAppState& state, TConfigImage& image, std::function<QString()> newCode,
                                 QWidget* parent)
    : QDialog(parent), state_(state), image_(image), newCode_(std::move(newCode)) {
    setObjectName("frmCustAccount");
    setWindowTitle(state.LangText(145));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    ApplyWindowMenuTexts(this, state.Catalogue);

    auto line = [this](const char* name, int capacity) {
        auto* edit = new TFieldEdit(this);
        edit->setObjectName(name);
        edit->SetCapacity(capacity);
        return edit;
    };
    // The code takes hexadecimal digits in upper case; a code the user changed is padded on
    // the left with "0" when the field is left.
    auto* code = line("EAccount", Image::CodiceCapacity);
    code->SetKeyRule(KeyRules::HexDigit);
    code->SetLeaveRule([](const QString& text) { return text.rightJustified(Image::CodiceCapacity, '0'); });
    EAccount = code;
    sSpeedButton1 = new QToolButton(this);
    sSpeedButton1->setObjectName("sSpeedButton1");
    sSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    sSpeedButton1->setToolTip(state.LangText(155));
    sSpeedButton1->setAccessibleName(state.LangText(155));
    sSpeedButton1->setEnabled(bool(newCode_));
    connect(sSpeedButton1, &QToolButton::clicked, this, [this] {
        if (newCode_)
            EAccount->setText(CleanCustomerCode(newCode_()));
    });

    auto* name = line("ENome", Image::NomeCapacity);
    name->SetKeyRule([](QChar c) { return IsNameBracket(c) ? QChar() : c; });
    ENome = name;
    EIndirizzo = line("EIndirizzo", Image::IndirizzoCapacity);
    EComune = line("EComune", Image::ComuneCapacity);
    ETelefono = line("ETelefono", Image::TelefonoCapacity);
    EDesc = line("EDesc", Image::DescrImpiantoCapacity);
    // The note takes at most its capacity, typed or pasted.
    ENote = new TTextEdit(Image::NoteCapacity, this);
    ENote->setObjectName("ENote");
    ENote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ENote->setTabChangesFocus(true); // Tab moves on, as in every other field of the form
    ENote->setFixedHeight(90);
    lblDate = new QLabel(this);
    lblDate->setObjectName("lblDate");

    // Under each field, a note of what the field did not take of the installer's last typing
    // or paste, and why.
    auto note = [&](QWidget* edit, const QString& rule = {}) {
        auto* n = new TEntryNote(state.Catalogue, this);
        if (auto* lineEdit = qobject_cast<TFieldEdit*>(edit))
            n->Watch(lineEdit, rule);
        else
            n->Watch(static_cast<TTextEdit*>(edit));
        notes_.push_back(n);
        return n;
    };
    TEntryNote* codeNote = note(EAccount, state.LangText(497));
    TEntryNote* nameNote = note(ENome, state.LangText(496));
    TEntryNote* addressNote = note(EIndirizzo);
    TEntryNote* townNote = note(EComune);
    TEntryNote* phoneNote = note(ETelefono);
    TEntryNote* descriptionNote = note(EDesc);
    TEntryNote* noteNote = note(ENote);

    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(EAccount, 1);
    codeRow->addWidget(sSpeedButton1);
    auto* top = new QFormLayout;
    top->addRow(state.LangText(154), codeRow);
    top->addRow(QString(), codeNote);

    // A stored code that breaks the rules (from an older store) is kept as it is unless the
    // installer changes it; the form says so and offers the mended code.
    bool codeChanged = false;
    const QString mended = CleanCustomerCode(image.Codice(), &codeChanged);
    lblCodeProblem = new QLabel(this);
    lblCodeProblem->setObjectName("lblCodeProblem");
    lblCodeProblem->setWordWrap(true);
    lblCodeProblem->setText(state.LangText(600).arg(image.Codice()));
    lblCodeProblem->setAccessibleName(lblCodeProblem->text());
    btnMendCode = new QToolButton(this);
    btnMendCode->setObjectName("btnMendCode");
    btnMendCode->setText(state.LangText(601).arg(mended));
    btnMendCode->setAccessibleName(btnMendCode->text());
    connect(btnMendCode, &QToolButton::clicked, this, [this, mended] { EAccount->setText(mended); });
    lblCodeProblem->setVisible(codeChanged);
    btnMendCode->setVisible(codeChanged);
    top->addRow(lblCodeProblem);
    top->addRow(QString(), btnMendCode);

    auto* group = new QGroupBox(state.LangText(146), this);
    group->setObjectName("GroupBox1");
    auto* general = new QFormLayout(group);
    const std::tuple<QWidget*, int, TEntryNote*> generalRows[] = {{ENome, 147, nameNote},
                                                                   {EIndirizzo, 148, addressNote},
                                                                   {EComune, 149, townNote},
                                                                   {ETelefono, 150, phoneNote}};
    for (const auto& [edit, text, fieldNote] : generalRows) {
        general->addRow(state.LangText(text), edit);
        general->addRow(QString(), fieldNote);
    }

    auto* more = new QFormLayout;
    more->addRow(state.LangText(151), EDesc);
    more->addRow(QString(), descriptionNote);
    more->addRow(state.LangText(152), ENote);
    more->addRow(QString(), noteNote);
    auto* lblLastMod = new QLabel(state.LangText(153), this);
    lblLastMod->setObjectName("lblLastMod");
    more->addRow(lblLastMod, lblDate);

    // Every field is named for screen readers by its label.
    const std::pair<QWidget*, int> names[] = {{EAccount, 154}, {ENome, 147},  {EIndirizzo, 148}, {EComune, 149},
                                              {ETelefono, 150}, {EDesc, 151}, {ENote, 152},      {lblDate, 153}};
    for (const auto& [widget, text] : names)
        widget->setAccessibleName(state.LangText(text));

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto button = [&](const char* name, QStyle::StandardPixmap icon, int text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setText(state.LangText(text));
        b->setToolTip(state.LangText(text));
        b->setAccessibleName(state.LangText(text));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addWidget(b);
        return b;
    };
    ToolButton1 = button("ToolButton1", QStyle::SP_DialogOkButton, 8);
    ToolButton3 = button("ToolButton3", QStyle::SP_DialogCancelButton, 9);
    connect(ToolButton1, &QToolButton::clicked, this, &TfrmCustAccount::Confirm);
    connect(ToolButton3, &QToolButton::clicked, this, &QDialog::reject);
    // Enter in a one-line field confirms, as a dialog's default button would (the notes keep
    // Enter for their new lines; Escape cancels through the dialog).
    for (QLineEdit* edit : {EAccount, ENome, EIndirizzo, EComune, ETelefono, EDesc})
        connect(edit, &QLineEdit::returnPressed, ToolButton1, &QToolButton::click);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addLayout(more);
    layout->addLayout(bar);
    setMinimumWidth(460);

    // The stored texts as they are; only what the user changes is checked against the rules.
    const std::pair<QLineEdit*, QString> texts[] = {{EAccount, image.Codice()},       {ENome, image.Nome()},
                                                    {EIndirizzo, image.Indirizzo()},  {EComune, image.Comune()},
                                                    {ETelefono, image.Telefono()},    {EDesc, image.DescrImpianto()}};
    for (const auto& [edit, text] : texts)
        static_cast<TFieldEdit*>(edit)->SetProgramText(text);
    ENote->setPlainText(image.Note());
    note_ = image.Note();
    lblDate->setText(LongDate(image.LastChange()));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmCustAccount::Confirm() {
    // Only the fields the user changed are stored: a field left alone keeps its stored text
    // exactly, also one that an older store wrote against today's rules.
    auto edited = [](QLineEdit* edit) { return static_cast<TFieldEdit*>(edit)->Edited(); };
    if (edited(EAccount))
        image_.SetCodice(CleanCustomerCode(EAccount->text()));
    if (edited(ENome))
        image_.SetNome(CleanCustomerName(ENome->text()));
    if (edited(EIndirizzo))
        image_.SetIndirizzo(EIndirizzo->text().left(Image::IndirizzoCapacity));
    if (edited(EComune))
        image_.SetComune(EComune->text().left(Image::ComuneCapacity));
    if (edited(ETelefono))
        image_.SetTelefono(ETelefono->text().left(Image::TelefonoCapacity));
    if (edited(EDesc))
        image_.SetDescrImpianto(EDesc->text().left(Image::DescrImpiantoCapacity));
    if (ENote->toPlainText() != note_)
        image_.SetNote(ENote->toPlainText().left(Image::NoteCapacity));
    accept();
}
