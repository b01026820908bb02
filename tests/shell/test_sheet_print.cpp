// File -> Print... and File -> Export as PDF...: the active customer's configuration sheet.
#include "ShellFixture.h"
#include "SheetPrint.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// NextOptions and NextFileNames supply the answers that the options dialog and the file dialog
// would give, and RunPreview takes the place of running the preview dialog, so the commands run
// without a person at the screen.
TEST_F(MainWindowTest, TheSheetIsPreviewedAndExportedFromTheFileMenu) {
    QAction* print = Find("Stampa1");
    QAction* pdf = Find("EsportaPdf1");
    ASSERT_TRUE(print && pdf);
    EXPECT_EQ(print->text().remove('&'), "Print...");
    EXPECT_EQ(pdf->text().remove('&'), "Export as PDF...");
    EXPECT_EQ(print->shortcut(), QKeySequence(QKeySequence::Print));
    TSheetCommands* sheet = SheetCommandsOf(*window);
    ASSERT_NE(sheet, nullptr);

    // Name and user code go into the current image so that the exported PDF's text can be searched
    // for them below.
    state.CurrentImage->SetNome("Rossi");
    state.CurrentImage->SetUserCode("564738");

    // Cancelled at the options: nothing is shown or written.
    int previews = 0;
    // The hook shows the dialog and gives it 50 ms to paint. When TALVO_GRAB_DIR is set it saves a
    // screenshot. It then rejects the dialog so the test never waits on a modal window.
    sheet->RunPreview = [&](QPrintPreviewDialog& d) {
        ++previews;
        d.show();
        QTest::qWait(50);
        if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
            d.resize(1024, 700);
            d.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/sheet-preview.png");
        }
        d.reject();
    };
    // An empty optional is the options dialog cancelled, so no preview may run; false is a
    // confirmed choice without the user code, which does reach the preview.
    sheet->NextOptions = {std::nullopt};
    print->trigger();
    EXPECT_EQ(previews, 0);
    sheet->NextOptions = {false};
    print->trigger();
    EXPECT_EQ(previews, 1);

    // Export: the file gets the .pdf extension; with the user code asked for.
    const QString out = dir.filePath("Rossi sheet");
    sheet->NextOptions = {true};
    sheet->NextFileNames = {out};
    EXPECT_TRUE(sheet->ExportPdf());
    ASSERT_TRUE(QFileInfo::exists(out + ".pdf"));
    // The text is checked only where pdftotext is installed; elsewhere only the file's existence
    // is verified.
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess p;
        // The "-" argument makes pdftotext write the text to standard output, which is read after
        // waiting at most 30 s.
        p.start("pdftotext", {out + ".pdf", "-"});
        p.waitForFinished(30000);
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains("Rossi"));
        EXPECT_TRUE(text.contains("564738"));
    }
    // A place that cannot be written is reported.
    sheet->NextOptions = {false};
    // A folder that does not exist makes the write fail; the message shown to the user must name
    // the path given.
    sheet->NextFileNames = {dir.filePath("no/such/dir/x.pdf")};
    EXPECT_FALSE(sheet->ExportPdf());
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.back().contains("no/such/dir/x.pdf"));
}

TEST_F(MainWindowTest, TheSheetOptionsDialogInBothLanguages) {
    if (!qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
        GTEST_SKIP() << "only a look at the dialog (TALVO_GRAB_DIR)";
    TSheetCommands* sheet = SheetCommandsOf(*window);
    ASSERT_NE(sheet, nullptr);
    for (const char* language : {"English", "Italiano"}) {
        state.Catalogue.LoadLanguage(state.LanguageDir(), language);
        bool seen = false;
        QTimer::singleShot(200, [&] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                seen = true;
                d->grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/sheet-options-" + language + ".png");
                for (QWidget* w : d->findChildren<QWidget*>()) {
                    if (w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
                        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
                    }
                }
                d->close();
            }
        });
        EXPECT_FALSE(sheet->ExportPdf());
        EXPECT_TRUE(seen);
    }
}
