#pragma once
// The base of every page hosted in the customer workspace. A page embeds itself in the
// workspace's content area, fills it and follows its size; it edits its section of
// CurrentImage and moves it to and from the device through the link.
//
// A page gets what it needs by construction: the application state (CurrentImage, LinkBusy,
// UiUpdating, ErrorText, the catalogue and the user-interface host), the link and the clock.

#include "AppState.h"
#include "FrameProtocol.h"
#include "UiHost.h"

#include <QColor>
#include <QWidget>
#include <functional>

class TClock;

struct TPageContext {
    TAppState& State;
    TLink& Link;
    TClock& Clock;
    // The main window's colour, which hosted pages take as their background.
    QColor Colour;
};

class TPageForm : public QWidget {
    Q_OBJECT
  public:
    // With a container the page becomes its child at (1, 1), filling it and following its
    // size; without one it is an ordinary top-level window.
    TPageForm(const TPageContext& context, QWidget* container);

    QWidget* Container() const { return container_; }

    // Close handling: stores whatever the page still holds in its controls into CurrentImage.
    // The workspace calls it once, before the page is released.
    virtual void ClosePage() {}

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
    // and closes it again. With holdLinkBusy, LinkBusy is set for the whole time so that the
    // user can change neither the page nor the customer meanwhile. The transfer's result, false
    // when the link did not open.
    bool RunTransfer(const std::function<bool(TLink&)>& transfer, bool holdLinkBusy = true);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* container_ = nullptr;
    void fill();
};
