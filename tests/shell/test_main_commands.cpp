/*
 * Drives the main window's commands through its menu actions and public methods: language
 * switching, exit, save, open, new customers and the serial and firmware dialogs. The fixture's ui
 * object records each message text in ui.messages and takes its replies from ui.answers.
 * NextLanguages feeds the language choice, and TMainHooks passed to SetHooks replace the store
 * calls, so a test sees what the window handed over and at what moment. After each step the tests
 * check the captions, shortcuts, the Defaults.ini file and the stored version that a tab's save
 * passes on.
 */
#include "ConsoleUi.h"
#include "Settings.h"
#include "ShellFixture.h"
#include "Workspace.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QProgressBar>
#include <deque>
#include <functional>

TEST_F(MainWindowTest, LanguageSwitchChangesEveryCaption) {
    const QString firstTab = window->TabCaption(0);
    window->NextLanguages = {"Italiano"};
    // Lingua1 takes "Italiano" from NextLanguages. No message is expected, because the settings
    // file can be written here.
    Find("Lingua1")->trigger();
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('\n').toStdString();
    EXPECT_EQ(state.Settings.CurrentLanguage, "Italiano");
    TSettings stored;
    // The choice is read back from the file, not from state, to prove it was written. ComPort
    // still being 1 shows the write kept the other settings.
    ReadDefaults(state.LanguageDir(), stored);
    EXPECT_EQ(stored.CurrentLanguage, "Italiano");
    EXPECT_EQ(stored.ComPort, 1); // the other settings stay

    struct Caption {
        const char* object;
        const char* text;
    } menus[] = {{"Nuovo1", "&Nuovo cliente"}, // every item with a mnemonic of its own in its menu
                 {"Salva1", "&Salva cliente"},
                 {"Apri1", "&Apri cliente..."},
                 {"Chiudi1", "&Chiudi"},
                 {"Esporta1", "Es&porta..."},
                 {"Importa1", "&Importa..."},
                 {"Esci1", "&Esci"},
                 {"Porteseriali1", "&Porte seriali..."},
                 {"Lingua1", "&Lingua (language)"},
                 {"Archivioclienti1", "&Archivio clienti..."},
                 {"Firmwareupgrade1", "&Aggiornamento firmware..."},
                 {"Salva2", "&Salva cliente"},
                 {"Chiudi2", "&Chiudi"},
                 {"Guida1", "&Guida per l'utente"},
                 {"Scorciatoie1", "&Scorciatoie da tastiera..."},
                 {"Informazioni1", "&Informazioni su Talvo 2 Console..."}};
    // Each action is compared by object name, so a caption the switch missed shows its name in the
    // failure.
    for (const auto& m : menus)
        EXPECT_EQ(Find(m.object)->text(), QString::fromUtf8(m.text)) << m.object;
    EXPECT_EQ(Find<QMenu>("File1")->title(), "&File");
    EXPECT_EQ(Find<QMenu>("Opzioni1")->title(), "&Opzioni");
    EXPECT_EQ(Find<QMenu>("Comunicazione1")->title(), "&Comunicazione");
    EXPECT_EQ(Find<QMenu>("Aiuto1")->title(), "&Aiuto");
    // Qt's own dialogs speak the chosen language too.
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), "Annulla");
    EXPECT_EQ(state.Catalogue.Yes, QString::fromUtf8("Sì"));
    EXPECT_EQ(window->property("windowMenuTexts").toStringList().value(0), "Ripristina");
    // A tab caption set before the switch is not retranslated.
    EXPECT_EQ(window->TabCaption(0), firstTab); // tabs keep the names they were given
    EXPECT_TRUE(window->Workspace()->LogoShown());
    // After the switch the window has updates on and the logo still shown.
    EXPECT_TRUE(window->updatesEnabled());

    window->NextLanguages = {"English"};
    // Switching back restores the English captions and Qt's English button text.
    Find("Lingua1")->trigger();
    EXPECT_EQ(Find("Nuovo1")->text(), "&New customer");
    EXPECT_EQ(Find("Esporta1")->text(), "E&xport...");
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), "Cancel");
    // The desktop's keys for the file commands.
    EXPECT_EQ(Find("Nuovo1")->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(Find("Apri1")->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(Find("Salva1")->shortcut(), QKeySequence(QKeySequence::Save));
    // Exit only needs some key; the test does not require a particular sequence.
    EXPECT_FALSE(Find("Esci1")->shortcut().isEmpty());
}

// NextLanguages serves one entry per trigger. "English" is the active language, "" cancels, and
// "english" differs only in letter case.
TEST_F(MainWindowTest, SameOrNoLanguageChangesNothing) {
    const QString ini = state.LanguageDir() + "/Defaults.ini";
    // With the file removed, its reappearance shows whether a write happened.
    QFile::remove(ini);
    window->NextLanguages = {"English", "", "english"};
    Find("Lingua1")->trigger(); // the language already active
    Find("Lingua1")->trigger(); // cancelled
    EXPECT_FALSE(QFile::exists(ini));
    Find("Lingua1")->trigger(); // letter case counts: this is a change (to the same files)
    EXPECT_EQ(state.Settings.CurrentLanguage, "english");
    EXPECT_TRUE(QFile::exists(ini));
}

TEST_F(MainWindowTest, LanguageSettingThatCannotBeWritten) {
    const QString ini = state.LanguageDir() + "/Defaults.ini";
    QFile::remove(ini);
    // A directory at the file's path makes the write fail.
    QDir().mkpath(ini); // a directory where the file belongs
    window->NextLanguages = {"Italiano"};
    Find("Lingua1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Unable to write to "));
    // The new language is still recorded in Settings even though the file was not written, while
    // the captions keep the old texts.
    EXPECT_EQ(state.Settings.CurrentLanguage, "Italiano");
    EXPECT_EQ(Find("Nuovo1")->text(), "&New customer"); // the old texts stay
    EXPECT_TRUE(window->updatesEnabled());
    EXPECT_TRUE(window->Workspace()->LogoShown());
}

TEST_F(MainWindowTest, SettingThatCannotBeWrittenIsSaidInTheChosenLanguage) {
    // The Italian catalogue is loaded directly, so the write failure Traccia1 causes must use text
    // 904 and not the English wording.
    state.Catalogue.LoadLanguage(state.LanguageDir(), "Italiano");
    const QString ini = DefaultsPath(state.LanguageDir());
    QFile::remove(ini);
    QDir().mkpath(ini); // a directory where the file belongs
    Find("Traccia1")->trigger();
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], Text(904).arg(QDir::toNativeSeparators(ini)));
    EXPECT_FALSE(ui.messages[0].startsWith("Unable")) << ui.messages[0].toStdString();
}

TEST_F(MainWindowTest, ExitAsksOnceWhenNothingIsUnsaved) {
    window->show();
    // No keeps the window open. Cancel answers the close from the frame, and the window stays. Yes
    // lets the last Exit close it. Each of the three asks text 141.
    ui.answers = {MsgResult::No, MsgResult::Cancel, MsgResult::Yes};
    Find("Esci1")->trigger();
    EXPECT_TRUE(window->isVisible());
    window->close(); // by the window frame
    EXPECT_TRUE(window->isVisible());
    Find("Esci1")->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ui.messages, QStringList({Text(141), Text(141), Text(141)}));
}

TEST_F(MainWindowTest, SaveRunsTheStoreRoutineUnderProgress) {
    QString savedCode;
    bool panelDuringSave = false;
    int maximum = 0;
    QString caption;
    bool closeRefused = false;
    window->NewCustomer();
    TMainHooks hooks;
    // The hook runs during the save and records what the window shows at that moment: the progress
    // panel, its maximum of 3, the caption and whether a tab may be closed.
    hooks.SaveCustomer = [&](const TConfigImage&, const QString& code, const TSeenVersion&) {
        savedCode = code;
        panelDuringSave = window->ProgressShown();
        maximum = Find<QProgressBar>("gProgress")->maximum();
        caption = state.ProgressCaption;
        // A close requested while the save runs must be refused.
        closeRefused = !window->CloseCustomerTab(0);
        return TSaveResult::Saved({});
    };
    window->SetHooks(hooks);
    EXPECT_TRUE(Find("Salva1")->isEnabled());
    Find("Salva1")->trigger();
    EXPECT_EQ(savedCode, "0000000000");
    EXPECT_TRUE(panelDuringSave);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(caption, Text(256));
    EXPECT_TRUE(closeRefused);
    EXPECT_FALSE(window->ProgressShown());
    EXPECT_TRUE(ui.messages.isEmpty());

    hooks.SaveCustomer = [&](const TConfigImage&, const QString&, const TSeenVersion&) { return TSaveResult::Failed("disk full"); };
    window->SetHooks(hooks);
    // A leftover ErrorText must not reach the message. The warning is "\r\n" plus the reason in
    // Failed.
    state.ErrorText = "stale text of an earlier operation";
    Find("Salva2")->trigger();
    EXPECT_EQ(ui.messages, QStringList({"\r\ndisk full"}));
}

TEST_F(MainWindowTest, OpenAddsAnActiveTabFilledByTheStore) {
    TMainHooks hooks;
    std::optional<QString> choice = QString("00000000AB");
    QString loadedInto;
    hooks.ChooseCustomer = [&] { return choice; };
    hooks.LoadCustomer = [&](TConfigImage& image, const QString& code) {
        // The name the image holds before loading shows that the new tab is passed in with its
        // placeholder name, text 164.
        loadedInto = image.Nome();
        image.SetCodice(code);
        image.SetNome("Mario Rossi");
        return TStoreAnswer<TStoredVersion>(TStoredVersion{});
    };
    window->SetHooks(hooks);
    EXPECT_TRUE(Find("Apri1")->isEnabled());
    Find("Apri1")->trigger();
    ASSERT_EQ(window->TabCount(), 2);
    EXPECT_EQ(window->ActiveTab(), 1);
    EXPECT_EQ(loadedInto, Text(164));
    // The active tab's image becomes CurrentImage.
    EXPECT_EQ(state.CurrentImage, state.OpenImages[1]);
    EXPECT_EQ(window->TabCaption(1), "Mario Rossi - [00000000AB]");
    EXPECT_EQ(window->Workspace()->Title(), "Mario Rossi");
    EXPECT_TRUE(window->Workspace()->Expanded());
    EXPECT_FALSE(window->ProgressShown());
    // No busy cursor may remain after the load.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A failed load: the warning with ErrorText, and the tab stays with what was loaded.
    hooks.LoadCustomer = [&](TConfigImage& image, const QString& code) {
        image.SetCodice(code);
        return TStoreAnswer<TStoredVersion>::Failed("Agenda.db is locked");
    };
    window->SetHooks(hooks);
    Find("Apri1")->trigger();
    EXPECT_EQ(ui.messages, QStringList({"\r\nAgenda.db is locked"}));
    // A failed load still adds its tab. The caption joins the placeholder name with the code the
    // hook set.
    EXPECT_EQ(window->TabCount(), 3);
    EXPECT_EQ(window->TabCaption(2), Text(164) + " - [00000000AB]");

    // Cancelled in the customer list: nothing.
    choice.reset();
    // An empty choice means the customer list was cancelled, so no tab is added.
    Find("Apri1")->trigger();
    EXPECT_EQ(window->TabCount(), 3);
}

// A tab's save hands over the version its customer was loaded or last saved at, which the
// tab's document keeps: a declined or failed save keeps it, a save stores the new one, a save
// that may not have gone through, another code and a delete from the store forget it; another
// tab has its own.
TEST_F(MainWindowTest, EachTabsSaveHandsOverTheVersionItsDocumentSaw) {
    // Versions differ only in the minute, so each row's expected version can be told apart by its
    // number.
    auto version = [](int minute) {
        return TStoredVersion{true, QDateTime(QDate(2025, 5, 1), QTime(9, minute), Qt::UTC), "desk-1", "anna"};
    };
    TMainHooks hooks;
    hooks.ChooseCustomer = [] { return std::optional<QString>("00000000AB"); };
    hooks.LoadCustomer = [&](TConfigImage& image, const QString& code) {
        image.SetCodice(code);
        return TStoreAnswer<TStoredVersion>(version(1));
    };
    std::deque<TSaveResult> answers;
    std::vector<TSeenVersion> handed;
    // Every save records the version it was handed and returns the next queued answer.
    hooks.SaveCustomer = [&](const TConfigImage&, const QString&, const TSeenVersion& seen) {
        handed.push_back(seen);
        const TSaveResult answer = answers.front();
        answers.pop_front();
        return answer;
    };
    window->SetHooks(hooks);
    Find("Apri1")->trigger();
    ASSERT_EQ(window->ActiveTab(), 1);

    // Rows run in order, and each row's expected version is what the rows before it left behind.
    // Row three is handed version(1) after a decline and a failure, and it answers
    // Saved(version(2)), so row four is handed version(2). MaybeSaved then clears the version, so
    // row five gets std::nullopt. Tab 0's new customer is handed SeenNothingStored(), which
    // differs from std::nullopt.
    const struct {
        const char* what;
        std::function<void()> before;
        TSaveResult answer;
        TSeenVersion handed;
    } cases[] = {
        {"loaded", [] {}, TSaveResult::Declined("replace?"), version(1)},
        {"after a declined save", [] {}, TSaveResult::Failed("disk full"), version(1)},
        {"after a failed save", [] {}, TSaveResult::Saved(version(2)), version(1)},
        {"after a save", [] {}, TSaveResult::MaybeSaved("connection lost"), version(2)},
        {"after a save that may not have gone through", [] {}, TSaveResult::Saved(version(3)), std::nullopt},
        {"saved again", [] {}, TSaveResult::Saved(version(4)), version(3)},
        {"under another code", [&] { state.CurrentImage->SetCodice("00000000AC"); },
         TSaveResult::Saved(version(5)), std::nullopt},
        {"back under the loaded code", [&] { state.CurrentImage->SetCodice("00000000AB"); },
         TSaveResult::Saved(version(6)), std::nullopt},
        {"deleted from the store", [&] { window->CustomerDeleted("00000000AB"); }, TSaveResult::Saved(version(7)),
         std::nullopt},
        {"the other tab, a new customer's", [&] { window->SetActiveTab(0); }, TSaveResult::Saved(version(8)),
         SeenNothingStored()},
        {"it saved", [] {}, TSaveResult::Saved(version(9)), version(8)},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below.
        SCOPED_TRACE(c.what);
        c.before();
        answers = {c.answer};
        handed.clear();
        window->SaveCustomer();
        // Exactly one store call per save.
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0], c.handed);
    }
}

TEST_F(MainWindowTest, NewCustomerCodeHookAndDialogHooks) {
    int serial = 0, firmware = 0;
    TMainHooks hooks;
    hooks.NewCustomerCode = [] { return QString("00000000FF"); };
    hooks.ShowSerialPorts = [&] { ++serial; };
    hooks.ShowFirmwareUpgrade = [&] { ++firmware; };
    window->SetHooks(hooks);
    window->NewCustomer();
    // The hook's code appears in the new tab's caption instead of the window's own numbering.
    EXPECT_EQ(window->TabCaption(1), Text(134) + " #2 - [00000000FF]");
    Find("Porteseriali1")->trigger();
    Find("Firmwareupgrade1")->trigger();
    EXPECT_EQ(serial, 1);
    EXPECT_EQ(firmware, 1);
}

// Runs without the fixture, so the constructor reads a Defaults.ini written first and gets its
// hooks at creation. The first tab must already be bound, coded by the hook and captioned in
// Italian.
TEST(MainWindowCreation, HooksGivenAtCreationServeTheFirstTab) {
    QTemporaryDir dir;
    CopyLanguages(dir.path());
    QFile ini(dir.path() + "/Language/Defaults.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The file sets a ComPort of 300, which is expected to come out as PortNumber 44 below.
    ini.write("[Serial]\r\nComPort=300\r\n[Miscellaneous]\r\nLanguage=Italiano\r\n");
    ini.close();
    TAppState state;
    state.ProgramDir = dir.path();
    TFakeClock clock;
    bool bound = false;
    TMainHooks hooks;
    hooks.BindCustomerTables = [&] { bound = true; };
    hooks.NewCustomerCode = [] { return QString("0000000042"); };
    TfrmMain window(state, hooks, &clock);
    EXPECT_TRUE(bound);
    EXPECT_EQ(window.TabCaption(0), "Cliente #1 - [0000000042]");
    EXPECT_EQ(window.Comm().PortNumber, 44);
    EXPECT_EQ(window.findChild<QAction*>("Nuovo1")->text(), "&Nuovo cliente");
}

// TConsoleUi forwards progress to the window it was given, and the window refuses to release an
// image while progress is shown.
TEST_F(MainWindowTest, ConsoleUiDrivesTheWindowAndGuardsItsImages) {
    TConsoleUi console(state.Catalogue);
    console.SetMainWindow(window.get());
    window->NewCustomer();
    console.Progress(Progress::SetMaximum, 5);
    console.Progress(Progress::Show);
    EXPECT_TRUE(window->ProgressShown());
    // A click handled while a transfer waits for the line (it lets window messages run) must
    // not release an image.
    bool closed = true;
    QMetaObject::invokeMethod(
        window.get(), [&] { closed = window->CloseCustomerTab(1); }, Qt::QueuedConnection);
    console.ProcessMessages();
    EXPECT_FALSE(closed);
    console.Progress(Progress::Hide);
    EXPECT_FALSE(window->ProgressShown());
    // Once progress is hidden, the same close succeeds.
    EXPECT_TRUE(window->CloseCustomerTab(1));
}
