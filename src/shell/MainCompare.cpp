// Compare with device: the device's configuration is read into a scratch copy of the customer
// and every field that differs is listed the way the pages show it.
#include "MainWindow.h"

#include "CompareDialog.h"
#include "ImageFields.h"
#include "PageForm.h"
#include "Transfers.h"
#include "Workspace.h"

#include <QScopedValueRollback>

std::optional<bool> TfrmMain::compare(bool verifying) {
    if (!state_.CurrentImage || (!verifying && refuseWhileBusy()))
        return std::nullopt;
    // The page's edits belong to the customer being compared; the page comes back afterwards.
    const int node = workspace_->ShownNode();
    prepareWholeImageCommand();
    const TConfigImage& customer = *state_.CurrentImage;
    // What the transfers do not move stays equal to the customer's.
    TConfigImage device = customer;
    TTransferAccount account;
    {
        TExchangeGuard guard(state_, link_, this, true);
        if (guard.Refused())
            return std::nullopt;
        std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
        QScopedValueRollback quiet(link_.QuietFailures, true);
        account = RunTransfers(link_, ReceiveAllSteps(device), true);
        CloseLink(link_);
        busy.reset();
    }
    workspace_->ReopenPage(node);
    if (!account.Ok() && !account.Partial()) {
        ask(TransferFailureText(state_, account, false), MsgKind::Warning, MsgButtons::Ok);
        return std::nullopt;
    }
    // A table the device did not give keeps the customer's value in the copy: it is named as
    // not compared, and the result is never "the same".
    const auto differences = DiffImages(customer, device, &state_.Catalogue);
    TfrmCompare dialog(state_, differences, customer, device, this);
    if (account.Partial())
        dialog.SetNotCompared(state_.LangText(545).arg(SkippedTablesText(state_, account.Skipped)));
    if (ExecDialog)
        ExecDialog(dialog);
    else
        dialog.exec();
    return differences.isEmpty() && account.Ok();
}
