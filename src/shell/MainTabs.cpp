// The customer tabs of the main window: one tab per open customer document, and the workspace
// below them that always works on the image of the active tab.
#include "MainWindow.h"

#include "UndoSteps.h"

#include "Workspace.h"

#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>

QString NewCodeForOpenTabs(const QStringList& codes) {
    QList<qulonglong> taken;
    for (const QString& code : codes) {
        bool ok = false;
        const qulonglong number = code.toULongLong(&ok, 16);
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
    workspace_->Steps = steps_;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(workspace_, 1);
    setCentralWidget(area);

    connect(tabs_, &QTabBar::currentChanged, this, &TfrmMain::onTabChanged);
    // Another customer ends a run of typing; the Edit menu follows that customer's steps.
    connect(tabs_, &QTabBar::currentChanged, steps_, &TUndoSteps::EndTypingRun);
    connect(tabs_, &QWidget::customContextMenuRequested, this, &TfrmMain::showTabPopup);
}

int TfrmMain::TabCount() const {
    return tabs_->count();
}

int TfrmMain::ActiveTab() const {
    return tabs_->currentIndex();
}

TCustomerDocument* TfrmMain::Document(int index) const {
    return index >= 0 && size_t(index) < documents_.size() ? documents_[size_t(index)].get() : nullptr;
}

TCustomerDocument* TfrmMain::ActiveDocument() const {
    for (const auto& document : documents_)
        if (&document->Image() == state_.CurrentImage)
            return document.get();
    return nullptr;
}

QString TfrmMain::TabCaption(int index) const {
    const TCustomerDocument* document = Document(index);
    return document ? CaptionFor(document->Name(), document->Code()) : QString();
}

QStringList TfrmMain::TabCaptions() const {
    QStringList captions;
    for (int i = 0; i < int(documents_.size()); ++i)
        captions << TabCaption(i);
    return captions;
}

QString TfrmMain::TabCode(int index) const {
    const TCustomerDocument* document = Document(index);
    return document ? document->Code() : QString();
}

QStringList TfrmMain::TabCodes() const {
    QStringList codes;
    for (const auto& document : documents_)
        codes << document->Code();
    return codes;
}

void TfrmMain::syncOpenImages() {
    state_.OpenImages.clear();
    for (const auto& document : documents_)
        state_.OpenImages.push_back(&document->Image());
}

void TfrmMain::RefreshActiveCustomer() {
    TCustomerDocument* document = ActiveDocument();
    if (!document)
        return;
    const TConfigImage& image = document->Image();
    document->SetNameAndCode(image.Nome(), image.Codice());
    const int index = ActiveTab();
    if (Document(index) == document)
        tabs_->setTabText(index, ShownTabText(index));
    workspace_->SetTitle(image.Nome());
}

void TfrmMain::AddCustomerTab(const QString& name, const QString& code) {
    auto image = std::make_unique<TConfigImage>();
    InitConfigImage(*image, state_.LangText(29), state_.LangText(30));
    image->SetNome(name.left(Image::NomeCapacity));
    image->SetCodice(code.left(Image::CodiceCapacity));
    // A new customer holds nothing to lose yet.
    auto document = std::make_unique<TCustomerDocument>(std::move(image));
    document->SetNameAndCode(document->Image().Nome(), document->Image().Codice());
    // The tab's mark and the Edit menu follow the document's steps and saved state.
    connect(document.get(), &TCustomerDocument::Changed, this, [this] {
        steps_->UpdateActions();
        RefreshUnsavedMarks();
    });
    documents_.push_back(std::move(document));
    syncOpenImages();
    quietTabs_ = true;
    tabs_->addTab(ShownTabText(TabCount()));
    quietTabs_ = false;
    steps_->EndTypingRun();
}

void TfrmMain::AddNewCustomerTab() {
    AddCustomerTab(state_.LangText(134) + " #" + QString::number(nextCustomerNumber_++), NewCustomerCodeNow());
    // Nothing was stored under its code: a customer stored there meanwhile is asked about.
    documents_.back()->SetSeenVersion(documents_.back()->Image().Codice(), SeenNothingStored());
}

bool TfrmMain::CloseCustomerTab(int index) {
    if (index < 0 || index >= TabCount() || TabCount() <= 1 || imageInUse())
        return false;
    // The hosted page puts its edits into the current image before any image goes.
    workspace_->ClosePage();
    std::unique_ptr<TCustomerDocument> released = std::move(documents_[size_t(index)]);
    released->disconnect(this);
    documents_.erase(documents_.begin() + index);
    syncOpenImages();
    state_.CurrentImage = nullptr;
    quietTabs_ = true;
    tabs_->removeTab(index);
    tabs_->setCurrentIndex(0);
    quietTabs_ = false;
    tabChanged();
    released.reset();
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
    state_.CurrentImage = index >= 0 ? state_.OpenImages[size_t(index)] : nullptr;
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
