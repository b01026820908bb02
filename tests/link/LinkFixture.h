#pragma once
// Shared pieces of the link tests: a language directory with recognisable texts, an
// application state wired to a recording user interface and a fake clock, pseudo-terminals,
// and the simulator as a child process.

#include "AppState.h"
#include "FrameProtocol.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Writes Language/English/English.ln2 under programDir with "Tn" as text n for the texts the
// link shows (and text 138 "busy"), and loads it into state.
void UseTestLanguage(TAppState& state, const QString& programDir);
// "T" + n: what LangText(n) gives with the test language.
QString T(int n);

// An application state in a temporary program directory, with a recording UI and a clock
// that only moves when the link waits.
struct TLinkEnv {
    QTemporaryDir Dir;
    TAppState State;
    TRecordingUi Ui;
    TFakeClock Clock;
    TComm Comm;
    std::unique_ptr<TLink> Link;

    explicit TLinkEnv(int attempts = 3);
};

// A pseudo-terminal whose slave side stands in for a serial device; the test plays the
// device on the master side.
struct TPty {
    int Master = -1;
    QString SlavePath;
    TPty();
    ~TPty();
    void Send(const QByteArray& bytes) const;
    QByteArray ReadAvailable(int waitMs = 200) const; // what the console wrote
    void CloseMaster();
};

// talvo2-sim started with extra arguments; Device is its pseudo-terminal.
class TSimulator {
  public:
    explicit TSimulator(const QStringList& args = {});
    ~TSimulator();
    bool Started() const { return !Device.isEmpty(); }
    // Ends the simulator (SIGTERM) and waits for it, so that --dump files are written.
    bool Stop();
    QString Device;
    QString StartError;
    QByteArray StandardError();
    // True when the simulator has ended without Stop() having been asked for it.
    bool EndedUnexpectedly();
    // How it ended: exit status or signal, and what it wrote on standard error.
    QString EndReport();

  private:
    QProcess process_;
    bool stopping_ = false;
    QByteArray stderr_; // standard error read so far
};
// True when the simulator program has been built.
bool SimulatorAvailable();
