#pragma once
// The customer search's preparation in the main window's status bar: while the store's search
// index is built in the background, "Preparing the customer search: 35 %" with a bar and a
// Cancel; when it ends, a short message says how (ready, stopped to go on at the next start,
// or failed, the searches reading every customer meanwhile), and the widget goes.

#include "SearchIndex.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolButton;
struct TAppState;

// What the widget follows: a build in the background (TSearchIndexBuild) or, in tests, one
// they drive themselves.
struct TIndexJob {
    std::function<int()> Percent;
    std::function<TSearchIndexBuild::Outcome()> Result;
    std::function<QString()> Error;
    std::function<void()> Cancel;
    // Kept alive while the widget follows the job.
    std::shared_ptr<void> Owner;
};
// The job of a build that is started now in the background.
TIndexJob StartIndexBuild(const TSearchIndexPlace& place);

class TSearchIndexStatus : public QWidget {
    Q_OBJECT
  public:
    // Added to bar as a permanent widget, hidden until a job is followed.
    TSearchIndexStatus(TAppState& state, QStatusBar& bar);
    ~TSearchIndexStatus() override;

    // Follows job (a job followed before is cancelled and let go); looks at it every pollMs.
    void Follow(TIndexJob job, int pollMs = 250);
    // Looks at the job once: the progress shown, or its end said (tests call it instead of
    // waiting for the timer).
    void Poll();
    bool Following() const { return bool(job_.Result); }
    void SetTexts();

    QLabel* Caption() const { return caption_; }
    QProgressBar* Bar() const { return progress_; }
    QToolButton* CancelButton() const { return cancel_; }

  private:
    TAppState& state_;
    QStatusBar& bar_;
    TIndexJob job_;
    QLabel* caption_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QToolButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    bool cancelling_ = false;
    void Finish(TSearchIndexBuild::Outcome outcome);
};
