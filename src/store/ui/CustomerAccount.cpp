#include "CustomerAccount.h"

#include "AccountRules.h"
#include "Catalogue.h"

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

QString FilterAccountCode(const QString& text) {
    QString out;
    for (QChar c : text.toUpper())
        if (IsCustomerCodeChar(c))
            out += c;
    return out;
}

namespace {
// Applies a filter to everything that reaches a line edit (keys, paste, drops) and cuts the
// result to the field's capacity, keeping the cursor where the user was typing. The cut comes
// after the filter, so that refused characters never push wanted ones out.
void FilterEdits(QLineEdit* edit, QString (*filter)(const QString&), int capacity) {
    edit->setMaxLength(32767);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, filter, capacity](const QString& text) {
        const QString filtered = filter(text).left(capacity);
        if (filtered == text)
            return;
        const int cursor = edit->cursorPosition() - (text.size() - filtered.size());
        edit->setText(filtered);
        edit->setCursorPosition(qMax(0, cursor));
    });
}

// The code field pads itself on the left to 10 characters when it is left.
class TCodeEdit : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusOutEvent(QFocusEvent* event) override {
        if (text().size() < Image::CodiceCapacity)
            setText(text().rightJustified(Image::CodiceCapacity, '0'));
        QLineEdit::focusOutEvent(event);
    }
};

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
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaxLength(capacity);
        return edit;
    };
    EAccount = new TCodeEdit(this);
    EAccount->setObjectName("EAccount");
    FilterEdits(EAccount, FilterAccountCode, Image::CodiceCapacity);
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

    ENome = line("ENome", Image::NomeCapacity);
    FilterEdits(ENome, [](const QString& text) { return CleanCustomerName(text); }, Image::NomeCapacity);
    EIndirizzo = line("EIndirizzo", Image::IndirizzoCapacity);
    EComune = line("EComune", Image::ComuneCapacity);
    ETelefono = line("ETelefono", Image::TelefonoCapacity);
    EDesc = line("EDesc", Image::DescrImpiantoCapacity);
    ENote = new QPlainTextEdit(this);
    ENote->setObjectName("ENote");
    ENote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ENote->setFixedHeight(90);
    // The note keeps at most its capacity, also when more is pasted.
    connect(ENote, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = ENote->toPlainText();
        if (text.size() > Image::NoteCapacity) {
            QSignalBlocker block(ENote);
            ENote->setPlainText(text.left(Image::NoteCapacity));
            ENote->moveCursor(QTextCursor::End);
        }
    });
    lblDate = new QLabel(this);
    lblDate->setObjectName("lblDate");

    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(EAccount, 1);
    codeRow->addWidget(sSpeedButton1);
    auto* top = new QFormLayout;
    top->addRow(state.LangText(154), codeRow);

    auto* group = new QGroupBox(state.LangText(146), this);
    group->setObjectName("GroupBox1");
    auto* general = new QFormLayout(group);
    const std::pair<QWidget*, int> generalRows[] = {{ENome, 147}, {EIndirizzo, 148}, {EComune, 149}, {ETelefono, 150}};
    for (const auto& [edit, text] : generalRows)
        general->addRow(state.LangText(text), edit);

    auto* more = new QFormLayout;
    more->addRow(state.LangText(151), EDesc);
    more->addRow(state.LangText(152), ENote);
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

    EAccount->setText(image.Codice());
    ENome->setText(image.Nome());
    EIndirizzo->setText(image.Indirizzo());
    EComune->setText(image.Comune());
    ETelefono->setText(image.Telefono());
    EDesc->setText(image.DescrImpianto());
    ENote->setPlainText(image.Note());
    lblDate->setText(LongDate(image.LastChange()));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmCustAccount::Confirm() {
    image_.SetCodice(CleanCustomerCode(EAccount->text()));
    image_.SetNome(CleanCustomerName(ENome->text()));
    image_.SetIndirizzo(EIndirizzo->text().left(Image::IndirizzoCapacity));
    image_.SetComune(EComune->text().left(Image::ComuneCapacity));
    image_.SetTelefono(ETelefono->text().left(Image::TelefonoCapacity));
    image_.SetDescrImpianto(EDesc->text().left(Image::DescrImpiantoCapacity));
    image_.SetNote(ENote->toPlainText().left(Image::NoteCapacity));
    accept();
}
