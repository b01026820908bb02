/*
 * Fills a list with the language subdirectory names and preselects the current language. The
 * chosen name is recorded only when OK is pressed, so ChosenName stays empty after Cancel or
 * closing.
 */
#include "LanguageDialog.h"

#include "AppState.h"
#include "PathCase.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QStringList TfrmLanguage::Languages(const QString& languageDir) {
    // The path goes through ResolvePathCase before listing; names with a dot are skipped and the
    // file system's order is kept.
    const QDir dir(ResolvePathCase(languageDir));
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (!name.contains('.'))
            names << name;
    return names;
}

TfrmLanguage::TfrmLanguage(const TAppState& state, QWidget* parent) : QDialog(parent) {
    setObjectName("frmLanguage");
    setWindowTitle(state.LangText(135));
    label_ = new QLabel(state.LangText(136), this);
    list_ = new QListWidget(this);
    list_->setObjectName("lbLanguages");
    const QStringList names = Languages(state.LanguageDir());
    list_->addItems(names);
    label_->setBuddy(list_);
    // The current language is preselected at the index IndexOfFirstContaining returns; a negative
    // result leaves no row current and OK disabled.
    const int selected = IndexOfFirstContaining(names, state.Settings.CurrentLanguage);
    if (selected >= 0)
        list_->setCurrentRow(selected);

    ok_ = new QPushButton(state.Catalogue.Ok, this);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("btnCancel");
    cancel_->setText(state.LangText(9));
    cancel_->setToolTip(state.Catalogue.CancelHint);
    // OK needs a chosen language: an empty name would leave the console without texts.
    auto updateOk = [this] { ok_->setEnabled(list_->currentItem() != nullptr); };
    updateOk();
    connect(list_, &QListWidget::currentRowChanged, this, updateOk);
    // OK reads the name of the current row only when one exists, and only then accepts.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (!list_->currentItem())
            return;
        chosen_ = list_->currentItem()->text();
        accept();
    });
    // A double click goes through OK's click, so it takes the same path and the same check.
    connect(list_, &QListWidget::itemDoubleClicked, ok_, &QPushButton::click);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    ApplyWindowMenuTexts(this, state.Catalogue);
}
