#pragma once
// The base of every page hosted in the customer workspace. A page embeds itself in the
// workspace's content area, fills it and follows its size; it edits its section of
// CurrentImage and moves it to and from the device through the link.
//
// A page gets what it needs by construction: the application state (CurrentImage, LinkBusy,
// UiUpdating, ErrorText, the catalogue and the user-interface host), the link, the clock and
// the undo steps its changes go to.

#include "AppState.h"
#include "FrameProtocol.h"
#include "ImageSteps.h"
#include "Transfers.h"
#include "UiHost.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class TClock;

// One exchange with the device at a time. While a guard lives, LinkBusy is set (and UiUpdating
// too when asked), and every control of scope's window marked as starting an exchange is
// disabled; at its end the flags get back the values they had and the controls it disabled
// are enabled again. A guard made while another exchange runs (LinkBusy or UiUpdating set) is
// refused: it changes nothing, and the caller starts nothing.
class TExchangeGuard {
  public:
    TExchangeGuard(TAppState& state, TLink& link, QWidget* scope, bool uiUpdating = false);
    ~TExchangeGuard();
    TExchangeGuard(const TExchangeGuard&) = delete;
    TExchangeGuard& operator=(const TExchangeGuard&) = delete;
    bool Refused() const { return refused_; }
    // True while some exchange runs (or code fills controls), so that nothing may start one.
    static bool Running(const TAppState& state) { return state.LinkBusy || state.UiUpdating; }

  private:
    TAppState& state_;
    TLink& link_;
    bool refused_ = false;
    bool linkBusy_ = false, uiUpdating_ = false;
    QList<QPointer<QWidget>> widgets_;
    QList<QPointer<QAction>> actions_;
};

// Marks a control (a widget or an action) as one that starts an exchange with the device, so
// that it is disabled while another exchange runs.
void MarkStartsExchange(QObject* control);

// A short confirmation in the status bar of widget's main window, for a few seconds.
void ShowStatusMessage(QWidget* widget, const QString& text);

struct TPageContext {
    TAppState& State;
    TLink& Link;
    TClock& Clock;
    // The main window's colour, which hosted pages take as their background.
    QColor Colour;
    // The undo steps that the page's changes go to; none: the page notes nothing.
    TImageSteps* Steps = nullptr;
};

class TPageForm : public QWidget {
    Q_OBJECT
  public:
    // With a container the page becomes its child at (1, 1), filling it and following its
    // size; without one it is an ordinary top-level window.
    TPageForm(const TPageContext& context, QWidget* container);

    QWidget* Container() const { return container_; }

    // True while an exchange with the device runs on this page.
    bool Exchanging() const { return exchanging_ > 0; }

    // Releases the page: at once, or when its running exchange has ended, so that a page is
    // never deleted under a transfer that writes into it.
    void Release();

    // Close handling: stores whatever the page still holds in its controls into CurrentImage.
    // The workspace calls it before the page is released; undo and redo call it too, before
    // they change the image under the page.
    virtual void ClosePage() {}

    // Undo and redo change the image under an open page. A page that can show the changed
    // image in place, keeping the rows and cells the user was at, says so and does it in
    // ShowImage; any other page is closed before and built anew after.
    virtual bool ShowsChangedImage() const { return false; }
    virtual void ShowImage() {}

    // Sets every caption, column title and hint from the catalogue.
    virtual void SetTexts() {}

  protected:
    TAppState& State;
    TLink& Link;
    TClock& Clock;
    TUiHost& Ui() const;
    TConfigImage& Image() const { return *State.CurrentImage; }
    QString LangText(int number) const { return State.LangText(number); }

    // A page's Get or Set: closes the link, opens it, runs the transfer only when it opened,
    // and closes it again, all under one exchange guard, so that the user can change neither
    // the page nor the customer meanwhile and can start no other exchange. The transfer's
    // result, false when the link did not open or another exchange runs.
    bool RunTransfer(const std::function<bool(TLink&)>& transfer);

    // Get: commit puts what the controls hold into the image first, so that a failed Get keeps
    // what was typed; the section (caption text section) is received into a copy of the image,
    // which becomes the customer's only when everything arrived; then reload shows the image.
    // One message says what went wrong; a success is confirmed in the status bar.
    bool RunGet(int section, const std::function<void()>& commit,
                const std::function<bool(TLink&, TConfigImage&)>& receive, const std::function<void()>& reload);
    // Set: commit, then the section goes out from the image.
    bool RunSet(int section, const std::function<void()>& commit,
                const std::function<bool(TLink&, const TConfigImage&)>& send);

    // After the user changed a control and the page stored the change in the image: one undo
    // step (typing in one control in a row is one step). Nothing while code fills controls.
    void NoteChange(const QObject* control, int captionText, bool typing, int part = 0);
    // After a command of the page may have changed the image (a Get, the wiring wizard, what
    // the page stored): one undo step named by catalogue text stepText, or after the page when
    // stepText is 0.
    void NoteStep(int stepText = 0);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* container_ = nullptr;
    QPointer<TImageSteps> steps_;
    int exchanging_ = 0;
    bool released_ = false;
    void fill();
    // Runs run under an exchange guard with the link closed, opened and closed again; nothing
    // when refused. quiet leaves the failure message to report.
    std::optional<TTransferAccount> exchange(int section, const std::function<bool(TLink&)>& run, bool quiet);
    // The one message of a failure, or the confirmation in the status bar.
    void report(const TTransferAccount& account, bool sending, int64_t startMs);
};
