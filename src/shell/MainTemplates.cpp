// File -> Save as template... and File -> New customer from template...: the company's standard
// configurations kept in the customer store, and new customers started from them.
#include "MainWindow.h"

#include "PageForm.h"
#include "TemplateDialogs.h"
#include "Workspace.h"

#include <QAction>
#include <QMenu>

namespace {
// Catalogue texts of the templates.
constexpr int kSaveItem = 670, kNewItem = 671, kSaved = 683, kNotStored = 684, kUnreadable = 686,
              kNoneStored = 687;
constexpr char kSaveName[] = "Salvamodello1", kNewName[] = "Nuovodamodello1";
} // namespace

void TfrmMain::createTemplateItems() {
    QAction* save = fileMenu_->addAction(QString());
    save->setObjectName(kSaveName);
    QAction* made = fileMenu_->addAction(QString());
    made->setObjectName(kNewName);
    connect(save, &QAction::triggered, this, &TfrmMain::SaveAsTemplate);
    connect(made, &QAction::triggered, this, &TfrmMain::NewCustomerFromTemplate);
    // Offered only with a store to keep them and while no exchange or store routine works on an
    // image; checked each time the menu opens.
    connect(fileMenu_, &QMenu::aboutToShow, this, &TfrmMain::updateTemplateItems);
}

void TfrmMain::setTemplateItemTexts() {
    // Each gets a mnemonic that no other item of the menu uses.
    QString taken;
    for (QAction* a : fileMenu_->actions()) {
        if (a->objectName() == QLatin1String(kSaveName) || a->objectName() == QLatin1String(kNewName))
            continue;
        const QString t = a->text();
        for (qsizetype i = t.indexOf('&'); i >= 0 && i + 1 < t.size(); i = t.indexOf('&', i + 2))
            if (t[i + 1] != QLatin1Char('&'))
                taken += t[i + 1].toLower();
    }
    const std::pair<const char*, int> items[] = {{kSaveName, kSaveItem}, {kNewName, kNewItem}};
    for (const auto& [name, number] : items) {
        QAction* action = fileMenu_->findChild<QAction*>(QLatin1String(name));
        QString caption = state_.LangText(number);
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i].isLetterOrNumber() && !taken.contains(caption[i].toLower())) {
                taken += caption[i].toLower();
                caption.insert(i, QLatin1Char('&'));
                break;
            }
        }
        action->setText(caption + "...");
    }
}

void TfrmMain::updateTemplateItems() {
    const bool free = !imageInUse();
    fileMenu_->findChild<QAction*>(kSaveName)->setEnabled(hooks_.SaveTemplate && hooks_.ListTemplates &&
                                                          state_.CurrentImage && free);
    fileMenu_->findChild<QAction*>(kNewName)->setEnabled(hooks_.ListTemplates && hooks_.ReadTemplate && free);
}

bool TfrmMain::SaveAsTemplate() {
    if (!hooks_.SaveTemplate || !hooks_.ListTemplates || !state_.CurrentImage || refuseWhileBusy())
        return false;
    std::vector<TTemplateInfo> templates;
    try {
        templates = hooks_.ListTemplates();
    } catch (const TDbError& e) {
        ask(state_.LangText(kUnreadable).arg(e.Text(&state_.Catalogue)), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    TfrmSalvaModello dialog(state_, std::move(templates), this);
    const int answer = ExecDialog ? ExecDialog(dialog) : dialog.exec();
    if (answer != QDialog::Accepted || dialog.ChosenName().isEmpty() || refuseWhileBusy())
        return false;

    // The page's edits go into the image first; the page comes back as it was.
    const int node = workspace_->ShownNode();
    workspace_->ClosePage();
    workspace_->ShowLogoPage();
    std::optional<TCommandBusy> busy(std::in_place, commandBusy_);
    const TSaveResult saved =
        hooks_.SaveTemplate(dialog.ChosenName(), *state_.CurrentImage, dialog.WithAccessCodes());
    busy.reset();
    workspace_->ReopenPage(node);
    switch (saved.Outcome()) {
    case TSaveOutcome::Saved:
        ShowStatusMessage(this, state_.LangText(kSaved).arg(dialog.ChosenName()));
        return true;
    case TSaveOutcome::Declined: // the replace question answered No: nothing to say
        return false;
    case TSaveOutcome::Failed:
    case TSaveOutcome::MaybeSaved:
        break;
    }
    ask(saved.Reason(), MsgKind::Warning, MsgButtons::Ok);
    return false;
}

bool TfrmMain::NewCustomerFromTemplate() {
    if (!hooks_.ListTemplates || !hooks_.ReadTemplate || refuseWhileBusy())
        return false;
    std::vector<TTemplateInfo> templates;
    try {
        templates = hooks_.ListTemplates();
    } catch (const TDbError& e) {
        ask(state_.LangText(kUnreadable).arg(e.Text(&state_.Catalogue)), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    if (templates.empty()) {
        ask(state_.LangText(kNoneStored), MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    TfrmNuovoDaModello dialog(state_, std::move(templates), this);
    const int answer = ExecDialog ? ExecDialog(dialog) : dialog.exec();
    const QString name = dialog.ChosenName();
    if (answer != QDialog::Accepted || name.isEmpty() || refuseWhileBusy())
        return false;
    std::optional<QByteArray> templ;
    try {
        templ = hooks_.ReadTemplate(name);
    } catch (const TDbError& e) {
        ask(state_.LangText(kUnreadable).arg(e.Text(&state_.Catalogue)), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    if (!templ) { // deleted meanwhile
        ask(state_.LangText(kNotStored).arg(name), MsgKind::Warning, MsgButtons::Ok);
        return false;
    }

    // A new customer as File -> New makes it, then the template's configuration as one step
    // that can be undone; the tab stays unsaved until the customer is saved.
    NewCustomer();
    const int index = TabCount() - 1;
    TCustomerDocument* document = Document(index);
    if (!ApplyTemplate(document->Image(), *templ))
        return false;
    document->NoteCommand(kNewItem);
    SetActiveTab(index);
    return true;
}
