// The program directory seeded by the program, and the demonstration's folder and device.
#include "AppState.h"
#include "ConfigImage.h"
#include "DataProc.h"
#include "Demo.h"
#include "ImageFile.h"
#include "MainWindow.h"
#include "Workspace.h"
#include "ModuloDati.h"
#include "ProgramDir.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// What the build lays out in share/talvo2.
QString BuildDataDir() {
    return QDir::cleanPath(TALVO_BIN_DIR "/../share/talvo2");
}

TEST(ProgramDir, SeedingRenewsLanguagesAndKeepsTheUsersSettingsAndData) {
    QTemporaryDir data, home;
    ASSERT_TRUE(QDir().mkpath(data.filePath("Language/English")) && QDir().mkpath(data.filePath("Language/Italiano")));
    WriteAll(data.filePath("Language/English/English.ln2"), "00001=File\r\n");
    WriteAll(data.filePath("Language/Italiano/Italiano.ln2"), "00001=File\r\n");
    WriteAll(data.filePath("Language/Defaults.ini"), "[Serial]\r\nComPort=1\r\n");
    WriteAll(data.filePath("TalvoStruct1.db"), "one");
    WriteAll(data.filePath("TalvoStruct2.db"), "two");
    // The source is made owner read-only like an installed file, and the second seeding must still
    // replace the copy made from it.
    QFile::setPermissions(data.filePath("TalvoStruct1.db"), QFile::ReadOwner); // as installed

    const QString dir = home.filePath("deep/talvo2");
    // Seeding creates the missing parent folders and copies the language files, the defaults and
    // the database files.
    ASSERT_TRUE(SeedProgramDir(dir, data.path()));
    EXPECT_EQ(ReadAll(dir + "/Language/English/English.ln2"), "00001=File\r\n");
    EXPECT_EQ(ReadAll(dir + "/Language/Defaults.ini"), "[Serial]\r\nComPort=1\r\n");
    EXPECT_EQ(ReadAll(dir + "/TalvoStruct1.db"), "one");

    // The user's settings and data stay; the shipped files are renewed.
    WriteAll(dir + "/Language/Defaults.ini", "[Serial]\r\nComPort=7\r\n");
    ASSERT_TRUE(QDir().mkpath(dir + "/Data"));
    WriteAll(dir + "/Data/Accounts.db", "customers");
    WriteAll(data.filePath("Language/English/English.ln2"), "00001=File\r\n00002=Options\r\n");
    WriteAll(data.filePath("TalvoStruct1.db"), "one, newer");
    // The second seeding overwrites the language and database files but leaves the existing
    // Defaults.ini and the Data folder.
    ASSERT_TRUE(SeedProgramDir(dir, data.path()));
    EXPECT_EQ(ReadAll(dir + "/Language/English/English.ln2"), "00001=File\r\n00002=Options\r\n");
    EXPECT_EQ(ReadAll(dir + "/TalvoStruct1.db"), "one, newer");
    EXPECT_EQ(ReadAll(dir + "/Language/Defaults.ini"), "[Serial]\r\nComPort=7\r\n");
    EXPECT_EQ(ReadAll(dir + "/Data/Accounts.db"), "customers");

    // A program directory that cannot be made is reported.
    WriteAll(home.filePath("file"), "x");
    QString error;
    // A regular file stands where a parent folder is needed, so the directory cannot be created.
    EXPECT_FALSE(SeedProgramDir(home.filePath("file/talvo2"), data.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    // In the chosen language, naming the folder.
    TCatalogue italian;
    italian.LoadLanguage(SourceLanguageDir(), "Italiano");
    // With a catalogue, the error is language text 760 filled with the folder in native
    // separators.
    EXPECT_FALSE(SeedProgramDir(home.filePath("file/talvo2"), data.path(), &error, &italian));
    EXPECT_EQ(error, italian.LangText(760).arg(QDir::toNativeSeparators(home.filePath("file/talvo2"))));
}

TEST(Demo, FolderHoldsSamplesAndNeverReplacesAForeignFolder) {
    QTemporaryDir home;
    const QString dir = home.filePath("talvo2-demo");
    QString error;
    // PrepareDemoDir fills a new folder from the build's data directory.
    ASSERT_TRUE(PrepareDemoDir(dir, BuildDataDir(), error)) << error.toStdString();

    TAppState state;
    state.ProgramDir = dir;
    {
        // The customer list bound through the data module holds three sample accounts.
        TModuloDati dm(state);
        BindCustomerTables(dm);
        const TStoreAnswer<std::vector<TAccountRecord>> customers = ReadCustomerList(dm);
        ASSERT_TRUE(customers) << customers.Reason().toStdString();
        EXPECT_EQ(customers->size(), 3u);
    }
    // The device's configuration differs from the stored customers'.
    TConfigImage device;
    // DemoDeviceImage, DemoEventLog and DemoFirmware are files inside the folder; the log must
    // have more than 20 lines and the firmware its expected header text.
    ASSERT_TRUE(ReadImageFile(QDir(dir).filePath(DemoDeviceImage), device, error)) << error.toStdString();
    EXPECT_EQ(device.EntryDescription(1), "Centrale operativa");
    EXPECT_GT(ReadAll(QDir(dir).filePath(DemoEventLog)).count('\n'), 20);
    EXPECT_TRUE(ReadAll(QDir(dir).filePath(DemoFirmware)).contains("{-- Kestro Talvo"));

    // An earlier demonstration is replaced as a whole; only its language choice stays.
    WriteAll(dir + "/leftover.txt", "x");
    // The language choice is written to the folder's defaults. The next preparation must keep it
    // while wiping everything else, including leftover.txt.
    TSettings chosen;
    ReadDefaults(dir + "/Language", chosen);
    chosen.CurrentLanguage = "Italiano";
    ASSERT_TRUE(WriteDefaults(dir + "/Language", chosen, 2));
    ASSERT_TRUE(PrepareDemoDir(dir, BuildDataDir(), error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/leftover.txt"));
    TSettings kept;
    ReadDefaults(dir + "/Language", kept);
    EXPECT_EQ(kept.CurrentLanguage, "Italiano");

    // A folder that is not the demonstration's is left alone.
    const QString foreign = home.filePath("mine");
    ASSERT_TRUE(QDir().mkpath(foreign));
    WriteAll(foreign + "/precious.txt", "keep");
    // A folder with other content is refused with an error naming it, and its file stays.
    EXPECT_FALSE(PrepareDemoDir(foreign, BuildDataDir(), error));
    EXPECT_TRUE(error.contains(foreign)) << error.toStdString();
    EXPECT_EQ(ReadAll(foreign + "/precious.txt"), "keep");
}

TEST(Demo, DeviceIsNamedInThePortMapAndStopsWithItsOwner) {
    QTemporaryDir home;
    const QString dir = home.filePath("talvo2-demo");
    QString error;
    ASSERT_TRUE(PrepareDemoDir(dir, BuildDataDir(), error)) << error.toStdString();
    qint64 pid = 0;
    {
        // Start launches the simulator on a pseudo-terminal and records that terminal as the path
        // for DemoPort in the folder's language settings, where the ComPort default also becomes
        // DemoPort.
        TDemoDevice device;
        ASSERT_TRUE(device.Start(TALVO_BIN_DIR "/talvo2-sim", dir, error)) << error.toStdString();
        pid = device.ProcessId();
        EXPECT_TRUE(device.Device().startsWith("/dev/pts/"));
        const QString languages = QDir(dir).filePath("Language");
        EXPECT_EQ(ReadPortOverride(languages, DemoPort), device.Device());
        TSettings settings;
        ReadDefaults(languages, settings);
        EXPECT_EQ(settings.ComPort, DemoPort);
        // Signal 0 sends nothing and only checks that the process exists.
        EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    }
    EXPECT_NE(::kill(pid_t(pid), 0), 0); // stopped and waited for

    TDemoDevice broken;
    // A missing simulator fails Start with an error naming the path.
    EXPECT_FALSE(broken.Start(home.filePath("no-such-simulator"), dir, error));
    EXPECT_TRUE(error.contains("no-such-simulator")) << error.toStdString();
}

TEST(Demo, LoadAllFillsTheWorkspaceFromTheDemonstrationDevice) {
    QTemporaryDir home;
    const QString dir = home.filePath("talvo2-demo");
    QString error;
    ASSERT_TRUE(PrepareDemoDir(dir, BuildDataDir(), error)) << error.toStdString();
    TDemoDevice device;
    ASSERT_TRUE(device.Start(TALVO_BIN_DIR "/talvo2-sim", dir, error)) << error.toStdString();

    TAppState state;
    TRecordingUi ui;
    state.ProgramDir = dir;
    state.Ui = &ui;
    TFakeClock clock;
    // The window reads the folder's settings, so its link uses DemoPort, which the port override
    // maps to the simulator's terminal.
    TfrmMain window(state, TMainHooks{}, &clock);
    EXPECT_EQ(window.Comm().PortNumber, DemoPort);
    // LoadAll reads the configuration from the running simulator; any UI messages are joined into
    // the failure text.
    ASSERT_TRUE(window.Workspace()->LoadAll()) << ui.messages.join(" | ").toStdString();
    // The device's own configuration, not a stored customer's.
    EXPECT_EQ(state.CurrentImage->EntryNumber(1), "0458999000");
    EXPECT_EQ(state.CurrentImage->InstallerCode(), "246810");
}

} // namespace
