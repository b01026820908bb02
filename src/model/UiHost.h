#pragma once
// The few user-interface services the core needs. The console implements them with real
// windows, synchronously: each call has done its work when it returns. The command-line tool
// and the tests have their own implementations.

#include <QString>

enum class MsgKind { Warning, Error, Confirmation };
// SaveDiscardCancel is the console's question before unsaved work would be lost.
enum class MsgButtons { Ok, YesNo, SaveDiscardCancel };
enum class MsgResult { Ok, Yes, No, Cancel, Save, Discard };

// Commands of the progress display: Show it (with ProgressCaption), SetMaximum (value) with the
// position back to 0, Step by value (-1 back to 0), Hide it. Inside a class that has a member
// function named Progress the type is spelled ::Progress.
enum class Progress { Show = 1, SetMaximum = 2, Step = 3, Hide = 255 };

class TUiHost {
public:
    virtual ~TUiHost() = default;
    // One command of the progress display; ends by letting pending events run.
    virtual void Progress(::Progress command, int value = 0) = 0;
    virtual MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) = 0;
    virtual void ShowPlainMessage(const QString& text) = 0;
    // Lets the pending events of the window system run once.
    virtual void ProcessMessages() = 0;
};
