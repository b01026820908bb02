#include "MainWindow.h"

#include "Clock.h"
#include "LineTrace.h"
#include "QtTranslations.h"
#include "Settings.h"
#include "PageForm.h"
#include "Workspace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

TfrmMain::TfrmMain(TAppState& state, const TMainHooks& hooks, TClock* clock, QWidget* parent)
    : QMainWindow(parent), state_(state), hooks_(hooks), clock_(clock ? clock : &TSystemClock::Instance()) {
    setObjectName("frmMain");
    // "[*]" shows the window's modified state, set while a customer has unsaved changes.
    setWindowTitle(QString::fromLatin1(Title) + "[*]");

    // The one link record; the link opens it on demand.
    ReadDefaults(state_.LanguageDir(), state_.Settings);
    comm_.PortNumber = state_.Settings.ComPort;
    comm_.LanguageDir = state_.LanguageDir();
    comm_.Texts = &state_.Catalogue;
    if (clock)
        comm_.Clock = clock;
    if (hooks_.BindCustomerTables)
        hooks_.BindCustomerTables();

    state_.Catalogue.LoadLanguage(state_.LanguageDir(), state_.Settings.CurrentLanguage, state_.Ui);
    ApplyQtTranslations(state_.Settings.CurrentLanguage);
    createMenus();
    if (state_.Settings.LineTrace)
        SetLineTrace(true, false);
    createTabArea();
    createProgressPanel();
    // Both talk to the device: never while another exchange runs.
    MarkStartsExchange(confronta1_);
    MarkStartsExchange(firmwareupgrade1_);
    workspace_->VerifyDevice = [this] { return VerifyDevice(); };
    workspace_->WholeTransferDone = [this](bool sending, const TTransferAccount& account) {
        deviceTransferDone(sending, account);
    };
    SetCaptions();
    updateHookedItems();

    documents_.clear();
    syncOpenImages();
    nextCustomerNumber_ = 1;
    AddNewCustomerTab();
    shownTab_ = 0;
    state_.CurrentImage = state_.OpenImages.front();
    workspace_->SetTitle(state_.CurrentImage->Nome());
    workspace_->ShowLogoPage();

    comm_.Handle = -1;
    // Sized to the screen as well, so the window fills it even where no window manager
    // honours the maximised state.
    if (const QScreen* screen = this->screen())
        resize(screen->availableGeometry().size());
    setWindowState(windowState() | Qt::WindowMaximized);
}

TfrmMain::~TfrmMain() {
    if (comm_.Handle >= 0)
        CommClose(comm_);
    state_.CurrentImage = nullptr;
    state_.OpenImages.clear();
    // The documents go while the window that hears them is still whole.
    for (auto& document : documents_)
        document->disconnect(this);
    documents_.clear();
}

void TfrmMain::SetHooks(const TMainHooks& hooks) {
    hooks_ = hooks;
    updateHookedItems();
}

QString TfrmMain::NewCustomerCodeNow() const {
    return hooks_.NewCustomerCode ? hooks_.NewCustomerCode() : NewCodeForOpenTabs(TabCodes());
}

bool TfrmMain::imageInUse() const {
    return state_.LinkBusy || state_.UiUpdating || commandBusy_ > 0 || pumpDepth_ > 0;
}

MsgResult TfrmMain::ask(const QString& text, MsgKind kind, MsgButtons buttons) {
    if (state_.Ui)
        return state_.Ui->MsgBox(text, kind, buttons);
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

bool TfrmMain::refuseWhileBusy() {
    if (!imageInUse())
        return false;
    ask(state_.LangText(638), MsgKind::Warning, MsgButtons::Ok);
    return true;
}

void TfrmMain::ProcessMessages() {
    ++pumpDepth_;
    QCoreApplication::processEvents();
    --pumpDepth_;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Not while a transfer or a store routine works on an image: it would lose its window and
    // its image under it.
    if (imageInUse()) {
        event->ignore();
        refuseWhileBusy();
        return;
    }
    // Without a ui there is nobody to ask (a window made by a tool or a test). One question:
    // the unsaved customers' Save / Discard / Cancel when there are any, else the usual one.
    // The hosted page stores its edits first, so that they count; after Cancel it is shown
    // again as it was left.
    if (state_.Ui) {
        const int node = workspace_->ShownNode();
        workspace_->ClosePage();
        workspace_->ShowLogoPage();
        QList<int> all;
        bool unsaved = false;
        for (int i = 0; i < TabCount(); ++i) {
            all << i;
            unsaved = unsaved || TabUnsaved(i);
        }
        RefreshUnsavedMarks();
        const bool goOn =
            unsaved ? askDiscard(all)
                    : ask(state_.LangText(141), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
        if (!goOn) {
            workspace_->ReopenPage(node);
            event->ignore();
            return;
        }
    }
    if (comm_.Handle >= 0)
        CommClose(comm_);
    event->accept();
}
