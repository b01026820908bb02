#pragma once
// Start-up of the console: one instance per user, the splash while the program directory,
// settings, language texts and (on the first run) the customer database are prepared, then
// the data module and the main window, and the message loop until the main window closes.

#include "AppState.h"
#include "ConsoleUi.h"
#include "ModuloDati.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QApplication;
class TClock;
class TfrmMain;
class TfrmSplash;
class TSearchIndexStatus;
struct TIndexJob;
struct TSearchIndexPlace;

// The single-instance guard: an exclusive lock on the file Talvo2Console.lock in the user's
// runtime directory, or in the program directory when there is no private runtime directory;
// never in a folder shared with other users. The system drops the lock when the process ends
// in any way, so a crash never keeps the console from starting again.
class TSingleInstance {
public:
    static constexpr const char* Name = "Talvo2Console";
    enum class Result { Acquired, AlreadyRunning, Failed };

    // directory: where the lock file lives; DefaultDirectory when empty.
    explicit TSingleInstance(QString directory = {});
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the lock; programDir is the fallback folder when no directory was given and
    // there is no private runtime directory. The lock file is opened without following a
    // link and must be a file of this user. On Failed, Error() says why.
    Result Acquire(const QString& programDir = {});
    QString LockFile() const { return path_; }
    QString Error() const { return error_; }
    // XDG_RUNTIME_DIR when it is a folder of this user closed to everyone else; else
    // programDir.
    static QString DefaultDirectory(const QString& programDir);

private:
    QString directory_, path_, error_;
    int fd_ = -1;
};

// The program directory: the first argument when it is non-empty and names an existing
// directory, with one trailing separator removed; otherwise current.
QString ProgramDirFromArguments(const QStringList& arguments, const QString& current);

struct TStartupOptions {
    QString LockDirectory;    // where the single-instance lock lives; empty: the runtime directory
    int PauseMs = 2000;       // before the main window is created
    int FirstRunPauseMs = 250;
    TClock* Clock = nullptr;  // the pauses; the system clock when null
    TUiHost* Ui = nullptr;    // message boxes; the console's own when null
    bool ShowSplash = true;
    bool RunMessageLoop = true;
    bool Demonstration = false; // the window title says so (text 399)
    // The search index's build starts this long after the window is up, once the start-up's
    // own work with the store is done.
    int SearchIndexDelayMs = 2000;
    // Starts the search index's build for a store in the background; StartIndexBuild when not
    // set (tests hand in a build they drive).
    std::function<TIndexJob(const TSearchIndexPlace&)> StartSearchIndex;
};

class TStartup {
public:
    static constexpr const char* AlreadyRunningText = "Talvo 2 Console is already running";
    static constexpr const char* GuardFailedText = "The single-instance lock cannot be taken: %1";
    // Said before any language file is read: in both languages, one line each.
    static constexpr const char* LanguageFailedText = "Could not load language files!\n"
                                                      "Impossibile caricare i file della lingua!";

    explicit TStartup(TStartupOptions options = {});
    ~TStartup();

    // The whole start-up; arguments without the program name. Returns the exit status: the
    // message loop's, 0 when no main window could be made, 1 when another console runs or the
    // guard could not be made. Without RunMessageLoop it returns after creating the window.
    int Run(const QStringList& arguments);

    TAppState State;
    TConsoleUi ConsoleUi{State.Catalogue};
    std::unique_ptr<TSingleInstance> Guard;
    std::unique_ptr<TModuloDati> DataModule;
    std::unique_ptr<TfrmMain> MainWindow;

    // What the splash sequence did, for support and tests.
    bool FirstRunDone = false;
    bool StoreUsable = false;
    // The search index's preparation in the main window's status bar.
    TSearchIndexStatus* SearchIndex = nullptr;

private:
    TStartupOptions options_;
    // While the splash is up, messages go through a host that hides it first.
    std::unique_ptr<TUiHost> splashUi_;
    TUiHost& baseUi();
    TUiHost& ui();
    void SplashSequence(TfrmSplash* splash, const QStringList& arguments);
    void CreateMainWindow();
    // Builds the search index of the store the tables are bound to, when it lacks it.
    void PrepareSearch();
};

// main() of talvo2-console.
int RunConsole(QApplication& app);

// Options -> Customer database: the dialog, then the choice written to Defaults.ini, the store
// prepared (tables built on a server that lacks them) and the tables bound to it. True when the
// tables were bound to another store.
bool ChangeCustomerDatabase(TAppState& state, TModuloDati& dm, QWidget* parent);
