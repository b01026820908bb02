#include "Startup.h"
#include "Helpers.h"

#include "Clock.h"
#include "CustomerList.h"
#include "DataProc.h"
#include "DatabaseDialog.h"
#include "DbPaths.h"
#include "Demo.h"
#include "FirmwareUpgradeDialog.h"
#include "FirstRun.h"
#include "MainWindow.h"
#include "ProgramDir.h"
#include "ReplaceNumberDialog.h"
#include "SearchIndexStatus.h"
#include "SerialDialog.h"
#include "ServerSchema.h"
#include "Settings.h"
#include "SettingsTexts.h"
#include "Splash.h"
#include "StoreRecovery.h"
#include "StoreTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Single instance

TSingleInstance::TSingleInstance(QString directory) : directory_(std::move(directory)) {}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

QString TSingleInstance::DefaultDirectory(const QString& programDir) {
    // The runtime folder only when it is what it should be: the user's own, open to nobody
    // else. Never a shared temporary folder, where another user could lay a link or hold the
    // file first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && runtime.startsWith('/') && ::lstat(runtime.constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return QFile::decodeName(runtime);
    return programDir;
}

TSingleInstance::Result TSingleInstance::Acquire(const QString& programDir) {
    if (fd_ >= 0)
        return Result::Acquired;
    const QString dir = directory_.isEmpty() ? DefaultDirectory(programDir) : directory_;
    if (dir.isEmpty()) {
        error_ = QStringLiteral("no folder for the lock");
        return Result::Failed;
    }
    if (!QDir().mkpath(dir)) {
        error_ = QStringLiteral("%1: cannot be created").arg(QDir::toNativeSeparators(dir));
        return Result::Failed;
    }
    path_ = QDir(dir).filePath(QString::fromLatin1(Name) + ".lock");
    // A link in its place is never followed, and whatever is there must be a file of ours.
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    const bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (!usable) {
        const int error = errno;
        error_ = QStringLiteral("%1: %2").arg(
            QDir::toNativeSeparators(path_),
            fd < 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("not a file of this user"));
        if (fd >= 0)
            ::close(fd);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        error_ = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path_), QString::fromLocal8Bit(std::strerror(error)));
        return error == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
    }
    // The holder's process id, for whoever looks at the file.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::write(fd, pid.constData(), size_t(pid.size()));
    fd_ = fd;
    return Result::Acquired;
}

// ---------------------------------------------------------------------------------------------
// Start-up

QString ProgramDirFromArguments(const QStringList& arguments, const QString& current) {
    if (arguments.isEmpty() || arguments.first().isEmpty() || !QFileInfo(arguments.first()).isDir())
        return current;
    QString dir = arguments.first();
    if (dir.size() > 1 && (dir.endsWith('/') || dir.endsWith('\\')))
        dir.chop(1);
    return dir;
}

TStartup::TStartup(TStartupOptions options) : options_(std::move(options)) {
    State.Ui = &ui();
    Guard = std::make_unique<TSingleInstance>(options_.LockDirectory);
}

TStartup::~TStartup() {
    MainWindow.reset();
    DataModule.reset();
}

TUiHost& TStartup::baseUi() { return options_.Ui ? *options_.Ui : static_cast<TUiHost&>(ConsoleUi); }

TUiHost& TStartup::ui() { return splashUi_ ? *splashUi_ : baseUi(); }

namespace {
// The texts of a program directory's chosen language, for the few messages said before the
// start-up reads them itself: from its Language folder, or the texts that ship with the
// program when it has none yet.
void LoadStartTexts(const QString& programDir, TCatalogue& texts) {
    const QString own = QDir(programDir).filePath("Language");
    TSettings settings;
    ReadDefaults(own, settings);
    QString languageDir = own;
    if (!QFileInfo::exists(TCatalogue::LanguageFile(own, "English")) && !SharedDataDir().isEmpty())
        languageDir = SharedDataDir() + "/Language";
    texts.LoadLanguage(languageDir, settings.CurrentLanguage);
}

QString EarlyText(const QStringList& arguments, TStoreText text) {
    TCatalogue texts;
    LoadStartTexts(ProgramDirFromArguments(arguments, QDir::currentPath()), texts);
    return StoreWords(&texts, text);
}

// Message boxes shown during the splash: the splash steps aside while the box is up. Some
// window managers keep a splash window above every other window, and a box hidden behind it
// would leave the console waiting for an answer nobody can see.
class TSplashAwareUi : public TUiHost {
public:
    TSplashAwareUi(TUiHost& inner, QWidget& splash) : inner_(inner), splash_(splash) {}
    void Progress(::Progress command, int value) override { inner_.Progress(command, value); }
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        TStepAside aside(splash_);
        return inner_.MsgBox(text, kind, buttons);
    }
    void ShowPlainMessage(const QString& text) override {
        TStepAside aside(splash_);
        inner_.ShowPlainMessage(text);
    }
    void ProcessMessages() override { inner_.ProcessMessages(); }

private:
    struct TStepAside {
        QWidget& w;
        const bool wasVisible;
        explicit TStepAside(QWidget& widget) : w(widget), wasVisible(widget.isVisible()) { w.hide(); }
        ~TStepAside() {
            if (wasVisible)
                w.show();
        }
    };
    TUiHost& inner_;
    QWidget& splash_;
};
} // namespace

int TStartup::Run(const QStringList& arguments) {
    switch (Guard->Acquire(ProgramDirFromArguments(arguments, QDir::currentPath()))) {
    case TSingleInstance::Result::Acquired:
        break;
    case TSingleInstance::Result::AlreadyRunning:
        ui().ShowPlainMessage(EarlyText(arguments, {771, AlreadyRunningText}));
        return 1;
    case TSingleInstance::Result::Failed:
        ui().MsgBox(EarlyText(arguments, {772, GuardFailedText}).arg(Guard->Error()), MsgKind::Error, MsgButtons::Ok);
        return 1;
    }

    TClock& clock = options_.Clock ? *options_.Clock : TSystemClock::Instance();
    std::unique_ptr<TfrmSplash> splash;
    try {
        if (options_.ShowSplash) {
            splash = std::make_unique<TfrmSplash>();
            const QScreen* screen = QGuiApplication::primaryScreen();
            splash->Arrange(screen ? screen->geometry().size() : QSize(1024, 768));
            splash->show();
            splashUi_ = std::make_unique<TSplashAwareUi>(baseUi(), *splash);
            State.Ui = splashUi_.get();
        }
        SplashSequence(splash.get(), arguments);
        if (splash)
            splash->repaint();

        DataModule = std::make_unique<TModuloDati>(State);
        if (splash)
            splash->repaint();

        // The window system is not serviced during the pause.
        clock.SleepMs(options_.PauseMs);

        CreateMainWindow();
        if (splash)
            splash->repaint();
    } catch (const std::exception& e) {
        ui().MsgBox(QString::fromLocal8Bit(e.what()), MsgKind::Error, MsgButtons::Ok);
    }
    State.Ui = &baseUi();
    splashUi_.reset();
    splash.reset();

    if (!MainWindow)
        return 0;
    MainWindow->show();
    // The installer works while the customer search is prepared.
    if (StoreUsable)
        QTimer::singleShot(std::max(options_.SearchIndexDelayMs, 0), MainWindow.get(), [this] { PrepareSearch(); });
    if (!options_.RunMessageLoop)
        return 0;
    return QApplication::exec();
}

void TStartup::SplashSequence(TfrmSplash* splash, const QStringList& arguments) {
    // The program directory, and with it Data/ and Language/.
    State.ProgramDir = ProgramDirFromArguments(arguments, QDir::currentPath());
    if (QDir::isRelativePath(State.ProgramDir))
        State.ProgramDir = QDir::current().filePath(State.ProgramDir);
    QDir::setCurrent(State.ProgramDir);

    State.Catalogue = TCatalogue();
    QString settingsProblem;
    ReadDefaults(State.LanguageDir(), State.Settings, &settingsProblem);
    try {
        State.Catalogue.LoadLanguage(State.LanguageDir(), State.Settings.CurrentLanguage, &ui());
    } catch (const std::exception&) {
        ui().ShowPlainMessage(QString::fromLatin1(LanguageFailedText));
        State.Catalogue = TCatalogue();
    }
    if (!settingsProblem.isEmpty()) {
        // The console runs on with the defaults, but says so: a settings file that is not
        // read would otherwise look like settings that were lost.
        const QString format = State.LangText(SettingsProblemTextNumber);
        ui().MsgBox(format.contains("%1") ? format.arg(settingsProblem) : settingsProblem, MsgKind::Warning,
                    MsgButtons::Ok);
    }
    // No administrator check here: opening a port that needs a group the user lacks says so.
    // The table engine needs no shared-directory setting.

    // The store is prepared as the tool prepares it: on the table files the first run builds the
    // tables and a later start checks them, a server database is brought up to the schema at
    // every start; both add the customer history's table where it is missing.
    TStoreStartSteps steps;
    steps.Ui = &ui();
    steps.Texts = &State.Catalogue;
    bool waiting = false;
    steps.BeforeBuild = [&] {
        if (splash)
            splash->repaint();
        TClock& clock = options_.Clock ? *options_.Clock : TSystemClock::Instance();
        clock.SleepMs(options_.FirstRunPauseMs);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting = true;
    };
    const TStoreStart start = PrepareCustomerStore(StoreLocationOf(State), State.ProgramDir, steps);
    if (waiting)
        QApplication::restoreOverrideCursor();
    FirstRunDone = start.What == TStoreStart::Outcome::Built;
    StoreUsable = start.Usable();
    switch (start.What) {
    case TStoreStart::Outcome::Ready:
    case TStoreStart::Outcome::Built:
        break;
    case TStoreStart::Outcome::Damaged:
        // A store damaged since its first run is named at every start, and left as it is.
        ui().MsgBox(State.LangText(841).arg(start.Error), MsgKind::Warning, MsgButtons::Ok);
        break;
    case TStoreStart::Outcome::Busy:
        ui().MsgBox(State.LangText(469).arg(start.Error), MsgKind::Warning, MsgButtons::Ok);
        break;
    case TStoreStart::Outcome::Failed:
        // The first run's own words say that the store could not be built; a server's are
        // put in the sentence that says the store could not be prepared.
        ui().MsgBox(ServerFromSettings(State.Settings.Database) ? State.LangText(469).arg(start.Error) : start.Error,
                    MsgKind::Warning, MsgButtons::Ok);
        break;
    }
}

void TStartup::CreateMainWindow() {
    TModuloDati& dm = *DataModule;
    TMainHooks hooks;
    hooks.BindCustomerTables = [&dm] { BindCustomerTables(dm); };
    hooks.NewCustomerCode = [this, &dm] {
        const QStringList codes = MainWindow ? MainWindow->TabCodes() : QStringList();
        const TStoreAnswer<QString> code = NewCustomerCode(dm, codes);
        if (code)
            return *code;
        // The store could not say which codes are free: the user is told, and the code offered
        // is only free among the open customers (a save asks before it replaces another one).
        ui().ShowPlainMessage(code.Reason());
        return NewCodeForOpenTabs(codes);
    };
    // The overwrite questions go to the UI host the window has at the time of the save.
    hooks.SaveCustomer = [&dm](const TConfigImage& image, const QString& code, const TSeenVersion& seen) {
        return SaveCustomer(dm, image, code, seen, AskThrough(dm.State.Ui));
    };
    hooks.LoadCustomer = [&dm](TConfigImage& image, const QString& code) { return LoadCustomer(dm, image, code); };
    hooks.ChooseCustomer = [this, &dm]() -> std::optional<QString> {
        TCustomerTabs tabs;
        tabs.Captions = [this] { return MainWindow->TabCaptions(); };
        tabs.Codes = [this] { return MainWindow->TabCodes(); };
        tabs.Close = [this](int index) { return MainWindow->CloseCustomerTab(index); };
        tabs.ConfirmDiscard = [this](int index) { return MainWindow->ConfirmDiscard({index}); };
        tabs.ShowHistory = [this](const QString& code) { MainWindow->ShowCustomerHistory(code); };
        tabs.Deleted = [this](const QString& code) { MainWindow->CustomerDeleted(code); };
        return TfrmDatiCliente::Choose(dm, tabs, MainWindow.get());
    };
    hooks.ShowSerialPorts = [this] { ShowSerialDialog(State, MainWindow->Comm(), MainWindow.get()); };
    hooks.ShowFirmwareUpgrade = [this] { ShowFirmwareUpgrade(MainWindow->Comm(), State, MainWindow.get()); };
    hooks.ShowCustomerDatabase = [this, &dm] {
        // The versions the tabs saw are of customers in the store left behind.
        if (ChangeCustomerDatabase(State, dm, MainWindow.get())) {
            for (int i = 0; i < MainWindow->TabCount(); ++i)
                MainWindow->Document(i)->SetSeenVersion(QString(), std::nullopt);
            PrepareSearch();
        }
    };
    hooks.ReadHistory = [&dm](const QString& code) { return ReadHistory(dm, code); };
    hooks.ReadHistoryVersion = [&dm](const QString& code, int number) { return ReadHistoryVersion(dm, code, number); };
    hooks.ListTemplates = [&dm] { return ListTemplates(dm); };
    hooks.ReadTemplate = [&dm](const QString& name) { return ReadTemplate(dm, name); };
    hooks.SaveTemplate = [&dm](const QString& name, const TConfigImage& image, bool withAccessCodes) {
        return SaveTemplate(dm, name, image, withAccessCodes, AskThrough(dm.State.Ui));
    };
    hooks.ReplaceNumberDialog = [this, &dm](const TReplaceTabs& tabs) -> std::unique_ptr<QDialog> {
        return std::make_unique<TfrmSostituisciNumero>(dm, tabs, MainWindow.get());
    };
    hooks.WriteCustomerList = [&dm](const TCsvExport& how, const TCsvOut& out) { return WriteCustomerCsv(dm, how, out); };
    hooks.RecordDevice = [&dm](const TDeviceRecord& record) { return RecordDeviceState(dm, record); };

    MainWindow = std::make_unique<TfrmMain>(State, hooks, options_.Clock);
    if (options_.Demonstration)
        MainWindow->setWindowTitle(MainWindow->windowTitle() + " - " + State.LangText(399));
    if (!options_.Ui)
        ConsoleUi.SetMainWindow(MainWindow.get());
}

void TStartup::PrepareSearch() {
    if (!MainWindow || !DataModule)
        return;
    if (!SearchIndex)
        SearchIndex = new TSearchIndexStatus(State, *MainWindow->statusBar());
    const TSearchIndexPlace place = SearchIndexPlaceOf(*DataModule);
    SearchIndex->Follow(options_.StartSearchIndex ? options_.StartSearchIndex(place) : StartIndexBuild(place));
}

bool ChangeCustomerDatabase(TAppState& state, TModuloDati& dm, QWidget* parent) {
    TDatabaseSettings chosen;
    if (!TfrmDatabase::Choose(state, parent, chosen) || chosen == state.Settings.Database)
        return false;
    if (!WriteDatabaseSettings(state.LanguageDir(), chosen)) {
        state.Ui->MsgBox(SettingsUnwritable(state.LanguageDir(), &state.Catalogue), MsgKind::Warning,
                         MsgButtons::Ok);
        return false;
    }
    QString error;
    state.Settings.Database = chosen;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ready = PrepareStore(StoreLocationOf(state), state.ProgramDir, false, state.Ui, &error, &state.Catalogue);
    QApplication::restoreOverrideCursor();
    if (!ready)
        state.Ui->MsgBox(state.LangText(469).arg(error), MsgKind::Warning, MsgButtons::Ok);
    BindCustomerTables(dm);
    return true;
}

int RunConsole(QApplication& app) {
    QStringList arguments = app.arguments().mid(1);
    const bool demo = arguments.removeAll(QStringLiteral("--demo")) > 0;
    TStartupOptions options;
    options.Demonstration = demo;
    TStartup startup(options);
    const QString data = SharedDataDir();
    // Without an argument, the user's own program directory in the XDG data home.
    QString dir = demo ? DemoProgramDir()
                       : (arguments.isEmpty() || arguments.first().isEmpty() ? DefaultProgramDir() : arguments.first());

    TDemoDevice device;
    QString error;
    if (demo) {
        // The demonstration's folder is made afresh: never while another console may use it.
        // What goes wrong is said in the language the last demonstration was left in.
        TCatalogue texts;
        LoadStartTexts(dir, texts);
        if (startup.Guard->Acquire(dir) == TSingleInstance::Result::Acquired &&
            !(PrepareDemoDir(dir, data, error, &texts) &&
              device.Start(QCoreApplication::applicationDirPath() + "/talvo2-sim", dir, error, &texts))) {
            TConsoleUi(texts).MsgBox(StoreWords(&texts, {398, "The demonstration device could not be started: %1"}, {error}),
                                     MsgKind::Error, MsgButtons::Ok);
            return 1;
        }
    } else if (!data.isEmpty() && !SeedProgramDir(dir, data, &error)) {
        // The console still starts; the start-up reports what is missing.
        qWarning("talvo2-console: %s", qPrintable(error));
    }
    return startup.Run({dir});
}
