// The customer tabs of the main window: one tab per open image, and the workspace below them
// that always works on the image of the active tab.
#include "MainWindow.h"

#include "Helpers.h"
#include "UndoSteps.h"

#include "Workspace.h"

#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>

QString NewCodeForOpenTabs(const QStringList& captions) {
    QList<qulonglong> taken;
    for (const QString& caption : captions) {
        bool ok = false;
        const qulonglong number = CodeFromCaption(caption).toULongLong(&ok, 16);
        taken.append(ok ? number : 0);
    }
    qulonglong i = 0;
    while (taken.contains(i))
        ++i;
    return QStringLiteral("%1").arg(i, 10, 16, QChar('0')).toUpper();
}

QString TfrmMain::CaptionFor(const QString& name, const QString& code) {
    QString caption = (name + " - [").left(54);
    caption = (caption + code).left(64);
    return (caption + "]").left(65);
}

void TfrmMain::createTabArea() {
    auto* area = new QWidget(this);
    area->setObjectName("pnlTabs");
    tabs_ = new QTabBar(area);
    tabs_->setObjectName("TabCust");
    tabs_->setExpanding(false);
    tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
    workspace_ = new TWorkspace(state_, link_, *clock_, area);
    workspace_->CustomerChanged = [this] { RefreshActiveCustomer(); };
    workspace_->NewCustomerCode = [this] { return NewCustomerCodeNow(); };
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(workspace_, 1);
    setCentralWidget(area);

    connect(tabs_, &QTabBar::currentChanged, this, &TfrmMain::onTabChanged);
    connect(tabs_, &QWidget::customContextMenuRequested, this, &TfrmMain::showTabPopup);
}

int TfrmMain::TabCount() const {
    return tabs_->count();
}

int TfrmMain::ActiveTab() const {
    return tabs_->currentIndex();
}

QString TfrmMain::TabCaption(int index) const {
    return captions_.value(index);
}

QStringList TfrmMain::TabCaptions() const {
    return captions_;
}

void TfrmMain::SetTabCaption(int index, const QString& caption) {
    if (index < 0 || index >= captions_.size())
        return;
    captions_[index] = caption;
    tabs_->setTabText(index, ShownTabText(index));
}

void TfrmMain::RefreshActiveCustomer() {
    if (!state_.CurrentImage)
        return;
    SetTabCaption(ActiveTab(), CaptionFor(state_.CurrentImage->Nome(), state_.CurrentImage->Codice()));
    workspace_->SetTitle(state_.CurrentImage->Nome());
}

void TfrmMain::AddCustomerTab(const QString& name, const QString& code) {
    auto image = std::make_unique<TConfigImage>();
    InitConfigImage(*image, state_.LangText(29), state_.LangText(30));
    image->SetNome(name.left(Image::NomeCapacity));
    image->SetCodice(code.left(Image::CodiceCapacity));
    const QString caption = CaptionFor(image->Nome(), image->Codice());
    state_.OpenImages.push_back(std::move(image));
    markSaved(int(state_.OpenImages.size()) - 1); // a new customer holds nothing to lose yet
    captions_.append(caption);
    quietTabs_ = true;
    tabs_->addTab(ShownTabText(TabCount()));
    quietTabs_ = false;
}

bool TfrmMain::CloseCustomerTab(int index) {
    if (index < 0 || index >= TabCount() || TabCount() <= 1 || imageInUse())
        return false;
    // The hosted page puts its edits into the current image before any image goes.
    workspace_->ClosePage();
    std::unique_ptr<TConfigImage> released = std::move(state_.OpenImages[size_t(index)]);
    TUndoSteps::Forget(this, released.get());
    state_.OpenImages.erase(state_.OpenImages.begin() + index);
    if (size_t(index) < savedImages_.size())
        savedImages_.erase(savedImages_.begin() + index);
    captions_.removeAt(index);
    state_.CurrentImage = nullptr;
    quietTabs_ = true;
    tabs_->removeTab(index);
    tabs_->setCurrentIndex(0);
    quietTabs_ = false;
    tabChanged();
    return true;
}

void TfrmMain::SetActiveTab(int index) {
    if (index < 0 || index >= TabCount() || index == ActiveTab())
        return;
    programTabChange_ = true;
    tabs_->setCurrentIndex(index);
    programTabChange_ = false;
}

void TfrmMain::onTabChanged(int index) {
    if (quietTabs_ || index < 0)
        return;
    // While a page transfer, one of the window's own commands or any operation waiting
    // further up the call stack (Load all, a store routine) works on the image, the user
    // cannot switch customers: the operation would go on with another customer's image
    // current, and the switch would end the UiUpdating guard of a running Load all. The
    // user is told why the tab did not change.
    if (!programTabChange_ && (state_.LinkBusy || commandBusy_ > 0 || pumpDepth_ > 0)) {
        quietTabs_ = true;
        tabs_->setCurrentIndex(shownTab_);
        quietTabs_ = false;
        ask(state_.LangText(638), MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    tabChanged();
}

void TfrmMain::tabChanged() {
    workspace_->ClosePage();
    tabs_->setUpdatesEnabled(false);
    workspace_->ShowLogoPage();
    state_.UiUpdating = false;
    workspace_->Collapse(false);
    const int index = ActiveTab();
    shownTab_ = index;
    state_.CurrentImage = index >= 0 ? state_.OpenImages[size_t(index)].get() : nullptr;
    if (state_.CurrentImage)
        workspace_->SetTitle(state_.CurrentImage->Nome());
    tabs_->setUpdatesEnabled(true);
}

void TfrmMain::showTabPopup(const QPoint& pos) {
    // Only a right click on the active tab (edges included) opens the pop-up.
    const int active = ActiveTab();
    if (active < 0 || !tabs_->tabRect(active).contains(pos))
        return;
    tabPopup_->popup(tabs_->mapToGlobal(pos));
}
