// Unsaved work in the customer tabs: a tab holds changes while its image differs from the
// image as it was created, last loaded from the store or last saved to it. Commands that
// discard a tab's image ask first, naming the customers, and only when there is something to
// lose.
#include "MainWindow.h"

#include "Workspace.h"
#include "UndoSteps.h"

namespace {
QByteArray BytesOf(const TConfigImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size);
}
} // namespace

void TfrmMain::markSaved(int index) {
    if (index < 0 || size_t(index) >= state_.OpenImages.size())
        return;
    if (savedImages_.size() < state_.OpenImages.size())
        savedImages_.resize(state_.OpenImages.size());
    savedImages_[size_t(index)] = BytesOf(*state_.OpenImages[size_t(index)]);
    TUndoSteps::MarkClean(this, state_.OpenImages[size_t(index)].get());
}

bool TfrmMain::TabUnsaved(int index) const {
    if (index < 0 || size_t(index) >= state_.OpenImages.size() || size_t(index) >= savedImages_.size())
        return false;
    return BytesOf(*state_.OpenImages[size_t(index)]) != savedImages_[size_t(index)];
}

bool TfrmMain::ConfirmDiscard(const QList<int>& tabs) {
    // The hosted page puts its edits into the image first, so they count too.
    workspace_->ClosePage();
    workspace_->ShowLogoPage();
    QStringList names;
    for (int index : tabs)
        if (TabUnsaved(index))
            names << "    " + TabCaption(index);
    if (names.isEmpty())
        return true;
    return ask(state_.LangText(406) + "\n\n" + names.join('\n') + "\n\n" + state_.LangText(407),
               MsgKind::Confirmation, MsgButtons::YesNo) == MsgResult::Yes;
}

namespace {
// Passes everything on and notes a Yes/No question answered other than Yes: the store's
// overwrite question declined means that nothing was saved.
class TDeclineWatch : public TUiHost {
public:
    explicit TDeclineWatch(TUiHost* inner) : inner_(inner) {}
    bool Declined = false;
    void Progress(int command, int value = 0) override {
        if (inner_)
            inner_->Progress(command, value);
    }
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        const MsgResult r = inner_ ? inner_->MsgBox(text, kind, buttons)
                                   : (buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok);
        if (buttons == MsgButtons::YesNo && r != MsgResult::Yes)
            Declined = true;
        return r;
    }
    void ShowPlainMessage(const QString& text) override {
        if (inner_)
            inner_->ShowPlainMessage(text);
    }
    void ProcessMessages() override {
        if (inner_)
            inner_->ProcessMessages();
    }

private:
    TUiHost* inner_;
};
} // namespace

bool TfrmMain::saveActiveCustomer() {
    TDeclineWatch watch(state_.Ui);
    TUiHost* const ui = state_.Ui;
    state_.Ui = &watch;
    const bool saved = hooks_.SaveCustomer(state_.CurrentImage->Codice());
    state_.Ui = ui;
    if (saved && !watch.Declined)
        markSaved(ActiveTab());
    return saved;
}
