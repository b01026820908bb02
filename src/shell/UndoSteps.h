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
// The steps live in one object beside the main window's menus; pages reach it through the
// TImageSteps interface, the shell's code through the static hooks below, which do nothing in
// a window without it. The Edit menu's items follow the active tab's stack as it changes, so
// that their keys work at any time.

#include "ConfigImage.h"
#include "ImageSteps.h"

#include <QUndoCommand>
#include <map>
#include <memory>

class QAction;
class QMenu;
class QUndoStack;
class QTabBar;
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
    // The steps that Note names (catalogue texts).
    static constexpr int StepLoadAll = 931, StepCustomerData = 932, StepImport = 933;

    explicit TUndoSteps(TfrmMain& main);
    ~TUndoSteps() override;

    // The steps of the main window that holds widget, or null.
    static TUndoSteps* Of(const QWidget* widget);

    // Hooks for the code that changes images; each finds the steps from any widget of the main
    // window. After CurrentImage may have changed: one step named by catalogue text stepText.
    static void Note(const QWidget* from, int stepText);
    // After a hosted page stored its edits: one step named after the page.
    static void NotePage(const QWidget* from, const QWidget* page);
    // The image was created, loaded or saved: it is the tab's clean state from now on.
    static void MarkClean(const QWidget* from, TConfigImage* image);
    // The image's customer is no longer stored: no state of its steps is clean any more.
    static void MarkUnstored(const QWidget* from, const TConfigImage* image);
    // The image's tab is going away.
    static void Forget(const QWidget* from, const TConfigImage* image);

    // TImageSteps: the pages' notes.
    void NoteStep(const QWidget* page, int stepText) override;
    void NoteChange(const QWidget* page, const TChangedControl& control) override;

    // The stack of an open image (null for an image the steps do not know).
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

    QMenu* Menu() const { return menu_; }
    QAction* UndoAction() const { return undo_; }
    QAction* RedoAction() const { return redo_; }

    // Menu captions from the catalogue; the item captions name the step they would undo/redo.
    void SetTexts();
    // The items' captions and states from the active tab's stack; run whenever a stack, the
    // active tab or the language changes. While the menu is open during a transfer the items
    // show as disabled.
    void UpdateActions();

  signals:
    // The clean state of an image's stack changed.
    void CleanChanged(const TConfigImage* image, bool clean);
    // A step was made, merged, undone or redone in an image's stack, or its clean state
    // changed (for the tab's unsaved-changes marker).
    void StepsChanged(const TConfigImage* image);

  private:
    struct TTab {
        std::unique_ptr<QUndoStack> Stack;
        TConfigImage Known; // the image as its last step (or clean state) left it
    };
    TfrmMain& main_;
    QMenu* menu_;
    QAction *undo_, *redo_;
    std::map<const TConfigImage*, TTab> tabs_;
    QTabBar* tabBar_ = nullptr;
    quint64 run_ = 0; // the current run of typing; raised wherever a run ends
    bool menuOpen_ = false;

    TTab& tabOf(const TConfigImage* image);
    void prune();
    std::map<const TConfigImage*, TTab>::iterator drop(std::map<const TConfigImage*, TTab>::iterator tab);
    void note(int stepText);
    bool step(bool undo);
    QString langText(int number) const;
};

// Adds the Edit menu (Undo, Redo) to the main window's menu bar and the steps behind it.
TUndoSteps* AddEditMenu(TfrmMain& main);
