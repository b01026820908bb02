#pragma once
// The few user-interface services the core needs. The console implements them with real
// windows (synchronously, as a sent window message acts); the command-line tool and the tests
// have their own implementations.

#include <QString>

enum class MsgKind { Warning, Error, Confirmation };
// SaveDiscardCancel is the console's question before unsaved work would be lost.
enum class MsgButtons { Ok, YesNo, SaveDiscardCancel };
enum class MsgResult { Ok, Yes, No, Cancel, Save, Discard };

// Commands of the progress message.
namespace Progress {
constexpr int Show = 1, SetMaximum = 2, Step = 3, Hide = 255;
}

class TUiHost {
public:
    virtual ~TUiHost() = default;
    // WM_PROGRESS: command 1 show, 2 set maximum (value) and position 0, 3 step by value
    // (-1 back to 0), 255 hide. Ends by processing pending window messages.
    virtual void Progress(int command, int value = 0) = 0;
    virtual MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) = 0;
    virtual void ShowPlainMessage(const QString& text) = 0;
    // Let the window system process all pending messages once.
    virtual void ProcessMessages() = 0;
};
