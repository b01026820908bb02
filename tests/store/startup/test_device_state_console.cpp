// What each customer's device holds, recorded by the console as the installer works: started on
// a new program folder (and again on it), on the table files and on a server, the workspace's
// real Send all and Load all against the simulator. A Send all records the saved version the
// device now holds; a later save leaves it behind by the fields changed; a Send all that stops
// half-way leaves it mixed; a Load all saved with no other change makes the device hold the
// saved version, and one saved after another change does not.
#include "DeviceState.h"
#include "MainWindow.h"
#include "Startup.h"
#include "StoreFixture.h"
#include "Workspace.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

namespace {
// talvo2-sim on a pseudo-terminal of its own, until the object goes.
class TDevice {
  public:
    explicit TDevice(const QStringList& args = {}) {
        process_.start(QStringLiteral(TALVO_BIN_DIR "/talvo2-sim"), args);
        if (!process_.waitForStarted(5000))
            return;
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(5000))
            line += process_.readAllStandardOutput();
        const QString first = QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
        if (first.startsWith("device: "))
            Path = first.mid(8);
    }
    ~TDevice() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(2000);
    }
    QString Path;

  private:
    QProcess process_;
};

class ConsoleDeviceStateTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    TRecordingUi ui;
    TFakeClock clock;

    std::unique_ptr<TStartup> Start(const QString& dir) {
        TStartupOptions o;
        o.LockDirectory = tmp.filePath("run");
        o.Clock = &clock;
        o.Ui = &ui;
        o.RunMessageLoop = false;
        o.ShowSplash = false;
        auto s = std::make_unique<TStartup>(o);
        s->Run({dir});
        return s;
    }
    static TDeviceState StateOf(TStartup& s, const QString& code) {
        return ReadDeviceStates(*s.DataModule, {code}).at(code);
    }
};
} // namespace

TEST_F(ConsoleDeviceStateTest, SendAllLoadAllAndAStoppedSendAllAreRecorded) {
    if (!QFileInfo::exists(TALVO_BIN_DIR "/talvo2-sim"))
        GTEST_SKIP() << "talvo2-sim is not built";
    TDevice device;
    // Answers table 112 wrongly: table 101 of the phonebook is written, then the Send all stops.
    TDevice failing({"--fault", "wrong-code", "--fault-table", "112"});
    ASSERT_FALSE(device.Path.isEmpty());
    ASSERT_FALSE(failing.Path.isEmpty());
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
        for (const bool firstStart : {true, false}) {
            SCOPED_TRACE(firstStart ? "first start" : "later start");
            ui.messages.clear();
            auto s = Start(dir);
            ASSERT_TRUE(s->MainWindow);
            TfrmMain& w = *s->MainWindow;
            w.Comm().VirtualIdleMs = 3000; // a busy machine may hold the simulator back
            TConfigImage& image = *s->State.CurrentImage;
            const QString code = image.Codice();
            image.SetNome("Rossi");
            w.RefreshActiveCustomer();
            w.SaveCustomer();
            EXPECT_EQ(StateOf(*s, code).Kind, TDeviceStateKind::NeverSent);

            w.Comm().DevicePath = device.Path;
            ui.answers = {MsgResult::No}; // no read-back
            ASSERT_TRUE(w.Workspace()->SendAll()) << ui.messages.join('\n').toStdString();
            TDeviceState st = StateOf(*s, code);
            EXPECT_EQ(st.Kind, TDeviceStateKind::UpToDate);
            EXPECT_EQ(st.HeldVersion, 1);
            EXPECT_EQ(st.Port, device.Path);
            EXPECT_EQ(st.Workstation, s->DataModule->Workstation.left(63));

            image.SetEntryNumber(1, "0611");
            w.SaveCustomer();
            st = StateOf(*s, code);
            EXPECT_EQ(st.Kind, TDeviceStateKind::FieldsNotSent);
            EXPECT_EQ(st.FieldsNotSent, 1);
            EXPECT_EQ(st.HeldVersion, 1);

            w.Comm().DevicePath = failing.Path;
            w.Comm().VirtualIdleMs = 100; // its silence after the wrong answers is waited out quickly
            ui.messages.clear();
            EXPECT_FALSE(w.Workspace()->SendAll());
            w.Comm().VirtualIdleMs = 3000;
            EXPECT_EQ(ui.messages.size(), 1) << ui.messages.join('\n').toStdString();
            EXPECT_EQ(StateOf(*s, code).Kind, TDeviceStateKind::Mixed);

            // The device that holds version 1 read back: nothing is recorded until it is saved.
            w.Comm().DevicePath = device.Path;
            ASSERT_TRUE(w.Workspace()->LoadAll()) << ui.messages.join('\n').toStdString();
            EXPECT_EQ(image.EntryNumber(1), QString());
            EXPECT_EQ(StateOf(*s, code).Kind, TDeviceStateKind::Mixed);
            w.SaveCustomer();
            st = StateOf(*s, code);
            EXPECT_EQ(st.Kind, TDeviceStateKind::UpToDate);
            EXPECT_EQ(st.HeldVersion, 3);

            // Read back and changed before the save: the device does not hold what was saved.
            ASSERT_TRUE(w.Workspace()->LoadAll());
            image.SetNome("Rossi Mario");
            w.RefreshActiveCustomer();
            ui.answers = {MsgResult::Yes}; // the stored customer takes the new name
            w.SaveCustomer();
            st = StateOf(*s, code);
            EXPECT_EQ(st.Kind, TDeviceStateKind::FieldsNotSent);
            EXPECT_EQ(st.HeldVersion, 3);
            EXPECT_EQ(ui.messages.size(), 2) << ui.messages.join('\n').toStdString(); // the stop, the name
        }
    }
}
