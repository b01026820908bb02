#pragma once
// Undo and redo per customer tab. Each tab has its own QUndoStack; a step holds the whole image
// before and after one change (a page's commit, Load all, the account form, an import), so that
// undoing puts back exactly the bytes there were. A step is noted where the image may have
// changed by comparing it with the image as the tab last knew it: nothing changed, no step.
//
// The steps live in one object beside the main window's menus; the code that changes an image
// reaches it through the static hooks below, which do nothing in a window without it.

#include "ConfigImage.h"

#include <QObject>
#include <map>
#include <memory>

class QAction;
class QMenu;
class QUndoStack;
class QTabBar;
class QWidget;
class TfrmMain;

class TUndoSteps : public QObject {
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
    // The image's tab is going away.
    static void Forget(const QWidget* from, const TConfigImage* image);
    // The pages' note (ImageSteps::Note): a step named by stepText, or after page when 0.
    Q_INVOKABLE void NoteStep(const QWidget* page, int stepText);

    // The stack of an open image (null for an image the steps do not know).
    QUndoStack* StackOf(const TConfigImage* image) const;
    // True while the image equals its clean state as the stack knows it (created, loaded or
    // saved, or undone back to that).
    bool IsClean(const TConfigImage* image) const;

    // Undo or redo one step of the active tab: the hosted page stores its edits first (which
    // may itself be the step undone), the image is put back and the page is shown again,
    // reloaded. Refused while a transfer or another long operation runs.
    bool Undo();
    bool Redo();
    bool Busy() const;

    QMenu* Menu() const { return menu_; }
    QAction* UndoAction() const { return undo_; }
    QAction* RedoAction() const { return redo_; }

    // Menu captions from the catalogue; the item captions name the step they would undo/redo.
    void SetTexts();
    void UpdateActions();

  signals:
    // The clean state of an image's stack changed (for the tab's unsaved-changes marker).
    void CleanChanged(const TConfigImage* image, bool clean);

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

    TTab& tabOf(const TConfigImage* image);
    void prune();
    void note(int stepText);
    bool step(bool undo);
    QString langText(int number) const;
};

// Adds the Edit menu (Undo, Redo) to the main window's menu bar and the steps behind it.
TUndoSteps* AddEditMenu(TfrmMain& main);
