// File -> Customer history: the versions of the active customer; one of them restored into the
// tab as an undoable step (saving it then makes it the newest version).
#include "MainWindow.h"

#include "HistoryDialog.h"
#include "UndoSteps.h"
#include "Workspace.h"

#include <QPushButton>

namespace {
constexpr int kRestoreStep = 955, kUnreadable = 957;
}

bool TfrmMain::ShowCustomerHistory(const QString& forCode) {
    if (!state_.CurrentImage || !hooks_.ReadHistory || refuseWhileBusy())
        return false;
    const QString code = forCode.isEmpty() ? state_.CurrentImage->Codice().trimmed() : forCode;
    std::vector<THistoryVersion> versions;
    try {
        versions = hooks_.ReadHistory(code);
    } catch (const TDbError& e) {
        ask(state_.LangText(kUnreadable).arg(code, e.Text(&state_.Catalogue)), MsgKind::Error,
            MsgButtons::Ok);
        return false;
    }
    auto read = [this, code](int number) -> std::optional<THistoryVersion> {
        return hooks_.ReadHistoryVersion ? hooks_.ReadHistoryVersion(code, number) : std::nullopt;
    };
    TfrmHistory dialog(state_, code, std::move(versions), read, this);
    // Only the active customer's versions go into its tab.
    const bool restorable = code == state_.CurrentImage->Codice().trimmed();
    dialog.btnRestore->setVisible(restorable);
    dialog.ExecDialog = ExecDialog;
    if (ExecDialog)
        ExecDialog(dialog);
    else
        dialog.exec();
    if (!restorable || dialog.result() != QDialog::Accepted || !dialog.Chosen || refuseWhileBusy())
        return false;

    // The page stores its edits first (a step of their own), and shows the restored image after.
    const int node = workspace_->ShownNode();
    prepareWholeImageCommand();
    if (!ApplySavedParts(*state_.CurrentImage, dialog.Chosen->Data)) {
        workspace_->ReopenPage(node);
        return false;
    }
    RefreshActiveCustomer();
    steps_->NoteStep(nullptr, kRestoreStep);
    workspace_->ReopenPage(node);
    return true;
}
