#pragma once
// Undo and redo per customer tab. Each tab has its own QUndoStack; a step holds the whole image
// before and after one change, so that undoing puts back exactly the bytes there were. A step
// is noted where the image may have changed by comparing it with the image as the tab last
// knew it: nothing changed, no step.
//
// Two kinds of step: a change the user made in one control of a page (a field, a cell, a
// tick; typing in one field in a row is one step), and a command that changes the customer as
// a whole or a page's section at once (Load all, the account form, an import, a version
// brought back, a page's Get, the wiring wizard).
//
// Each customer document owns its stack (CustomerDocument.h). The Edit menu and the notes of
// the pages and of the shell's commands live in one object beside the main window's menus;
// the workspace hands it to the pages it hosts as their TImageSteps. The Edit menu's items
// follow the active document's stack as it changes, so that their keys work at any time.

#include "ConfigImage.h"
#include "ImageSteps.h"

#include <QUndoCommand>
#include <memory>

class QAction;
class QMenu;
class QUndoStack;
class QWidget;
class TCatalogue;
class TfrmMain;

// One change of an image: the whole image before and after it.
class TImageStep : public QUndoCommand {
  public:
    TImageStep(TConfigImage& image, const TConfigImage& before)
        : image_(image), before_(before), after_(image) {}
    void undo() override { image_ = before_; }
    void redo() override { image_ = after_; }
    // The step's name in the Edit menu, in the language of now.
    virtual QString Caption(const TCatalogue& texts) const = 0;

  protected:
    TConfigImage& image_;
    const TConfigImage before_;
    TConfigImage after_;
};

// A command: one step named by a catalogue text.
class TCommandStep : public TImageStep {
  public:
    TCommandStep(TConfigImage& image, const TConfigImage& before, int stepText)
        : TImageStep(image, before), stepText_(stepText) {}
    QString Caption(const TCatalogue& texts) const override;

  private:
    int stepText_;
};

// A change the user made in one control of a page. Typing in one control in a row merges into
// one step; a step whose typing ends where it began is dropped.
class TChangeStep : public TImageStep {
  public:
    static constexpr int TypingId = 1;
    // run tells apart runs of typing in the same control (a focus change, an undo or a save
    // starts a new run).
    TChangeStep(TConfigImage& image, const TConfigImage& before, const TChangedControl& control, quint64 run)
        : TImageStep(image, before), control_(control), run_(run) {}
    int id() const override { return control_.Typing ? TypingId : -1; }
    bool mergeWith(const QUndoCommand* other) override;
    QString Caption(const TCatalogue& texts) const override;

  private:
    TChangedControl control_;
    quint64 run_;
};

class TUndoSteps : public TImageSteps {
    Q_OBJECT
  public:
    // The steps that the shell's own commands note (catalogue texts).
    static constexpr int StepLoadAll = 931, StepCustomerData = 932, StepImport = 933;

    explicit TUndoSteps(TfrmMain& main);

    // The steps of the main window that holds widget, or null.
    static TUndoSteps* Of(const QWidget* widget);

    // TImageSteps: the notes of the pages and of the shell's commands, on the active document.
    void NoteStep(const QWidget* page, int stepText) override;
    void NoteChange(const QWidget* page, const TChangedControl& control) override;

    // The stack of an open image (null for an image no open document holds).
    QUndoStack* StackOf(const TConfigImage* image) const;
    // True while the image equals its clean state as the stack knows it (created, loaded or
    // saved, or undone back to that).
    bool IsClean(const TConfigImage* image) const;

    // Undo or redo one step of the active tab: the hosted page stores what it still holds
    // first (which may itself be the step undone), the image is put back and the page shows
    // it, in place where it can (keeping its rows and cells), else built anew. Refused while
    // a transfer or another long operation runs.
    bool Undo();
    bool Redo();
    bool Busy() const;
    // A run of typing ends (a save, another tab): what is typed next is a step of its own.
    void EndTypingRun();

    QMenu* Menu() const { return menu_; }
    QAction* UndoAction() const { return undo_; }
    QAction* RedoAction() const { return redo_; }

    // Menu captions from the catalogue; the item captions name the step they would undo/redo.
    void SetTexts();
    // The items' captions and states from the active document's stack; run whenever a stack,
    // the active tab or the language changes. While the menu is open during a transfer the
    // items show as disabled.
    void UpdateActions();

  private:
    TfrmMain& main_;
    QMenu* menu_;
    QAction *undo_, *redo_;
    quint64 run_ = 0; // the current run of typing; raised wherever a run ends
    bool menuOpen_ = false;

    void note(int stepText);
    bool step(bool undo);
    QString langText(int number) const;
};

// Adds the Edit menu (Undo, Redo) to the main window's menu bar and the steps behind it.
TUndoSteps* AddEditMenu(TfrmMain& main);
