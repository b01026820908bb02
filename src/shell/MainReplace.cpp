// Tools -> Replace a phonebook number: the dialog, and the open tabs of the customers it saved.
#include "MainWindow.h"

#include "ReplaceNumberDialog.h"
#include "Workspace.h"

#include <QDialog>

// Closing the page stores its edits first, so a tab with page edits already counts as unsaved when
// the dialog asks. The dialog may be null, and then nothing is shown.
void TfrmMain::ReplacePhonebookNumber() {
    if (!hooks_.ReplaceNumberDialog || !hooks_.LoadCustomer || refuseWhileBusy())
        return;
    // The page's edits go into the image first: a tab that holds any is skipped.
    const int node = workspace_->ShownNode();
    prepareWholeImageCommand();
    TReplaceTabs tabs;
    // Both callbacks read the tabs at the moment the dialog calls them, not when they are created
    // here.
    tabs.UnsavedCodes = [this] { return UnsavedCodes(); };
    tabs.Saved = [this](const QString& code) { ReloadCustomer(code); };
    if (std::unique_ptr<QDialog> dialog = hooks_.ReplaceNumberDialog(tabs)) {
        if (ExecDialog)
            ExecDialog(*dialog);
        else
            dialog->exec();
    }
    workspace_->ReopenPage(node);
}

QStringList TfrmMain::UnsavedCodes() const {
    QStringList codes;
    for (int i = 0; i < TabCount(); ++i)
        if (TabUnsaved(i))
            codes << TabCode(i);
    return codes;
}

// Reloads every tab whose code matches exactly (without trimming) and that has no unsaved changes.
// A failed load warns and moves on to the next tab; only the active tab's caption and title are
// refreshed.
void TfrmMain::ReloadCustomer(const QString& code) {
    if (!hooks_.LoadCustomer)
        return;
    for (int i = 0; i < TabCount(); ++i) {
        TCustomerDocument* document = Document(i);
        if (!document || TabCode(i) != code || TabUnsaved(i))
            continue;
        // Busy covers only the load, so the warning below is shown after it has ended.
        std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
        const TStoreAnswer<TStoredVersion> loaded = hooks_.LoadCustomer(document->Image(), code);
        busy.reset();
        if (!loaded) {
            ask(QStringLiteral("\r\n") + loaded.Reason(), MsgKind::Warning, MsgButtons::Ok);
            continue;
        }
        document->SetSeenVersion(code, *loaded);
        markSaved(i);
        if (i == ActiveTab())
            RefreshActiveCustomer();
    }
}
