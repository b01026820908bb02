/*
 * Runs the page side of every device exchange and keeps pages embedded in their container.
 * TExchangeGuard sets LinkBusy, disables the controls marked by MarkStartsExchange, and restores
 * both when it goes out of scope. exchange wraps one transfer step in such a guard between two
 * CloseLink calls, and counts running exchanges so that Release can put off deletion. RunGet and
 * RunSet refuse while an exchange runs; otherwise they commit the page's controls, note an undo
 * step, run the exchange and report the outcome, either as a status-bar message or as one message
 * box.
 */
#include "PageForm.h"

#include "Clock.h"
#include "Transfers.h"
#include "ImageSteps.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QStatusBar>

namespace {
// The dynamic property that marks a widget or action as starting an exchange; the guard looks for
// it on every child of the scope's window.
const char kStartsExchange[] = "startsExchange";
// How long a status confirmation stays: 6000 ms, six seconds.
constexpr int kStatusMs = 6000;
} // namespace

void MarkStartsExchange(QObject* control) {
    if (control)
        control->setProperty(kStartsExchange, true);
}

void ShowStatusMessage(QWidget* widget, const QString& text) {
    if (auto* main = qobject_cast<QMainWindow*>(widget ? widget->window() : nullptr))
        main->statusBar()->showMessage(text, kStatusMs);
}

TExchangeGuard::TExchangeGuard(TAppState& state, TLink& link, QWidget* scope, bool uiUpdating)
    : state_(state), link_(link) {
    // Refused when LinkBusy or UiUpdating is set; the flags, the cancel request and the controls
    // all stay as they are.
    if (Running(state)) {
        refused_ = true;
        return;
    }
    // Both saved values are false here, since the guard is refused when either flag is set; the
    // destructor writes them back.
    linkBusy_ = state.LinkBusy;
    uiUpdating_ = state.UiUpdating;
    state.LinkBusy = true;
    if (uiUpdating)
        state.UiUpdating = true;
    // A cancel left over from an earlier exchange must not stop this one.
    link.CancelRequested = false;
    QWidget* window = scope ? scope->window() : nullptr;
    if (!window)
        return;
    // Only what is enabled now is disabled here, and only that is enabled again at the end.
    for (QWidget* control : window->findChildren<QWidget*>())
        if (control->property(kStartsExchange).toBool() && !control->testAttribute(Qt::WA_Disabled)) {
            control->setEnabled(false);
            // Kept as QPointer, so a control deleted during the exchange is skipped when the
            // destructor enables the controls again.
            widgets_ << control;
        }
    for (QAction* action : window->findChildren<QAction*>())
        if (action->property(kStartsExchange).toBool() && action->isEnabled()) {
            action->setEnabled(false);
            actions_ << action;
        }
}

TExchangeGuard::~TExchangeGuard() {
    if (refused_)
        return;
    for (const QPointer<QWidget>& control : widgets_)
        if (control)
            control->setEnabled(true);
    for (const QPointer<QAction>& action : actions_)
        if (action)
            action->setEnabled(true);
    // Cleared again so that a cancel requested during this exchange does not reach the next one.
    link_.CancelRequested = false;
    state_.LinkBusy = linkBusy_;
    state_.UiUpdating = uiUpdating_;
}

TPageForm::TPageForm(const TPageContext& context, QWidget* container)
    : QWidget(container), State(context.State), Link(context.Link), Clock(context.Clock),
      steps_(context.Steps) {
    // A container is a plain widget, never another window.
    if (container && !container->isWindow()) {
        container_ = container;
        // The filter sees the container's resizes, so fill runs again each time the container
        // changes size.
        container_->installEventFilter(this);
        fill();
    }
    if (context.Colour.isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, context.Colour);
        setPalette(palette);
        setAutoFillBackground(true);
    }
}

TUiHost& TPageForm::Ui() const {
    return *State.Ui;
}

// One pixel in from the container's contents, and never negative: a contents rect at (0, 0) of 400
// by 300 gives a geometry at (1, 1) of 399 by 299.
void TPageForm::fill() {
    const QRect area = container_->contentsRect();
    setGeometry(area.x() + 1, area.y() + 1, qMax(0, area.width() - 1), qMax(0, area.height() - 1));
}

bool TPageForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == container_ && event->type() == QEvent::Resize)
        fill();
    return QWidget::eventFilter(watched, event);
}

void TPageForm::Release() {
    hide();
    if (exchanging_ > 0)
        released_ = true; // deleted when the exchange ends
    else
        deleteLater();
}

std::optional<TTransferAccount> TPageForm::exchange(int section, const std::function<bool(TLink&)>& run,
                                                    bool quiet) {
    TExchangeGuard guard(State, Link, this);
    if (guard.Refused())
        return std::nullopt;
    // From here until the transfer ends, exchanging_ is above zero, so a Release called meanwhile
    // only marks the page.
    ++exchanging_;
    // QuietFailures takes quiet for this exchange and gets its old value back when the function
    // returns.
    QScopedValueRollback quietFailures(Link.QuietFailures, quiet);
    CloseLink(Link);
    TTransferAccount account = RunTransfers(Link, {TTransferStep{section, run}}, true);
    CloseLink(Link);
    // A Release that came during the transfer is carried out here, once no exchange remains.
    if (--exchanging_ == 0 && released_)
        deleteLater();
    return account;
}

void TPageForm::report(const TTransferAccount& account, bool sending, int64_t startMs) {
    if (account.Ok()) {
        // Elapsed time since startMs, shown with one decimal: 2340 ms gives 2.3. Text 635 confirms
        // a send and 634 a receive, each with the port name and the seconds.
        const double seconds = double(Clock.NowMs() - startMs) / 1000.0;
        ShowStatusMessage(this, LangText(sending ? 635 : 634).arg(LinkPortName(Link)).arg(seconds, 0, 'f', 1));
        return;
    }
    Ui().MsgBox(TransferFailureText(State, account, sending), MsgKind::Warning, MsgButtons::Ok);
}

void TPageForm::NoteChange(const QObject* control, int captionText, bool typing, int part) {
    // No undo step is noted for changes that code makes while filling controls or while an
    // exchange runs.
    if (State.UiUpdating || State.LinkBusy)
        return;
    // steps_ is a QPointer: it is null when the context had no steps or when they were deleted.
    if (steps_)
        steps_->NoteChange(this, TChangedControl{control, part, captionText, typing});
}

void TPageForm::NoteStep(int stepText) {
    if (steps_)
        steps_->NoteStep(this, stepText);
}

bool TPageForm::RunTransfer(const std::function<bool(TLink&)>& transfer) {
    NoteStep();
    // Not quiet, since no report call follows here.
    const std::optional<TTransferAccount> account = exchange(0, transfer, false);
    NoteStep(ImageSteps::Reading);
    // Also false when the guard refused and no transfer ran.
    return account && account->Ok();
}

bool TPageForm::RunGet(int section, const std::function<void()>& commit,
                       const std::function<bool(TLink&, TConfigImage&)>& receive, const std::function<void()>& reload) {
    // A click that reaches a page while an exchange runs starts nothing and changes nothing.
    if (TExchangeGuard::Running(State))
        return false;
    if (commit)
        commit();
    NoteStep(); // what the page changed so far is a step before the transfer's
    const int64_t start = Clock.NowMs();
    // Received into a copy; receive writes into it by reference while exchange runs, and the copy
    // outlives that call.
    TConfigImage received = Image();
    const std::optional<TTransferAccount> account =
        exchange(section, [&](TLink& link) { return receive(link, received); }, true);
    // Refused: nothing was sent or received, so nothing is reloaded or reported.
    if (!account)
        return false;
    // All or nothing: the customer takes the received sections only when everything arrived.
    if (account->Ok())
        Image() = received;
    NoteStep(ImageSteps::Reading); // the sections a Get brought
    // reload runs after a failed Get too, so the page shows the image it kept.
    if (reload)
        reload();
    report(*account, false, start);
    return account->Ok();
}

bool TPageForm::RunSet(int section, const std::function<void()>& commit,
                       const std::function<bool(TLink&, const TConfigImage&)>& send) {
    // Refused before commit, as in RunGet.
    if (TExchangeGuard::Running(State))
        return false;
    if (commit)
        commit();
    NoteStep(); // what the page changed so far (a Set itself changes nothing)
    const int64_t start = Clock.NowMs();
    // send reads the current image by reference while the exchange runs.
    const TConfigImage& image = Image();
    const std::optional<TTransferAccount> account =
        exchange(section, [&](TLink& link) { return send(link, image); }, true);
    if (!account)
        return false;
    report(*account, true, start);
    return account->Ok();
}
