// File -> Export customer list on a store the console's start-up prepared.
#include "ShellFixture.h"

#include "CustomerCsv.h"
#include "DataProc.h"
#include "FirstRun.h"
#include "SchemaTables.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {
// Adds a real customer store to the main window fixture. SetUp writes the schema tables, prepares
// the store at the state's location and binds a TModuloDati to it. It then saves two customers and
// points the window's WriteCustomerList hook at WriteCustomerCsv on that store.
class MainCsvTest : public MainWindowTest {
  protected:
    // Kept for the whole test, because the hook set in SetUp reaches it through the captured this.
    std::unique_ptr<TModuloDati> dm;

    void SetUp() override {
        MainWindowTest::SetUp();
        WriteSchemaTables(BuiltInSchemaSource(), dir.path());
        TStoreStartSteps steps;
        steps.Ui = &ui;
        steps.Texts = &state.Catalogue;
        // ASSERT in SetUp stops the test before the window is used when the store cannot be
        // opened.
        ASSERT_TRUE(PrepareCustomerStore(StoreLocationOf(state), state.ProgramDir, steps).Usable());
        dm = std::make_unique<TModuloDati>(state);
        BindCustomerTables(*dm);
        // One name holds a comma, so the written list must quote it.
        for (const auto& [code, name] : {std::pair{"0000000001", "Rossi, Mario"}, {"0000000002", "Bianchi"}}) {
            TConfigImage im;
            InitConfigImage(im, "N", "M");
            im.SetCodice(code);
            im.SetNome(name);
            ASSERT_TRUE(SaveCustomer(*dm, im, code, std::nullopt, {}));
        }
        TMainHooks hooks;
        hooks.WriteCustomerList = [this](const TCsvExport& how, const TCsvOut& out) {
            return WriteCustomerCsv(*dm, how, out);
        };
        window->SetHooks(hooks);
        // Messages from the store's preparation are dropped, so each test starts with none.
        ui.messages.clear();
    }
    // Writes the list with default options into memory, appending each chunk and returning true.
    // The exported file must equal this byte for byte.
    QByteArray Expected() {
        QByteArray text;
        WriteCustomerCsv(*dm, {}, [&](const QByteArray& b, QString*) {
            text += b;
            return true;
        });
        return text;
    }
    // Returns an empty array when the file cannot be opened, because the open result is not
    // checked.
    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};
} // namespace

TEST_F(MainCsvTest, TheMenuWritesTheWholeListAndSaysHowManyCustomers) {
    QAction* item = Find("Esportaclienti1");
    ASSERT_TRUE(item->isEnabled());
    EXPECT_EQ(QString(item->text()).remove('&'), Text(478) + "...");
    // The name is given without an extension, and the file is expected as customers.csv.
    window->NextFileNames = {dir.filePath("customers")};
    item->trigger();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    const QString path = dir.filePath("customers.csv");
    EXPECT_EQ(ReadAll(path), Expected());
    EXPECT_TRUE(ReadAll(path).contains("\"Rossi, Mario\""));
    // The status line gets text 480 with the customer count, 2, and the written path.
    EXPECT_EQ(window->statusBar()->currentMessage(), Text(480).arg(2).arg(path));
    EXPECT_FALSE(window->ProgressShown());

    // Cancelled in the file dialog: nothing happens.
    window->NextFileNames = {QString()};
    item->trigger();
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(MainCsvTest, AStoreThatFailsLeavesTheOldFileAndSaysWhy) {
    const QString path = dir.filePath("customers.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older list");
    }
    TMainHooks hooks;
    // Writes part of a list and then fails. The older file must survive unchanged, so a failed
    // export never replaces it.
    hooks.WriteCustomerList = [](const TCsvExport&, const TCsvOut& out) {
        QString why;
        out("half a list", &why);
        return TStoreAnswer<qint64>::Failed("the store went away");
    };
    window->SetHooks(hooks);
    // Cleared first, so an empty status line shows the failure set no count message.
    window->statusBar()->clearMessage();
    window->NextFileNames = {path};
    Find("Esportaclienti1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], Text(481).arg(path, "the store went away"));
    EXPECT_EQ(ReadAll(path), "an older list");
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}


// In each language the item and the status message speak it, and an Italian list is separated
// by semicolons; with TALVO_GRAB_DIR set, the File menu and the window after an export are
// saved there as pictures at 1024 x 768 for looking at.
TEST_F(MainCsvTest, EachLanguageNamesTheItemAndSaysTheCount) {
    const QString shots = qEnvironmentVariable("TALVO_GRAB_DIR");
    window->show();
    // The window leaves the maximized state so the pictures come out at exactly 1024 x 768.
    window->setWindowState(Qt::WindowNoState);
    window->resize(1024, 768);
    for (const QString language : {"English", "Italiano"}) {
        window->NextLanguages = {language};
        window->ChangeLanguage();
        QAction* item = Find("Esportaclienti1");
        EXPECT_EQ(QString(item->text()).remove('&'), Text(478) + "...");
        if (!shots.isEmpty()) {
            QMenu* file = window->findChild<QMenu*>("File1");
            // The menu pops up 20 pixels below the window's top-left corner, where the menu bar
            // is.
            file->popup(window->mapToGlobal(QPoint(0, 20)));
            QApplication::processEvents();
            file->grab().save(shots + "/csv-file-menu-" + language + ".png");
            file->close();
        }
        const QString path = dir.filePath("list-" + language + ".csv");
        window->NextFileNames = {path};
        item->trigger();
        EXPECT_EQ(window->statusBar()->currentMessage(), Text(480).arg(2).arg(path));
        // The first line of the Italian list holds eight semicolons, while the English one holds
        // none.
        EXPECT_EQ(ReadAll(path).split('\n')[0].count(';'), language == "Italiano" ? 8 : 0);
        if (!shots.isEmpty()) {
            QApplication::processEvents();
            window->grab().save(shots + "/csv-exported-" + language + ".png");
        }
    }
}
