// File -> Customer history: the versions listed newest first with their summaries in the chosen
// language, two of them compared field by field, one restored into the tab as an undoable step;
// and the console started on a new program folder keeps them by itself.
#include "ShellFixture.h"

#include "CompareDialog.h"
#include "DataProc.h"
#include "HistoryDialog.h"
#include "SchemaTables.h"
#include "Startup.h"
#include "UndoSteps.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QLocale>
#include <QTableWidget>
#include <QUndoStack>

namespace {
QByteArray Bytes(const TConfigImage& image) { return QByteArray(reinterpret_cast<const char*>(image.data()), Image::Size); }

class HistoryWindowTest : public MainWindowTest {
  protected:
    std::vector<THistoryVersion> versions; // newest first, with their bytes
    QString askedCode;

    void SetUp() override {
        MainWindowTest::SetUp();
        const QString code = state.CurrentImage->Codice().trimmed();
        TConfigImage image = *state.CurrentImage;
        auto add = [&](int number, const char* user, QStringList changes) {
            THistoryVersion v;
            v.Number = number;
            v.At = QDateTime(QDate(2026, 3, number), QTime(9, 30, 15, 250), Qt::UTC);
            v.User = user;
            v.Workstation = "desk-1";
            v.First = number == 1;
            v.Changes = changes;
            v.Data = SavedParts(image, code, DateToDays(QDate(2026, 3, number)));
            versions.insert(versions.begin(), v);
        };
        image.SetNome("Bar Roma");
        add(1, "anna", {});
        image.SetEntryNumber(2, "0612345");
        image.SetByte(Image::CallAttemptsOffset, 7);
        add(2, "bruno", {"phonebook.2.number", "options.call_attempts"});
        image.SetNome("Bar Roma Centro");
        add(3, "anna", {"account.Nome", "phonebook.1.description", "phonebook.3.number", "phonebook.4.number",
                        "phonebook.5.number", "phonebook.6.number"});
        versions.front().Deleted = true;

        TMainHooks hooks;
        hooks.ReadHistory = [this](const QString& c) {
            askedCode = c;
            return versions;
        };
        hooks.ReadHistoryVersion = [this](const QString&, int n) -> std::optional<THistoryVersion> {
            for (const THistoryVersion& v : versions)
                if (v.Number == n)
                    return v;
            return std::nullopt;
        };
        window->SetHooks(hooks);
    }
    static void Choose(TfrmHistory& d, std::initializer_list<int> rows) {
        d.GridVersions->clearSelection();
        for (int row : rows)
            d.GridVersions->selectionModel()->select(d.GridVersions->model()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};
} // namespace

TEST_F(HistoryWindowTest, VersionsAreListedComparedAndRestoredAsAnUndoableStep) {
    QAction* item = Find("Storico1");
    ASSERT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text().remove('&'), Text(940) + "...");
    const QByteArray before = Bytes(*state.CurrentImage);

    QString result;
    QStringList compared;
    window->ExecDialog = [&](QDialog& shown) {
        if (auto* compare = qobject_cast<TfrmCompare*>(&shown)) {
            result = compare->lblResult->text();
            for (int r = 0; r < compare->GridDifferences->rowCount(); ++r)
                compared << compare->GridDifferences->item(r, 0)->text() + "=" + compare->GridDifferences->item(r, 1)->text() +
                                "|" + compare->GridDifferences->item(r, 2)->text();
            return 0;
        }
        auto* d = qobject_cast<TfrmHistory*>(&shown);
        EXPECT_NE(d, nullptr);
        if (!d)
            return 0;
        QTableWidget* grid = d->GridVersions;
        EXPECT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->item(0, 0)->text(), "3");
        EXPECT_EQ(grid->item(1, 2)->text(), "bruno@desk-1");
        EXPECT_EQ(grid->item(2, 3)->text(), Text(941));
        EXPECT_EQ(grid->item(1, 3)->text(), Text(24) + " 2, " + Text(29) + "; " + Text(27) + ", " + Text(165));
        EXPECT_TRUE(grid->item(0, 3)->text().endsWith(Text(943).arg(3) + " (" + Text(944) + ")"))
            << grid->item(0, 3)->text().toStdString();
        // The newest is chosen at first: restorable, not comparable.
        EXPECT_TRUE(d->btnRestore->isEnabled());
        EXPECT_FALSE(d->btnCompare->isEnabled());

        // Versions 2 and 1, chosen newest first, are compared older on the left.
        Choose(*d, {0});
        Choose(*d, {1, 2});
        EXPECT_FALSE(d->btnRestore->isEnabled());
        d->btnCompare->click();
        EXPECT_EQ(result, QString(Text(953)).arg(compared.size()).replace("%2", "1").replace("%3", "2"));
        EXPECT_EQ(compared.size(), 3); // the number, the attempts and the day of the save
        // The day of the save reads as the account form shows it, not as a count of days.
        const QString days = QLocale().toString(QDate(2026, 3, 1), QLocale::LongFormat) + "|" +
                             QLocale().toString(QDate(2026, 3, 2), QLocale::LongFormat);
        EXPECT_EQ(compared.filter(days).size(), 1) << compared.join('\n').toStdString();
        EXPECT_TRUE(compared.contains(Text(27) + ", " + Text(165) + "=" + QString::number(versions[2].Data[Image::CallAttemptsOffset]) + "|7"))
            << compared.join('\n').toStdString();

        Choose(*d, {1});
        d->btnRestore->click();
        return int(d->result());
    };
    ASSERT_TRUE(window->ShowCustomerHistory());
    EXPECT_EQ(askedCode, state.CurrentImage->Codice().trimmed());
    EXPECT_EQ(state.CurrentImage->EntryNumber(2), "0612345");
    EXPECT_EQ(state.CurrentImage->Nome(), "Bar Roma");
    EXPECT_EQ(window->TabCaption(0), TfrmMain::CaptionFor("Bar Roma", state.CurrentImage->Codice()));
    // Everything but the saved parts stays as it was.
    EXPECT_EQ(Bytes(*state.CurrentImage).mid(Image::LogOffset), before.mid(Image::LogOffset));
    EXPECT_TRUE(window->TabUnsaved(0));

    TUndoSteps* steps = TUndoSteps::Of(window.get());
    emit steps->Menu()->aboutToShow();
    EXPECT_EQ(steps->UndoAction()->text(), "&" + Text(921).arg(Text(955)));
    ASSERT_TRUE(steps->Undo());
    EXPECT_EQ(Bytes(*state.CurrentImage), before);
    EXPECT_EQ(window->TabCaption(0), TfrmMain::CaptionFor(state.CurrentImage->Nome(), state.CurrentImage->Codice()));
}

// The dialog and the comparison in both languages, at 1024 x 768 and on a large screen; with
// TALVO_GRAB_DIR set they are saved there as pictures for looking at.
TEST_F(HistoryWindowTest, TheDialogFitsInEveryLanguage) {
    const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR");
    for (const QString language : {"English", "Italiano"}) {
        window->NextLanguages = {language};
        window->ChangeLanguage();
        for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
            window->ExecDialog = [&](QDialog& shown) {
                if (auto* compare = qobject_cast<TfrmCompare*>(&shown)) {
                    compare->show();
                    QApplication::processEvents();
                    if (!shots.isEmpty() && size.width() == 1024)
                        compare->grab().save(shots + "/history-compare-" + language + ".png");
                    return 0;
                }
                auto* d = qobject_cast<TfrmHistory*>(&shown);
                d->show();
                if (size.width() > 1024)
                    d->resize(1200, 600);
                QApplication::processEvents();
                EXPECT_LE(d->width(), size.width());
                EXPECT_LE(d->height(), size.height());
                for (QPushButton* b : {d->btnCompare, d->btnRestore, d->btnClose}) {
                    EXPECT_FALSE(b->accessibleName().isEmpty());
                    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
                }
                if (!shots.isEmpty())
                    d->grab().save(QStringLiteral("%1/history-%2-%3.png").arg(shots, language).arg(size.width()));
                Choose(*d, {0, 1});
                d->btnCompare->click();
                return 0;
            };
            EXPECT_FALSE(window->ShowCustomerHistory());
        }
    }
    if (!shots.isEmpty()) {
        window->resize(1024, 768);
        window->show();
        QMenu* file = window->findChild<QMenu*>("File1");
        file->popup(window->mapToGlobal(QPoint(0, 20)));
        QApplication::processEvents();
        file->grab().save(shots + "/history-file-menu.png");
        file->close();
    }
}

// A history that cannot be read says why in the chosen language, the store's reason included.
TEST_F(HistoryWindowTest, AnUnreadableHistoryIsSaidInTheChosenLanguage) {
    state.Catalogue.LoadLanguage(state.LanguageDir(), "Italiano");
    TMainHooks hooks;
    hooks.ReadHistory = [](const QString&) -> std::vector<THistoryVersion> {
        throw TDbError(StoreText::VersionSize, {"2", "0000000001", "10", "1024"}, "History");
    };
    window->SetHooks(hooks);
    EXPECT_FALSE(window->ShowCustomerHistory("0000000001"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0],
              Text(957).arg("0000000001", "History: " + Text(911).arg("2", "0000000001", "10", "1024")));
}

// Looking is not changing: the history opened, two versions compared and the dialog closed
// leave the tab's image as it was and unmarked. While a transfer works on the image the history
// is refused, so that a restore cannot change the image under it.
TEST_F(HistoryWindowTest, LookingChangesNothingAndATransferRefusesIt) {
    const QByteArray before = Bytes(*state.CurrentImage);
    int shown = 0;
    window->ExecDialog = [&](QDialog& d) {
        ++shown;
        if (auto* history = qobject_cast<TfrmHistory*>(&d)) {
            Choose(*history, {0, 2});
            history->btnCompare->click();
            history->btnClose->click();
            return int(history->result());
        }
        return 0;
    };
    window->ShowCustomerHistory();
    EXPECT_EQ(shown, 2); // the history and the comparison
    EXPECT_EQ(Bytes(*state.CurrentImage), before);
    EXPECT_FALSE(window->TabUnsaved(0));

    state.LinkBusy = true;
    shown = 0;
    ui.messages.clear();
    EXPECT_FALSE(window->ShowCustomerHistory());
    EXPECT_FALSE(window->ShowCustomerHistory());
    state.LinkBusy = false;
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(ui.messages, QStringList({Text(638), Text(638)}));
    EXPECT_EQ(Bytes(*state.CurrentImage), before);
}

// The console keeps the history by itself: started on a new program folder, and started on it
// again, each File -> Save is a version that File -> Customer history lists; the versions of the
// first start's customer are still there at the later start, and a deleted customer keeps its
// versions.
TEST(ConsoleHistory, AConsoleStartedOnANewFolderKeepsEverySave) {
    QTemporaryDir tmp;
    const QString program = tmp.filePath("Program");
    CopyLanguages(program);
    WriteSchemaTables(BuiltInSchemaSource(), program); // as the console's set-up lays them out
    TRecordingUi ui;
    TFakeClock clock;
    QString firstCode;
    for (const bool firstStart : {true, false}) {
        SCOPED_TRACE(firstStart ? "first start" : "later start");
        TStartupOptions options;
        options.LockDirectory = tmp.filePath("run");
        options.Clock = &clock;
        options.Ui = &ui;
        options.RunMessageLoop = false;
        options.ShowSplash = false;
        TStartup start(options);
        ASSERT_EQ(start.Run({program}), 0);
        ASSERT_TRUE(start.MainWindow);
        EXPECT_EQ(start.FirstRunDone, firstStart);
        TfrmMain& w = *start.MainWindow;
        TConfigImage& image = *start.State.CurrentImage;
        const QString code = image.Codice().trimmed();
        image.SetNome("Bar Roma");
        for (const char* number : {"0611", "0622"}) {
            image.SetEntryNumber(1, number);
            w.SaveCustomer();
        }
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

        QStringList listed;
        w.ExecDialog = [&](QDialog& shown) {
            listed.clear();
            if (auto* d = qobject_cast<TfrmHistory*>(&shown))
                for (int r = 0; r < d->GridVersions->rowCount(); ++r)
                    listed << d->GridVersions->item(r, 0)->text() + " " + d->GridVersions->item(r, 3)->text();
            return 0;
        };
        w.ShowCustomerHistory();
        ASSERT_EQ(listed.size(), 2) << ui.messages.join('\n').toStdString();
        EXPECT_TRUE(listed[0].startsWith("2 ")) << listed[0].toStdString();
        EXPECT_EQ(listed[1], "1 " + start.State.LangText(941));

        if (firstStart) {
            firstCode = code;
            continue;
        }
        EXPECT_NE(code, firstCode);
        w.ShowCustomerHistory(firstCode);
        EXPECT_EQ(listed.size(), 2) << "the first start's versions";
        const TStoreStatus deleted = DeleteCustomer(*start.DataModule, code);
        ASSERT_TRUE(deleted) << deleted.Reason().toStdString();
        w.ShowCustomerHistory(code);
        EXPECT_EQ(listed.size(), 2) << "a deleted customer keeps its versions";
    }
}
