// The main window's line trace: Options -> Line trace records every frame of the link for a
// support case, in the simulator's trace format.
#include "MainWindow.h"

#include "LineTrace.h"
#include "Settings.h"
#include "SettingsTexts.h"

#include <QAction>
#include <QDir>
#include <QMenu>

// The checkable item passes its new checked state to SetLineTrace, which also stores the choice.
void TfrmMain::createTraceItem() {
    traccia1_ = optionsMenu_->addAction(QString());
    traccia1_->setObjectName("Traccia1");
    traccia1_->setCheckable(true);
    connect(traccia1_, &QAction::triggered, this, [this](bool on) { SetLineTrace(on); });
}

QString TfrmMain::LineTracePath() const {
    return QDir(state_.ProgramDir).filePath("LineTrace.txt");
}

bool TfrmMain::LineTraceOn() const {
    return trace_ && trace_->IsOpen();
}

// Opens only when the trace is off and closes only when one exists; either way the link, the check
// mark, the tips and the stored setting then follow the outcome.
bool TfrmMain::SetLineTrace(bool on, bool store) {
    bool ok = true;
    if (on && !LineTraceOn()) {
        auto trace = std::make_unique<TLineTrace>();
        QString error;
        if (trace->Open(LineTracePath(), QStringLiteral("Talvo 2 Console"), error)) {
            trace_ = std::move(trace);
        } else {
            ok = false;
            // A failed open leaves the trace off, so the item is unchecked and off is what gets
            // stored.
            on = false;
            ask(error, MsgKind::Error, MsgButtons::Ok);
        }
    } else if (!on && trace_) {
        trace_->Note(QStringLiteral("trace stopped ") + TraceTimeStamp());
        trace_.reset();
    }
    // Null while no trace is open, so the link records frames only while one is.
    comm_.Trace = trace_.get();
    traccia1_->setChecked(on);
    traccia1_->setStatusTip(on ? QDir::toNativeSeparators(LineTracePath()) : QString());
    traccia1_->setToolTip(traccia1_->statusTip());
    // The constructor passes store false, so starting with the setting on does not write it back.
    if (store && state_.Settings.LineTrace != on) {
        state_.Settings.LineTrace = on;
        if (!WriteDefaults(state_.LanguageDir(), state_.Settings, 3))
            ask(SettingsUnwritable(state_.LanguageDir(), &state_.Catalogue), MsgKind::Error, MsgButtons::Ok);
    }
    return ok;
}
