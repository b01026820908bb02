#pragma once
// The main window: one customer tab per open customer document, the File, Options and Communication menus,
// the progress panel of long operations, and the customer workspace inside the tab area.
// Its code is split by concern: MainWindow.cpp (creation, closing, hooks), MainMenus.cpp
// (menus and their commands), MainTabs.cpp (customer tabs), MainProgress.cpp (progress panel)
// MainUnsaved.cpp (unsaved work and saving) and MainFiles.cpp (export and import of image files).

#include "AppState.h"
#include "CustomerCsv.h"
#include "CustomerDocument.h"
#include "CustomerHistory.h"
#include "DeviceState.h"
#include "FrameProtocol.h"
#include "SaveResult.h"
#include "SerialPort.h"
#include "Templates.h"
#include "UiHost.h"

#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTabBar;
class TClock;
class TLineTrace;
class TUndoSteps;
class TWorkspace;
struct TReplaceTabs;
struct TTransferAccount;

// What later parts of the console plug into the main window. Items whose routine is not set
// stay disabled.
struct TMainHooks {
    // Points the customer tables at DataDir; run once during creation.
    std::function<void()> BindCustomerTables;
    // A code for a new customer. When not set, the lowest code that no open tab uses.
    std::function<QString()> NewCustomerCode;
    // Store a tab's image under the code, handing over the version the tab saw (answering how
    // it ended, with the reason) / fill a tab's image from the stored customer (answering the
    // version loaded, or the reason of a failure); each sends three progress steps.
    std::function<TSaveResult(const TConfigImage& image, const QString& code, const TSeenVersion& seen)>
        SaveCustomer;
    std::function<TStoreAnswer<TStoredVersion>(TConfigImage& image, const QString& code)> LoadCustomer;
    // The customer list dialog: the chosen code, or nothing when cancelled.
    std::function<std::optional<QString>()> ChooseCustomer;
    // The serial-port dialog and the firmware upgrade dialog, shown modally.
    std::function<void()> ShowSerialPorts;
    std::function<void()> ShowFirmwareUpgrade;
    // Options -> Customer database: where the customer store lives.
    std::function<void()> ShowCustomerDatabase;
    // The versions the saves kept of a customer, newest first, and one of them with its bytes
    // (none when it is not stored). Both may throw TDbError.
    std::function<std::vector<THistoryVersion>(const QString& code)> ReadHistory;
    std::function<std::optional<THistoryVersion>(const QString& code, int number)> ReadHistoryVersion;
    // Templates: the stored ones and one's bytes (none when not stored), both may throw
    // TDbError; a save of an image's configuration under a name, asking before it replaces one.
    std::function<std::vector<TTemplateInfo>()> ListTemplates;
    std::function<std::optional<QByteArray>(const QString& name)> ReadTemplate;
    std::function<TSaveResult(const QString& name, const TConfigImage& image, bool withAccessCodes)> SaveTemplate;
    // Tools -> Replace a phonebook number: the dialog, told about the open tabs.
    std::function<std::unique_ptr<QDialog>(const TReplaceTabs& tabs)> ReplaceNumberDialog;
    // Every stored customer's account fields as CSV, through out (the count written, or why not).
    std::function<TStoreAnswer<qint64>(const TCsvExport& how, const TCsvOut& out)> WriteCustomerList;
    // Records what a customer's device holds after a Send all, or after a save of what a
    // Load all read: the saved version it equals, if any. May throw TDbError. Not set: nothing
    // is recorded.
    std::function<std::optional<int>(const TDeviceRecord& record)> RecordDevice;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* Title = "Talvo 2 Console V. 1.00.000 T000";
    static constexpr int StatusHeight = 19, StatusHeightWithProgress = 38;

    // Creates the window for state (ProgramDir set): reads the settings, loads the language,
    // opens the first customer tab and hosts the logo page. clock times the pause before the
    // progress panel hides (the system clock when null).
    explicit TfrmMain(TAppState& state, const TMainHooks& hooks = {}, TClock* clock = nullptr,
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Replaces the hooks and enables the menu items that now have a routine.
    void SetHooks(const TMainHooks& hooks);
    const TMainHooks& Hooks() const { return hooks_; }

    // The progress panel: Show, SetMaximum (value; the position back to 0), Step by value (-1
    // back to 0), Hide after 300 ms. Every command ends by processing the pending events;
    // steps draw the bar and do so at most about 30 times a second.
    void Progress(::Progress command, int value = 0);
    bool ProgressShown() const;

    // Customer tabs; tab i holds document i, whose image is OpenImages[i].
    // Appends a tab with a new document (defaults, name cut to 50 and code to 10 characters);
    // the active tab does not change.
    void AddCustomerTab(const QString& name, const QString& code);
    // A tab of a new customer ("New customer #N") under the lowest free code.
    void AddNewCustomerTab();
    // Removes the tab and its document at index and activates the first tab. Refused (false) while
    // a transfer or store routine works on an image (LinkBusy, UiUpdating, or a file export
    // or import), and when it is the last tab.
    bool CloseCustomerTab(int index);
    int TabCount() const;
    int ActiveTab() const;
    // Activates a tab as the program does (not refused while LinkBusy).
    void SetActiveTab(int index);
    // The document of a tab (null for an index without one), and the active customer's: the
    // document whose image is CurrentImage.
    TCustomerDocument* Document(int index) const;
    TCustomerDocument* ActiveDocument() const;
    // Tab captions: name + " - [" + code + "]", from the tab's document.
    QString TabCaption(int index) const;
    QStringList TabCaptions() const;
    // The customer codes of the open tabs, as their documents hold them.
    QString TabCode(int index) const;
    QStringList TabCodes() const;
    // The caption of a customer as a tab shows it.
    static QString CaptionFor(const QString& name, const QString& code);
    // Refreshes the active document's name and code, its tab's caption and the workspace title
    // from CurrentImage.
    void RefreshActiveCustomer();
    // True while the tab's document holds unsaved changes (TCustomerDocument::Unsaved).
    bool TabUnsaved(int index) const;
    // Before the images of these tabs are discarded: when any of them holds unsaved changes,
    // names those customers and asks once: Save (each of them; go on only when all were
    // saved), Discard (go on) or Cancel. True = go on; true at once when nothing would be lost.
    // The hosted page stores its edits first; when the answer stops the command, the page
    // that was shown comes back.
    bool ConfirmDiscard(const QList<int>& tabs);
    // Marks every tab with unsaved changes with an asterisk and sets the window's modified
    // state; runs whenever a document says that it changed (a step made, undone or redone, a
    // save or a load).
    void RefreshUnsavedMarks();
    // The customer of that code was deleted from the store: its open tabs are unsaved from
    // now on (the tab holds the only copy), whatever their steps say.
    void CustomerDeleted(const QString& code);
    // The text a tab shows: its caption ("&" shown as it is) and the unsaved mark.
    QString ShownTabText(int index) const;

    // Lets pending events run once. Long operations reach this through the console's
    // ui while they wait; the depth tells the tab commands that some operation is in progress
    // further up the call stack.
    void ProcessMessages();

    TWorkspace* Workspace() const { return workspace_; }
    // The Edit menu and the undo steps of the active document.
    TUndoSteps* Steps() const { return steps_; }
    TComm& Comm() { return comm_; }
    TLink& Link() { return link_; }
    TAppState& State() { return state_; }
    int NextCustomerNumber() const { return nextCustomerNumber_; }

    // Commands of the menus.
    void NewCustomer();
    void SaveCustomer();
    void OpenCustomer();
    void CloseActiveTab();
    void ExportImage();
    void ImportImage();
    void ChangeLanguage();
    // Reads the device's configuration into a scratch image and shows how it differs from the
    // active customer. False when the device could not be read (the reason has been shown).
    bool CompareWithDevice();
    // File -> Customer history: the versions of the active customer (or of code); a version
    // restored goes into the tab as one undoable step. True when one was restored.
    bool ShowCustomerHistory(const QString& code = {});
    // File -> Save as template...: the active customer's configuration under a name (the page's
    // edits first); true when it was stored. File -> New customer from template...: a new tab,
    // active and unsaved, with a new code and the chosen template's configuration; true when
    // it was made.
    bool SaveAsTemplate();
    bool NewCustomerFromTemplate();
    // Tools -> Replace a phonebook number (MainReplace.cpp): the hosted page stores its edits
    // first, so that the open customers with unsaved changes are known and skipped.
    void ReplacePhonebookNumber();
    // The codes of the open customers with unsaved changes.
    QStringList UnsavedCodes() const;
    // The stored customer of that code changed: its open tabs without unsaved changes load it
    // again (a failure is shown). A tab with unsaved changes keeps them.
    void ReloadCustomer(const QString& code);
    // Help: the user guide, the keyboard shortcuts, About; shown modally (through ExecDialog
    // when a test set it).
    enum class HelpWindow { Guide, Shortcuts, About };
    void ShowHelp(HelpWindow which);
    // The same after a Send all: true only when the device holds what the customer holds.
    bool VerifyDevice();
    // The progress panel's Cancel (and Escape): the running transfer stops after the
    // transaction in flight.
    void CancelTransfer();
    // Sets every menu caption and the window-menu texts from the catalogue.
    void SetCaptions();
    // Options -> Line trace: records every frame of the link in LineTracePath() (appended),
    // and keeps the choice in Defaults.ini when store is set. False when the file cannot be
    // opened (shown; the trace stays off).
    bool SetLineTrace(bool on, bool store = true);
    bool LineTraceOn() const;
    QString LineTracePath() const;
    QAction* LineTraceItem() const { return traccia1_; }

    // Writes CurrentImage to fileName (extension made ".tv2"), or reads the first 4248 bytes
    // of fileName into it, with progress. False after an error, which has been shown.
    // The customer whose code is already open in another tab is imported into that tab
    // (asked first), never into a second one.
    bool ExportTo(const QString& fileName);
    // The name the export dialog suggests: the customer's name and code in the folder used last.
    QString ExportSuggestion() const;
    bool ImportFrom(const QString& fileName);
    // File -> Export customer list (MainCsv.cpp): the file chosen (NextFileNames first), then
    // the list written to it (".csv" added when the name has no extension) with progress and a
    // status message saying how many customers it holds. False after an error, which has been
    // shown; an existing file is replaced only by a whole list.
    void ExportCustomerList();
    bool ExportCustomerListTo(const QString& fileName);

    // Test seams, taken before any dialog is shown: the next file name chosen in the export or
    // import dialog ("" = cancelled), and the next language chosen in the language dialog
    // ("" = cancelled).
    std::deque<QString> NextFileNames;
    std::deque<QString> NextLanguages;
    // Shows a modal dialog of the window (the comparison); tests replace it to read the dialog.
    std::function<int(QDialog&)> ExecDialog;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    TAppState& state_;
    TMainHooks hooks_;
    TClock* clock_;
    TComm comm_;
    TLink link_{comm_, state_};
    int nextCustomerNumber_ = 1;

    // Menus (MainMenus.cpp).
    QMenu* fileMenu_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QMenu* communicationMenu_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* tabPopup_ = nullptr;
    QAction *nuovo1_ = nullptr, *salva1_ = nullptr, *apri1_ = nullptr, *chiudi1_ = nullptr,
            *esporta1_ = nullptr, *importa1_ = nullptr, *esci1_ = nullptr, *porteseriali1_ = nullptr,
            *lingua1_ = nullptr, *firmwareupgrade1_ = nullptr, *confronta1_ = nullptr, *salva2_ = nullptr, *chiudi2_ = nullptr;
    TUndoSteps* steps_ = nullptr;
    void createMenus();
    void updateHookedItems();
    // The customer-list export and the bulk replace: offered only while nothing else runs.
    void updateFleetItems();
    void updateCloseItems();
    // True while a transfer, a store routine or one of the window's own commands works on an
    // image, so that no image may be released or replaced under it.
    bool imageInUse() const;
    MsgResult ask(const QString& text, MsgKind kind, MsgButtons buttons);
    // While an image is in use, says so (wait, or Cancel the transfer) and returns true.
    bool refuseWhileBusy();
    // Compare with device; verifying, the status bar confirms equality. Nothing when the device
    // could not be read, else whether they are equal.
    std::optional<bool> compare(bool verifying);
    int commandBusy_ = 0;
    int pumpDepth_ = 0;
    // A store or file command of the window runs while it lives (imageInUse() says so), also
    // when the command leaves early or throws.
    class TCommandBusy {
      public:
        explicit TCommandBusy(int& depth) : depth_(depth) { ++depth_; }
        ~TCommandBusy() { --depth_; }
        TCommandBusy(const TCommandBusy&) = delete;
        TCommandBusy& operator=(const TCommandBusy&) = delete;

      private:
        int& depth_;
    };

    // Templates (MainTemplates.cpp): the two File items, named and enabled with the others.
    void createTemplateItems();
    void setTemplateItemTexts();
    void updateTemplateItems();

    // Line trace (MainTrace.cpp).
    std::unique_ptr<TLineTrace> trace_;
    QAction* traccia1_ = nullptr;
    void createTraceItem();

    // Tabs (MainTabs.cpp).
    QTabBar* tabs_ = nullptr;
    TWorkspace* workspace_ = nullptr;
    std::vector<std::unique_ptr<TCustomerDocument>> documents_;
    int shownTab_ = -1;
    bool programTabChange_ = false;
    bool quietTabs_ = false; // tab bar signals ignored while tabs are added or removed
    void createTabArea();
    // OpenImages as a view of the documents' images, in tab order.
    void syncOpenImages();
    void onTabChanged(int index);
    void tabChanged();
    void showTabPopup(const QPoint& pos);
    // The NewCustomerCode hook, or the open-tabs rule when it is not set.
    QString NewCustomerCodeNow() const;

    // Progress panel (MainProgress.cpp).
    QWidget* pnlProgress_ = nullptr;
    QProgressBar* gProgress_ = nullptr;
    QLabel* lblProgress1_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QShortcut* escape_ = nullptr;
    bool waitCursor_ = false;
    static constexpr int StepRedrawMs = 33; // steps draw the bar about 30 times a second at most
    int64_t lastStepDrawnMs_ = 0;
    void createProgressPanel();
    void showProgressPanel();

    // Unsaved work (MainUnsaved.cpp).
    void markSaved(int index);
    // The question of ConfirmDiscard, the page already closed.
    bool askDiscard(const QList<int>& tabs);
    // Runs the SaveCustomer hook for a tab's document and marks it saved unless the store's
    // overwrite question was declined (declined tells which).
    bool saveTab(int index, bool* declined = nullptr);
    // The SaveCustomer hook itself, on one document.
    bool saveActiveCustomer(bool* declined = nullptr);
    bool saveTabs(const QList<int>& tabs);

    // What the devices hold (MainDevice.cpp): after a whole-customer transfer of the active
    // customer, and after a document was saved.
    void deviceTransferDone(bool sending, const TTransferAccount& account);
    void deviceSaved(TCustomerDocument& document);
    void recordDevice(TCustomerDocument& document, bool mixed);

    // Export and import (MainFiles.cpp); the folder of the last file chosen, kept in the
    // settings file.
    QString FileFolder() const;
    void KeepFileFolder(const QString& fileName);
    std::optional<QString> chooseFile(bool save);
    void prepareWholeImageCommand();
};

// The lowest code of 10 upper-case hexadecimal digits whose number none of the open tabs' codes
// has (a code that is not a hexadecimal number counts as 0).
QString NewCodeForOpenTabs(const QStringList& codes);
