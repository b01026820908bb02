// talvo2: the console's core without a window.
#include "Cli.h"
#include "ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <memory>

namespace {
const char kUsage[] =
    "usage: talvo2 [--dir DIR] [--db URL] [--port N] [--device PATH] [--attempts N] [--lang NAME]\n"
    "              [--quiet] [--trace FILE] COMMAND ...\n"
    "\n"
    "commands:\n"
    "  image new|show|diff ...        configuration image files\n"
    "  get SECTION FILE               read SECTION from the device into FILE\n"
    "  send SECTION FILE [--verify]   write SECTION of FILE to the device; --verify reads it back\n"
    "                                 and compares (exit status 1 when the device differs)\n"
    "  verify SECTION FILE            compare SECTION of the device with FILE\n"
    "  message play|record|stop N     voice message N (1..8)\n"
    "  log export FILE OUT ...        the event log of an image as text, CSV or JSON\n"
    "  ports                          the COM ports as the port dialog lists them\n"
    "  doctor                         check what keeps the port from working, with fixes\n"
    "  customer list|save|load|delete|new-code|find|history|diff ...\n"
    "  store copy --from URL --to URL copy every customer from one store to another\n"
    "  firmware upgrade|pack|image ...\n"
    "  report FILE OUT.pdf            the configuration sheet of an image as a PDF\n"
    "\n"
    "--dir names the program directory (Data/, Language/); without it the console's own,\n"
    "~/.local/share/talvo2 ($XDG_DATA_HOME/talvo2 when that is set), whatever the current folder.\n"
    "\n"
    "--db names the customer store: postgresql://user@host:port/name for a server database, or a\n"
    "program directory whose Data/ holds the table files; without it the [Database] settings\n"
    "of Defaults.ini decide (the table files of the program directory by default).\n"
    "\n"
    "--trace FILE appends every frame of the link, with its direction and time, to FILE.\n"
    "COMMAND --help tells more about each command.";

bool takeValue(const QStringList& args, int& i, QString& out) {
    if (i + 1 >= args.size())
        return false;
    out = args[++i];
    return true;
}
} // namespace

int main(int argc, char* argv[]) {
    // The configuration sheet lays out text with Qt GUI's fonts; no display is needed.
    const bool gui = WantsGuiApplication(argc, argv);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    InstallInterruptHandler();
    // The arguments as given: Qt's own decoding would turn the bytes of a file name that is not
    // UTF-8 into replacement characters, naming another file.
    QStringList args = DecodedArguments(argc, argv);
    TCliContext ctx;
    // The console's program directory unless --dir names another: the tool and the console
    // see the same customers and settings.
    ctx.Dir = DefaultProgramDir();

    int i = 0;
    for (; i < args.size(); ++i) {
        // "--db=URL" is "--db URL".
        if (args[i].startsWith("--") && args[i].contains('=')) {
            args.insert(i + 1, args[i].section('=', 1));
            args[i] = args[i].section('=', 0, 0);
        }
        const QString& a = args[i];
        QString v;
        bool ok = true;
        if (a == "--dir" && takeValue(args, i, v))
            ctx.Dir = v;
        else if (a == "--port" && takeValue(args, i, v))
            ctx.Port = v.toInt(&ok);
        else if (a == "--device" && takeValue(args, i, v))
            ctx.Device = v;
        else if (a == "--attempts" && takeValue(args, i, v))
            ctx.Attempts = v.toInt(&ok);
        else if (a == "--db" && takeValue(args, i, v))
            ctx.Db = v;
        else if (a == "--lang" && takeValue(args, i, v))
            ctx.Lang = v;
        else if (a == "--trace" && takeValue(args, i, v))
            ctx.TraceFile = v;
        else if (a == "--quiet")
            ctx.Quiet = true;
        else if (a == "--help" || a == "-h") {
            PrintOut(kUsage);
            return 0;
        } else if (a.startsWith("--")) {
            PrintErr("talvo2: unknown or incomplete option " + a + "\n" + kUsage);
            return 2;
        } else
            break;
        if (!ok) {
            PrintErr("talvo2: " + a + " needs a number");
            return 2;
        }
        if ((a == "--port" && ctx.Port < 1) || (a == "--attempts" && (ctx.Attempts < 1 || ctx.Attempts > 255))) {
            PrintErr("talvo2: " + a + (a == "--port" ? " needs a port number of 1 or more" : " needs a number from 1 to 255"));
            return 2;
        }
    }
    if (i >= args.size()) {
        PrintErr(kUsage);
        return 2;
    }
    const QString command = args[i];
    const QStringList rest = args.mid(i + 1);
    ctx.Ui.Quiet = ctx.Quiet;
    QString error;
    if (!ctx.Init(&error)) {
        PrintErr("talvo2: --db: " + error);
        return 2;
    }
    if (!ctx.TraceFile.isEmpty()) {
        if (!ctx.Trace.Open(ctx.TraceFile, QStringLiteral("talvo2 ") + command, error)) {
            PrintErr("talvo2: cannot write the trace " + error);
            return 1;
        }
    }

    if (command == "store")
        return CmdStore(ctx, rest);
    if (command == "image")
        return CmdImage(ctx, rest);
    if (command == "get")
        return CmdGet(ctx, rest);
    if (command == "send")
        return CmdSend(ctx, rest);
    if (command == "verify")
        return CmdVerify(ctx, rest);
    if (command == "message")
        return CmdMessage(ctx, rest);
    if (command == "log")
        return CmdLog(ctx, rest);
    if (command == "ports")
        return CmdPorts(ctx, rest);
    if (command == "doctor")
        return CmdDoctor(ctx, rest);
    if (command == "customer")
        return CmdCustomer(ctx, rest);
    if (command == "firmware")
        return CmdFirmware(ctx, rest);
    if (command == "report")
        return CmdReport(ctx, rest);
    PrintErr("talvo2: unknown command " + command + "\n" + kUsage);
    return 2;
}
