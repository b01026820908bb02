// Undo and redo per customer tab: whole-image steps on one QUndoStack per open image.
#include "UndoSteps.h"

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
#include <QTabBar>
#include <QUndoStack>
#include <algorithm>

namespace {
// Catalogue texts of the Edit menu and of the steps.
constexpr int TextEdit = 920, TextUndoStep = 921, TextRedoStep = 922, TextUndo = 923, TextRedo = 924;
constexpr int TextChanges = 935;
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

TUndoSteps::~TUndoSteps() {
    // A stack going away says that it changed; nobody is left to hear it.
    for (auto& [image, tab] : tabs_)
        tab.Stack->disconnect(this);
}

TUndoSteps* AddEditMenu(TfrmMain& main) {
    return new TUndoSteps(main);
}

TUndoSteps* TUndoSteps::Of(const QWidget* widget) {
    return qobject_cast<TUndoSteps*>(TImageSteps::Of(widget));
}

void TUndoSteps::Note(const QWidget* from, int stepText) {
    if (TUndoSteps* steps = Of(from))
        steps->note(stepText);
}

void TUndoSteps::NotePage(const QWidget* from, const QWidget* page) {
    if (TUndoSteps* steps = Of(from))
        steps->note(PageStepText(page));
}

void TUndoSteps::NoteStep(const QWidget* page, int stepText) {
    note(stepText != 0 ? stepText : PageStepText(page));
}

void TUndoSteps::NoteChange(const QWidget* page, const TChangedControl& control) {
    TConfigImage* image = main_.State().CurrentImage;
    if (!image)
        return;
    TTab& tab = tabOf(image);
    if (tab.Known.bytes == image->bytes)
        return;
    TChangedControl named = control;
    if (named.CaptionText == 0)
        named.CaptionText = PageStepText(page);
    const TConfigImage before = tab.Known;
    tab.Known = *image;
    tab.Stack->push(new TChangeStep(*image, before, named, run_));
}

void TUndoSteps::MarkClean(const QWidget* from, TConfigImage* image) {
    TUndoSteps* steps = Of(from);
    if (!steps || !image)
        return;
    const bool known = steps->tabs_.count(image) != 0;
    TTab& tab = steps->tabOf(image);
    if (!known || tab.Stack->count() == 0) {
        // Nothing to undo yet (a new tab, or a customer loaded into it): the start.
        tab.Known = *image;
    } else if (tab.Known.bytes != image->bytes) {
        // A change nobody noted is kept as a step of its own, so that it can still be undone.
        const TConfigImage before = tab.Known;
        tab.Known = *image;
        tab.Stack->push(new TCommandStep(*image, before, TextChanges));
    }
    // What is typed after a save is a new step, not part of one the save includes.
    ++steps->run_;
    tab.Stack->setClean();
    steps->UpdateActions();
}

void TUndoSteps::MarkUnstored(const QWidget* from, const TConfigImage* image) {
    TUndoSteps* steps = Of(from);
    if (!steps || !image || !steps->tabs_.count(image))
        return;
    steps->tabs_[image].Stack->resetClean();
}

void TUndoSteps::Forget(const QWidget* from, const TConfigImage* image) {
    TUndoSteps* steps = Of(from);
    if (!steps)
        return;
    const auto it = steps->tabs_.find(image);
    if (it != steps->tabs_.end())
        steps->drop(it);
}

std::map<const TConfigImage*, TUndoSteps::TTab>::iterator
TUndoSteps::drop(std::map<const TConfigImage*, TTab>::iterator tab) {
    // The stack's last signals name an image that is going away.
    tab->second.Stack->disconnect(this);
    return tabs_.erase(tab);
}

QUndoStack* TUndoSteps::StackOf(const TConfigImage* image) const {
    const auto it = tabs_.find(image);
    return it == tabs_.end() ? nullptr : it->second.Stack.get();
}

bool TUndoSteps::IsClean(const TConfigImage* image) const {
    const QUndoStack* stack = StackOf(image);
    return !stack || stack->isClean();
}

QString TUndoSteps::langText(int number) const {
    return main_.State().LangText(number);
}

void TUndoSteps::prune() {
    const auto& open = main_.State().OpenImages;
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        const bool isOpen = std::any_of(open.begin(), open.end(),
                                        [&](const auto& image) { return image.get() == it->first; });
        it = isOpen ? std::next(it) : drop(it);
    }
}

TUndoSteps::TTab& TUndoSteps::tabOf(const TConfigImage* image) {
    if (!tabBar_) {
        // The tab area is made after the menus; the items follow the active tab from then on.
        tabBar_ = main_.findChild<QTabBar*>("TabCust");
        if (tabBar_)
            connect(tabBar_, &QTabBar::currentChanged, this, [this] {
                ++run_;
                UpdateActions();
            });
    }
    prune();
    auto it = tabs_.find(image);
    if (it == tabs_.end()) {
        TTab tab{std::make_unique<QUndoStack>(), *image};
        QUndoStack* stack = tab.Stack.get();
        connect(stack, &QUndoStack::cleanChanged, this, [this, image](bool clean) {
            emit CleanChanged(image, clean);
            emit StepsChanged(image);
        });
        connect(stack, &QUndoStack::indexChanged, this, [this, image] {
            UpdateActions();
            emit StepsChanged(image);
        });
        connect(stack, &QUndoStack::canUndoChanged, this, &TUndoSteps::UpdateActions);
        connect(stack, &QUndoStack::canRedoChanged, this, &TUndoSteps::UpdateActions);
        it = tabs_.emplace(image, std::move(tab)).first;
    }
    return it->second;
}

void TUndoSteps::note(int stepText) {
    TConfigImage* image = main_.State().CurrentImage;
    if (!image)
        return;
    TTab& tab = tabOf(image);
    if (tab.Known.bytes != image->bytes) {
        const TConfigImage before = tab.Known;
        tab.Known = *image;
        tab.Stack->push(new TCommandStep(*image, before, stepText));
    }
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
    TConfigImage* image = main_.State().CurrentImage;
    TWorkspace* workspace = main_.Workspace();
    if (Busy() || !image || !workspace)
        return false;
    TPageForm* page = workspace->CurrentPage();
    const bool inPlace = page && page->ShowsChangedImage();
    const int node = KindOf(page).Node;
    // The hosted page stores what it still holds first: that is the latest step.
    if (inPlace) {
        page->ClosePage();
        NotePage(page, page);
    } else {
        workspace->ClosePage();
    }
    TTab& tab = tabOf(image);
    const bool can = undo ? tab.Stack->canUndo() : tab.Stack->canRedo();
    if (can) {
        undo ? tab.Stack->undo() : tab.Stack->redo();
        tab.Known = *image;
        main_.RefreshActiveCustomer();
    }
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
    const TConfigImage* image = main_.State().CurrentImage;
    const QUndoStack* stack = image ? StackOf(image) : nullptr;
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
