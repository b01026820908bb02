// talvo2's main work: the global options, the settings, then the command.
#include "CliRun.h"

#include "Cli.h"
#include "Command.h"
#include "ProgramDir.h"
#include "Version.h"

#include <cstdio>
#include <unistd.h>

namespace {
// Runs one invocation of talvo2: it parses the global options, checks them, resolves the command,
// and reads the settings and opens the trace only when the command needs them, then hands the
// words to the command table. Everything the tool prints passes through WriteOut and WriteErr,
// which send it to the innermost TCliCapture of the running thread while a TCaptureOutput lives,
// and otherwise to stdout and stderr. A TCaptureOutput puts back the capture that was active
// before it when it is destroyed, so nested captures must end in reverse order of creation.
// RunTalvo2Captured wraps one run in such a capture for in-process callers.
thread_local TCliCapture* capturing = nullptr;

// A usage problem: the reason, then the main usage, with exit status 2.
int incomplete(const QString& problem) {
    PrintErr("talvo2: " + problem + '\n' + MainUsage());
    return 2;
}
} // namespace

// Keeps the capture that was active before, so nested captures unwind to it.
TCaptureOutput::TCaptureOutput(TCliCapture& capture) : previous_(capturing) {
    capturing = &capture;
}

TCaptureOutput::~TCaptureOutput() {
    capturing = previous_;
}

void WriteOut(const QByteArray& bytes) {
    if (capturing) {
        capturing->Out += bytes;
        return;
    }
    // Flushed at once, so lines on stdout and stderr keep their order when both go to one terminal
    // or pipe.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void WriteErr(const QByteArray& bytes) {
    if (capturing) {
        capturing->Err += bytes;
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool ErrIsTerminal() {
    // A capture never counts as a terminal, so the progress shows as lines and not as a redrawn
    // bar.
    return !capturing && isatty(fileno(stderr));
}

int RunTalvo2(const QStringList& args) {
    QCommandLineParser parser;
    AddParserOptions(parser, GlobalOptions());
    // Global options stand before the command; what follows it is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // QCommandLineParser takes the first word as the program's name, hence the prepended "talvo2".
    const bool parsed = parser.parse(QStringList{QStringLiteral("talvo2")} + args);
    // --help is answered before the parse result is checked.
    if (parser.isSet(QStringLiteral("help"))) {
        PrintOut(MainUsage());
        return 0;
    }
    if (!parsed)
        return incomplete(
            ParserProblem(parser, args, GlobalOptions(), QStringLiteral("unknown or incomplete option %1")));
    if (parser.isSet(QStringLiteral("version"))) {
        PrintOut("talvo2 " + ConsoleVersion());
        return 0;
    }

    TCliContext ctx;
    // The console's program directory unless --dir names another: the tool and the console
    // see the same customers and settings.
    ctx.Dir = DefaultProgramDir();
    if (parser.isSet("dir"))
        ctx.Dir = parser.value("dir");
    ctx.Device = parser.value("device");
    ctx.Db = parser.value("db");
    ctx.Lang = parser.value("lang");
    ctx.TraceFile = parser.value("trace");
    ctx.Quiet = parser.isSet("quiet");
    // Every value given is checked, as typed.
    for (const char* name : {"port", "attempts"}) {
        // Every value of a repeated option is checked, and the last one stays: "--port 0" stops
        // with status 2, "--attempts 300" too, while --port has no upper bound.
        for (const QString& v : parser.values(name)) {
            const QString option = QStringLiteral("--") + name;
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok) {
                PrintErr("talvo2: " + option + " needs a number");
                return 2;
            }
            if (option == "--port" ? n < 1 : (n < 1 || n > 255)) {
                PrintErr("talvo2: " + option +
                         (option == "--port" ? " needs a port number of 1 or more"
                                             : " needs a number from 1 to 255"));
                return 2;
            }
            (option == "--port" ? ctx.Port : ctx.Attempts) = n;
        }
    }

    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        PrintErr(MainUsage());
        return 2;
    }
    const TCommandTable& table = CliCommands();
    const QString command = rest[0];
    // A group takes the next word as its subcommand ("customer export-csv"); any other word is
    // looked up as a command without a group.
    const TCommand* resolved =
        table.FindGroup(command) ? table.Find(command, rest.value(1)) : table.Find(QString(), command);
    // A command without NeedsSettings runs before Init, so Defaults.ini is not read, no language
    // is loaded and no trace is opened.
    if (resolved && !resolved->NeedsSettings)
        return table.Run(ctx, rest);

    // Set before Init, which hands the Ui to the language loading.
    ctx.Ui.Quiet = ctx.Quiet;
    QString error;
    // Only --db can make Init fail, hence the prefix.
    if (!ctx.Init(&error)) {
        PrintErr("talvo2: --db: " + error);
        return 2;
    }
    // Opened after Init and before the command, so SetUpComm finds the trace open and records
    // every frame.
    if (!ctx.TraceFile.isEmpty()) {
        if (!ctx.Trace.Open(ctx.TraceFile, QStringLiteral("talvo2 ") + command, error)) {
            PrintErr("talvo2: cannot write the trace " + error);
            return 1;
        }
    }
    return table.Run(ctx, rest);
}

TCliResult RunTalvo2Captured(const QStringList& args) {
    TCliCapture capture;
    TCliResult result;
    {
        TCaptureOutput redirect(capture);
        result.Status = RunTalvo2(args);
    }
    // Decoded as UTF-8, the encoding PrintOut and PrintErr write.
    result.Out = QString::fromUtf8(capture.Out);
    result.Err = QString::fromUtf8(capture.Err);
    return result;
}
