// Undo and redo per customer tab: whole-image steps on the active document's QUndoStack.
#include "UndoSteps.h"

#include "CustomerDocument.h"
#include "EventLogPage.h"
#include "EventsPage.h"
#include "MainWindow.h"
#include "OptionsPage.h"
#include "OutputsPage.h"
#include "Pages.h"
#include "PhonebookPage.h"
#include "VoiceMessagesPage.h"
#include "Workspace.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace {
// Catalogue texts of the Edit menu and of the steps.
constexpr int TextEdit = 920, TextUndoStep = 921, TextRedoStep = 922, TextUndo = 923, TextRedo = 924;
constexpr int TextChanges = TCustomerDocument::StepChanges;
// "change to “%1”": a step made in one control, named by the control's caption.
constexpr int TextChangeTo = 510;

// A hosted page's node, and the step its own commit makes, named after the page.
struct TPageKind {
    int Node;
    int StepText;
};
TPageKind KindOf(const QWidget* page) {
    if (qobject_cast<const TfrmAgenda*>(page))
        return {PageNode::Phonebook, 925};
    if (qobject_cast<const TfrmUscite*>(page))
        return {PageNode::Outputs, 926};
    if (qobject_cast<const TfrmEventi*>(page))
        return {PageNode::Events, 927};
    if (qobject_cast<const TfrmOpzioni*>(page))
        return {PageNode::Options, 928};
    if (qobject_cast<const TfrmMessaggi*>(page))
        return {PageNode::VoiceMessages, 929};
    if (qobject_cast<const TfrmLog*>(page))
        return {PageNode::EventLog, 930};
    return {PageNode::Root, TextChanges};
}

int PageStepText(const QWidget* page) {
    return KindOf(page).StepText;
}
} // namespace

QString TCommandStep::Caption(const TCatalogue& texts) const {
    return texts.LangText(stepText_);
}

bool TChangeStep::mergeWith(const QUndoCommand* other) {
    const auto* next = dynamic_cast<const TChangeStep*>(other);
    if (!next || !control_.Typing || !next->control_.Typing || next->run_ != run_ ||
        next->control_.Control != control_.Control || next->control_.Part != control_.Part ||
        &next->image_ != &image_)
        return false;
    after_ = next->after_;
    // Typed and typed back: nothing is left to undo.
    setObsolete(after_.bytes == before_.bytes);
    return true;
}

QString TChangeStep::Caption(const TCatalogue& texts) const {
    return texts.LangText(TextChangeTo).arg(texts.LangText(control_.CaptionText));
}

TUndoSteps::TUndoSteps(TfrmMain& main) : TImageSteps(&main), main_(main) {
    setObjectName("UndoSteps");
    menu_ = main.menuBar()->addMenu(QString());
    menu_->setObjectName("Modifica1");
    undo_ = menu_->addAction(QString());
    undo_->setObjectName("Annulla1");
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = menu_->addAction(QString());
    redo_->setObjectName("Ripeti1");
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(undo_, &QAction::triggered, this, &TUndoSteps::Undo);
    connect(redo_, &QAction::triggered, this, &TUndoSteps::Redo);
    // The items follow the stacks as they change; the open menu also shows a running
    // transfer's refusal.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menuOpen_ = true;
        UpdateActions();
    });
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        menuOpen_ = false;
        UpdateActions();
    });
    // Moving the focus ends a run of typing: the next change is a step of its own.
    connect(qApp, &QApplication::focusChanged, this, [this] { ++run_; });
    // Nothing to undo yet; the captions come with the window's others (SetTexts).
    undo_->setEnabled(false);
    redo_->setEnabled(false);
}

TUndoSteps* AddEditMenu(TfrmMain& main) {
    return new TUndoSteps(main);
}

TUndoSteps* TUndoSteps::Of(const QWidget* widget) {
    const auto* main = widget ? qobject_cast<const TfrmMain*>(widget->window()) : nullptr;
    return main ? main->Steps() : nullptr;
}

void TUndoSteps::NoteStep(const QWidget* page, int stepText) {
    note(stepText != 0 ? stepText : PageStepText(page));
}

void TUndoSteps::NoteChange(const QWidget* page, const TChangedControl& control) {
    TCustomerDocument* document = main_.ActiveDocument();
    if (!document)
        return;
    TChangedControl named = control;
    if (named.CaptionText == 0)
        named.CaptionText = PageStepText(page);
    document->NoteChange(named, run_);
}

void TUndoSteps::EndTypingRun() {
    ++run_;
    UpdateActions();
}

QUndoStack* TUndoSteps::StackOf(const TConfigImage* image) const {
    for (int i = 0; i < main_.TabCount(); ++i)
        if (&main_.Document(i)->Image() == image)
            return &main_.Document(i)->Steps();
    return nullptr;
}

bool TUndoSteps::IsClean(const TConfigImage* image) const {
    const QUndoStack* stack = StackOf(image);
    return !stack || stack->isClean();
}

QString TUndoSteps::langText(int number) const {
    return main_.State().LangText(number);
}

void TUndoSteps::note(int stepText) {
    if (TCustomerDocument* document = main_.ActiveDocument())
        document->NoteCommand(stepText);
    UpdateActions();
}

bool TUndoSteps::Busy() const {
    const TAppState& state = main_.State();
    return state.LinkBusy || state.UiUpdating || main_.ProgressShown();
}

bool TUndoSteps::Undo() {
    return step(true);
}

bool TUndoSteps::Redo() {
    return step(false);
}

bool TUndoSteps::step(bool undo) {
    TWorkspace* workspace = main_.Workspace();
    if (Busy() || !main_.ActiveDocument() || !workspace)
        return false;
    TPageForm* page = workspace->CurrentPage();
    const bool inPlace = page && page->ShowsChangedImage();
    const int node = KindOf(page).Node;
    // The hosted page stores what it still holds first: that is the latest step.
    if (inPlace) {
        page->ClosePage();
        NoteStep(page, 0);
    } else {
        workspace->ClosePage();
    }
    TCustomerDocument* document = main_.ActiveDocument();
    const bool can = document && (undo ? document->Undo() : document->Redo());
    if (can)
        main_.RefreshActiveCustomer();
    // What is typed next is a step of its own.
    ++run_;
    // The page shows the image as it is now.
    if (inPlace)
        page->ShowImage();
    else if (node == PageNode::Root)
        workspace->ShowLogoPage();
    else
        workspace->ShowPage(node);
    UpdateActions();
    return can;
}

void TUndoSteps::SetTexts() {
    menu_->setTitle("&" + langText(TextEdit));
    UpdateActions();
}

void TUndoSteps::UpdateActions() {
    const TCustomerDocument* document = main_.ActiveDocument();
    const QUndoStack* stack = document ? &document->Steps() : nullptr;
    const bool canUndo = stack && stack->canUndo(), canRedo = stack && stack->canRedo();
    // The step's name in the language of now.
    const TCatalogue& texts = main_.State().Catalogue;
    const auto name = [&](int index) {
        const auto* step = dynamic_cast<const TImageStep*>(stack->command(index));
        return step ? step->Caption(texts) : stack->text(index);
    };
    undo_->setText("&" +
                   (canUndo ? langText(TextUndoStep).arg(name(stack->index() - 1)) : langText(TextUndo)));
    redo_->setText("&" + (canRedo ? langText(TextRedoStep).arg(name(stack->index())) : langText(TextRedo)));
    // The keys work whenever there is a step; Undo and Redo themselves refuse while a
    // transfer runs, which the open menu shows.
    const bool refused = menuOpen_ && Busy();
    undo_->setEnabled(canUndo && !refused);
    redo_->setEnabled(canRedo && !refused);
}
