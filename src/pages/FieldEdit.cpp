#include "FieldEdit.h"

#include "TextCodec.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QValidator>
#include <algorithm>

namespace KeyRules {
QChar Digit(QChar c) {
    return c >= u'0' && c <= u'9' ? c : QChar();
}

QChar DialDigit(QChar c) {
    return c == u',' ? c : Digit(c);
}

QChar HexDigit(QChar c) {
    c = c.toUpper();
    return Digit(c).isNull() && !(c >= u'A' && c <= u'F') ? QChar() : c;
}

QChar ContactIdDigit(QChar c) {
    c = c.toUpper();
    if (c == u'0')
        return QChar(u'A');
    return (c >= u'1' && c <= u'9') || (c >= u'A' && c <= u'F') ? c : QChar();
}

QChar SiaLetter(QChar c) {
    c = c.toUpper();
    return c >= u'A' && c <= u'Z' ? c : QChar();
}

QChar AnsiCharacter(QChar c) {
    const QString one(c);
    return !c.isSurrogate() && FromAnsi(ToAnsi(one)) == one ? c : QChar(u'?');
}

QString Apply(const TKeyRule& rule, const QString& text) {
    if (!rule)
        return text;
    QString kept;
    for (QChar c : text) {
        const QChar mapped = rule(c);
        if (!mapped.isNull())
            kept.append(mapped);
    }
    return kept;
}
} // namespace KeyRules

namespace {
qsizetype CommonPrefix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

qsizetype CommonSuffix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}
} // namespace

// Sees every change of the field's text. A change the program makes passes untouched; a
// change the user makes is split into the text that stayed and the text that came in, and
// only the latter passes the key rule and the capacity.
class TFieldEdit::TValidator : public QValidator {
  public:
    explicit TValidator(TFieldEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        const TFieldEdit* e = edit_;
        const QString& before = e->last_;
        if (e->programSetting_ || input == before)
            return Acceptable;
        // The text after the cursor is what stayed behind the insertion.
        qsizetype tail = input.size() - pos;
        if (tail < 0 || tail > before.size() || !before.endsWith(QStringView(input).right(tail)))
            tail = CommonSuffix(before, input);
        const QString headBefore = before.left(before.size() - tail);
        const QString headInput = input.left(input.size() - tail);
        qsizetype start = CommonPrefix(headBefore, headInput);
        if (e->insertAt_ >= 0)
            start = std::min<qsizetype>(start, e->insertAt_);
        const QString inserted = headInput.mid(start);
        QString kept = KeyRules::Apply(e->rule_, inserted);
        const qsizetype room = e->capacity_ - (start + tail);
        if (kept.size() > room)
            kept.truncate(std::max<qsizetype>(0, room));
        if (!inserted.isEmpty() && kept.isEmpty())
            return Invalid; // refused, or no room: the text stays as it was
        input = headInput.left(start) + kept + input.right(tail);
        pos = int(start + kept.size());
        return Acceptable;
    }

  private:
    TFieldEdit* edit_;
};

TFieldEdit::TFieldEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(32767);
    setValidator(new TValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        last_ = text;
        insertAt_ = -1;
    });
    connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

void TFieldEdit::SetProgramText(const QString& text) {
    programSetting_ = true;
    setText(text);
    programSetting_ = false;
    last_ = text;
    programText_ = text;
    edited_ = false;
    setModified(false);
}

bool TFieldEdit::IsRealLeave(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

bool TFieldEdit::IsPassingFocusLoss(const QEvent* event) {
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

bool TFieldEdit::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonRelease:
        // The insertion this event may bring starts at the selection, else at the cursor.
        insertAt_ = hasSelectedText() ? selectionStart() : cursorPosition();
        break;
    case QEvent::Drop:
        insertAt_ = -1;
        break;
    case QEvent::ShortcutOverride: {
        // The field's own undo takes back what was typed in it; with nothing of its own left,
        // the keys go to the window's Undo and Redo.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Undo) && !isUndoAvailable()) ||
            (key->matches(QKeySequence::Redo) && !isRedoAvailable())) {
            event->ignore();
            return false;
        }
        break;
    }
    default:
        break;
    }
    return QLineEdit::event(event);
}

void TFieldEdit::ApplyLeaveRule() {
    if (!leaveRule_ || !Edited())
        return;
    const QString left = leaveRule_(text());
    if (left == text())
        return;
    programSetting_ = true;
    setText(left);
    programSetting_ = false;
    edited_ = true;
}

void TFieldEdit::focusOutEvent(QFocusEvent* event) {
    if (IsRealLeave(event->reason())) {
        ApplyLeaveRule();
        emit Left();
    }
    QLineEdit::focusOutEvent(event);
}

TTextEdit::TTextEdit(int capacity, QWidget* parent) : QPlainTextEdit(parent), capacity_(capacity) {}

int TTextEdit::room() const {
    const QTextCursor cursor = textCursor();
    return capacity_ - int(toPlainText().size()) + (cursor.selectionEnd() - cursor.selectionStart());
}

void TTextEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool inserts = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         (!text.isEmpty() && text[0].isPrint());
    if (inserts && !isReadOnly() && room() < 1) {
        event->accept(); // full: the key is refused
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly())
        return;
    const QString text = source->text().left(std::max(0, room()));
    if (text.isEmpty())
        return;
    QMimeData fitting;
    fitting.setText(text);
    QPlainTextEdit::insertFromMimeData(&fitting);
}
