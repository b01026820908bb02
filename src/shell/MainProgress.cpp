// The progress panel in the main window's status bar, driven by the progress message that
// long operations send.
#include "MainWindow.h"

#include "Clock.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <limits>

void TfrmMain::createProgressPanel() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setFixedHeight(StatusHeight);
    pnlProgress_ = new QWidget(bar);
    pnlProgress_->setObjectName("pnlProgress");
    lblProgress1_ = new QLabel(pnlProgress_);
    lblProgress1_->setObjectName("lblProgress1");
    gProgress_ = new QProgressBar(pnlProgress_);
    gProgress_->setObjectName("gProgress");
    gProgress_->setRange(0, 100);
    gProgress_->setValue(0);
    // Cancel stops a transfer with the device after the transaction in flight; it is shown
    // only while one runs.
    btnCancel_ = new QPushButton(pnlProgress_);
    btnCancel_->setObjectName("btnCancel");
    btnCancel_->setFocusPolicy(Qt::NoFocus);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmMain::CancelTransfer);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &TfrmMain::CancelTransfer);
    auto* layout = new QHBoxLayout(pnlProgress_);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(lblProgress1_);
    layout->addWidget(gProgress_, 1);
    layout->addWidget(btnCancel_);
    bar->addWidget(pnlProgress_, 1);
    pnlProgress_->hide();
}

void TfrmMain::CancelTransfer() {
    if (!state_.LinkBusy || link_.CancelRequested)
        return;
    link_.CancelRequested = true;
    btnCancel_->setEnabled(false);
}

bool TfrmMain::ProgressShown() const {
    return !pnlProgress_->isHidden();
}

void TfrmMain::showProgressPanel() {
    // A confirmation still shown would hide the panel.
    statusBar()->clearMessage();
    statusBar()->setFixedHeight(StatusHeightWithProgress);
    const bool cancellable = state_.LinkBusy;
    btnCancel_->setText(state_.LangText(9));
    btnCancel_->setAccessibleName(state_.LangText(9));
    btnCancel_->setEnabled(!link_.CancelRequested);
    btnCancel_->setVisible(cancellable);
    escape_->setEnabled(cancellable);
    pnlProgress_->show();
    if (!waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    }
    for (QAction* item : menuBar()->actions())
        item->setEnabled(false);
}

void TfrmMain::Progress(::Progress command, int value) {
    switch (command) {
    case Progress::Show:
        lblProgress1_->setText(state_.ProgressCaption);
        lblProgress1_->setVisible(!state_.ProgressCaption.isEmpty());
        if (!ProgressShown())
            showProgressPanel();
        break;
    case Progress::SetMaximum:
        gProgress_->setUpdatesEnabled(true);
        gProgress_->setRange(0, std::max(value, 0));
        gProgress_->setValue(0);
        lastStepDrawnMs_ = std::numeric_limits<int64_t>::min() / 2;
        if (!ProgressShown())
            showProgressPanel();
        break;
    case Progress::Step: {
        // A step per byte would repaint and pump thousands of times a second: the bar takes
        // every value but is drawn, and pending messages run, at most about 30 times a second
        // (and at the end of the range).
        gProgress_->setUpdatesEnabled(false);
        gProgress_->setValue(value == -1 ? 0
                                         : std::clamp(gProgress_->value() + value, 0, gProgress_->maximum()));
        const int64_t now = clock_->NowMs();
        if (now - lastStepDrawnMs_ < StepRedrawMs && gProgress_->value() != gProgress_->maximum())
            return;
        lastStepDrawnMs_ = now;
        gProgress_->setUpdatesEnabled(true);
        gProgress_->repaint();
        break;
    }
    case Progress::Hide:
        gProgress_->setUpdatesEnabled(true);
        clock_->SleepMs(300);
        pnlProgress_->hide();
        escape_->setEnabled(false);
        statusBar()->setFixedHeight(StatusHeight);
        if (waitCursor_) {
            QApplication::restoreOverrideCursor();
            waitCursor_ = false;
        }
        for (QAction* item : menuBar()->actions())
            item->setEnabled(true);
        break;
    default:
        break;
    }
    ProcessMessages();
}
