// File -> Export customer list: every stored customer's account fields as a spreadsheet file.
#include "MainWindow.h"

#include "PageForm.h"
#include "RegularFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// The chosen name, with ".csv" added when it has no extension.
QString WithCsvExtension(const QString& fileName) {
    // Only a missing suffix adds ".csv": "list" becomes "list.csv", while "list.txt" and "my.list"
    // are kept as they are.
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + ".csv" : fileName;
}
} // namespace

void TfrmMain::ExportCustomerList() {
    if (!hooks_.WriteCustomerList || refuseWhileBusy())
        return;
    QString name;
    // Names queued in NextFileNames are used one per call before any file dialog opens; an empty
    // name, as from a cancelled dialog, ends the export.
    if (!NextFileNames.empty()) {
        name = NextFileNames.front();
        NextFileNames.pop_front();
    } else {
        name = QFileDialog::getSaveFileName(this, state_.LangText(478), FileFolder(), state_.LangText(479) + " (*.csv)");
    }
    if (name.isEmpty())
        return;
    // The folder is remembered before writing, even when the export then fails.
    KeepFileFolder(name);
    ExportCustomerListTo(name);
}

bool TfrmMain::ExportCustomerListTo(const QString& fileName) {
    if (!hooks_.WriteCustomerList)
        return false;
    const QString path = WithCsvExtension(fileName);
    auto fail = [&](const QString& reason) {
        ask(state_.LangText(481).arg(ShownFileName(path), reason), MsgKind::Error, MsgButtons::Ok);
        return false;
    };
    QString reason;
    if (!CanWriteOutputFile(path, reason))
        return fail(reason);
    // Replaces an existing file only once the whole list is written.
    QSaveFile out(path);
    // The file is restricted to its owner right after opening; a failure here is reported with the
    // save file's error text.
    if (!out.open(QIODevice::WriteOnly) || !KeepOwnerOnly(out))
        return fail(out.errorString());
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    state_.ProgressCaption = state_.LangText(478) + "...";
    Progress(Progress::Show);
    TCsvExport how;
    how.Separator = DefaultCsvSeparator(&state_.Catalogue);
    // The store passes the list in pieces; a short write stops it, with the file's error as the
    // reason.
    const TStoreAnswer<qint64> written = hooks_.WriteCustomerList(how, [&](const QByteArray& bytes, QString* why) {
        if (out.write(bytes) == bytes.size())
            return true;
        *why = out.errorString();
        return false;
    });
    Progress(Progress::Hide);
    busy.reset();
    // cancelWriting discards what was written, so a file already at the path stays as it was.
    if (!written) {
        out.cancelWriting();
        return fail(written.Reason());
    }
    if (!out.commit())
        return fail(out.errorString());
    // The status line gives the count the store returned and the file's shown name.
    ShowStatusMessage(this, state_.LangText(480).arg(*written).arg(ShownFileName(path)));
    return true;
}
