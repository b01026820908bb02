// Unsaved work in the customer tabs: a tab holds changes while its document says so (its image
// differs from the image as it was created, last loaded from the store or last saved to it).
// Commands that discard a tab's document ask first, naming the customers, and only when there
// is something to lose.
#include "MainWindow.h"

#include "Workspace.h"
#include "UndoSteps.h"

#include <QTabBar>

void TfrmMain::markSaved(int index) {
    TCustomerDocument* document = Document(index);
    if (!document)
        return;
    document->MarkSaved();
    // What is typed after a save is a new step, not part of one the save includes.
    steps_->EndTypingRun();
    RefreshUnsavedMarks();
}

bool TfrmMain::TabUnsaved(int index) const {
    const TCustomerDocument* document = Document(index);
    return document && document->Unsaved();
}

QString TfrmMain::ShownTabText(int index) const {
    // Tab texts treat "&" as a shortcut marker; a customer's name shows it as it is. A tab
    // with changes not yet saved carries the desktop's asterisk.
    QString text = TabCaption(index).replace('&', "&&");
    if (TabUnsaved(index))
        text += " *";
    return text;
}

void TfrmMain::RefreshUnsavedMarks() {
    bool any = false;
    for (int i = 0; i < TabCount(); ++i) {
        const QString text = ShownTabText(i);
        if (tabs_->tabText(i) != text)
            tabs_->setTabText(i, text);
        any = any || TabUnsaved(i);
    }
    setWindowModified(any);
}

void TfrmMain::CustomerDeleted(const QString& code) {
    // The tabs of that customer hold the only copy now: unsaved until saved again.
    for (const auto& document : documents_)
        if (document->Image().Codice().trimmed() == code.trimmed())
            document->MarkUnstored();
    RefreshUnsavedMarks();
}

bool TfrmMain::ConfirmDiscard(const QList<int>& tabs) {
    // The hosted page puts its edits into the image first, so they count too; when the
    // question is cancelled it comes back, as it was left.
    const int node = workspace_->ShownNode();
    workspace_->ClosePage();
    workspace_->ShowLogoPage();
    const bool goOn = askDiscard(tabs);
    if (!goOn)
        workspace_->ReopenPage(node);
    return goOn;
}

bool TfrmMain::askDiscard(const QList<int>& tabs) {
    QList<int> changed;
    QStringList names;
    for (int index : tabs)
        if (TabUnsaved(index)) {
            changed << index;
            names << "    " + TabCaption(index);
        }
    RefreshUnsavedMarks();
    if (changed.isEmpty())
        return true;
    const QString listed = state_.LangText(406) + "\n\n" + names.join('\n') + "\n\n";
    if (!hooks_.SaveCustomer)
        return ask(listed + state_.LangText(407), MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
    switch (ask(listed + state_.LangText(702), MsgKind::Confirmation, MsgButtons::SaveDiscardCancel)) {
    case MsgResult::Discard:
        return true;
    case MsgResult::Save:
        return saveTabs(changed);
    default:
        return false;
    }
}

bool TfrmMain::saveTabs(const QList<int>& tabs) {
    if (imageInUse())
        return false;
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    Progress(Progress::SetMaximum, 3 * int(tabs.size()));
    state_.ProgressCaption = state_.LangText(256);
    Progress(Progress::Show);
    bool allSaved = true;
    for (int index : tabs) {
        state_.ErrorText.clear();
        bool declined = false;
        if (!saveTab(index, &declined)) {
            Progress(Progress::Hide);
            busy.reset();
            ask(state_.ErrorText, MsgKind::Warning, MsgButtons::Ok);
            RefreshUnsavedMarks();
            return false;
        }
        allSaved = allSaved && !declined;
    }
    Progress(Progress::Hide);
    busy.reset();
    RefreshUnsavedMarks();
    // A declined overwrite saved nothing: that customer's changes are still the only copy.
    return allSaved;
}

bool TfrmMain::saveTab(int index, bool* declined) {
    TCustomerDocument* document = Document(index);
    if (!document)
        return false;
    const QString code = document->Image().Codice();
    const TSaveResult result = hooks_.SaveCustomer(document->Image(), code, document->SeenVersion(code));
    // A declined overwrite stored nothing and is no failure.
    const bool wasDeclined = result.Outcome() == TSaveOutcome::Declined;
    if (result) {
        document->SetSeenVersion(code, result.Version());
        markSaved(index);
        deviceSaved(*document);
    } else if (result.Outcome() == TSaveOutcome::MaybeSaved) {
        // Which version is stored is unknown until the customer is loaded again.
        document->SetSeenVersion(code, std::nullopt);
    }
    if (!result && !wasDeclined)
        state_.ErrorText += QStringLiteral("\r\n") + result.Reason();
    if (declined)
        *declined = wasDeclined;
    RefreshUnsavedMarks();
    return result || wasDeclined;
}

bool TfrmMain::saveActiveCustomer(bool* declined) {
    return saveTab(ActiveTab(), declined);
}
