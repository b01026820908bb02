#pragma once
// The text fields of the pages and forms. What the user types, pastes or drops passes one key
// rule (a character is kept, mapped to another, or refused), the image's character set (a
// character without a Windows-1252 byte is refused) and the field's capacity; text the
// program puts in is shown as it is. A refused key, or a key that finds the field full, leaves
// the text exactly as it was, and the field says what it did not take (EntryLost), which a
// TEntryNote beside it puts into words. Padding and other rules for leaving a field run only
// when the user really leaves it (Tab, Backtab, a click into another control, a shortcut), never when a
// menu pops up or the window loses the focus.

#include "KeyRules.h"
#include "TextCodec.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

class TCatalogue;

class TFieldEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TFieldEdit(QWidget* parent = nullptr);

    // The rule for typed and pasted characters (none: every character the image can hold).
    void SetKeyRule(TKeyRule rule) { rule_ = std::move(rule); }
    // At most this many characters can be typed or pasted; text the program sets is not cut.
    void SetCapacity(int capacity) { capacity_ = capacity; }
    int Capacity() const { return capacity_; }
    // What really leaving a field the user edited does to its text (padding); the text is
    // replaced only when the rule changes it. A field only passed through stays as it is.
    void SetLeaveRule(std::function<QString(const QString&)> rule) { leaveRule_ = std::move(rule); }

    // Runs the leave rule as really leaving the field does (for a commit that finishes the
    // edit in progress).
    void ApplyLeaveRule();

    // Shows text set by the program: neither filtered nor cut, and the field counts as not
    // edited afterwards.
    void SetProgramText(const QString& text);
    // The text the program set last.
    QString ProgramText() const { return programText_; }
    // True when the user changed the text since the program set it (also when the text was
    // changed back), or the text differs from it.
    bool Edited() const { return edited_ || text() != programText_; }

    // Whether a focus change with this reason means the user left the field.
    static bool IsRealLeave(Qt::FocusReason reason);
    // A focus loss that is no leave: a menu popping up over the field or another window taking
    // the focus. A cell editor's delegate lets such a loss pass without ending the edit.
    static bool IsPassingFocusLoss(const QEvent* event);

  signals:
    // The user left the field, after its leave rule ran.
    void Left();
    // The user's change was not taken whole: what was refused and what found no room.
    void EntryLost(const TTextFit& fit);
    // The program set the text, or the user emptied the field: earlier losses are history.
    void EntryClean();

  protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    class TValidator;
    friend class TValidator;
    TKeyRule rule_;
    int capacity_ = 32767;
    std::function<QString(const QString&)> leaveRule_;
    QString programText_;
    bool edited_ = false;
    bool programSetting_ = false;
    // The text as it stood after the last change, and where the user's next insertion starts
    // when the event that brings it is known (the selection or the cursor before it).
    QString last_;
    int insertAt_ = -1;
    // The text the validator made of the user's change; Qt checks it once more before showing
    // it, and that check is no new change.
    QString fixed_;
    bool hasFixed_ = false;
};

// A multi-line text field with a capacity: a key that finds it full, or a character the image
// cannot hold, is refused, and a paste or drop keeps only what fits; a line break counts as
// one character, as it is stored.
class TTextEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TTextEdit(int capacity, QWidget* parent = nullptr);
    int Capacity() const { return capacity_; }

  signals:
    // As TFieldEdit's.
    void EntryLost(const TTextFit& fit);
    void EntryClean();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    int capacity_;
    int room() const;
};

// What a field did not take of the user's last change, and why, in the catalogue's words: the
// characters the field's rule refuses (ruleText, a text with %1 for them), those the image's
// character set cannot hold, and how many found no room. Empty when nothing was lost.
QString DescribeEntryLoss(const TCatalogue& texts, const TTextFit& fit, int capacity,
                          const QString& ruleText = {});

// What a field left out lately: keys typed one after another add up their refused characters,
// a paste or drop replaces what was there.
class TEntryLosses {
  public:
    void Take(const TTextFit& fit);
    void Clear();
    const TTextFit& Shown() const { return shown_; }

  private:
    TTextFit shown_;
    bool lastWasKey_ = false;
};

// A note beside a text field that says what the field left out of the user's typing or paste
// and why; hidden while there is nothing to say, cleared when the program sets the field's
// text or the user empties it. On a page of the main window the note is repeated in the
// status bar.
class TEntryNote : public QLabel {
    Q_OBJECT
  public:
    TEntryNote(const TCatalogue& texts, QWidget* parent);
    // ruleText: what the field takes, with %1 for the refused characters (see above).
    void Watch(TFieldEdit* edit, const QString& ruleText = {});
    void Watch(TTextEdit* edit);
    // The rule's text in another language.
    void SetRuleText(const QString& ruleText) { ruleText_ = ruleText; }
    void Show(const QString& text);

  private:
    const TCatalogue& texts_;
    QString ruleText_;
    TEntryLosses losses_;
};

// Puts what edit did not take into the status bar of its main window (for a field without
// room for a note, such as a cell editor).
void ReportEntryLossInStatusBar(TFieldEdit* edit, const TCatalogue& texts);
