// Export and import of an image as a .tv2 file: the raw 4248 bytes, nothing before or after.
#include "MainWindow.h"

#include "AccountRules.h"
#include "FileNames.h"
#include "Helpers.h"
#include "RegularFile.h"
#include "Settings.h"
#include "Workspace.h"
#include "UndoSteps.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The chosen name with its extension replaced by ".tv2" (added when it has none).
QString WithTv2Extension(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf('/');
    const qsizetype dot = fileName.lastIndexOf('.');
    return (dot > slash ? fileName.left(dot) : fileName) + ".tv2";
}
} // namespace

QString TfrmMain::FileFolder() const {
    const QString kept = state_.Settings.FileFolder;
    if (!kept.isEmpty() && QFileInfo(kept).isDir())
        return kept;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TfrmMain::KeepFileFolder(const QString& fileName) {
    const QString folder = QFileInfo(fileName).absolutePath();
    if (folder == state_.Settings.FileFolder)
        return;
    state_.Settings.FileFolder = folder;
    // Only a convenience: a settings file that cannot be written keeps the folder for this run.
    WriteFileFolder(state_.LanguageDir(), folder);
}

std::optional<QString> TfrmMain::chooseFile(bool save) {
    QString name;
    if (!NextFileNames.empty()) {
        name = NextFileNames.front();
        NextFileNames.pop_front();
    } else {
        const QString filter = state_.LangText(175) + " (*.tv2)";
        name = save ? QFileDialog::getSaveFileName(this, state_.LangText(173), ExportSuggestion(), filter)
                    : QFileDialog::getOpenFileName(this, state_.LangText(174), FileFolder(), filter);
    }
    if (name.isEmpty())
        return std::nullopt;
    KeepFileFolder(name);
    return name;
}

QString TfrmMain::ExportSuggestion() const {
    if (!state_.CurrentImage)
        return FileFolder();
    return QDir(FileFolder()).filePath(ExportFileSuggestion(state_.CurrentImage->Nome(), state_.CurrentImage->Codice()));
}

void TfrmMain::prepareWholeImageCommand() {
    workspace_->ClosePage();
    workspace_->ShowLogoPage();
    workspace_->Collapse(false);
}

void TfrmMain::ExportImage() {
    if (imageInUse())
        return;
    const int node = workspace_->ShownNode();
    if (const std::optional<QString> name = chooseFile(true))
        ExportTo(*name);
    workspace_->ReopenPage(node);
}

void TfrmMain::ImportImage() {
    if (imageInUse())
        return;
    const int node = workspace_->ShownNode();
    // The imported file replaces the customer of this tab: its unsaved changes are asked
    // about before anything else.
    if (!ConfirmDiscard({ActiveTab()}))
        return;
    if (const std::optional<QString> name = chooseFile(false))
        ImportFrom(*name);
    workspace_->ReopenPage(node);
}

bool TfrmMain::ExportTo(const QString& fileName) {
    if (!state_.CurrentImage)
        return false;
    prepareWholeImageCommand();
    const QString path = WithTv2Extension(fileName);
    // Written beside the target and renamed over it only when complete, so that a failure
    // never destroys an existing file; the export holds the customer's access codes, so the
    // file is the user's alone. A link, a FIFO or a folder under the name is refused at once.
    QString reason;
    if (!CanWriteOutputFile(path, reason)) {
        ask(state_.LangText(401).arg(ShownFileName(path), reason), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    const TConfigImage image = *state_.CurrentImage;
    state_.ProgressCaption = state_.LangText(176) + "...";
    Progress(Progress::Show);
    Progress(Progress::SetMaximum, Image::Size);
    QByteArray bytes;
    bytes.reserve(Image::Size);
    for (int i = 0; i < Image::Size; ++i) {
        bytes.append(char(image.bytes[size_t(i)]));
        Progress(Progress::Step, 1);
    }
    QString error;
    if (!WriteOutputFile(path, bytes, reason))
        error = state_.LangText(402).arg(ShownFileName(path), reason);
    Progress(Progress::Hide);
    busy.reset();
    if (!error.isEmpty()) {
        ask(error, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

bool TfrmMain::ImportFrom(const QString& fileName) {
    if (!state_.CurrentImage)
        return false;
    prepareWholeImageCommand();
    // A FIFO or a device would keep the console waiting for ever: only a regular file is read.
    QFile file;
    QString reason;
    bool special = false;
    if (!OpenRegularFile(file, fileName, reason, &special)) {
        const QString name = ShownFileName(fileName);
        ask(special ? state_.LangText(821).arg(name) : state_.LangText(403).arg(name, reason), MsgKind::Error,
            MsgButtons::Ok);
        return false;
    }
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    state_.ProgressCaption = state_.LangText(177) + "...";
    Progress(Progress::Show);
    Progress(Progress::SetMaximum, Image::Size);
    // The whole image is read first; the current image is replaced only when all of it arrived.
    QByteArray data;
    data.reserve(Image::Size);
    char byte = 0;
    while (data.size() < Image::Size && file.getChar(&byte)) {
        data.append(byte);
        Progress(Progress::Step, 1);
    }
    QString error;
    if (data.size() < Image::Size) {
        if (file.error() != QFileDevice::NoError)
            error = state_.LangText(404).arg(ShownFileName(fileName), file.errorString());
        else
            error = state_.LangText(405)
                        .arg(ShownFileName(fileName))
                        .arg(data.size())
                        .arg(Image::Size);
    }
    // Only the image's bytes are read; a longer file is a sign of a wrong file, said below.
    const qint64 fileSize = file.size();
    file.close();
    Progress(Progress::Hide);
    busy.reset();
    if (!error.isEmpty()) {
        ask(error, MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // One customer, one tab: when the file's customer is open in another tab, that tab is
    // the one to replace (asked first, with its own unsaved changes), or nothing is.
    TConfigImage incoming;
    std::memcpy(incoming.data(), data.constData(), Image::Size);
    const QString incomingCode = CleanCustomerCode(incoming.Codice());
    for (int i = 0; i < TabCount(); ++i) {
        if (i == ActiveTab() || TabCode(i).trimmed() != incomingCode.trimmed())
            continue;
        if (ask(state_.LangText(704).arg(TabCaption(i)), MsgKind::Confirmation, MsgButtons::YesNo) != MsgResult::Yes ||
            !ConfirmDiscard({i}))
            return false;
        SetActiveTab(i);
        break;
    }
    TConfigImage& image = *state_.CurrentImage;
    std::memcpy(image.data(), data.constData(), Image::Size);
    // A file written elsewhere may hold a code or name the console could not read back from
    // the tab caption: mended as the account form would, and said.
    bool codeChanged = false, nameChanged = false;
    const QString code = CleanCustomerCode(image.Codice(), &codeChanged);
    const QString name = CleanCustomerName(image.Nome(), &nameChanged);
    const QString before = CaptionFor(image.Nome(), image.Codice());
    if (codeChanged)
        image.SetCodice(code);
    if (nameChanged)
        image.SetNome(name);
    // The tab and the section title describe the imported customer, as after the account form.
    RefreshActiveCustomer();
    steps_->NoteStep(nullptr, TUndoSteps::StepImport);
    QStringList warnings;
    if (fileSize > Image::Size)
        warnings << state_.LangText(473).arg(ShownFileName(fileName)).arg(fileSize).arg(Image::Size);
    if (codeChanged || nameChanged)
        warnings << state_.LangText(400) + "\n\n" + before + "\n\u2192 " + CaptionFor(name, code);
    if (!warnings.isEmpty())
        ask(warnings.join("\n\n"), MsgKind::Warning, MsgButtons::Ok);
    return true;
}
