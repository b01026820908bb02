#pragma once
// The console's side of the user-interface services the core calls: progress goes straight to
// the main window's progress panel and has done its work when the call returns, message boxes
// are the console's own, and pending events are processed on the spot.

#include "MainWindow.h"
#include "UiHost.h"

#include <QPointer>
#include <QStringList>
#include <deque>

class TCatalogue;

class TConsoleUi : public TUiHost {
  public:
    explicit TConsoleUi(const TCatalogue& catalogue) : catalogue_(catalogue) {}

    // The window whose progress panel shows progress; until it exists, progress only lets
    // pending events run.
    void SetMainWindow(TfrmMain* window) { window_ = window; }

    void Progress(::Progress command, int value = 0) override;
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override;
    void ShowPlainMessage(const QString& text) override;
    void ProcessMessages() override;

    // Test seam: while answers are queued, message boxes are not shown; each takes the next
    // answer and its text is recorded in Answered (plain messages count as OK).
    std::deque<MsgResult> NextAnswers;
    QStringList Answered;

  private:
    const TCatalogue& catalogue_;
    QPointer<TfrmMain> window_;
};
