#pragma once
// The fixture of the page tests: an offscreen main window on a program directory with the
// shipped language files, its workspace, and (when a test asks for it) the simulator on a
// pseudo-terminal named as COM5 in the port map and chosen as the port.

#include "AppState.h"
#include "LinkFixture.h"
#include "MainWindow.h"
#include "PageForm.h"
#include "ShellFixture.h"
#include "Pages.h"
#include "TestSupport.h"
#include "Workspace.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The shell's main-window fixture (program directory, state, recording ui, fake clock,
// window), shown and sized, with the workspace's helpers on top.
class PageTest : public MainWindowTest {
  protected:
    std::unique_ptr<TSimulator> sim;
    QString dumpFile; // the simulator's --dump file

    void SetUp() override;
    void TearDown() override;

    // Starts talvo2-sim serving image (or factory defaults when null) with extra arguments,
    // names its pseudo-terminal COM5 in [Ports] and makes COM5 the console's port. False (and a
    // test failure) when it did not start.
    bool StartSimulator(const TConfigImage* image = nullptr, const QStringList& args = {});
    // Stops the simulator and reads the configuration it held, as its --dump file.
    TConfigImage StopSimulatorAndDump();
    // The port then names a device that does not exist.
    void UnplugDevice();

    TWorkspace* Workspace() const { return window->Workspace(); }
    TConfigImage& Image() const { return *state.CurrentImage; }

    // Expands the side-bar section (building the tree) and selects a node as a click does.
    void SelectNode(int node);
    // The page hosted now, as its class (null when it is another).
    template <typename T> T* Page() const { return qobject_cast<T*>(Workspace()->CurrentPage()); }
    // A child of the hosted page by object name (a test failure when missing).
    template <typename T> T* Find(const char* name) const {
        T* found = Workspace()->CurrentPage() ? Workspace()->CurrentPage()->findChild<T*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Lets queued events (deferred deletes, layouts) run.
    static void Settle();
};

// The requests the console sent, from the simulator's trace: "code payload" in hexadecimal,
// e.g. "8008 01f5" for the table information of table 501.
QStringList ConsoleRequests(const QString& traceFile);
