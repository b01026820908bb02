#pragma once
// The console's two message boxes. MsgBox takes its title and button captions from the
// catalogue; ShowPlainMessage works without it.

#include "Catalogue.h"
#include "UiHost.h"

#include <QDialog>

class QPushButton;

// The message box of MsgBox: the kind's standard icon and title (warning text 12, error 13,
// confirmation 11), OK (text 8) alone or Yes (6) and No (7). No is the default button and
// first in the keyboard order, so the box opens with the focus on No and Enter answers No.
// Escape presses No, or OK when only OK is shown; closing the box by its frame gives Cancel.
// The question before unsaved work is lost offers Save (700), Discard (701) and Cancel (9):
// Save is the default, Escape and the frame cancel.
class TMsgBoxDialog : public QDialog {
    Q_OBJECT
  public:
    TMsgBoxDialog(const TCatalogue& catalogue, const QString& text, MsgKind kind, MsgButtons buttons,
                  QWidget* parent = nullptr);
    // The answer once the box closed; Cancel until then.
    MsgResult Answer() const { return answer_; }
    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DiscardButton() const { return discard_; }
    QPushButton* CancelButton() const { return cancel_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    MsgResult answer_ = MsgResult::Cancel;
    bool finishing_ = false;
    QPushButton* yes_ = nullptr;
    QPushButton* no_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* cancel_ = nullptr;
    void finish(MsgResult result);
};

// A message as a box shows it: line ends made "\n", no empty lines before or after the text
// (error texts often start with the line end that joined them to an empty text).
QString TidyMessageText(QString text);

// The width of a box's text: its lines up to a comfortable length, at least the title's width
// (with room for the frame's buttons) and the longest word, at most what the screen offers.
class QFontMetrics;
class QScreen;
int MessageWidth(const QString& text, const QString& title, const QFontMetrics& metrics, const QScreen* screen);
// The text with a line break before each path that would otherwise be broken at the box's
// width (a path longer than a line still wraps, at its own start).
QString PathsKeptWhole(const QString& text, const QFontMetrics& metrics, int width);

// The text with its lines broken between words where they would pass width (a word longer
// than that keeps its own line).
QString LinesOfWidth(const QString& text, const QFontMetrics& metrics, int width);

// Shows the box modally and returns the button that closed it.
MsgResult ShowMsgBox(const TCatalogue& catalogue, const QString& text, MsgKind kind, MsgButtons buttons,
                     QWidget* parent = nullptr);

// A box with the text, an empty title, the information icon and the window library's own OK
// button, wrapped as MsgBox wraps.
class QMessageBox;
QMessageBox* CreatePlainMessage(const QString& text, QWidget* parent = nullptr);
void ShowPlainMessageBox(const QString& text, QWidget* parent = nullptr);
