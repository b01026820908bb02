// The main window's menus and the commands behind them.
#include "MainWindow.h"
#include "SheetPrint.h"

#include "CompareDialog.h"
#include "HelpDialogs.h"
#include "ImageFields.h"
#include "LanguageDialog.h"
#include "QtTranslations.h"
#include "Transfers.h"
#include "Settings.h"
#include "PageForm.h"
#include "Workspace.h"
#include "UndoSteps.h"
#include "SettingsTexts.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {
// The captions with a mnemonic each, unique within the list. First each caption asks for its
// first letter, the captions with the fewest letters first (a short "Exit" keeps its E); a
// caption whose first letter is taken then gets its next free letter or digit. An "&" of the
// text itself is shown as it is.
QStringList WithMnemonics(const QStringList& captions) {
    // Lowercased letters and digits of a caption, each once, in order of first appearance. Only
    // its length is used, as the sort key: "Exit" gives "exit" (4), "Export" gives "export" (6).
    auto letters = [](const QString& text) {
        QString distinct;
        for (QChar c : text)
            if (c.isLetterOrNumber() && !distinct.contains(c.toLower()))
                distinct += c.toLower();
        return distinct;
    };
    // Indexes of the captions, sorted by how many distinct letters each has. The sort is stable,
    // so captions with equal counts keep their list order. Example: {"Save", "Exit", "Export"} is
    // visited as Save (4), Exit (4), Export (6).
    QList<qsizetype> order;
    for (qsizetype i = 0; i < captions.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return letters(captions[a]).size() < letters(captions[b]).size();
    });
    QString taken;
    // The position of the marked character in each caption, or -1 when none. A caption whose
    // letters and digits are all taken, or that has none, keeps -1 and is shown without a
    // mnemonic.
    QList<qsizetype> at(captions.size(), -1);
    // Pass 0 offers each caption only its first letter or digit; pass 1 lets the captions still
    // unmarked take their first free one. With the example above, pass 0 gives Save "s" and Exit
    // "e", and Export finds "e" taken; pass 1 gives Export "x", so the result is "&Save", "&Exit",
    // "E&xport".
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype index : order) {
            const QString& caption = captions[index];
            // The loop condition stops as soon as the caption has a position. A caption marked in
            // pass 0 is therefore not looked at again in pass 1.
            for (qsizetype i = 0; i < caption.size() && at[index] < 0; ++i) {
                if (!caption[i].isLetterOrNumber())
                    continue;
                // The comparison is on lower case, so "S" and "s" count as the same mnemonic.
                if (!taken.contains(caption[i].toLower())) {
                    at[index] = i;
                    taken += caption[i].toLower();
                }
                // The break comes after the first letter or digit whether or not it was free. In
                // pass 0 a caption never moves on to its second letter.
                if (pass == 0)
                    break; // the first letter only
            }
        }
    // The "&" goes before the chosen character, and an "&" that belongs to the text is doubled so
    // that Qt shows it instead of reading it as a mnemonic. Example: "R&D" marked at 0 becomes
    // "&R&&D".
    QStringList out;
    for (qsizetype index = 0; index < captions.size(); ++index) {
        QString text;
        for (qsizetype i = 0; i < captions[index].size(); ++i) {
            if (i == at[index])
                text += '&';
            text += captions[index][i] == '&' ? QStringLiteral("&&") : QString(captions[index][i]);
        }
        out << text;
    }
    return out;
}

// Items start with an empty text, and SetCaptions gives them their captions. The object name is
// how SetCaptions and the update methods find the items that have no member pointer.
QAction* addItem(QMenu* menu, const char* name) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(name);
    return action;
}
} // namespace

// Builds the menus and items with empty texts and connects them. SetCaptions must run afterwards,
// because it reads steps_ and the items created here. Within each menu, the items appear in the
// order of these calls.
void TfrmMain::createMenus() {
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->setObjectName("File1");
    nuovo1_ = addItem(fileMenu_, "Nuovo1");
    salva1_ = addItem(fileMenu_, "Salva1");
    apri1_ = addItem(fileMenu_, "Apri1");
    // The history item keeps no pointer; it is later found by its object name "Storico1".
    connect(addItem(fileMenu_, "Storico1"), &QAction::triggered, this, [this] { ShowCustomerHistory(); });
    createTemplateItems();
    chiudi1_ = addItem(fileMenu_, "Chiudi1");
    fileMenu_->addSeparator();
    esporta1_ = addItem(fileMenu_, "Esporta1");
    importa1_ = addItem(fileMenu_, "Importa1");
    connect(addItem(fileMenu_, "Esportaclienti1"), &QAction::triggered, this, &TfrmMain::ExportCustomerList);
    fileMenu_->addSeparator();
    AddSheetItems(*this, fileMenu_);
    fileMenu_->addSeparator();
    esci1_ = addItem(fileMenu_, "Esci1");
    steps_ = AddEditMenu(*this);

    optionsMenu_ = menuBar()->addMenu(QString());
    optionsMenu_->setObjectName("Opzioni1");
    porteseriali1_ = addItem(optionsMenu_, "Porteseriali1");
    lingua1_ = addItem(optionsMenu_, "Lingua1");
    // Archivioclienti1 is never disabled by updateHookedItems. The hook is checked only when the
    // item is triggered, so without it the item does nothing.
    connect(addItem(optionsMenu_, "Archivioclienti1"), &QAction::triggered, this, [this] {
        if (hooks_.ShowCustomerDatabase)
            hooks_.ShowCustomerDatabase();
    });
    createTraceItem();

    communicationMenu_ = menuBar()->addMenu(QString());
    communicationMenu_->setObjectName("Comunicazione1");
    firmwareupgrade1_ = addItem(communicationMenu_, "Firmwareupgrade1");
    confronta1_ = addItem(communicationMenu_, "Confronta1");

    toolsMenu_ = menuBar()->addMenu(QString());
    toolsMenu_->setObjectName("Strumenti1");
    // Replacing a number is only connected here. Its enabled state comes from updateFleetItems.
    connect(addItem(toolsMenu_, "Sostituiscinumero1"), &QAction::triggered, this, &TfrmMain::ReplacePhonebookNumber);
    // While an exchange or a store command runs, what would start another is shown disabled
    // (and refuses when reached another way).
    connect(toolsMenu_, &QMenu::aboutToShow, this, &TfrmMain::updateFleetItems);
    connect(fileMenu_, &QMenu::aboutToShow, this, &TfrmMain::updateFleetItems);

    // Help: the user guide (F1), the keys, and About.
    QMenu* help = menuBar()->addMenu(QString());
    help->setObjectName("Aiuto1");
    QAction* guide = addItem(help, "Guida1");
    // F1 on most desktops, through the standard HelpContents binding.
    guide->setShortcut(QKeySequence::HelpContents);
    QAction* keys = addItem(help, "Scorciatoie1");
    help->addSeparator();
    QAction* about = addItem(help, "Informazioni1");
    connect(guide, &QAction::triggered, this, [this] { ShowHelp(HelpWindow::Guide); });
    connect(keys, &QAction::triggered, this, [this] { ShowHelp(HelpWindow::Shortcuts); });
    connect(about, &QAction::triggered, this, [this] { ShowHelp(HelpWindow::About); });

    // The desktop's usual keys for the usual file commands.
    nuovo1_->setShortcut(QKeySequence::New);
    apri1_->setShortcut(QKeySequence::Open);
    salva1_->setShortcut(QKeySequence::Save);
    // Where the desktop names no Quit key (Windows-like key tables), Ctrl+Q as elsewhere.
    esci1_->setShortcut(QKeySequence::keyBindings(QKeySequence::Quit).isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q)
                                                                                : QKeySequence(QKeySequence::Quit));

    // A separate pop-up, not on the menu bar. Its Save and Close items run the same slots as the
    // File menu's ones.
    tabPopup_ = new QMenu(this);
    tabPopup_->setObjectName("TabCustPopup");
    salva2_ = addItem(tabPopup_, "Salva2");
    chiudi2_ = addItem(tabPopup_, "Chiudi2");

    // Close is possible only with more than one tab; checked each time a menu opens.
    connect(fileMenu_, &QMenu::aboutToShow, this, &TfrmMain::updateCloseItems);
    connect(tabPopup_, &QMenu::aboutToShow, this, &TfrmMain::updateCloseItems);

    // Both Save items lead to SaveCustomer and both Close items to CloseActiveTab, so each pair
    // behaves the same.
    connect(nuovo1_, &QAction::triggered, this, &TfrmMain::NewCustomer);
    connect(salva1_, &QAction::triggered, this, &TfrmMain::SaveCustomer);
    connect(salva2_, &QAction::triggered, this, &TfrmMain::SaveCustomer);
    connect(apri1_, &QAction::triggered, this, &TfrmMain::OpenCustomer);
    connect(chiudi1_, &QAction::triggered, this, &TfrmMain::CloseActiveTab);
    connect(chiudi2_, &QAction::triggered, this, &TfrmMain::CloseActiveTab);
    connect(esporta1_, &QAction::triggered, this, &TfrmMain::ExportImage);
    connect(importa1_, &QAction::triggered, this, &TfrmMain::ImportImage);
    // Exit goes through QWidget::close, so it follows the same path as closing the window itself.
    connect(esci1_, &QAction::triggered, this, &QWidget::close);
    connect(lingua1_, &QAction::triggered, this, &TfrmMain::ChangeLanguage);
    // These hooks may be empty. updateHookedItems disables the items then, and the lambda checks
    // again when the item is triggered.
    connect(porteseriali1_, &QAction::triggered, this, [this] {
        if (hooks_.ShowSerialPorts)
            hooks_.ShowSerialPorts();
    });
    connect(firmwareupgrade1_, &QAction::triggered, this, [this] {
        if (hooks_.ShowFirmwareUpgrade)
            hooks_.ShowFirmwareUpgrade();
    });
    connect(confronta1_, &QAction::triggered, this, &TfrmMain::CompareWithDevice);
}

// Gives every item and menu title its current-language text. It runs after createMenus and again
// after a language change.
void TfrmMain::SetCaptions() {
    const TCatalogue& c = state_.Catalogue;
    // Every caption gets a mnemonic, unique within its menu (and the titles within the bar).
    const auto apply = [](const QList<QAction*>& actions, const QStringList& captions) {
        const QStringList marked = WithMnemonics(captions);
        for (qsizetype i = 0; i < actions.size(); ++i)
            actions[i]->setText(marked[i]);
    };
    // The Language item keeps the English word whatever language is loaded, unless the text
    // already contains it, in any case.
    QString language = c.LangText(124);
    if (!language.contains("LANGUAGE", Qt::CaseInsensitive))
        language += " (language)";
    // The Help menu has no member and is found by its object name.
    QMenu* help = menuBar()->findChild<QMenu*>("Aiuto1");
    // The five menu titles are marked together, since their mnemonics share the menu bar.
    apply({fileMenu_->menuAction(), optionsMenu_->menuAction(), communicationMenu_->menuAction(),
           toolsMenu_->menuAction(), help->menuAction()},
          {c.LangText(1), c.LangText(2), c.LangText(166), c.LangText(691), c.LangText(705)});
    apply({toolsMenu_->findChild<QAction*>("Sostituiscinumero1")}, {c.LangText(690) + "..."});
    // Mnemonics are unique only among these nine File items. The sheet and template items get
    // their texts from separate calls, so their letters are not taken into account here.
    apply({nuovo1_, salva1_, apri1_, fileMenu_->findChild<QAction*>("Storico1"), chiudi1_, esporta1_, importa1_,
           fileMenu_->findChild<QAction*>("Esportaclienti1"), esci1_},
          {c.LangText(3), c.LangText(4), c.LangText(5) + "...", c.LangText(940) + "...", c.LangText(10),
           c.LangText(173) + "...", c.LangText(174) + "...", c.LangText(478) + "...", c.LangText(14)});
    SetSheetItemTexts(fileMenu_, c);
    setTemplateItemTexts();
    apply({porteseriali1_, lingua1_, optionsMenu_->findChild<QAction*>("Archivioclienti1"), traccia1_},
          {c.LangText(15) + "...", language, c.LangText(451) + "...", c.LangText(380)});
    apply({firmwareupgrade1_, confronta1_}, {c.LangText(156) + "...", c.LangText(300) + "..."});
    // The pop-up's two items are marked on their own, apart from the File menu.
    apply({salva2_, chiudi2_}, {c.LangText(4), c.LangText(10)});
    apply({help->findChild<QAction*>("Guida1"), help->findChild<QAction*>("Scorciatoie1"),
           help->findChild<QAction*>("Informazioni1")},
          {c.LangText(706), c.LangText(707) + "...", c.LangText(708) + "..."});
    ApplyWindowMenuTexts(this, c);
    steps_->SetTexts();
}

// Builds the chosen help window. When ExecDialog is set it runs the window in place of exec(). The
// dialog is destroyed when this returns.
void TfrmMain::ShowHelp(HelpWindow which) {
    std::unique_ptr<QDialog> dialog;
    switch (which) {
    case HelpWindow::Guide:
        dialog = std::make_unique<TfrmGuide>(state_, this);
        break;
    case HelpWindow::Shortcuts:
        dialog = std::make_unique<TfrmShortcuts>(state_, this);
        break;
    case HelpWindow::About:
        dialog = std::make_unique<TfrmAbout>(state_, this);
        break;
    }
    if (ExecDialog)
        ExecDialog(*dialog);
    else
        dialog->exec();
}

// Enables each item according to whether its hooks are set. Open needs both ChooseCustomer and
// LoadCustomer, and history needs both history hooks.
void TfrmMain::updateHookedItems() {
    salva1_->setEnabled(bool(hooks_.SaveCustomer));
    salva2_->setEnabled(bool(hooks_.SaveCustomer));
    apri1_->setEnabled(hooks_.ChooseCustomer && hooks_.LoadCustomer);
    fileMenu_->findChild<QAction*>("Storico1")->setEnabled(hooks_.ReadHistory && hooks_.ReadHistoryVersion);
    porteseriali1_->setEnabled(bool(hooks_.ShowSerialPorts));
    firmwareupgrade1_->setEnabled(bool(hooks_.ShowFirmwareUpgrade));
    updateTemplateItems();
    updateFleetItems();
}

// Runs again each time the File or Tools menu opens, so these items follow the current imageInUse
// state and not the state when the hooks were set.
void TfrmMain::updateFleetItems() {
    const bool free = !imageInUse();
    fileMenu_->findChild<QAction*>("Esportaclienti1")->setEnabled(hooks_.WriteCustomerList && free);
    toolsMenu_->findChild<QAction*>("Sostituiscinumero1")
        ->setEnabled(hooks_.ReplaceNumberDialog && hooks_.LoadCustomer && free);
}

// Example: with one tab, or while the image is in use, both Close items are disabled.
void TfrmMain::updateCloseItems() {
    const bool canClose = TabCount() > 1 && !imageInUse();
    chiudi1_->setEnabled(canClose);
    chiudi2_->setEnabled(canClose);
    // The pop-up stays usable during long operations; saving the image that one of them is
    // changing is not offered meanwhile.
    salva2_->setEnabled(hooks_.SaveCustomer && !imageInUse());
}

void TfrmMain::NewCustomer() {
    AddNewCustomerTab();
}

// The tab count and busy checks come before the unsaved-changes question, so the user is asked
// only when the close can actually happen.
void TfrmMain::CloseActiveTab() {
    if (TabCount() <= 1 || refuseWhileBusy() || !ConfirmDiscard({ActiveTab()}))
        return;
    CloseCustomerTab(ActiveTab());
}

// Unlike the other commands, a busy image makes this return silently rather than refusing with a
// message.
void TfrmMain::SaveCustomer() {
    if (!hooks_.SaveCustomer || imageInUse() || !state_.CurrentImage)
        return;
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    const int node = workspace_->ShownNode();
    workspace_->ClosePage();
    workspace_->ShowLogoPage();
    workspace_->Collapse(true);
    // The page is closed first, so its edits are in the image being saved.
    Progress(Progress::SetMaximum, 3);
    state_.ProgressCaption = state_.LangText(256);
    Progress(Progress::Show);
    // Cleared so that a failure shows only what this save reported.
    state_.ErrorText.clear();
    bool declined = false;
    const bool saved = saveActiveCustomer(&declined);
    Progress(Progress::Hide);
    // Busy ends before the page reopens and before any message is shown.
    busy.reset();
    workspace_->ReopenPage(node);
    if (!saved)
        ask(state_.ErrorText, MsgKind::Warning, MsgButtons::Ok);
    else // the overwrite question answered No stored nothing: never "Saved"
        ShowStatusMessage(
            this,
            (declined ? state_.LangText(668) : state_.LangText(637)).arg(state_.CurrentImage->Codice()));
}

// Opens the chosen customer in a new tab. The active tab is left as it is.
void TfrmMain::OpenCustomer() {
    if (!hooks_.ChooseCustomer || !hooks_.LoadCustomer || refuseWhileBusy())
        return;
    const int node = workspace_->ShownNode();
    // Kept so that a change of the active image while the list was open can be detected.
    const TConfigImage* shown = state_.CurrentImage;
    const std::optional<QString> code = hooks_.ChooseCustomer();
    if (!code) {
        // A question the list asked about a tab may have closed the page; the customer
        // still shown gets it back.
        if (state_.CurrentImage == shown)
            workspace_->ReopenPage(node);
        return;
    }
    Progress(Progress::SetMaximum, 4);
    state_.ProgressCaption = state_.LangText(257);
    Progress(Progress::Show);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A new tab with a placeholder caption and an empty code is made active, and the customer is
    // loaded into that tab's document.
    AddCustomerTab(state_.LangText(164), QString());
    SetActiveTab(TabCount() - 1);
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    TCustomerDocument& document = *Document(ActiveTab());
    const TStoreAnswer<TStoredVersion> loaded = hooks_.LoadCustomer(document.Image(), *code);
    if (!loaded) {
        ask(QStringLiteral("\r\n") + loaded.Reason(), MsgKind::Warning, MsgButtons::Ok);
    } else {
        // Records the stored version that was loaded and marks the tab saved, so the freshly
        // loaded customer counts as unchanged.
        document.SetSeenVersion(*code, *loaded);
        markSaved(ActiveTab());
    }
    // Runs whether or not the load worked, so the tab and title describe what the document now
    // holds.
    RefreshActiveCustomer();
    Progress(Progress::Step, 1);
    QApplication::restoreOverrideCursor();
    Progress(Progress::Hide);
    busy.reset();
    workspace_->Collapse(false);
    workspace_->Expand(false);
}

void TfrmMain::ChangeLanguage() {
    if (refuseWhileBusy())
        return;
    QString chosen;
    // A queued name, when there is one, is used instead of the dialog, and is consumed.
    if (!NextLanguages.empty()) {
        chosen = NextLanguages.front();
        NextLanguages.pop_front();
    } else {
        TfrmLanguage dialog(state_, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        chosen = dialog.ChosenName();
    }
    // An empty choice would leave the console without texts; the same language changes nothing.
    if (chosen.isEmpty() || chosen == state_.Settings.CurrentLanguage)
        return;

    // Painting stays off while the texts change, so the window is never shown half translated.
    // Both exits below turn it back on.
    setUpdatesEnabled(false);
    workspace_->ClosePage();
    state_.Settings.CurrentLanguage = chosen;
    // The new language is written to the settings before it is loaded, and the texts change only
    // when the write succeeds.
    if (!WriteDefaults(state_.LanguageDir(), state_.Settings, 2)) {
        // The old texts stay loaded; the window goes back to its usual state before the error.
        workspace_->ShowLogoPage();
        workspace_->Collapse(false);
        setUpdatesEnabled(true);
        ask(SettingsUnwritable(state_.LanguageDir(), &state_.Catalogue), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    state_.Catalogue.LoadLanguage(state_.LanguageDir(), state_.Settings.CurrentLanguage, state_.Ui);
    ApplyQtTranslations(state_.Settings.CurrentLanguage);
    SetCaptions();
    workspace_->ShowLogoPage();
    workspace_->Collapse(false);
    setUpdatesEnabled(true);
    update();
}

// compare gives an optional bool. Compare succeeds whenever a result came back; Verify succeeds
// only when that result is true. Example: an empty result gives false and false, and a false
// result gives true and false.
bool TfrmMain::CompareWithDevice() {
    return compare(false).has_value();
}

bool TfrmMain::VerifyDevice() {
    return compare(true).value_or(false);
}
