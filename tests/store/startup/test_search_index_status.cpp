// The console's start-up prepares the customer search in the background: the status bar shows
// the progress with a Cancel, and says how it ended.
#include "CustomerSearch.h"
#include "MainWindow.h"
#include "SearchIndexStatus.h"
#include "Startup.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// A build the test drives: its progress and end are set by hand, its Cancel recorded.
struct TDrivenJob {
    int Percent = 0;
    TSearchIndexBuild::Outcome Result = TSearchIndexBuild::Outcome::Running;
    QString Error;
    int Cancels = 0;
    TSearchIndexPlace Place;
    TIndexJob Job() {
        TIndexJob job;
        job.Percent = [this] { return Percent; };
        job.Result = [this] { return Result; };
        job.Error = [this] { return Error; };
        job.Cancel = [this] { ++Cancels; };
        return job;
    }
};

class SearchIndexStatusTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString program, savedCwd;
    TRecordingUi ui;
    TFakeClock clock;
    TDrivenJob driven;
    int runs = 0;

    void SetUp() override {
        savedCwd = QDir::currentPath();
        program = tmp.filePath("Program");
        CopyLanguages(program);
        WriteSchemaTables(BuiltInSchemaSource(), program);
    }
    void TearDown() override { QDir::setCurrent(savedCwd); }

    // A start of the console; with driven, the search's preparation is the test's own build.
    std::unique_ptr<TStartup> Start(bool drivenBuild) {
        TStartupOptions o;
        o.LockDirectory = tmp.filePath("run");
        o.Clock = &clock;
        o.Ui = &ui;
        o.RunMessageLoop = false;
        o.ShowSplash = false;
        o.PauseMs = 0;
        o.SearchIndexDelayMs = 0;
        if (drivenBuild)
            o.StartSearchIndex = [this](const TSearchIndexPlace& place) {
                ++runs;
                driven.Place = place;
                return driven.Job();
            };
        auto s = std::make_unique<TStartup>(o);
        EXPECT_EQ(s->Run({program}), 0);
        EXPECT_TRUE(s->MainWindow);
        EXPECT_FALSE(s->SearchIndex); // not before the window is up and the start's work done
        QApplication::processEvents();
        return s;
    }
    static void Grab(QWidget& window, const QString& name) {
        if (!qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
            return;
        window.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/" + name + ".png");
    }
};
} // namespace

// Progress, Cancel and the end said, through the real main window, in both languages.
TEST_F(SearchIndexStatusTest, TheStatusBarShowsTheProgressAndTheCancelAndGoesWhenDone) {
    auto console = Start(true);
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(driven.Place.AccountsTable, "Accounts");
    EXPECT_TRUE(driven.Place.AccountsFile.endsWith("Data/Accounts.db"))
        << driven.Place.AccountsFile.toStdString();
    TSearchIndexStatus* status = console->SearchIndex;
    ASSERT_TRUE(status);
    TfrmMain& window = *console->MainWindow;
    EXPECT_EQ(status->parentWidget(), window.statusBar());
    EXPECT_TRUE(status->isHidden()); // until the build has been looked at

    driven.Percent = 35;
    status->Poll();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->Caption()->text(), "Preparing the customer search: 35 %");
    EXPECT_EQ(status->Bar()->value(), 35);
    EXPECT_EQ(status->CancelButton()->text(), "Cancel");
    for (QWidget* w :
         std::initializer_list<QWidget*>{status->Caption(), status->Bar(), status->CancelButton()})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    window.setWindowState(Qt::WindowNoState);
    window.resize(1024, 768);
    QApplication::processEvents();
    Grab(window, "search-index-status-English");

    // Italian, at the next look.
    console->State.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano");
    driven.Percent = 36;
    status->Poll();
    EXPECT_EQ(status->Caption()->text(), "Preparazione della ricerca clienti: 36 %");
    EXPECT_EQ(status->CancelButton()->text(), "Annulla");
    QApplication::processEvents();
    Grab(window, "search-index-status-Italiano");
    console->State.Catalogue.LoadLanguage(SourceLanguageDir(), "English");

    // Cancel: asked once, said at once, and the end said when the build has stopped.
    QTest::mouseClick(status->CancelButton(), Qt::LeftButton);
    QTest::mouseClick(status->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(driven.Cancels, 1);
    EXPECT_FALSE(status->CancelButton()->isEnabled());
    EXPECT_EQ(status->Caption()->text(), "Stopping the preparation of the customer search...");
    status->Poll();
    EXPECT_TRUE(status->isVisible());
    driven.Result = TSearchIndexBuild::Outcome::Cancelled;
    status->Poll();
    EXPECT_TRUE(status->isHidden());
    EXPECT_EQ(window.statusBar()->currentMessage().left(52),
              "Preparing the customer search was stopped; the next ");

    // The next preparation (another store chosen, or the next start) is followed anew; done,
    // it goes and says so.
    driven = TDrivenJob();
    status->Follow(driven.Job(), 1000);
    driven.Percent = 99;
    status->Poll();
    EXPECT_TRUE(status->CancelButton()->isEnabled());
    EXPECT_EQ(status->Bar()->value(), 99);
    driven.Result = TSearchIndexBuild::Outcome::Built;
    status->Poll();
    EXPECT_TRUE(status->isHidden());
    EXPECT_EQ(window.statusBar()->currentMessage(), "The customer search is ready.");

    // A failure is said with its reason; a store that cannot have the index says nothing here.
    driven = TDrivenJob();
    status->Follow(driven.Job(), 1000);
    status->Poll();
    driven.Result = TSearchIndexBuild::Outcome::Failed;
    driven.Error = "disk full";
    status->Poll();
    EXPECT_TRUE(window.statusBar()->currentMessage().contains("(disk full)"));
    window.statusBar()->clearMessage();
    driven = TDrivenJob();
    status->Follow(driven.Job(), 1000);
    driven.Result = TSearchIndexBuild::Outcome::Unavailable;
    status->Poll();
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
}

// The real build: a store that lost its index (an older store, one copied in) gets it back in the
// background at the next start, while the window is up; the searches then use it.
TEST_F(SearchIndexStatusTest, AStartBuildsTheIndexOfAStoreThatLacksIt) {
    auto waitForIt = [](TStartup& console) {
        QElapsedTimer waited;
        waited.start();
        while (console.SearchIndex->Following() && waited.elapsed() < 30000) {
            QApplication::processEvents();
            QThread::msleep(10);
            console.SearchIndex->Poll();
        }
        return !console.SearchIndex->Following();
    };
    {
        auto first = Start(false);
        ASSERT_TRUE(waitForIt(*first));
        EXPECT_EQ(SearchIndexState(SearchIndexPlaceOf(*first->DataModule)), TSearchIndexState::Complete);
        for (int i = 0; i < 30; ++i) {
            TConfigImage& image = *first->State.CurrentImage;
            image.SetCodice(QString("C%1").arg(i, 4, 10, QChar('0')));
            image.SetNome(QString("Cliente %1").arg(i));
            ASSERT_TRUE(
                SaveCustomer(*first->DataModule, image, image.Codice(), std::nullopt, AskThrough(&ui)));
        }
    }
    const QString accounts = program + "/Data/Accounts.db";
    for (const char* sql :
         {"DROP TRIGGER \"AccountsTrigramsInsert\"", "DROP TRIGGER \"AccountsTrigramsDelete\"",
          "DROP TRIGGER \"AccountsTrigramsUpdate\"", "DROP TABLE \"AccountsTrigrams\""})
        TDbConnection(accounts).Exec(sql);

    auto second = Start(false);
    TCustomerSearch search(*second->DataModule);
    EXPECT_EQ(search.Find("cliente 17").Hits.size(), 1u);
    ASSERT_TRUE(waitForIt(*second));
    EXPECT_EQ(SearchIndexState(SearchIndexPlaceOf(*second->DataModule)), TSearchIndexState::Complete);
    TCustomerSearch after(*second->DataModule);
    EXPECT_EQ(after.Find("cliente 17").Hits.size(), 1u);
    EXPECT_TRUE(after.Indexed());
}
