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
    auto* layout = new QHBoxLayout(pnlProgress_);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(lblProgress1_);
    layout->addWidget(gProgress_, 1);
    bar->addWidget(pnlProgress_, 1);
    pnlProgress_->hide();
}

bool TfrmMain::ProgressShown() const {
    return !pnlProgress_->isHidden();
}

void TfrmMain::showProgressPanel() {
    statusBar()->setFixedHeight(StatusHeightWithProgress);
    pnlProgress_->show();
    if (!waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    }
    for (QAction* item : menuBar()->actions())
        item->setEnabled(false);
}

void TfrmMain::Progress(int command, int value) {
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
