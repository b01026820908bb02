#pragma once
// The command-line tool: shared context of every command.

#include "AppState.h"
#include "ConfigImage.h"
#include "DbServer.h"
#include "LineTrace.h"
#include "SerialPort.h"
#include "UiHost.h"

#include <QStringList>

struct TLink;

// Ctrl+C (SIGINT): the handler only notes it; the link of the running command stops after the
// transaction in flight, and the command ends with InterruptedStatus and its account.
void InstallInterruptHandler();
bool Interrupted();
constexpr int InterruptedStatus = 130;

// Progress as a bar on a terminal, otherwise one line per caption; messages go to stderr and are
// answered as a non-interactive user would (No, OK).
class TCliUi : public TUiHost {
public:
    bool Quiet = false;
    // The answer to confirmation boxes (--yes sets Yes).
    MsgResult ConfirmAnswer = MsgResult::No;
    QString* Caption = nullptr; // ProgressCaption of the state
    // The link of the running command, asked to stop once Ctrl+C was pressed.
    TLink* Link = nullptr;

    void Progress(::Progress command, int value = 0) override;
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override;
    void ShowPlainMessage(const QString& text) override;
    void ProcessMessages() override;

private:
    int maximum_ = 0, position_ = 0, lastDrawn_ = -1;
    QString lastLine_; // the caption last printed as a line (not on a terminal)
    bool shown_ = false, terminal_ = false, checkedTerminal_ = false;
    void draw();
};

struct TCliContext {
    // Global options.
    QString Dir;      // program directory (Data/, Language/)
    int Port = -1;    // COM number; -1 = the ComPort setting
    QString Device;   // serial device path; overrides Port
    int Attempts = -1;
    QString Lang;
    bool Quiet = false;
    QString Db; // --db: the customer store, overriding the [Database] settings

    TStoreLocation Store; // where the customer commands work (set by Init)
    QString TraceFile; // --trace: every frame of the link to this file

    TAppState State;
    TLineTrace Trace;
    TCliUi Ui;

    // Reads Defaults.ini and loads the language (the --lang choice or the setting); takes --db.
    // False with the reason in error when --db cannot be read.
    bool Init(QString* error = nullptr);
    // The COM number to open: --port, else the ComPort setting.
    int PortNumber() const { return Port >= 0 ? Port : State.Settings.ComPort; }
    // Sets the port record from the global options: port, device, port map, trace.
    void SetUpComm(TComm& comm);
};

// Exit statuses: 0 success, 1 failure, 2 usage error, 3 done with parts not done (each named),
// InterruptedStatus after Ctrl+C. The commands themselves are in the table of Command.h.
class TModuloDati;
class TCommandLine;
int CmdCustomerFind(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line);
// The completion script for bash (talvo2 completion bash).
QString CompletionScript();
// True when the command line asks for the configuration sheet, which needs a GUI application.
bool WantsGuiApplication(int argc, char* argv[]);

// Helpers for the commands.
// The arguments after the program's name, each file name with every byte it holds (see
// FileNameFromBytes): a name that is not UTF-8 still opens the file it names.
QStringList DecodedArguments(int argc, char* argv[]);
// Reads the image file named on the command line; a file longer than an image is read up to
// its 4248th byte and warned about on stderr, prefixed by who ("talvo2 image"). False with
// the reason in error.
bool ReadImageArg(TCliContext& ctx, const QString& who, const QString& path, TConfigImage& image, QString& error);
// "DIR holds no customer database ...; check --dir", saying where the console keeps its own.
QString NoCustomerDatabaseText(const TCliContext& ctx);
// The customer store of ctx is there to read: its table files built and sound (not busy), or
// the server database with its tables (made now when the user may). Otherwise says why on
// stderr, prefixed by who ("talvo2 customer"), and answers false.
bool RequireDatabase(TCliContext& ctx, const QString& who);
void PrintOut(const QString& text); // stdout, UTF-8, newline added
void PrintErr(const QString& text); // stderr, UTF-8, newline added
