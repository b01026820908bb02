// File -> Save as template... and File -> New customer from template... on a console started on a
// new program folder, through the real dialogs: the template keeps the customer's configuration
// (the access codes only when ticked), a later start lists it with who saved it and when, and a
// new customer made from it opens in a new active tab, unsaved, with a code and a name of its own.
#include "ShellFixture.h"

#include "CustomerLog.h"
#include "DataProc.h"
#include "SchemaTables.h"
#include "Startup.h"
#include "TemplateDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {
QByteArray Part(const TConfigImage& im, int from, int to) {
    return im.Section(from, to - from);
}

// Every control of a dialog names itself to assistive technology.
void ExpectAccessibleNames(const QDialog& d) {
    for (const QWidget* w : d.findChildren<QWidget*>())
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QCheckBox*>(w) ||
            qobject_cast<const QPushButton*>(w) || qobject_cast<const QTableWidget*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
}

QStringList Column(const QTableWidget* grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, column)->text();
    return texts;
}
} // namespace

TEST(ConsoleTemplates, SavedThroughItsDialogAndANewCustomerMadeFromIt) {
    QTemporaryDir tmp;
    const QString program = tmp.filePath("Program");
    CopyLanguages(program);
    WriteSchemaTables(BuiltInSchemaSource(), program); // as the console's set-up lays them out
    const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR");
    TRecordingUi ui;
    TFakeClock clock;
    QByteArray firstTemplate;
    for (const bool firstStart : {true, false}) {
        SCOPED_TRACE(firstStart ? "first start" : "later start");
        const QString language = firstStart ? "English" : "Italiano";
        TStartupOptions options;
        options.LockDirectory = tmp.filePath("run");
        options.Clock = &clock;
        options.Ui = &ui;
        options.RunMessageLoop = false;
        options.ShowSplash = false;
        TStartup start(options);
        ASSERT_EQ(start.Run({program}), 0);
        ASSERT_TRUE(start.MainWindow);
        TfrmMain& w = *start.MainWindow;
        const TAppState& s = start.State;
        w.NextLanguages = {language};
        w.ChangeLanguage();
        w.resize(1024, 768);

        TConfigImage& image = *start.State.CurrentImage;
        image.SetNome("Bar Roma");
        image.SetIndirizzo("Via Roma 1");
        image.SetEntryNumber(1, "0612345");
        image.SetEntryDescription(1, "Vigilanza");
        image.SetByte(Image::CallAttemptsOffset, 7);
        DigitTextToBytes("987654", image.at(Image::InstallerCodeOffset), Image::CodeDigits);
        const TConfigImage before = image;
        const QString name = firstStart ? "Standard" : "Con codici";
        const bool withCodes = !firstStart;

        // Save as template: the stored ones listed (the first start's on the later one).
        QStringList listed;
        w.ExecDialog = [&](QDialog& shown) {
            auto* d = qobject_cast<TfrmSalvaModello*>(&shown);
            EXPECT_NE(d, nullptr);
            if (!d)
                return 0;
            d->show();
            QApplication::processEvents();
            ExpectAccessibleNames(*d);
            listed = Column(d->ListModelli, 0);
            EXPECT_FALSE(d->BtnOK->isEnabled()); // no name yet
            QTest::keyClicks(d->EModello, name);
            if (withCodes)
                QTest::mouseClick(d->CBCodici, Qt::LeftButton, {}, QPoint(4, d->CBCodici->height() / 2));
            if (!shots.isEmpty())
                d->grab().save(shots + "/template-save-" + language + ".png");
            d->BtnOK->click();
            return d->result();
        };
        ASSERT_TRUE(w.SaveAsTemplate()) << ui.messages.join('\n').toStdString();
        EXPECT_EQ(listed, firstStart ? QStringList() : QStringList{"Standard"});
        EXPECT_EQ(image.bytes, before.bytes); // saving a template changes nothing of the customer
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

        if (firstStart) {
            firstTemplate = *ReadTemplate(*start.DataModule, "Standard");
        } else {
            // Saving over a stored template asks first, naming it; No keeps it as it was.
            ui.answers = {MsgResult::No};
            w.ExecDialog = [&](QDialog& shown) {
                auto* d = qobject_cast<TfrmSalvaModello*>(&shown);
                d->ListModelli->selectRow(int(Column(d->ListModelli, 0).indexOf("Standard")));
                EXPECT_EQ(d->EModello->text(), "Standard");
                d->BtnOK->click();
                return d->result();
            };
            EXPECT_FALSE(w.SaveAsTemplate());
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_TRUE(ui.messages[0].contains("\"Standard\"")) << ui.messages[0].toStdString();
            EXPECT_EQ(*ReadTemplate(*start.DataModule, "Standard"), firstTemplate);
            ui.messages.clear();
        }

        // New customer from template: listed with who and when; the chosen one goes into a new tab.
        const int tabs = w.TabCount();
        w.ExecDialog = [&](QDialog& shown) {
            auto* d = qobject_cast<TfrmNuovoDaModello*>(&shown);
            EXPECT_NE(d, nullptr);
            if (!d)
                return 0;
            d->show();
            QApplication::processEvents();
            ExpectAccessibleNames(*d);
            const int row = int(Column(d->ListModelli, 0).indexOf(name));
            EXPECT_GE(row, 0);
            EXPECT_EQ(d->ListModelli->item(row, 1)->text(), ThisUser() + '@' + ThisWorkstation());
            EXPECT_FALSE(d->ListModelli->item(row, 2)->text().isEmpty());
            EXPECT_EQ(d->ListModelli->item(row, 3)->text(), withCodes ? s.LangText(685) : QString());
            d->ListModelli->selectRow(row);
            if (!shots.isEmpty())
                d->grab().save(shots + "/template-new-" + language + ".png");
            d->BtnOK->click();
            return d->result();
        };
        ASSERT_TRUE(w.NewCustomerFromTemplate()) << ui.messages.join('\n').toStdString();
        ASSERT_EQ(w.TabCount(), tabs + 1);
        EXPECT_EQ(w.ActiveTab(), tabs);
        EXPECT_TRUE(w.TabUnsaved(tabs));
        const TConfigImage& made = *s.CurrentImage;
        EXPECT_NE(&made, &image);
        EXPECT_NE(made.Codice(), before.Codice());
        EXPECT_EQ(made.Codice(), w.TabCode(tabs));
        EXPECT_TRUE(made.Nome().startsWith(s.LangText(134) + " #")) << made.Nome().toStdString();
        EXPECT_TRUE(made.Indirizzo().isEmpty());
        EXPECT_EQ(Part(made, 0, Image::CodiciOffset), Part(before, 0, Image::CodiciOffset));
        EXPECT_EQ(Part(made, Image::UsciteOffset, Image::AccountsOffset),
                  Part(before, Image::UsciteOffset, Image::AccountsOffset));
        EXPECT_EQ(made.Section(Image::InstallerCodeOffset, 6) ==
                      before.Section(Image::InstallerCodeOffset, 6),
                  withCodes);

        // During an exchange with the device none of the store-wide items is offered: the
        // templates, the customer-list export, the bulk replace.
        const char* items[] = {"Salvamodello1", "Nuovodamodello1", "Esportaclienti1", "Sostituiscinumero1"};
        QMenu* file = w.findChild<QMenu*>("File1");
        QMenu* tools = w.findChild<QMenu*>("Strumenti1");
        for (const bool busy : {true, false}) {
            start.State.LinkBusy = busy;
            QMetaObject::invokeMethod(file, "aboutToShow");
            QMetaObject::invokeMethod(tools, "aboutToShow");
            for (const char* item : items)
                EXPECT_EQ(w.findChild<QAction*>(item)->isEnabled(), !busy) << item;
        }
        if (!shots.isEmpty()) {
            w.show();
            file->popup(w.mapToGlobal(QPoint(0, 20)));
            QApplication::processEvents();
            file->grab().save(shots + "/template-file-menu-" + language + ".png");
            file->close();
        }
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    }
}
