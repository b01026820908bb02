// Undo and redo per customer tab: whole-image steps on one QUndoStack per open image.
#include "UndoSteps.h"

#include "MainWindow.h"
#include "Pages.h"
#include "Workspace.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>

namespace {
// Catalogue texts of the Edit menu and of the steps.
constexpr int TextEdit = 920, TextUndoStep = 921, TextRedoStep = 922, TextUndo = 923, TextRedo = 924;
constexpr int TextChanges = 935;

// The step names of the pages, by node, and the node of a hosted page (by its form name).
struct TPageStep {
    const char* Form;
    int Node;
    int StepText;
};
constexpr TPageStep PageSteps[] = {
    {"frmAgenda", PageNode::Phonebook, 925},    {"frmUscite", PageNode::Outputs, 926},
    {"frmEventi", PageNode::Events, 927},       {"frmOpzioni", PageNode::Options, 928},
    {"frmMessaggi", PageNode::VoiceMessages, 929}, {"frmLog", PageNode::EventLog, 930},
};

const TPageStep* PageStepOf(const QWidget* page) {
    if (!page)
        return nullptr;
    for (const TPageStep& step : PageSteps)
        if (page->objectName() == QLatin1String(step.Form))
            return &step;
    return nullptr;
}

// One change of an image: the whole image before and after it.
class TImageStep : public QUndoCommand {
  public:
    TImageStep(TConfigImage& image, const TConfigImage& before, int stepText, const QString& name)
        : QUndoCommand(name), StepText(stepText), image_(image), before_(before), after_(image) {}
    // The catalogue text naming the step, so that its caption follows a change of language.
    const int StepText;
    void undo() override { image_ = before_; }
    void redo() override { image_ = after_; }

  private:
    TConfigImage& image_;
    const TConfigImage before_, after_;
};
} // namespace

TUndoSteps::TUndoSteps(TfrmMain& main) : QObject(&main), main_(main) {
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
    connect(menu_, &QMenu::aboutToShow, this, &TUndoSteps::UpdateActions);
    // Nothing to undo yet; the captions come with the window's others (SetTexts).
    undo_->setEnabled(false);
    redo_->setEnabled(false);
}

TUndoSteps::~TUndoSteps() = default;

TUndoSteps* AddEditMenu(TfrmMain& main) {
    return new TUndoSteps(main);
}

TUndoSteps* TUndoSteps::Of(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<TUndoSteps*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void TUndoSteps::Note(const QWidget* from, int stepText) {
    if (TUndoSteps* steps = Of(from))
        steps->note(stepText);
}

void TUndoSteps::NotePage(const QWidget* from, const QWidget* page) {
    if (TUndoSteps* steps = Of(from)) {
        const TPageStep* step = PageStepOf(page);
        steps->note(step ? step->StepText : TextChanges);
    }
}

void TUndoSteps::NoteStep(const QWidget* page, int stepText) {
    if (stepText == 0) {
        const TPageStep* step = PageStepOf(page);
        stepText = step ? step->StepText : TextChanges;
    }
    note(stepText);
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
        tab.Stack->push(new TImageStep(*image, tab.Known, TextChanges,
                                       steps->langText(TextChanges)));
        tab.Known = *image;
    }
    tab.Stack->setClean();
    steps->UpdateActions();
}

void TUndoSteps::Forget(const QWidget* from, const TConfigImage* image) {
    if (TUndoSteps* steps = Of(from))
        steps->tabs_.erase(image);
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
        const bool isOpen = std::any_of(open.begin(), open.end(), [&](const auto& image) { return image.get() == it->first; });
        it = isOpen ? std::next(it) : tabs_.erase(it);
    }
}

TUndoSteps::TTab& TUndoSteps::tabOf(const TConfigImage* image) {
    if (!tabBar_) {
        // The tab area is made after the menus; the actions follow the active tab from then on.
        tabBar_ = main_.findChild<QTabBar*>("TabCust");
        if (tabBar_)
            connect(tabBar_, &QTabBar::currentChanged, this, &TUndoSteps::UpdateActions);
    }
    prune();
    auto it = tabs_.find(image);
    if (it == tabs_.end()) {
        TTab tab{std::make_unique<QUndoStack>(), *image};
        connect(tab.Stack.get(), &QUndoStack::cleanChanged, this,
                [this, image](bool clean) { emit CleanChanged(image, clean); });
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
        tab.Stack->push(new TImageStep(*image, tab.Known, stepText, langText(stepText)));
        tab.Known = *image;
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
    // The hosted page stores its edits first: they are the latest step.
    const TPageStep* page = PageStepOf(workspace->CurrentPage());
    const int node = page ? page->Node : PageNode::Root;
    workspace->ClosePage();
    TTab& tab = tabOf(image);
    const bool can = undo ? tab.Stack->canUndo() : tab.Stack->canRedo();
    if (can) {
        undo ? tab.Stack->undo() : tab.Stack->redo();
        tab.Known = *image;
        main_.RefreshActiveCustomer();
    }
    // The page again, reloaded from the image.
    if (node == PageNode::Root)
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
    const bool busy = Busy();
    const bool canUndo = stack && stack->canUndo(), canRedo = stack && stack->canRedo();
    // The step's name in the language of now.
    const auto name = [&](int index) {
        const auto* step = dynamic_cast<const TImageStep*>(stack->command(index));
        return step ? langText(step->StepText) : stack->text(index);
    };
    undo_->setText("&" + (canUndo ? langText(TextUndoStep).arg(name(stack->index() - 1)) : langText(TextUndo)));
    redo_->setText("&" + (canRedo ? langText(TextRedoStep).arg(name(stack->index())) : langText(TextRedo)));
    undo_->setEnabled(canUndo && !busy);
    redo_->setEnabled(canRedo && !busy);
}
