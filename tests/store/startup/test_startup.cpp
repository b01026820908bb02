// Start-up of the console, run in-process with a recording user interface and a fake clock.
#include "CustomerHistory.h"
#include "CustomerList.h"
#include "MainWindow.h"
#include "Splash.h"
#include "Startup.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

namespace {
// Each test gets a fresh temporary program directory holding the English catalogue and the schema
// tables. It also gets a recording user interface and a fake clock, both handed to the start-up
// through its options.
class StartupTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The lock directory lies inside the temporary directory, so a guard left by one test cannot
    // reach another. The server test points it elsewhere so a second console can start beside the
    // first.
    QString program, lockDir, savedCwd;
    TRecordingUi ui;
    TFakeClock clock;

    void SetUp() override {
        // TearDown sets the saved directory back, so a start-up that changes the current directory
        // leaves the next test where it began.
        savedCwd = QDir::currentPath();
        program = tmp.filePath("Program");
        lockDir = tmp.filePath("run");
        QDir().mkpath(program + "/Language/English");
        QFile::copy(SourceLanguageDir() + "/English/English.ln2", program + "/Language/English/English.ln2");
        // TalvoStruct1.db is among the tables written here; one test removes it to make the
        // first-run build fail.
        WriteSchemaTables(BuiltInSchemaSource(), program);
    }
    void TearDown() override { QDir::setCurrent(savedCwd); }

    // With RunMessageLoop false, Run returns once start-up ends instead of entering the event
    // loop. Sleeps go to the fake clock, which adds them up in clock.slept for the tests to check.
    std::unique_ptr<TStartup> Start(const QStringList& args) {
        TStartupOptions o;
        o.LockDirectory = lockDir;
        o.Clock = &clock;
        o.Ui = &ui;
        o.RunMessageLoop = false;
        o.ShowSplash = false;
        auto s = std::make_unique<TStartup>(o);
        // The status lands in the member rather than in the return value, so a test that only
        // checks the status can drop the returned start-up.
        status = s->Run(args);
        return s;
    }
    // Stays -1 until a Start has run.
    int status = -1;
    // Lists, relative to the program directory, which of the five files a first start builds are
    // present. There are five after a successful first start on table files, and none when the
    // store is on a server.
    QStringList DataFiles() const {
        QStringList files;
        for (const char* f : {"Data/Accounts.db", "Data/Talvo/Miscellaneous.db", "Data/Talvo/Agenda.db",
                              "Data/Talvo/Logger.db", "Data/altflag.100"})
            if (QFileInfo::exists(program + "/" + f))
                files << f;
        return files;
    }
};
} // namespace

// The first argument names the program directory only when it is an existing directory, and a
// single trailing slash is dropped ("d//" keeps one). An empty list, an empty string, a missing
// path or a plain file all give the fallback, and later arguments are ignored.
TEST(StartupProgramDir, FromTheFirstArgument) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    // An existing file that is not a directory, for the case that must still fall back.
    QFile file(tmp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QStringList args;
        QString expected;
    } cases[] = {
        {{}, "CWD"},
        {{""}, "CWD"},
        {{d + "/missing"}, "CWD"},
        {{tmp.filePath("plain")}, "CWD"},
        {{d}, d},
        {{d + "/"}, d},
        {{d + "//"}, d + "/"},
        {{d, "ignored"}, d},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramDirFromArguments(c.args, "CWD"), c.expected) << c.args.join(',').toStdString();
}

TEST_F(StartupTest, FirstStartCreatesTheDatabaseAndASecondCreatesNothing) {
    {
        // The trailing slash is passed on purpose: State.ProgramDir must come back without it.
        auto s = Start({program + "/"});
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
        EXPECT_EQ(s->State.ProgramDir, program);
        EXPECT_TRUE(s->FirstRunDone);
        EXPECT_EQ(DataFiles().size(), 5) << DataFiles().join(',').toStdString();
        // The first start sleeps 250 + 2000 on the fake clock and the later start below only 2000,
        // so the 250 belongs to the start that builds the store.
        EXPECT_EQ(clock.slept, 250 + 2000);
        ASSERT_TRUE(s->MainWindow);
        // The first tab is a new customer with the all-zero code 0000000000, captioned with
        // catalogue text 134 and its number #1.
        EXPECT_EQ(s->MainWindow->TabCaptions(), QStringList({s->State.LangText(134) + " #1 - [0000000000]"}));
    }
    // The marker is there: nothing is built, even with the tables gone.
    ASSERT_TRUE(QFile::remove(program + "/Data/Accounts.db"));
    // Reset so the second start's sleeps are counted on their own.
    clock.slept = 0;
    auto s = Start({program});
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(s->FirstRunDone);
    EXPECT_FALSE(QFileInfo::exists(program + "/Data/Accounts.db"));
    EXPECT_EQ(clock.slept, 2000);
    ASSERT_TRUE(s->MainWindow);
}

TEST_F(StartupTest, WithoutSchemaTablesTheErrorIsShownAndTheNextStartTriesAgain) {
    // Without TalvoStruct1.db the first-run build fails.
    QFile::remove(program + "/TalvoStruct1.db");
    {
        auto s = Start({program});
        // The build's failure, then the new-code look-up of the first tab, which finds no table.
        ASSERT_EQ(ui.messages.size(), 2);
        EXPECT_TRUE(ui.messages[0].contains("TalvoStruct1")) << ui.messages[0].toStdString();
        EXPECT_TRUE(ui.messages[1].contains("Accounts.db")) << ui.messages[1].toStdString();
        // The marker is written only by a build that succeeded, which is why the start after the
        // tables come back builds again: FirstRunDone is true and all five files appear.
        EXPECT_FALSE(QFileInfo::exists(program + "/Data/altflag.100"));
        EXPECT_TRUE(s->MainWindow) << "the main window still opens";
    }
    WriteSchemaTables(BuiltInSchemaSource(), program);
    auto s = Start({program});
    EXPECT_TRUE(s->FirstRunDone);
    EXPECT_EQ(DataFiles().size(), 5);
}

// The guard is taken through TSingleInstance on the same lock directory the start-up uses. A start
// that finds it held returns 1 with AlreadyRunningText, opens no window and creates no store
// files.
TEST_F(StartupTest, ASecondConsoleEndsAndAKilledOneLeavesNoLockBehind) {
    {
        TSingleInstance first(lockDir);
        ASSERT_EQ(first.Acquire(), TSingleInstance::Result::Acquired);
        auto s = Start({program});
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ui.messages, QStringList({TStartup::AlreadyRunningText}));
        EXPECT_FALSE(s->MainWindow);
        EXPECT_TRUE(DataFiles().isEmpty()) << "nothing happens before the guard";
    }

    // Another process holds the guard and is killed.
    int ready[2];
    // The pipe tells the parent when the child holds the guard, so the start below cannot run
    // before the child has acquired it.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        TSingleInstance held(lockDir);
        // The child writes '1' only if it acquired the guard, then pauses until killed. It
        // therefore never returns into the test runner and holds the guard for as long as it
        // lives.
        const char ok = held.Acquire() == TSingleInstance::Result::Acquired ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    char ok = '0';
    // read blocks until the child has written its one byte.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // Messages are cleared before each start so the equality checks below see only that start's
    // message.
    ui.messages.clear();
    Start({program});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ui.messages, QStringList({TStartup::AlreadyRunningText}));

    // SIGKILL gives the child no chance to release the guard itself. waitpid reaps it so the
    // process is gone before the next Start, which must then succeed with no message.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ui.messages.clear();
    auto s = Start({program});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(s->MainWindow);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(StartupTest, SaveAndOpenReachTheStore) {
    auto s = Start({program});
    ASSERT_TRUE(s->MainWindow);
    TfrmMain& w = *s->MainWindow;
    // Set to 0 before the save against the locked Agenda.db below.
    s->DataModule->BusyTimeoutMs = 0;
    TConfigImage& image = *s->State.CurrentImage;
    // The stored areas are filled from seed 4, and the name is set so the saved row and the tab
    // caption can be checked by it.
    FillStoredAreas(image, 4);
    image.SetNome("Rossi");
    const QString code = image.Codice();
    // A copy: opening the customer again closes its tab and releases this image.
    const TConfigImage saved = image;
    // The save writes the image to Accounts.db under its code, checked below with a direct query
    // on that file.
    w.SaveCustomer();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(Scalar(program + "/Data/Accounts.db", "SELECT Nome FROM Accounts WHERE Codice = ?", {code}).toString(),
              "Rossi");
    // The next new customer skips the stored code and the open tab's.
    EXPECT_EQ(w.Hooks().NewCustomerCode(), "0000000001");

    // File, Open with a second tab: the customer's own tab is closed (after the question) and
    // the customer opens in a new one.
    w.NewCustomer();
    // OpenCustomer shows a modal dialog and returns only after it closes, so this queued call runs
    // inside the dialog's own event loop. It picks the one row, answers Yes to the question that
    // closes the customer's old tab, and clicks ToolButton1.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TfrmDatiCliente*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->RowCount(), 1);
        d->SelectRow(0);
        ui.answers = {MsgResult::Yes};
        d->ToolButton1->click();
    });
    w.OpenCustomer();
    // Worked count: Rossi's tab plus the new customer's makes two; closing Rossi's tab and opening
    // Rossi again keeps two, with Rossi at index 1.
    ASSERT_EQ(w.TabCount(), 2);
    EXPECT_EQ(w.TabCaption(1), "Rossi - [" + code + "]");
    // The configuration bytes before Image::AccountsOffset come back from the store as they were
    // saved.
    EXPECT_EQ(s->State.CurrentImage->Section(0, Image::AccountsOffset), saved.Section(0, Image::AccountsOffset));

    // A save that fails is shown with its reason.
    {
        // While the lock is held the save fails with the store's reason; the lock goes when the
        // block ends.
        TForeignLock lock(program + "/Data/Talvo/Agenda.db");
        ASSERT_TRUE(lock.Locked());
        ui.messages.clear();
        w.SaveCustomer();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].contains("in use by another program")) << ui.messages[0].toStdString();
    }
}

// Two consoles whose [Database] settings name one server database: the customer one saves is
// in the other's list and opens there; no table files are made.
TEST_F(StartupTest, TwoConsolesOnAServerShareTheirCustomers) {
    // Without a reachable server the test is skipped with the reason TestServer gives.
    QString why;
    const std::optional<TDbServer> admin = TestServer(&why);
    if (!admin)
        GTEST_SKIP() << "PostgreSQL run skipped: " << why.toStdString();
    TTestDatabase db(*admin);
    const QString second = tmp.filePath("Second");
    for (const QString& dir : {program, second}) {
        QDir().mkpath(dir + "/Language/English");
        QFile::copy(SourceLanguageDir() + "/English/English.ln2", dir + "/Language/English/English.ln2");
        WriteSchemaTables(BuiltInSchemaSource(), dir);
        // Both program directories get [Database] settings naming the same test database.
        ASSERT_TRUE(WriteDatabaseSettings(dir + "/Language", SettingsForLocation(db.Location())));
    }
    auto a = Start({program});
    ASSERT_TRUE(a->MainWindow);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    // On a server the first start builds nothing in Data.
    EXPECT_EQ(DataFiles(), QStringList());
    TConfigImage& image = *a->State.CurrentImage;
    FillStoredAreas(image, 6);
    image.SetNome("Rossi");
    const QString code = image.Codice();
    a->MainWindow->SaveCustomer();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

    // A separate lock directory lets the second console start while the first, still held in a,
    // keeps its guard.
    lockDir = tmp.filePath("run2");
    auto b = Start({second});
    ASSERT_TRUE(b->MainWindow);
    const TStoreAnswer<std::vector<TAccountRecord>> read = ReadCustomerList(*b->DataModule);
    ASSERT_TRUE(Done(read));
    const std::vector<TAccountRecord>& list = *read;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Codice + " " + list[0].Nome, code + " Rossi");
    TConfigImage loaded{};
    // LoadOpen fills the image CurrentImage points at, so it is pointed at a local image to
    // compare with what a saved.
    b->State.CurrentImage = &loaded;
    ASSERT_TRUE(Done(LoadOpen(*b->DataModule, code)));
    EXPECT_EQ(loaded.Section(0, Image::AccountsOffset), image.Section(0, Image::AccountsOffset));
    // Its first tab took the next code at start; the one after skips both.
    EXPECT_EQ(b->State.CurrentImage == &loaded ? b->State.OpenImages.front()->Codice() : QString(), "0000000001");
    EXPECT_EQ(b->MainWindow->Hooks().NewCustomerCode(), "0000000002");
}

// The console keeps the customers' history on the store its own start-up prepared, on the table
// files and on a server: the saves of the first start and of a later start are versions, the
// first start's stay, and a deleted customer keeps its versions, the last one marked.
TEST_F(StartupTest, TheStoreTheConsolePreparedKeepsTheHistory) {
    // Each engine works in its own directory. With no server, the PostgreSQL pass is reported on
    // standard output and left out, so the table-file pass still counts instead of the whole test
    // being skipped.
    for (const TEngine engine : {TEngine::SQLite, TEngine::PostgreSQL}) {
        SCOPED_TRACE(engine == TEngine::SQLite ? "table files" : "server");
        std::unique_ptr<TTestDatabase> db;
        const QString dir = tmp.filePath(engine == TEngine::SQLite ? "Files" : "Server");
        QDir().mkpath(dir + "/Language/English");
        QFile::copy(SourceLanguageDir() + "/English/English.ln2", dir + "/Language/English/English.ln2");
        WriteSchemaTables(BuiltInSchemaSource(), dir);
        if (engine == TEngine::PostgreSQL) {
            QString why;
            const std::optional<TDbServer> admin = TestServer(&why);
            if (!admin) {
                std::cout << "PostgreSQL run skipped: " << why.toStdString() << std::endl;
                continue;
            }
            db = std::make_unique<TTestDatabase>(*admin);
            ASSERT_TRUE(WriteDatabaseSettings(dir + "/Language", SettingsForLocation(db->Location())));
        }
        QString firstCode;
        // Two starts on the same directory: only a first start on table files builds the store, so
        // FirstRunDone is true once, for SQLite.
        for (const bool firstStart : {true, false}) {
            SCOPED_TRACE(firstStart ? "first start" : "later start");
            ui.messages.clear();
            auto s = Start({dir});
            ASSERT_TRUE(s->MainWindow);
            EXPECT_EQ(s->FirstRunDone, firstStart && engine == TEngine::SQLite);
            TConfigImage& image = *s->State.CurrentImage;
            // Each start's first tab has its own new code, so the later start saves a different
            // customer from the first one.
            const QString code = image.Codice().trimmed();
            image.SetNome("Rossi");
            // Two saves that differ only in entry 1's number make two versions: h[0], the newer,
            // lists the one changed field, and h[1] is marked First.
            for (const char* number : {"0611", "0622"}) {
                image.SetEntryNumber(1, number);
                s->MainWindow->SaveCustomer();
            }
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
            const std::vector<THistoryVersion> h = ReadHistory(*s->DataModule, code);
            ASSERT_EQ(h.size(), 2u);
            EXPECT_EQ(h[0].Changes, QStringList{"phonebook.1.number"});
            EXPECT_TRUE(h[1].First);
            if (firstStart) {
                firstCode = code;
                continue;
            }
            EXPECT_EQ(ReadHistory(*s->DataModule, firstCode).size(), 2u) << "the first start's versions stay";
            // After the deletion the count stays at 2, so the deletion marks the newest version
            // rather than adding one.
            ASSERT_TRUE(Done(DeleteCustomer(*s->DataModule, code)));
            const std::vector<THistoryVersion> kept = ReadHistory(*s->DataModule, code);
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_TRUE(kept[0].Deleted);
        }
    }
}

// Odd screen sizes check integer halving of the centre: 1025/2 = 512 and 769/2 = 384. Both
// pictures and the product label are offset from that point.
TEST(Splash, PicturesAndLabelsArePlacedAroundTheScreenCentre) {
    TfrmSplash splash;
    splash.Arrange(QSize(1025, 769));
    EXPECT_EQ(splash.PictureAPos, QPoint(512 - 55, 384 - 93));
    EXPECT_EQ(splash.PictureBPos, QPoint(512 - 215, 384 - 160));
    EXPECT_EQ(splash.lblProduct->pos(), QPoint(512 - 55 + 20, 384 - 93 + 25));
    EXPECT_EQ(splash.lblVersion->x(), splash.lblProduct->x());
    // QRect::bottom() is the last row inside the label, so + 1 is the first row below it and + 2
    // leaves a gap of two pixels between the stacked labels.
    EXPECT_EQ(splash.lblVersion->y(), splash.lblProduct->geometry().bottom() + 1 + 2);
    EXPECT_EQ(splash.lblLoading->y(), splash.lblVersion->geometry().bottom() + 1 + 2);
    EXPECT_EQ(splash.lblProduct->text(), "Talvo 2");
    EXPECT_EQ(splash.lblVersion->text(), "V. 1.00.000 T000");
    EXPECT_EQ(splash.lblLoading->text(), "loading...");
}

namespace {
// Notes, for every message, whether a splash was on screen when it was shown.
class TSplashWatchingUi : public TRecordingUi {
public:
    // One entry per message, in the order the messages were shown.
    std::vector<bool> splashVisible;
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        note();
        return TRecordingUi::MsgBox(text, kind, buttons);
    }
    void ShowPlainMessage(const QString& text) override {
        note();
        TRecordingUi::ShowPlainMessage(text);
    }

private:
    // A message counts as covered if any top-level TfrmSplash is visible at that moment.
    void note() {
        bool visible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            visible = visible || (qobject_cast<TfrmSplash*>(w) && w->isVisible());
        splashVisible.push_back(visible);
    }
};
} // namespace

TEST_F(StartupTest, MessagesDuringTheSplashAreNotHiddenBehindIt) {
    QFile::remove(program + "/Language/English/English.ln2"); // every load reports the missing file
    TSplashWatchingUi watching;
    TStartupOptions o;
    o.LockDirectory = lockDir;
    o.Clock = &clock;
    o.Ui = &watching;
    o.RunMessageLoop = false;
    // Unlike Start, this run shows the splash, and it uses the watching interface in place of the
    // fixture's ui.
    o.ShowSplash = true;
    TStartup s(o);
    s.Run({program});
    // At least one message must have been seen, or the loop below would check nothing.
    ASSERT_FALSE(watching.splashVisible.empty());
    for (bool visible : watching.splashVisible)
        EXPECT_FALSE(visible);
    EXPECT_TRUE(s.MainWindow);
    EXPECT_EQ(s.State.Ui, &watching); // the plain host again once the splash is gone
}

// With Italiano chosen the start-up speaks Italian from its first message on, each problem in
// the box of its kind: another console running, a customer store damaged since its first run.
TEST_F(StartupTest, WithItalianoChosenTheStartSpeaksItalian) {
    // Italiano is made the current language in the defaults before any start. The Italian
    // catalogue is loaded from the sources, so the expected texts come from it rather than from
    // the start-up.
    CopyLanguages(program);
    TSettings settings;
    ReadDefaults(program + "/Language", settings);
    settings.CurrentLanguage = "Italiano";
    ASSERT_TRUE(WriteDefaults(program + "/Language", settings, 2));
    TCatalogue italiano;
    italiano.LoadLanguage(SourceLanguageDir(), "Italiano");
    Start({program}); // the first run builds the store
    // This first start must succeed quietly, so that the messages below come from the later starts
    // alone.
    ASSERT_TRUE(QFileInfo::exists(program + "/Data/altflag.100"));
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();

    {
        TSingleInstance first(lockDir);
        ASSERT_EQ(first.Acquire(), TSingleInstance::Result::Acquired);
        Start({program});
        // The already-running message is text 771 of the Italian catalogue, with nothing else.
        EXPECT_EQ(ui.messages, QStringList({italiano.LangText(771)}));
    }

    ui.messages.clear();
    ui.boxes.clear();
    // Removing Logger.db after a first run leaves a store damaged since it was built.
    ASSERT_TRUE(QFile::remove(program + "/Data/Talvo/Logger.db"));
    Start({program});
    ASSERT_FALSE(ui.messages.isEmpty());
    // The expected start is text 841 with its %1 filled by text 762 up to that text's own %1,
    // since section("%1", 0, 0) keeps only what comes before the first %1.
    const QString damaged = italiano.LangText(841).arg(italiano.LangText(762).section("%1", 0, 0));
    EXPECT_TRUE(ui.messages[0].startsWith(damaged)) << ui.messages[0].toStdString();
    // The first box recorded is a warning box.
    EXPECT_EQ(ui.boxes[0], "warning");
}
