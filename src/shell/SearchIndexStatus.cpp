#include "SearchIndexStatus.h"

#include "AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {
constexpr int kPreparing = 563;  // "Preparing the customer search: %1 %"
constexpr int kCancel = 564;     // "Cancel"
constexpr int kCancelHint = 565; // what Cancel does
constexpr int kReady = 566;      // "The customer search is ready."
constexpr int kStopped = 567;    // stopped, goes on at the next start
constexpr int kFailed = 568;     // "... could not be prepared: %1 ..."
constexpr int kStopping = 569;   // "Stopping the preparation of the customer search..."
constexpr int kBarName = 570;    // the bar's accessible name
constexpr int kMessageMs = 8000;
} // namespace

TIndexJob StartIndexBuild(const TSearchIndexPlace& place) {
    auto build = std::make_shared<TSearchIndexBuild>(place);
    build->Start();
    TIndexJob job;
    TSearchIndexBuild* b = build.get();
    job.Percent = [b] { return b->Percent(); };
    job.Result = [b] { return b->Result(); };
    job.Error = [b] { return b->Error(); };
    job.Cancel = [b] { b->Cancel(); };
    job.Owner = build;
    return job;
}

TSearchIndexStatus::TSearchIndexStatus(TAppState& state, QStatusBar& bar)
    : QWidget(&bar), state_(state), bar_(bar) {
    setObjectName("pnlSearchIndex");
    caption_ = new QLabel(this);
    caption_->setObjectName("lblSearchIndex");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("gSearchIndex");
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    progress_->setMaximumHeight(12);
    cancel_ = new QToolButton(this);
    cancel_->setObjectName("btnSearchIndexCancel");
    cancel_->setAutoRaise(true);
    cancel_->setFocusPolicy(Qt::NoFocus);
    cancel_->setMaximumHeight(17);
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (!job_.Cancel || cancelling_)
            return;
        cancelling_ = true;
        job_.Cancel();
        cancel_->setEnabled(false);
        caption_->setText(state_.LangText(kStopping));
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);
    // Whatever room the status bar gives goes before the caption, which stays beside its bar.
    layout->addStretch(1);
    caption_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    layout->addWidget(caption_);
    layout->addWidget(progress_);
    layout->addWidget(cancel_);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TSearchIndexStatus::Poll);
    SetTexts();
    bar_.addPermanentWidget(this);
    hide();
}

TSearchIndexStatus::~TSearchIndexStatus() {
    // A build still running when the window goes stops; the next start goes on with it.
    if (job_.Cancel && job_.Result && job_.Result() == TSearchIndexBuild::Outcome::Running)
        job_.Cancel();
}

void TSearchIndexStatus::SetTexts() {
    cancel_->setText(state_.LangText(kCancel));
    cancel_->setAccessibleName(state_.LangText(kCancel));
    cancel_->setToolTip(state_.LangText(kCancelHint));
    progress_->setAccessibleName(state_.LangText(kBarName));
    caption_->setAccessibleName(state_.LangText(kBarName));
    if (Following())
        caption_->setText(cancelling_ ? state_.LangText(kStopping)
                                      : state_.LangText(kPreparing).arg(progress_->value()));
}

void TSearchIndexStatus::Follow(TIndexJob job, int pollMs) {
    if (job_.Cancel && job_.Result && job_.Result() == TSearchIndexBuild::Outcome::Running)
        job_.Cancel();
    job_ = std::move(job);
    cancelling_ = false;
    cancel_->setEnabled(true);
    progress_->setValue(0);
    SetTexts();
    timer_->start(std::max(pollMs, 10));
}

void TSearchIndexStatus::Poll() {
    if (!Following())
        return;
    const TSearchIndexBuild::Outcome outcome = job_.Result();
    if (outcome != TSearchIndexBuild::Outcome::Running) {
        Finish(outcome);
        return;
    }
    progress_->setValue(std::clamp(job_.Percent ? job_.Percent() : 0, 0, 100));
    SetTexts(); // also after a change of language
    show();
}

void TSearchIndexStatus::Finish(TSearchIndexBuild::Outcome outcome) {
    timer_->stop();
    const bool wasShown = isVisible();
    const QString error = job_.Error ? job_.Error() : QString();
    job_ = TIndexJob();
    hide();
    switch (outcome) {
    case TSearchIndexBuild::Outcome::Built:
        // A store that had its index already says nothing.
        if (wasShown)
            bar_.showMessage(state_.LangText(kReady), kMessageMs);
        break;
    case TSearchIndexBuild::Outcome::Cancelled:
        bar_.showMessage(state_.LangText(kStopped), kMessageMs);
        break;
    case TSearchIndexBuild::Outcome::Failed:
        bar_.showMessage(state_.LangText(kFailed).arg(error), kMessageMs);
        break;
    case TSearchIndexBuild::Outcome::Unavailable: // the log says it, and so does the connection test
    case TSearchIndexBuild::Outcome::Running:
        break;
    }
}
