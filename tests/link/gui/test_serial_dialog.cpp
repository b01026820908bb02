// The serial-port dialog, offscreen: what it lists, what it selects, what OK stores.
#include "LinkFixture.h"
#include "SerialDialog.h"
#include "Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TLinkEnv for its state and language. comm is a separate record handed to
// the dialog: its PortNumber decides which entry is preselected, and a confirmed OK writes the
// chosen port back into it.
class SerialDialogTest : public ::testing::Test {
  protected:
    TLinkEnv env;
    TComm comm; // the link's own record
    void WriteIni(const QByteArray& text) {
        // ASSERT_TRUE inside this void helper returns only from the helper, not from the test.
        QFile ini(DefaultsPath(env.State.LanguageDir()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }
    static QStringList Entries(const TfrmSerial& dialog) {
        QStringList out;
        for (int i = 0; i < dialog.PortList()->count(); ++i)
            out << dialog.PortList()->itemText(i);
        return out;
    }
    // The list is captured by value, so the probe still holds it after the argument is gone. The
    // dialog uses the probe in place of scanning the real ports.
    static TfrmSerial::TProbe Ports(std::vector<TPortEntry> ports) {
        return [ports] { return ports; };
    }
};

// Uses three ports: the simulator's free pty, a pty held open by another TComm, and a missing
// device. The held one must be listed with T(138), and the missing one not at all. The ini says
// ComPort=3, but comm.PortNumber is 200, and the preselected entry follows comm.
TEST_F(SerialDialogTest, ListsTheSimulatorThePortMapNamesAndStoresTheChoice) {
    TSimulator sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError.toStdString();
    TPty held;
    TComm other; // another program holds this one
    other.DevicePath = held.SlavePath;
    ASSERT_TRUE(CommOpen(other));
    WriteIni(("[Serial]\r\nComPort=3\r\nAttempts=5\r\n[Ports]\r\nCOM200=" + sim.Device +
              "\r\nCOM201=" + held.SlavePath + "\r\nCOM202=/dev/talvo-absent\r\n")
                 .toLocal8Bit());
    ReadDefaults(env.State.LanguageDir(), env.State.Settings);
    comm.PortNumber = 200;

    TfrmSerial dialog(env.State, comm);
    const QStringList entries = Entries(dialog);
    // mid(5) drops "/dev/", so "/dev/pts/4" is listed as "Com 200 (pts/4)".
    const QString simEntry = "Com 200 (" + sim.Device.mid(5) + ")";
    EXPECT_TRUE(entries.contains(simEntry)) << entries.join(" | ").toStdString();
    EXPECT_TRUE(entries.contains("Com 201 (" + held.SlavePath.mid(5) + ") - " + T(138)))
        << entries.join(" | ").toStdString();
    for (const QString& e : entries)
        EXPECT_FALSE(e.startsWith("Com 202")) << e.toStdString();
    EXPECT_EQ(dialog.PortList()->currentText(), simEntry);
    EXPECT_EQ(dialog.AttemptsField()->value(), 5);
    EXPECT_EQ(dialog.windowTitle(), T(15));

    // The dialog is shown so that the mouse click reaches a visible OK button.
    dialog.show();
    dialog.AttemptsField()->setValue(9);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(env.State.Settings.ComPort, 200);
    EXPECT_EQ(comm.PortNumber, 200);

    TSettings stored;
    // Reading into a fresh TSettings proves that OK wrote the file and not only the settings in
    // memory.
    ReadDefaults(env.State.LanguageDir(), stored);
    EXPECT_EQ(stored.ComPort, 200);
    EXPECT_EQ(stored.Attempts, 9);
    EXPECT_EQ(ReadPortOverride(env.State.LanguageDir(), 200), sim.Device); // the port map stays
    CommClose(other);
}

TEST_F(SerialDialogTest, SelectionAndChoiceFollowTheEntries) {
    comm.PortNumber = 11;
    env.State.Settings.Attempts = 3;
    // Port 3 is marked busy, as its T(138) suffix shows, and it can still be chosen.
    const auto ports = Ports({{3, "/dev/ttyS2", true, {}, {}, false, {}},
                              {10, "/dev/ttyS9", false, {}, {}, false, {}},
                              {11, "/dev/ttyS10", false, {}, {}, false, {}},
                              {12, "/dev/ttyS11", false, {}, {}, false, {}}});
    struct Case {
        int chosenRow;
        int stored;
    } cases[] = {{3, 12}, {0, 3}, {-1, 11}}; // -1: OK on the port as preselected
    for (const Case& c : cases) {
        // Each case builds a new dialog, so the preselection comes from comm alone.
        TfrmSerial dialog(env.State, comm, ports);
        EXPECT_EQ(Entries(dialog).first(), "Com 3 (ttyS2) - " + T(138));
        EXPECT_EQ(dialog.PortList()->currentText(), "Com 11 (ttyS10)"); // not port 1's "Com 1"-prefixed
        // No row is marked missing, because port 11 is in the list.
        EXPECT_EQ(dialog.MissingRow(), -1);
        if (c.chosenRow >= 0)
            dialog.PortList()->setCurrentIndex(c.chosenRow);
        ASSERT_TRUE(dialog.Confirm());
        EXPECT_EQ(env.State.Settings.ComPort, c.stored);
        EXPECT_EQ(comm.PortNumber, c.stored);
        // Confirm has overwritten comm's port, so it is reset here for the next case.
        comm.PortNumber = 11;
    }
}

// The console's port that has vanished (an adapter unplugged) is listed in its place, marked
// not found and chosen: never another port that merely starts with its number, never nothing.
TEST_F(SerialDialogTest, AVanishedPortIsShownMarkedMissingAndKept) {
    // Loads the real catalogue so that text 666 ("not found") and tooltip text 667 are actual
    // words.
    env.State.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    const auto ports = Ports({{3, "/dev/ttyS2", false, {}, {}, false, {}},
                              {10, "/dev/ttyS9", false, {}, {}, false, {}},
                              {40, "/dev/ttyUSB7", false, {}, {}, false, {}}});
    // The missing port is placed by its number: port 1 before 3 (row 0), port 33 between 10 and 40
    // (row 2), port 99 last (row 3). Port 99 is listed with no device in parentheses.
    const struct {
        int port;
        int row;
        QStringList entries;
    } cases[] = {
        {1, 0, {"Com 1 (ttyS0) - not found", "Com 3 (ttyS2)", "Com 10 (ttyS9)", "Com 40 (ttyUSB7)"}},
        {33, 2, {"Com 3 (ttyS2)", "Com 10 (ttyS9)", "Com 33 (ttyUSB0) - not found", "Com 40 (ttyUSB7)"}},
        {99, 3, {"Com 3 (ttyS2)", "Com 10 (ttyS9)", "Com 40 (ttyUSB7)", "Com 99 - not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        env.State.Settings.ComPort = uint8_t(c.port);
        comm.PortNumber = c.port;
        TfrmSerial dialog(env.State, comm, ports);
        EXPECT_EQ(Entries(dialog), c.entries);
        EXPECT_EQ(dialog.MissingRow(), c.row);
        EXPECT_EQ(dialog.PortList()->currentIndex(), c.row);
        // While the missing entry is selected, both the list and that row carry tooltip text 667.
        EXPECT_EQ(dialog.PortList()->toolTip(), env.State.LangText(667));
        EXPECT_EQ(dialog.PortList()->itemData(c.row, Qt::ToolTipRole).toString(), env.State.LangText(667));
        if (c.port == 33) {
            dialog.show();
            // A screenshot of the port-33 dialog is saved only when TALVO_GRAB_DIR is set.
            if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR"))
                dialog.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/serial-missing-English.png");
        }
        // OK keeps it; choosing another entry takes the other one.
        ASSERT_TRUE(dialog.Confirm());
        EXPECT_EQ(env.State.Settings.ComPort, c.port);
        EXPECT_EQ(comm.PortNumber, c.port);
    }
    // In Italian too.
    env.State.Catalogue.LoadLanguage(SourceLanguageDir(), "Italiano");
    comm.PortNumber = 33;
    TfrmSerial dialog(env.State, comm, ports);
    // The "not found" suffix follows the loaded language.
    EXPECT_EQ(dialog.PortList()->currentText(), "Com 33 (ttyUSB0) - " + env.State.LangText(666));
    if (qEnvironmentVariableIsSet("TALVO_GRAB_DIR")) {
        dialog.show();
        dialog.grab().save(qEnvironmentVariable("TALVO_GRAB_DIR") + "/serial-missing-Italiano.png");
    }
    // Row 1 is Com 10. Choosing it clears the missing-port tooltip, and Confirm stores 10.
    dialog.PortList()->setCurrentIndex(1);
    EXPECT_TRUE(dialog.PortList()->toolTip().isEmpty());
    ASSERT_TRUE(dialog.Confirm());
    EXPECT_EQ(comm.PortNumber, 10);
}

TEST_F(SerialDialogTest, RefusedChoicesLeaveTheDialogOpen) {
    env.State.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    env.State.Settings.ComPort = 4;
    comm.PortNumber = 4;
    {
        // No port found: the console's own is listed, not found; nothing chosen, OK refuses.
        TfrmSerial dialog(env.State, comm, Ports({}));
        dialog.show();
        EXPECT_EQ(Entries(dialog), QStringList{"Com 4 (ttyS3) - " + env.State.LangText(666)});
        // Deselecting everything makes OK refuse: message 724 is shown once and the dialog stays
        // visible. Cancel then rejects and leaves ComPort at 4.
        dialog.PortList()->setCurrentIndex(-1);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(env.Ui.messages, QStringList({env.State.LangText(724)}));
        // Ensures message 724 is real text, so the comparison above is not between two empty
        // strings.
        EXPECT_FALSE(env.Ui.messages[0].isEmpty());
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(env.State.Settings.ComPort, 4);
    }
    {
        // A port beyond what the one-byte setting holds.
        TfrmSerial dialog(env.State, comm, Ports({{256, "/dev/pts/9", false, {}, {}, false, {}}}));
        dialog.PortList()->setCurrentIndex(1); // after the console's port 4, not found
        EXPECT_FALSE(dialog.Confirm());
        // The message is at index 1, because the first block's message 724 is still at index 0.
        EXPECT_EQ(env.Ui.messages.value(1), env.State.LangText(725).arg(256));
        EXPECT_EQ(env.State.Settings.ComPort, 4);
        EXPECT_EQ(comm.PortNumber, 4);
    }
    {
        // Defaults.ini cannot be written: the error is shown and the dialog stays.
        QDir().mkpath(DefaultsPath(env.State.LanguageDir())); // a directory in its place
        TfrmSerial dialog(env.State, comm, Ports({{7, "/dev/ttyS6", false, {}, {}, false, {}}}));
        dialog.PortList()->setCurrentIndex(1);
        // Clearing the messages first lets the count show exactly one error from this Confirm.
        env.Ui.messages.clear();
        EXPECT_FALSE(dialog.Confirm());
        EXPECT_EQ(env.Ui.messages.size(), 1);
        EXPECT_EQ(env.State.Settings.ComPort, 7); // the setting in memory has changed
    }
}

} // namespace

// The denied entry is also busy, yet its entry shows text 410 with the group put in for %1, not
// the busy text. The entry that is only busy shows T(138).
TEST_F(SerialDialogTest, EntriesSayWhyAPortCannotBeOpenedAndAttemptsStayInRange) {
    TPortEntry denied;
    denied.Number = 33;
    denied.Device = "/dev/ttyUSB0";
    denied.Busy = true;
    denied.Denied = true;
    denied.Group = "dialout";
    TPortEntry held = denied;
    held.Number = 34;
    held.Device = "/dev/ttyUSB1";
    held.Denied = false;
    comm.PortNumber = 34;
    TfrmSerial dialog(env.State, comm, Ports({denied, held}));
    EXPECT_EQ(Entries(dialog), QStringList({"Com 33 (ttyUSB0) - " + T(410).replace("%1", "dialout"),
                                            "Com 34 (ttyUSB1) - " + T(138)}));
    // PortEntryText takes the two suffix texts as arguments. Here they are given directly, to
    // check the whole entry.
    EXPECT_EQ(PortEntryText(denied, "in use", "no permission: join the group %1"),
              "Com 33 (ttyUSB0) - no permission: join the group dialout");
    // A count the link cannot use cannot be typed.
    EXPECT_EQ(dialog.AttemptsField()->minimum(), 1);
    EXPECT_EQ(dialog.AttemptsField()->maximum(), 99);
}

namespace {

// The diagnosis is kept deterministic: DoctorEnv is stubbed to report ModemManager running and
// brltty absent. This process holds the second pty, as another program would.
TEST_F(SerialDialogTest, CheckButtonShowsTheFindingsForTheSelectedPort) {
    env.State.Catalogue.LoadLanguage(SourceLanguageDir(), "English");
    TPty free, held;
    TComm other; // this test holds the second port, as another program would
    other.DevicePath = held.SlavePath;
    ASSERT_TRUE(CommOpen(other));
    WriteIni(("[Ports]\r\nCOM201=" + free.SlavePath + "\r\nCOM202=" + held.SlavePath + "\r\n").toLocal8Bit());
    comm.PortNumber = 201;

    TfrmSerial dialog(env.State, comm, Ports({{201, free.SlavePath, false, {}, {}, false, {}}, {202, held.SlavePath, true, {}, {}, false, {}}}));
    dialog.DoctorEnv.Programs = [] { return QStringList{"ModemManager"}; };
    dialog.DoctorEnv.BrlttyInstalled = [] { return false; };
    dialog.show();
    // The findings stay hidden until Check is pressed.
    EXPECT_FALSE(dialog.FindingsLabel()->isVisible());
    EXPECT_EQ(dialog.CheckButton()->text(), env.State.LangText(381));

    QTest::mouseClick(dialog.CheckButton(), Qt::LeftButton);
    QString shown = dialog.FindingsLabel()->text();
    EXPECT_TRUE(dialog.FindingsLabel()->isVisible());
    // Problems first, each with its fix; then what is fine.
    EXPECT_LT(shown.indexOf("ModemManager is running"), shown.indexOf("COM201 (" + free.SlavePath + ") is present"))
        << shown.toStdString();
    // The advice in the dialog's own font, not a fixed-width one.
    EXPECT_TRUE(shown.contains("Fix: If no modem is used: sudo systemctl disable --now ModemManager"))
        << shown.toStdString();

    // Checking again after selecting row 1 (COM202) diagnoses that port. Its holder is this test
    // process, as `other` shows, so the findings must name this PID.
    dialog.PortList()->setCurrentIndex(1);
    QTest::mouseClick(dialog.CheckButton(), Qt::LeftButton);
    shown = dialog.FindingsLabel()->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("COM202 (%1) is in use by ").arg(held.SlavePath))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid())))
        << shown.toStdString();
    // Checking changes no setting.
    EXPECT_EQ(comm.PortNumber, 201);
    CommClose(other);
}

} // namespace
