// A customer deleted in the customer list while its tab is open: the console started as the
// installer starts it, the list driven through its buttons.
#include "CustomerList.h"
#include "MainWindow.h"
#include "Startup.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(DeletedCustomer, ItsOpenTabIsMarkedUnsavedAndClosingItAsks) {
    QTemporaryDir tmp;
    const QString program = tmp.filePath("Program");
    QDir().mkpath(program + "/Language/English");
    QFile::copy(SourceLanguageDir() + "/English/English.ln2", program + "/Language/English/English.ln2");
    WriteSchemaTables(BuiltInSchemaSource(), program);
    const QString savedCwd = QDir::currentPath();
    TRecordingUi ui;
    TFakeClock clock;
    TStartupOptions options;
    options.LockDirectory = tmp.filePath("run");
    options.Clock = &clock;
    options.Ui = &ui;
    options.RunMessageLoop = false;
    options.ShowSplash = false;
    TStartup startup(options);
    startup.Run({program});
    ASSERT_TRUE(startup.MainWindow);
    TfrmMain& window = *startup.MainWindow;
    startup.DataModule->BusyTimeoutMs = 0;

    // Rossi saved, and open in the first of two tabs.
    startup.State.CurrentImage->SetNome("Rossi");
    window.RefreshActiveCustomer();
    window.SaveCustomer();
    ASSERT_FALSE(window.TabUnsaved(0));
    window.NewCustomer();
    QTabBar* tabs = window.findChild<QTabBar*>("TabCust");
    ASSERT_EQ(tabs->tabText(0), window.TabCaption(0));

    // File, Open: Rossi deleted (Yes to the question), then the list cancelled.
    QTimer::singleShot(0, [&] {
        auto* list = qobject_cast<TfrmDatiCliente*>(QApplication::activeModalWidget());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->RowCount(), 1);
        list->SelectRow(0);
        ui.answers = {MsgResult::Yes};
        list->ToolButton6->click();
        EXPECT_EQ(list->RowCount(), 0);
        list->ToolButton3->click();
    });
    window.OpenCustomer();
    EXPECT_EQ(window.TabCount(), 2);
    EXPECT_TRUE(window.TabUnsaved(0));
    EXPECT_EQ(tabs->tabText(0), window.TabCaption(0) + " *");
    EXPECT_TRUE(window.isWindowModified());

    // Closing the tab now asks first: the tab holds the customer's only copy.
    window.SetActiveTab(0);
    ui.messages.clear();
    ui.answers = {MsgResult::Cancel};
    window.CloseActiveTab();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].contains(window.TabCaption(0)));
    EXPECT_EQ(window.TabCount(), 2);
    startup.MainWindow.reset();
    QDir::setCurrent(savedCwd);
}
