/*
 * Line and text editors that limit what the user enters to a key rule and a capacity, and report
 * what was refused or cut through EntryLost. TFieldEdit's validator compares each new text with
 * last_, the text it had before. last_, insertAt_ and hasFixed_ are reset on every text change,
 * and event() records where an insertion starts. Text the program sets passes unchecked.
 * TEntryLosses merges the reports from keys typed one by one. TEntryNote and
 * ReportEntryLossInStatusBar turn the reports into text with DescribeEntryLoss, and clear it on
 * EntryClean.
 */
#include "FieldEdit.h"

#include "Catalogue.h"
#include "PageForm.h"
#include "TextCodec.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QValidator>
#include <algorithm>
#include <memory>

namespace {
// Counts the leading characters the two strings share: "abc" and "abd" give 2.
qsizetype CommonPrefix(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Counts the trailing characters the two strings share: "1234" and "934" give 2.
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

    // Example: the text is "AB", capacity 2, and "X" is typed at position 1. input is "AXB" and
    // pos is 2, so tail = 1, start = 1 and inserted = "X". room = 2 − (1 + 1) = 0, nothing is
    // kept, and Invalid leaves "AB" as it was.
    State validate(QString& input, int& pos) const override {
        TFieldEdit* e = edit_;
        const QString& before = e->last_;
        // The text this validator produced last time also passes again untouched.
        if (e->programSetting_ || input == before || (e->hasFixed_ && input == e->fixed_))
            return Acceptable;
        // The text after the cursor is what stayed behind the insertion.
        qsizetype tail = input.size() - pos;
        // When the cursor position doesn't match the old text, the shared ending is found by
        // comparison instead.
        if (tail < 0 || tail > before.size() || !before.endsWith(QStringView(input).right(tail)))
            tail = CommonSuffix(before, input);
        const QString headBefore = before.left(before.size() - tail);
        const QString headInput = input.left(input.size() - tail);
        qsizetype start = CommonPrefix(headBefore, headInput);
        // Pasting "BX" over a selected "B" in "ABC" gives a common prefix of 2, which would see
        // only "X". insertAt_ = 1 moves the start back, so "BX" is checked as a whole.
        if (e->insertAt_ >= 0)
            start = std::min<qsizetype>(start, e->insertAt_);
        QString inserted = headInput.mid(start);
        // One line: the line breaks and tabs of a pasted text become blanks, other control
        // characters are refused.
        inserted.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (QChar& c : inserted)
            if (c == u'\r' || c == u'\n' || c == u'\t')
                c = u' ';
        const TKeyRule& rule = e->rule_;
        // room is the capacity less the text kept before and after. Capacity 4 with start 1 and
        // tail 1 leaves 2.
        const qsizetype room = std::max<qsizetype>(0, e->capacity_ - (start + tail));
        const TTextFit fit = FitText(inserted, room, [&rule](QChar c) {
            // A control character maps to a null character, and the key rule is skipped for it.
            if (c.category() == QChar::Other_Control)
                return QChar();
            return rule ? rule(c) : c;
        });
        if (fit.Lost())
            emit e->EntryLost(fit);
        // Invalid is returned only when something came in and none of it was kept. Then the field
        // stays as it was.
        if (!inserted.isEmpty() && fit.Kept.isEmpty())
            return Invalid; // refused, or no room: the text stays as it was
        const QString result = headInput.left(start) + fit.Kept + input.right(tail);
        if (result.isEmpty())
            emit e->EntryClean(); // emptied: a fresh start
        if (result != input) {
            // hasFixed_ lets the altered text pass when it comes back for validation.
            e->fixed_ = result;
            e->hasFixed_ = true;
        }
        input = result;
        // The cursor goes right after the kept text.
        pos = int(start + fit.Kept.size());
        return Acceptable;
    }

  private:
    TFieldEdit* edit_;
};

TFieldEdit::TFieldEdit(QWidget* parent) : QLineEdit(parent) {
    // The line edit's own limit is set high, so the validator's capacity is the only limit.
    setMaxLength(32767);
    setValidator(new TValidator(this));
    // Every text change, program or user, becomes the base for the next comparison and clears the
    // recorded insertion point.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        last_ = text;
        insertAt_ = -1;
        hasFixed_ = false;
    });
    // textEdited fires only on user edits, so Edited stays false after SetProgramText until the
    // user types.
    connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
}

void TFieldEdit::SetProgramText(const QString& text) {
    // programSetting_ makes the validator accept this text unchecked. EntryClean then clears any
    // note about earlier losses.
    programSetting_ = true;
    setText(text);
    programSetting_ = false;
    last_ = text;
    programText_ = text;
    edited_ = false;
    setModified(false);
    emit EntryClean();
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
        // Ignoring the override and returning false stops the line edit from taking the shortcut,
        // so it reaches the window's actions.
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
    // The leave rule applies only to text the user edited. Its result is set as program text, so
    // the validator doesn't check it again.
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
    // Only a leave by Tab, Backtab, mouse or shortcut applies the leave rule and emits Left; the
    // base handler always runs.
    if (IsRealLeave(event->reason())) {
        ApplyLeaveRule();
        emit Left();
    }
    QLineEdit::focusOutEvent(event);
}

TTextEdit::TTextEdit(int capacity, QWidget* parent) : QPlainTextEdit(parent), capacity_(capacity) {
    // Emptied: a fresh start.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (document()->isEmpty())
            emit EntryClean();
    });
}

int TTextEdit::room() const {
    const QTextCursor cursor = textCursor();
    // The selection will be replaced, so its length counts as room: capacity 10, text 8 and
    // selection 3 give 5.
    return capacity_ - int(toPlainText().size()) + (cursor.selectionEnd() - cursor.selectionStart());
}

void TTextEdit::keyPressEvent(QKeyEvent* event) {
    // Return and Enter insert "\n". Tab inserts only when it doesn't move the focus. Control-key
    // combinations and control characters go to the base handler unchecked.
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = newLine ? QStringLiteral("\n") : event->text();
    const bool tab =
        event->key() == Qt::Key_Tab && !tabChangesFocus() && event->modifiers() == Qt::NoModifier;
    const bool inserts = newLine || tab ||
                         (!text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
                             return c.category() == QChar::Other_Control;
                         }) && !(event->modifiers() & Qt::ControlModifier));
    if (!inserts || isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const TTextFit fit = FitText(text, std::max(0, room()));
    if (!fit.Lost()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept(); // refused, or only part of it fits
    if (!fit.Kept.isEmpty())
        insertPlainText(fit.Kept);
    emit EntryLost(fit);
}

void TTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (event->commitString().isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const TTextFit fit = FitText(event->commitString(), std::max(0, room()));
    if (!fit.Lost()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The preedit string and attributes are kept; only the committed text is cut to what fits.
    QInputMethodEvent taken(event->preeditString(), event->attributes());
    taken.setCommitString(fit.Kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&taken);
    emit EntryLost(fit);
}

void TTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly())
        return;
    // A line break of any system is one stored character.
    QString text = source->text();
    // Windows and old Mac line breaks become "\n" before fitting, so each counts as one character
    // against the capacity.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const TTextFit fit = FitText(text, std::max(0, room()));
    if (!fit.Kept.isEmpty()) {
        QMimeData fitting;
        fitting.setText(fit.Kept);
        QPlainTextEdit::insertFromMimeData(&fitting);
    }
    if (fit.Lost())
        emit EntryLost(fit);
}

namespace {
// One character as the note names it: in quotes, a blank or a control character by name.
QString NameCharacter(const TCatalogue& texts, const QString& c) {
    // A blank gets catalogue text 498. Another space or control character is shown as its code, a
    // line feed as "U+000A". Anything else is quoted through text 491.
    if (c == QStringLiteral(" "))
        return texts.LangText(498);
    if (c.size() == 1 && (c[0].category() == QChar::Other_Control || c[0].isSpace()))
        return QStringLiteral("U+%1").arg(c[0].unicode(), 4, 16, QChar(u'0')).toUpper();
    return texts.LangText(491).arg(c);
}

QString NameCharacters(const TCatalogue& texts, const QStringList& list) {
    QStringList names;
    for (const QString& c : list)
        names << NameCharacter(texts, c);
    return names.join(QStringLiteral(", "));
}
} // namespace

QString DescribeEntryLoss(const TCatalogue& texts, const TTextFit& fit, int capacity,
                          const QString& ruleText) {
    // The parts are joined with blanks in this order: refused characters (with ruleText, or text
    // 499 when it is empty), characters that can't be stored, then what was cut.
    QStringList parts;
    if (!fit.Refused.isEmpty()) {
        const QString rule = ruleText.isEmpty() ? texts.LangText(499) : ruleText;
        parts << rule.arg(NameCharacters(texts, fit.Refused));
    }
    if (!fit.NotStorable.isEmpty())
        parts << texts.LangText(490).arg(NameCharacters(texts, fit.NotStorable));
    // A single character cut with nothing kept means a key found the field full. Other cuts give
    // the count and the capacity.
    if (fit.Cut == 1 && fit.Kept.isEmpty())
        parts << texts.LangText(493).arg(capacity); // a key that found the field full
    else if (fit.Cut > 0)
        parts << texts.LangText(492).arg(fit.Cut).arg(capacity);
    return parts.join(u' ');
}

void TEntryLosses::Take(const TTextFit& fit) {
    // Keys typed one after another add up; a paste or drop speaks for itself.
    if (fit.Given == 1 && lastWasKey_) {
        for (const QString& c : fit.Refused)
            if (!shown_.Refused.contains(c))
                shown_.Refused << c;
        for (const QString& c : fit.NotStorable)
            if (!shown_.NotStorable.contains(c))
                shown_.NotStorable << c;
        shown_.Kept = fit.Kept;
        shown_.Cut = fit.Cut;
    } else {
        shown_ = fit;
    }
    lastWasKey_ = fit.Given == 1;
}

void TEntryLosses::Clear() {
    shown_ = TTextFit();
    lastWasKey_ = false;
}

TEntryNote::TEntryNote(const TCatalogue& texts, QWidget* parent) : QLabel(parent), texts_(texts) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    // The note stays hidden until Show gets some text.
    setAlignment(Qt::AlignLeft | Qt::AlignTop); // under its field, whatever height the row gets
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(160, 0, 0));
    setPalette(p);
    hide();
}

void TEntryNote::Show(const QString& text) {
    setText(text);
    setAccessibleName(text);
    // Empty text hides the note; only non-empty text also goes to the status bar.
    setVisible(!text.isEmpty());
    if (!text.isEmpty())
        ShowStatusMessage(this, text);
}

// The edit's losses build up in losses_ until EntryClean clears the note.
void TEntryNote::Watch(TFieldEdit* edit, const QString& ruleText) {
    setObjectName(edit->objectName() + QStringLiteral("Note"));
    ruleText_ = ruleText;
    connect(edit, &TFieldEdit::EntryLost, this, [this, edit](const TTextFit& fit) {
        losses_.Take(fit);
        Show(DescribeEntryLoss(texts_, losses_.Shown(), edit->Capacity(), ruleText_));
    });
    connect(edit, &TFieldEdit::EntryClean, this, [this] {
        losses_.Clear();
        Show(QString());
    });
}

void TEntryNote::Watch(TTextEdit* edit) {
    setObjectName(edit->objectName() + QStringLiteral("Note"));
    connect(edit, &TTextEdit::EntryLost, this, [this, edit](const TTextFit& fit) {
        losses_.Take(fit);
        Show(DescribeEntryLoss(texts_, losses_.Shown(), edit->Capacity()));
    });
    connect(edit, &TTextEdit::EntryClean, this, [this] {
        losses_.Clear();
        Show(QString());
    });
}

void ReportEntryLossInStatusBar(TFieldEdit* edit, const TCatalogue& texts) {
    // The connections share losses, which lives as long as they do. texts is captured by
    // reference, so it must outlive the edit.
    auto losses = std::make_shared<TEntryLosses>();
    QObject::connect(edit, &TFieldEdit::EntryLost, edit, [edit, &texts, losses](const TTextFit& fit) {
        losses->Take(fit);
        ShowStatusMessage(edit, DescribeEntryLoss(texts, losses->Shown(), edit->Capacity()));
    });
    QObject::connect(edit, &TFieldEdit::EntryClean, edit, [losses] { losses->Clear(); });
}
