// Tools -> Replace a phonebook number, through the real dialog of a console started on a new
// program folder: the preview lists the stored customers that call the number and names the
// open one with unsaved changes; Cancel stops between customers and says what was not reached;
// a second run finishes; the open tab without unsaved changes shows the new number and stays
// clean, the one with unsaved changes keeps them.
#include "ShellFixture.h"

#include "DataProc.h"
#include "ReplaceNumberDialog.h"
#include "SchemaTables.h"
#include "Startup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {
const QString kOld = QStringLiteral("0212345678");
const QString kNew = QStringLiteral("0387654321");

QStringList Rows(const QTableWidget* grid) {
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join('|');
    }
    return rows;
}

// Writes a picture of the dialog at the screen size installers use, when asked for one.
void Grab(QDialog& dialog, const char* name) {
    const QByteArray dir = qgetenv("TALVO_GRAB_DIR");
    if (dir.isEmpty())
        return;
    dialog.resize(1024, 768);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(QString::fromLocal8Bit(dir) + '/' + name + ".png");
}
} // namespace

TEST(ConsoleReplaceNumber, ThroughTheDialogWithCancelAndTheOpenTabs) {
    QTemporaryDir tmp;
    const QString program = tmp.filePath("Program");
    CopyLanguages(program);
    WriteSchemaTables(BuiltInSchemaSource(), program);
    TRecordingUi ui;
    TFakeClock clock;
    TStartupOptions options;
    options.LockDirectory = tmp.filePath("run");
    options.Clock = &clock;
    options.Ui = &ui;
    options.RunMessageLoop = false;
    options.ShowSplash = false;
    TStartup start(options);
    ASSERT_EQ(start.Run({program}), 0);
    TfrmMain& w = *start.MainWindow;

    // Tab 0 saved and clean; tab 1 saved, then changed without saving; a third customer only
    // stored.
    {
        TConfigImage& first = *start.State.CurrentImage;
        first.SetNome("Bar Roma");
        first.SetEntryNumber(1, kOld);
        w.SaveCustomer();
        w.NewCustomer();
        w.SetActiveTab(1);
        TConfigImage& second = *start.State.CurrentImage;
        second.SetNome("Caffe Nero");
        second.SetEntryNumber(2, kOld);
        w.SaveCustomer();
        second.SetEntryDescription(2, "typed, not saved");
        w.SetActiveTab(0);
        TConfigImage third{};
        InitConfigImage(third, "Number", "Message");
        third.SetNome("Gelateria");
        third.SetEntryNumber(3, "02 1234 5678");
        ASSERT_TRUE(SaveCustomer(*start.DataModule, third, "0000000005", std::nullopt, AskThrough(nullptr)));
    }
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    ASSERT_FALSE(w.TabUnsaved(0));
    ASSERT_TRUE(w.TabUnsaved(1));

    QAction* item = w.findChild<QAction*>("Sostituiscinumero1");
    ASSERT_TRUE(item && item->isEnabled());
    EXPECT_EQ(item->text().remove('&'), start.State.LangText(690) + "...");
    int runs = 0;
    w.ExecDialog = [&](QDialog& shown) {
        auto* d = qobject_cast<TfrmSostituisciNumero*>(&shown);
        EXPECT_NE(d, nullptr);
        if (!d)
            return 0;
        for (QWidget* control : std::initializer_list<QWidget*>{
                 d->edNumeroVecchio, d->edNumeroNuovo, d->cbTipo, d->cbProtocollo, d->edCodice,
                 d->btnAnteprima, d->btnApplica, d->btnAnnulla, d->btnChiudi, d->GridAnteprima,
                 d->GridSaltati, d->pbAvanzamento})
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        QTest::keyClicks(d->edNumeroVecchio, "02 1234 5678");
        QTest::keyClicks(d->edNumeroNuovo, "03 8765 4321");
        QTest::mouseClick(d->btnAnteprima, Qt::LeftButton);
        EXPECT_EQ(Rows(d->GridAnteprima),
                  (QStringList{"0000000000|Bar Roma|1|Number 1", "0000000005|Gelateria|3|Number 3"}));
        EXPECT_EQ(Rows(d->GridSaltati), QStringList{"0000000001|Caffe Nero|" + start.State.LangText(417)});
        EXPECT_EQ(d->lblEsito->text(), start.State.LangText(429).arg(2).arg(2));
        if (runs++ == 0) {
            Grab(*d, "replace-preview-English");
            // Cancel once the first customer is saved.
            d->BeforeCustomer = [d](int done) {
                if (done == 1)
                    QTest::mouseClick(d->btnAnnulla, Qt::LeftButton);
            };
        }
        QTest::mouseClick(d->btnApplica, Qt::LeftButton);
        EXPECT_FALSE(d->btnApplica->isEnabled());
        if (runs == 1) {
            EXPECT_EQ(d->lblEsito->text(), start.State.LangText(426).arg(1).arg(2));
            EXPECT_TRUE(Rows(d->GridSaltati).contains("0000000005|Gelateria|" + start.State.LangText(421)))
                << Rows(d->GridSaltati).join('\n').toStdString();
            Grab(*d, "replace-cancelled-English");
        }
        return 0;
    };
    w.ReplacePhonebookNumber();
    // The open clean tab shows its new number and is still clean; the customer not reached is old.
    EXPECT_EQ(w.Document(0)->Image().EntryNumber(1), kNew);
    EXPECT_FALSE(w.TabUnsaved(0));

    // The second run: the first customer is no longer in the preview; the one left is changed.
    w.ExecDialog = [&](QDialog& shown) {
        auto* d = qobject_cast<TfrmSostituisciNumero*>(&shown);
        QTest::keyClicks(d->edNumeroVecchio, "0212345678");
        QTest::keyClicks(d->edNumeroNuovo, "0387654321");
        QTest::mouseClick(d->btnAnteprima, Qt::LeftButton);
        EXPECT_EQ(Rows(d->GridAnteprima), QStringList{"0000000005|Gelateria|3|Number 3"});
        QTest::mouseClick(d->btnApplica, Qt::LeftButton);
        EXPECT_EQ(d->lblEsito->text(),
                  start.State.LangText(426).arg(1).arg(1)); // the unsaved tab stays skipped
        return 0;
    };
    w.ReplacePhonebookNumber();
    EXPECT_EQ(w.Document(1)->Image().EntryNumber(2), kOld);
    EXPECT_EQ(w.Document(1)->Image().EntryDescription(2), "typed, not saved");
    EXPECT_TRUE(w.TabUnsaved(1));
    TConfigImage back{};
    ASSERT_TRUE(LoadCustomer(*start.DataModule, back, "0000000005"));
    EXPECT_EQ(back.EntryNumber(3), kNew);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

    // The dialog in Italian, for its picture.
    start.State.Catalogue.LoadLanguage(program + "/Language", "Italiano");
    TReplaceTabs tabs;
    tabs.UnsavedCodes = [&] { return w.UnsavedCodes(); };
    TfrmSostituisciNumero italian(*start.DataModule, tabs, &w);
    QTest::keyClicks(italian.edNumeroVecchio, "0387654321");
    QTest::keyClicks(italian.edNumeroNuovo, "0212345678");
    italian.cbProtocollo->setCurrentIndex(8);
    QTest::mouseClick(italian.btnAnteprima, Qt::LeftButton);
    EXPECT_EQ(italian.GridAnteprima->rowCount(), 2);
    EXPECT_EQ(italian.btnApplica->text(), "Applica");
    Grab(italian, "replace-preview-Italiano");
}
