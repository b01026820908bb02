#pragma once
// How a page tells the console's undo steps what it changed in CurrentImage. The steps belong
// to the main window (the shell, which this library does not see); a page gets them through
// the TImageSteps interface in its TPageContext. The console compares the image with the one
// it last knew and keeps a difference as one step that Undo takes back. A page without steps
// (none in its context) notes nothing.

#include <QObject>

class QWidget;

// The control the user changed: a field, a tick, or a cell (its grid, and the row and column
// folded into Part). CaptionText is the catalogue text that names it in the Edit menu.
struct TChangedControl {
    const QObject* Control = nullptr;
    int Part = 0;
    int CaptionText = 0;
    // True for typing (a field, a spin box): the changes of one control in a row are one step
    // until the focus moves, the user undoes, or another step comes between. A tick or a
    // click is a step of its own.
    bool Typing = false;
};

class TImageSteps : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // After a command of page may have changed CurrentImage (a Get, the wiring wizard, what
    // the page stored on closing): one step named by catalogue text stepText, or after the
    // page itself when stepText is 0.
    virtual void NoteStep(const QWidget* page, int stepText) = 0;
    // After the user changed one control of page and the page stored the change.
    virtual void NoteChange(const QWidget* page, const TChangedControl& control) = 0;
};

namespace ImageSteps {
// Catalogue texts naming the steps a page makes besides its own commits.
constexpr int WiringWizard = 934, Reading = 936;
} // namespace ImageSteps
