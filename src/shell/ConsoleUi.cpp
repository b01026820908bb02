/*
 * Routes the core's user-interface calls. Progress and event processing go through the main window
 * once it is set. Message boxes either take a queued test answer or show a real box over that
 * window.
 */
#include "ConsoleUi.h"

#include "MainWindow.h"
#include "MsgBox.h"

#include <QCoreApplication>

void TConsoleUi::Progress(::Progress command, int value) {
    if (window_)
        window_->Progress(command, value);
    else
        ProcessMessages();
}

MsgResult TConsoleUi::MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) {
    if (!NextAnswers.empty()) {
        const MsgResult answer = NextAnswers.front();
        NextAnswers.pop_front();
        Answered << text;
        return answer;
    }
    // window_.data() is null before a window is set and once the window was destroyed.
    return ShowMsgBox(catalogue_, text, kind, buttons, window_.data());
}

void TConsoleUi::ShowPlainMessage(const QString& text) {
    if (!NextAnswers.empty()) {
        NextAnswers.pop_front();
        Answered << text;
        return;
    }
    ShowPlainMessageBox(text, window_.data());
}

void TConsoleUi::ProcessMessages() {
    // Through the window, so that it knows an operation is waiting further up the stack.
    if (window_)
        window_->ProcessMessages();
    else
        QCoreApplication::processEvents();
}
