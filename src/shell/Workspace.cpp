/*
 * Builds the customer side bar (a toggle button over a body holding the tool bar and, while
 * expanded, the page tree) and the content area that hosts one page. Choosing a tree item reaches
 * host through onCurrentItemChanged: the old page stores its edits and a step is noted before the
 * new page is created. Load all and Send all close the shown page with closeForTransfer, run under
 * an exchange guard in RunWholeTransfer, then show the page again with ReopenPage by selecting its
 * node. The shared flags LinkBusy and UiUpdating in state_ decide when a selection may host a
 * page.
 */
#include "Workspace.h"

#include "AppState.h"
#include "Clock.h"
#include "CustomerAccount.h"
#include "LogoPage.h"
#include "Pages.h"
#include "Transfers.h"
#include "UiHost.h"
#include "UndoSteps.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <optional>

namespace {
const char kRootCaption[] = "Talvo 2";
constexpr int kAnimationMs = 150;
} // namespace

TWorkspace::TWorkspace(TAppState& state, TLink& link, TClock& clock, QWidget* parent)
    : QWidget(parent), state_(state), link_(link), clock_(clock) {
    setObjectName("frmChild");
    auto* side = new QWidget(this);
    side->setObjectName("FBMain");
    side->setFixedWidth(SideBarWidth);
    section_ = new QToolButton(side);
    section_->setObjectName("FBMainSection");
    section_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    section_->setArrowType(Qt::RightArrow);
    section_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The section button toggles between Collapse and Expand, both animated.
    connect(section_, &QToolButton::clicked, this, [this] {
        if (expanded_)
            Collapse(true);
        else
            Expand(true);
    });

    // The section's body: the tree's tool bar and, while expanded, the tree itself.
    body_ = new QWidget(side);
    body_->setObjectName("FBMainBody");
    // The tree's tool bar: three icon buttons named by their hints.
    toolBar_ = new QWidget(body_);
    toolBar_->setObjectName("TBTree");
    auto* bar = new QHBoxLayout(toolBar_);
    bar->setContentsMargins(2, 2, 2, 2);
    // Each action starts with an icon and no text (setToolTexts fills it in); its button is named
    // after the action plus "Button" so setToolTexts can find it again.
    auto tool = [&](const char* name, QStyle::StandardPixmap icon, void (TWorkspace::*slot)()) {
        auto* action = new QAction(style()->standardIcon(icon), QString(), this);
        action->setObjectName(name);
        auto* button = new QToolButton(toolBar_);
        button->setObjectName(QString(name) + "Button");
        button->setDefaultAction(action);
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        bar->addWidget(button);
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        return action;
    };
    tbPanel_ = tool("TBPanel", QStyle::SP_FileDialogDetailedView, &TWorkspace::CustomerData);
    // Load all and Send all go through wrappers that drop the bool result, which a triggered slot
    // cannot use.
    tbLoadAll_ = tool("TBLoadAll", QStyle::SP_ArrowDown, &TWorkspace::loadAllClicked);
    tbSendAll_ = tool("TBSendAll", QStyle::SP_ArrowUp, &TWorkspace::sendAllClicked);
    // None of them may run while an exchange works on the customer's image.
    MarkStartsExchange(tbPanel_);
    MarkStartsExchange(tbLoadAll_);
    MarkStartsExchange(tbSendAll_);
    bar->addStretch(1);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(2);
    bodyLayout->addWidget(toolBar_);
    // Zero height and hidden matches expanded_ being false at start.
    body_->setMaximumHeight(0);
    body_->hide();

    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(2, 2, 2, 2);
    sideLayout->addWidget(section_);
    sideLayout->addWidget(body_, 1);
    sideLayout->addStretch(0);

    content_ = new QWidget(this);
    content_->setObjectName("pnlContenitore");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(side);
    layout->addWidget(content_, 1);

    // By default the form runs modally; setToolTexts runs only after the three actions exist.
    RunAccountForm = [](TfrmCustAccount& form) { return form.exec(); };
    setToolTexts();
}

TPageContext TWorkspace::context() const {
    // Each page created by host gets this bundle, including the window's background colour and the
    // current Steps.
    return TPageContext{state_, link_, clock_, palette().color(QPalette::Window), Steps};
}

void TWorkspace::host(int node) {
    // No page is replaced while an exchange runs on it.
    if (page_ && page_->Exchanging())
        return;
    ClosePage();
    TPageForm* page = CreatePage(node, context(), content_);
    page_ = page;
    page->show();
}

void TWorkspace::ShowLogoPage() {
    host(PageNode::Root);
}

void TWorkspace::ShowPage(int node) {
    host(node);
}

void TWorkspace::ClosePage() {
    if (!page_)
        return;
    TPageForm* page = page_;
    // page_ is cleared first, so CurrentPage() is already null while the page stores its edits and
    // is released.
    page_ = nullptr;
    // The page's edits go into the image before it goes.
    page->ClosePage();
    // Noted after page->ClosePage, so what the page stored into the image is recorded.
    if (Steps)
        Steps->NoteStep(page, 0);
    page->Release();
}

bool TWorkspace::LogoShown() const {
    return qobject_cast<TfrmLogo*>(page_.data()) != nullptr;
}

void TWorkspace::SetTitle(const QString& title) {
    title_ = title;
    QString shown = title;
    // A single '&' would become a mnemonic; doubling it shows it as typed ("A & B" is shown as "A
    // && B"), while the accessible name keeps the plain title.
    section_->setText(shown.replace('&', "&&"));
    section_->setAccessibleName(title);
}

QString TWorkspace::Title() const {
    return title_;
}

void TWorkspace::setToolTexts() {
    const std::pair<QAction*, int> hints[] = {{tbPanel_, 95}, {tbLoadAll_, 96}, {tbSendAll_, 97}};
    for (const auto& [action, text] : hints) {
        // Tooltip, text and the button's accessible name all take the same catalogue text;
        // buildTree calls this again, so a new language shows after the next expand.
        action->setToolTip(state_.LangText(text));
        action->setText(state_.LangText(text));
        if (auto* button = toolBar_->findChild<QToolButton*>(action->objectName() + "Button"))
            button->setAccessibleName(state_.LangText(text));
    }
}

void TWorkspace::buildTree() {
    setToolTexts();
    delete tree_;
    tree_ = new QTreeWidget(body_);
    tree_->setObjectName("TVInterfaccia");
    tree_->setAccessibleName(QString::fromLatin1(kRootCaption));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setAllColumnsShowFocus(true);
    tree_->setMouseTracking(true); // hot tracking
    tree_->setItemsExpandable(false);
    tree_->setRootIsDecorated(false);
    tree_->setFocusPolicy(Qt::StrongFocus);
    // Children are added for nodes 1 to Count - 1 in order, so a child's index plus one is its
    // node, the rule SelectedNode and SelectNode rely on.
    auto* root = new QTreeWidgetItem(tree_, QStringList(kRootCaption));
    for (int node = 1; node < PageNode::Count; ++node)
        new QTreeWidgetItem(root, QStringList(state_.LangText(PageNodeText(node))));
    tree_->expandAll();
    // No item is current, so no page is hosted until one is chosen; the signal is connected only
    // after this.
    tree_->setCurrentItem(nullptr);
    tree_->clearSelection();
    connect(tree_, &QTreeWidget::currentItemChanged, this, &TWorkspace::onCurrentItemChanged);
    static_cast<QVBoxLayout*>(body_->layout())->addWidget(tree_, 1);
}

void TWorkspace::animateBody(bool open, bool animated) {
    // The open height is at least 260 pixels even when the body asks for less.
    const int full = qMax(body_->sizeHint().height(), 260);
    // Without animation, or while the workspace is not visible, the final state is set at once.
    if (!animated || !isVisible()) {
        body_->setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
        body_->setVisible(open);
        return;
    }
    body_->show();
    auto* animation = new QPropertyAnimation(body_, "maximumHeight", body_);
    animation->setDuration(kAnimationMs);
    // Closing starts from the body's present height, opening from zero.
    animation->setStartValue(open ? 0 : body_->height());
    animation->setEndValue(open ? full : 0);
    // The end state follows expanded_, not open, so a toggle during the animation ends in the
    // latest state.
    connect(animation, &QPropertyAnimation::finished, body_, [this] {
        // The state may have changed again while the animation ran.
        body_->setMaximumHeight(expanded_ ? QWIDGETSIZE_MAX : 0);
        body_->setVisible(expanded_);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TWorkspace::Collapse(bool animated) {
    expanded_ = false;
    section_->setArrowType(Qt::RightArrow);
    if (tree_) {
        // The tree is disconnected before it goes, so its removal cannot fire currentItemChanged
        // and host a page. The hosted page itself stays open.
        tree_->disconnect(this);
        tree_->hide();
        tree_->deleteLater();
        tree_ = nullptr;
    }
    animateBody(false, animated);
}

void TWorkspace::Expand(bool animated) {
    expanded_ = true;
    section_->setArrowType(Qt::DownArrow);
    // A fresh tree with no node selected, built with the current language's texts.
    buildTree();
    animateBody(true, animated);
}

int TWorkspace::SelectedNode() const {
    if (!tree_ || !tree_->currentItem())
        return -1;
    QTreeWidgetItem* item = tree_->currentItem();
    // Root gives 0, a child its index plus one: the third child (index 2) is node 3.
    return item->parent() ? item->parent()->indexOfChild(item) + 1 : 0;
}

void TWorkspace::SelectNode(int node) {
    if (!tree_ || node < 0 || node >= PageNode::Count)
        return;
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    // setCurrentItem emits currentItemChanged, so hosting runs through onCurrentItemChanged
    // exactly as after a click.
    tree_->setCurrentItem(node == 0 ? root : root->child(node - 1));
}

void TWorkspace::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // While a page's transfer runs the selection stays where it was.
    if (state_.LinkBusy) {
        // The previous item is put back with signals blocked, so this handler does not run again
        // for it.
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(previous);
        if (!previous)
            tree_->clearSelection();
        return;
    }
    // UiUpdating is set while a page is being hosted, so a selection change caused meanwhile is
    // ignored; a null current item (selection cleared) hosts nothing.
    if (state_.UiUpdating || !current)
        return;
    const int node = SelectedNode();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* main = window();
    // Painting is held and the wait cursor shown while the old page closes and the new one is
    // built.
    main->setUpdatesEnabled(false);
    state_.UiUpdating = true;
    try {
        host(node);
    } catch (const std::exception& e) {
        // The closed page is gone; the content area stays empty.
        state_.Ui->MsgBox(QString::fromLocal8Bit(e.what()), MsgKind::Error, MsgButtons::Ok);
    }
    main->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    // Cursor, painting and UiUpdating are restored after both a normal return and a caught error.
    state_.UiUpdating = false;
}

void TWorkspace::CustomerData() {
    if (!state_.CurrentImage)
        return;
    {
        // The form edits CurrentImage directly; the inner scope destroys it before the step is
        // noted.
        TfrmCustAccount form(state_, *state_.CurrentImage, NewCustomerCode, this);
        RunAccountForm(form);
    }
    // Noted whatever the form returned.
    if (Steps)
        Steps->NoteStep(nullptr, TUndoSteps::StepCustomerData);
    if (CustomerChanged)
        CustomerChanged();
}

int TWorkspace::ShownNode() const {
    // The logo page counts as no page (-1) even with the root selected.
    return page_ && !LogoShown() ? SelectedNode() : -1;
}

void TWorkspace::ReopenPage(int node) {
    // Nothing to do when that page is still shown (a command that stopped before closing it).
    if (node <= PageNode::Root || node >= PageNode::Count || ShownNode() == node)
        return;
    // Expanded without animation so the tree exists for SelectNode.
    if (!expanded_)
        Expand(false);
    // The page is built anew, so it shows what the image holds now.
    if (SelectedNode() == node) {
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(tree_->topLevelItem(0));
    }
    SelectNode(node);
}

int TWorkspace::closeForTransfer() {
    // For example, with node 3 shown this returns 3; with the tree collapsed or the logo shown it
    // returns -1.
    const int node = ShownNode();
    // Selecting the root closes the current page (its edits go into the image) and hosts the
    // logo page; when the root is selected already nothing is hosted again.
    SelectNode(PageNode::Root);
    // When the tree is collapsed SelectNode does nothing, so the logo page is hosted here
    // directly.
    if (!LogoShown())
        ShowLogoPage();
    return node;
}

namespace {
QString Elapsed(TClock& clock, int64_t startMs) {
    // Milliseconds as seconds with one decimal: 12345 ms gives "12.3".
    return QString::number(double(clock.NowMs() - startMs) / 1000.0, 'f', 1);
}

// A whole-customer transfer: under the exchange guard, with one message at the end instead of
// one per failure, the line closed afterwards. Nothing when the guard refused to start it.
std::optional<TTransferAccount> RunWholeTransfer(TAppState& state, TLink& link, QWidget* scope,
                                                 const QList<TTransferStep>& steps) {
    TExchangeGuard guard(state, link, scope, true);
    if (guard.Refused())
        return std::nullopt;
    // QuietFailures holds true only until this function returns; the line is closed while the
    // guard still stands.
    QScopedValueRollback quiet(link.QuietFailures, true);
    TTransferAccount account = RunTransfers(link, steps, true);
    CloseLink(link);
    return account;
}
} // namespace

bool TWorkspace::LoadAll() {
    if (TExchangeGuard::Running(state_) || !state_.CurrentImage)
        return false;
    // The page is closed first, so its edits are in the image before the copy is taken.
    const int node = closeForTransfer();
    TConfigImage& customer = *state_.CurrentImage;
    // Everything is received into a copy; the customer takes it only when all of it arrived.
    TConfigImage received = customer;
    const int64_t start = clock_.NowMs();
    const std::optional<TTransferAccount> account = RunWholeTransfer(state_, link_, this, ReceiveAllSteps(received));
    // Refused by the guard: nothing ran, so the page is shown again and no step is noted.
    if (!account) {
        ReopenPage(node);
        return false;
    }
    if (account->Ok())
        customer = received;
    // Reported whether or not everything arrived.
    if (WholeTransferDone)
        WholeTransferDone(false, *account);
    // Noted after the image was replaced, so the whole load is one undo step (or none when it
    // failed).
    if (Steps)
        Steps->NoteStep(nullptr, TUndoSteps::StepLoadAll);
    // Shown again before any message, so the page reflects the image as it now stands.
    ReopenPage(node);
    if (!account->Ok()) {
        state_.Ui->MsgBox(TransferFailureText(state_, *account, false), MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    ShowStatusMessage(this, state_.LangText(634).arg(LinkPortName(link_), Elapsed(clock_, start)));
    return true;
}

bool TWorkspace::SendAll() {
    if (TExchangeGuard::Running(state_) || !state_.CurrentImage)
        return false;
    const int node = closeForTransfer();
    const TConfigImage& image = *state_.CurrentImage;
    const int64_t start = clock_.NowMs();
    const std::optional<TTransferAccount> account = RunWholeTransfer(state_, link_, this, SendAllSteps(image));
    // Measured before the reopen and the dialogs, so the time covers the transfer only.
    const QString elapsed = Elapsed(clock_, start);
    ReopenPage(node);
    // Send all leaves the image unchanged, so no step is noted.
    if (!account)
        return false;
    if (WholeTransferDone)
        WholeTransferDone(true, *account);
    if (!account->Ok()) {
        state_.Ui->MsgBox(TransferFailureText(state_, *account, true), MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    const QString port = LinkPortName(link_);
    // The installer leaves the site knowing what the device holds: a read-back is offered.
    if (VerifyDevice &&
        state_.Ui->MsgBox(state_.LangText(639).arg(port), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes) {
        if (VerifyDevice())
            ShowStatusMessage(this, state_.LangText(636).arg(port, elapsed));
        return true;
    }
    ShowStatusMessage(this, state_.LangText(635).arg(port, elapsed));
    return true;
}
