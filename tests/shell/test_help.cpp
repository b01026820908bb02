/*
 * Checks the help side of the main window: the Help menu's three items open their dialogs with the
 * expected contents, the guide follows the chosen language, the about window closes by key, and
 * each help window and message box fits a small screen in both languages. No dialog is run
 * modally. The window's ExecDialog hook receives each dialog, and the test reads its widgets by
 * object name. The last test can also save every window as a picture.
 */
#include "ShellFixture.h"
#include "HelpDialogs.h"
#include "MsgBox.h"

#include <QApplication>
#include <QMessageBox>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

TEST_F(MainWindowTest, HelpMenuShowsGuideShortcutsAndAbout) {
    EXPECT_EQ(Find<QMenu>("Aiuto1")->title(), "&" + Text(705));
    EXPECT_EQ(Find("Guida1")->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QStringList shown;
    // Each triggered item hands its dialog here. The title, guide text, shortcut rows and about
    // label all go into one list, so the checks below search a single joined string whatever
    // dialog a line came from.
    window->ExecDialog = [&](QDialog& dialog) {
        shown << dialog.objectName() + ": " + dialog.windowTitle();
        if (auto* browser = dialog.findChild<QTextBrowser*>("Guide"))
            shown << browser->toPlainText();
        if (auto* table = dialog.findChild<QTableWidget*>("Shortcuts"))
            for (int r = 0; r < table->rowCount(); ++r)
                shown << table->item(r, 0)->text() + " = " + table->item(r, 1)->text();
        if (auto* about = dialog.findChild<QLabel*>("lblAbout"))
            shown << about->text();
        // The dialog is never shown. Returning 0 as its result lets each trigger return at once.
        return 0;
    };
    Find("Guida1")->trigger();
    Find("Scorciatoie1")->trigger();
    Find("Informazioni1")->trigger();
    const QString all = shown.join('\n');
    EXPECT_TRUE(all.contains("frmGuide: " + Text(706)));
    // The streamed text prints everything that was collected when the check fails.
    EXPECT_TRUE(all.contains("Load all")) << all.toStdString(); // the installer's first steps
    EXPECT_TRUE(all.contains("demonstration"));
    EXPECT_TRUE(all.contains("PostgreSQL"));
    EXPECT_TRUE(all.contains("Ctrl+S = " + Text(4)));
    EXPECT_TRUE(all.contains("F1 = " + Text(706)));
    EXPECT_TRUE(all.contains("Space = " + Text(721)));
    EXPECT_TRUE(all.contains("frmAbout: " + Text(708)));
    EXPECT_TRUE(all.contains("1.00.000 T000"));
    EXPECT_TRUE(all.contains(QString::fromLatin1(qVersion())));
    EXPECT_TRUE(all.contains(Text(711)));
    // Both folders are compared in native separators, the form the about text shows them in.
    EXPECT_TRUE(all.contains(QDir::toNativeSeparators(state.ProgramDir)));
    EXPECT_TRUE(all.contains(Text(453) + " (" + QDir::toNativeSeparators(state.DataDir()) + ")"));

    // The server's address when the customers live on a server.
    state.Settings.Database.Engine = "PostgreSQL";
    state.Settings.Database.Host = "office";
    state.Settings.Database.Port = 5433;
    state.Settings.Database.Name = "talvo";
    // StoreInUse joins host, port and database name, so "office", 5433 and "talvo" give text 454
    // followed by " (office:5433/talvo)".
    EXPECT_EQ(StoreInUse(state), Text(454) + " (office:5433/talvo)");
}

TEST_F(MainWindowTest, GuideFollowsTheLanguageAndHelpWindowsCloseByKey) {
    EXPECT_TRUE(UserGuideHtml("Italiano").contains("primi passi"));
    EXPECT_TRUE(UserGuideHtml("English").contains("first steps"));
    // An unknown language gets the English guide.
    EXPECT_EQ(UserGuideHtml("Klingon"), UserGuideHtml("English"));
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // A new window for each key, so Return is tested on a visible window and not one Escape
        // already closed.
        TfrmAbout about(state);
        about.show();
        QTest::keyClick(&about, Qt::Key(key));
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

// The help windows and the console's questions fit a 1024 x 768 screen in every language.
// With TALVO_SCREENSHOTS set to a folder, they are saved there as pictures for looking at.
TEST_F(MainWindowTest, HelpWindowsAndQuestionsFitASmallScreen) {
    // When the variable is empty, sizes are checked but no pictures are written.
    const QString shots = qEnvironmentVariable("TALVO_SCREENSHOTS");
    const auto check = [&](QWidget& w, const QString& name) {
        w.show();
        QApplication::processEvents();
        EXPECT_LE(w.width(), 1024) << name.toStdString();
        // The height limit is 740, below the screen's 768, while the width may use the full 1024.
        EXPECT_LE(w.height(), 740) << name.toStdString();
        if (!shots.isEmpty())
            w.grab().save(QDir(shots).filePath(name + "-" + state.Settings.CurrentLanguage + ".png"));
        w.close();
    };
    for (const QString language : {"English", "Italiano"}) {
        window->NextLanguages = {language};
        // ChangeLanguage takes the next name from NextLanguages instead of asking, so every window
        // below is built in that language.
        window->ChangeLanguage();
        TfrmAbout about(state);
        check(about, "about");
        TfrmGuide guide(state);
        check(guide, "guide");
        TfrmShortcuts keys(state);
        check(keys, "shortcuts");
        const QString unsaved = Text(406) + "\n\n    Mario Rossi - [00000000AB]\n    " + Text(134) +
                                " #2 - [0000000001]\n\n" + Text(702);
        TMsgBoxDialog question(state.Catalogue, unsaved, MsgKind::Confirmation, MsgButtons::SaveDiscardCancel);
        check(question, "msgbox-unsaved");
        TMsgBoxDialog error(state.Catalogue,
                            "\r\n" + Text(87) + " \"COM 33\"!\r\n" +
                                state.LangText(729).arg("/dev/ttyUSB0", "dialout"),
                            MsgKind::Warning, MsgButtons::Ok);
        check(error, "msgbox-port");
        // The unique_ptr owns the message box that CreatePlainMessage returns.
        std::unique_ptr<QMessageBox> plain(CreatePlainMessage(Text(408)));
        check(*plain, "msgbox-plain");
    }
}
