/*
 * Checks TfrmLanguage: which entries under the program's Language folder count as languages, which
 * one the dialog preselects, and what ChosenName reports after OK or a rejection. Each test builds
 * its own temporary program folder, so the list comes only from the entries made there.
 */
#include "AppState.h"
#include "LanguageDialog.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LanguageDialog, ListsDirectoriesWithoutADotAndSelectsTheCurrentOne) {
    QTemporaryDir dir;
    QDir programDir(dir.path());
    // "Old.bak" has a dot in its name and must be left out.
    for (const char* sub : {"Language/English", "Language/Italiano", "Language/Old.bak"})
        programDir.mkpath(sub);
    // Readme and Defaults.ini are plain files, and neither may appear in the list.
    QFile(dir.path() + "/Language/Readme").open(QIODevice::WriteOnly);
    QFile(dir.path() + "/Language/Defaults.ini").open(QIODevice::WriteOnly);

    TAppState state;
    state.ProgramDir = dir.path();
    state.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    QStringList names = TfrmLanguage::Languages(state.LanguageDir());
    // Sorted so the comparison does not depend on the order Languages returns.
    names.sort();
    EXPECT_EQ(names, QStringList({"English", "Italiano"}));

    state.Settings.CurrentLanguage = "Italiano";
    TfrmLanguage dialog(state);
    EXPECT_EQ(dialog.windowTitle(), state.LangText(135));
    ASSERT_NE(dialog.List()->currentItem(), nullptr);
    EXPECT_EQ(dialog.List()->currentItem()->text(), "Italiano");
    EXPECT_EQ(dialog.property("windowMenuTexts").toStringList().size(), 6);
    const int english = dialog.List()->row(dialog.List()->findItems("English", Qt::MatchExactly).value(0));
    dialog.List()->setCurrentRow(english);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenName(), "English");
}

TEST(LanguageDialog, NothingSelectedWhenNoNameMatches) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Language/English");
    TAppState state;
    state.ProgramDir = dir.path();
    // No folder is named "Deutsch", so no row is current and OK stays disabled.
    state.Settings.CurrentLanguage = "Deutsch";
    TfrmLanguage dialog(state);
    EXPECT_EQ(dialog.List()->currentItem(), nullptr);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.reject();
    // A rejection leaves ChosenName empty.
    EXPECT_EQ(dialog.ChosenName(), "");
}
