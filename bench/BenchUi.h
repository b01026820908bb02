#pragma once
// The user interface of the benchmarks: progress is ignored, messages go to stderr on one
// line and are answered OK (a question yes); pending events run only when asked for (a
// benchmark with windows).

#include "UiHost.h"

#include <QCoreApplication>
#include <cstdio>

class TBenchUi : public TUiHost {
  public:
    explicit TBenchUi(bool processEvents = false) : processEvents_(processEvents) {}
    void Progress(::Progress, int) override {}
    MsgResult MsgBox(const QString& text, MsgKind, MsgButtons buttons) override {
        std::fprintf(stderr, "  message: %s\n", qPrintable(QString(text).replace("\r\n", " / ")));
        return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
    }
    void ShowPlainMessage(const QString& text) override { MsgBox(text, MsgKind::Warning, MsgButtons::Ok); }
    void ProcessMessages() override {
        if (processEvents_)
            QCoreApplication::processEvents();
    }

  private:
    bool processEvents_;
};
