// talvo2 get / send / message / ports: the device link from the command line.
#include "Cli.h"

#include "Doctor.h"
#include "ImageFile.h"
#include "PortProbe.h"
#include "LinkCommands.h"

#include "RegularFile.h"
#include <memory>

namespace {

// Each usage text is printed in full with --help and after every usage error of its command.
const char kGetUsage[] =
    "usage: talvo2 get SECTION FILE\n"
    "Reads SECTION from the device into the image FILE (created with a new customer's\n"
    "defaults when missing). The file is written only when the whole transfer succeeded.\n"
    "Exit status 3: the transfer ran to its end, but the device did not give some tables (the\n"
    "events' Contact-ID codes, which older devices lack); they are named, and the file is left as\n"
    "it was. Ctrl+C stops after the request in flight (exit status 130), the file left as it was.\n"
    "SECTION: phonebook | outputs | events | options | log | all";
const char kSendUsage[] =
    "usage: talvo2 send SECTION FILE [--verify]\n"
    "Writes SECTION of the image FILE to the device. When a transfer fails, says which sections\n"
    "the device received completely. Exit status 3: everything was written except the tables\n"
    "named (the events' Contact-ID codes the device did not take). --verify then reads SECTION\n"
    "back and compares it with FILE, as talvo2 verify does.\n"
    "Ctrl+C stops after the request in flight (exit status 130).\n"
    "SECTION: phonebook | outputs | events | options | all";
const char kVerifyUsage[] =
    "usage: talvo2 verify SECTION FILE\n"
    "Reads SECTION from the device and compares it with the image FILE, which is not\n"
    "changed. Prints each field that differs, one per line, as \"name: value in FILE ->\n"
    "value in the device\". Exit status 0 when every table was read and they are equal, 1 when\n"
    "they differ or the device could not be read, 3 when what was read is equal but some tables\n"
    "could not be read (each named as not compared).\n"
    "SECTION: phonebook | outputs | events | options | all";
const char kMessageUsage[] =
    "usage: talvo2 message play|record|stop N\n"
    "Voice message N (1..8): play prints the playing time in seconds the device answers;\n"
    "record starts a recording; stop stops playing or recording.";
const char kPortsUsage[] = "usage: talvo2 ports\n"
                           "The COM ports as the serial-port dialog lists them, each with its stable\n"
                           "name from /dev/serial/by-id when it has one.";
const char kDoctorUsage[] =
    "usage: talvo2 doctor\n"
    "Checks what commonly keeps the chosen port (--device, --port or the setting) from working:\n"
    "present, accessible, busy (and who holds it), membership of the port's group, ModemManager\n"
    "running, brltty installed. Each finding is printed with its fix; exit status 0 when nothing\n"
    "is wrong, 1 otherwise.";

// Looks for --help or -h anywhere among the arguments, so help wins over any other error on the
// same line.
bool WantsHelp(const QStringList& args) {
    return args.contains("--help") || args.contains("-h");
}

// Prints the message and the whole usage text on stderr; 2 is the usage status every command here
// returns.
int UsageError(const QString& message, const char* usage) {
    PrintErr("talvo2: " + message + "\n" + usage);
    return 2;
}

// The port record and link of one command, set from the global options and the settings.
struct TCliLink {
    // Declared before Link, so it is built first and destroyed after the TLink made from it.
    TComm Comm;
    std::unique_ptr<TLink> Link;
    explicit TCliLink(TCliContext& ctx) {
        // --port as given: the setting keeps one byte, and a port map may name ports beyond it.
        ctx.SetUpComm(Comm);
        // The link is built only after SetUpComm has filled Comm.
        Link = std::make_unique<TLink>(Comm, ctx.State);
        // The command reports its failures itself, in one message.
        Link->QuietFailures = true;
        Link->CancelRequested = Interrupted();
        ui_ = &ctx.Ui;
        // The UI points at this link while the object lives; the destructor takes the pointer
        // back.
        ui_->Link = Link.get();
    }
    ~TCliLink() {
        // CloseLink runs, then the UI's pointer is cleared, both before the unique_ptr deletes the
        // link. The UI is therefore never left pointing at a deleted link.
        CloseLink(*Link);
        ui_->Link = nullptr;
    }

  private:
    // Kept so the destructor can clear the link this object installed.
    TCliUi* ui_;
};

// Prints a transfer command's lines and returns its status.
int Finish(const TLinkOutcome& outcome) {
    // Every output line is printed, then every error line, whatever the status, so a failed
    // transfer still shows its lines.
    for (const QString& line : outcome.Out)
        PrintOut(line);
    for (const QString& message : outcome.Err)
        PrintErr(message);
    return outcome.Status;
}

// Parses "SECTION FILE"; returns 0 or the usage error's status.
int ParseTransfer(const QStringList& args, const char* usage, bool forSend, TLinkSection& section, QString& file) {
    // Exactly two arguments. One argument gives "SECTION and FILE are needed"; three give "too
    // many arguments".
    if (args.size() != 2)
        return UsageError(args.size() < 2 ? "SECTION and FILE are needed" : "too many arguments", usage);
    // With forSend, a section that parses as Log is still refused as unknown, as in "send log
    // x.tv2". get passes false and accepts it.
    if (!ParseLinkSection(args[0], section) || (forSend && section == TLinkSection::Log))
        return UsageError("unknown section \"" + args[0] + "\"", usage);
    file = args[1];
    return 0;
}

} // namespace

int CmdGet(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kGetUsage);
        return 0;
    }
    TLinkSection section;
    QString file;
    if (const int rc = ParseTransfer(args, kGetUsage, false, section, file))
        return rc;

    TConfigImage image;
    QString error;
    // An existing FILE is the base, so fields outside SECTION keep the file's values. A missing
    // FILE starts from a new customer's defaults.
    if (PathExists(file)) {
        if (!ReadImageArg(ctx, QStringLiteral("talvo2"), file, image, error)) {
            PrintErr("talvo2: " + error);
            return 1;
        }
    } else {
        InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
    }
    // A target that cannot be written is refused before the port is touched.
    if (!CanWriteImageFile(file, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    TLinkOutcome outcome;
    {
        // The inner scope destroys the link, closing the port, before any outcome is printed or
        // the file written.
        TCliLink cli(ctx);
        outcome = GetCommand(*cli.Link, section, image);
    }
    // The file is written only when everything arrived: a file with fields the device did not
    // give is not the device's configuration.
    if (const int rc = Finish(outcome))
        return rc;
    if (!WriteImageFile(file, image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    return 0;
}

int CmdSend(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kSendUsage);
        return 0;
    }
    TLinkSection section;
    QString file;
    QStringList rest = args;
    // --verify may stand anywhere. removeAll drops every copy, so only SECTION and FILE remain for
    // ParseTransfer.
    const bool verify = rest.removeAll(QStringLiteral("--verify")) > 0;
    if (const int rc = ParseTransfer(rest, kSendUsage, true, section, file))
        return rc;

    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), file, image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    // FILE is read before the link is made, so a file that cannot be read never touches the port.
    TCliLink cli(ctx);
    return Finish(SendCommand(*cli.Link, section, image, verify, ctx.Quiet));
}

int CmdVerify(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kVerifyUsage);
        return 0;
    }
    TLinkSection section;
    QString file;
    // The event log is not part of a customer's configuration: nothing to verify.
    if (const int rc = ParseTransfer(args, kVerifyUsage, true, section, file))
        return rc;

    TConfigImage expected;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), file, expected, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    TCliLink cli(ctx);
    // VerifyCommand reads the device and compares; expected is only read from FILE.
    return Finish(VerifyCommand(*cli.Link, section, expected, ctx.Quiet));
}

int CmdMessage(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kMessageUsage);
        return 0;
    }
    // The argument count, the command word and the number are all checked before the port is
    // touched.
    if (args.size() != 2)
        return UsageError("a command and a message number are needed", kMessageUsage);
    const QString command = args[0];
    if (command != "play" && command != "record" && command != "stop")
        return UsageError("unknown message command \"" + command + "\"", kMessageUsage);
    bool isNumber = false;
    const int n = args[1].toInt(&isNumber);
    if (!isNumber || n < 1 || n > 8)
        return UsageError("the message number must be 1..8", kMessageUsage);
    // Messages 1..8 map to tables 501..508; message 3 is table 503.
    const uint16_t table = uint16_t(500 + n);

    TCliLink cli(ctx);
    TLink& link = *cli.Link;
    // This command opens the link itself. With QuietFailures set, the failure is printed here from
    // the state's ErrorText.
    if (!OpenLink(link)) {
        PrintErr(ctx.State.ErrorText);
        return 1;
    }
    // Zeroed, so a record write carries its command in byte 0 and zeros after it.
    uint8_t block[Table::BlockSize]{};
    bool ok = false;
    if (command == "play") {
        // Reading the message's record is the play command; the answer is the playing time.
        ok = ReadTable(link, table, 1, block);
        if (ok) {
            if (!ctx.Quiet)
                PrintErr(ctx.State.LangText(119) + "...");
            // Only the answer's first byte is printed, in decimal: a byte of 12 prints "12".
            PrintOut(QString::number(block[0]));
        }
    } else if (command == "record") {
        // The longer timeout is set only around the record and stop requests and reset right
        // after, so later requests use the normal one.
        link.LongTimeout = true;
        block[0] = 0x55; // the record command
        ok = WriteTable(link, table, 1, block);
        link.LongTimeout = false;
        if (ok && !ctx.Quiet)
            PrintErr(ctx.State.LangText(121) + "...");
    } else {
        link.LongTimeout = true;
        TTableInfo info;
        ok = GetTableInfo(link, table, info); // a table-information request is the stop command
        link.LongTimeout = false;
    }
    // The link is closed before the error is printed from ErrorText.
    CloseLink(link);
    if (!ok)
        PrintErr(ctx.State.ErrorText);
    return ok ? 0 : 1;
}

int CmdPorts(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kPortsUsage);
        return 0;
    }
    if (!args.isEmpty())
        return UsageError("ports takes no arguments", kPortsUsage);
    // Each probed port is one line, worded by PortEntryText with two catalogue texts.
    for (const TPortEntry& entry : ProbePorts(ctx.State.LanguageDir()))
        PrintOut(PortEntryText(entry, ctx.State.LangText(138), ctx.State.LangText(410)));
    return 0;
}

int CmdDoctor(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kDoctorUsage);
        return 0;
    }
    if (!args.isEmpty())
        return UsageError("doctor takes no arguments", kDoctorUsage);
    const int port = ctx.PortNumber();
    // With --device the path is used as given; otherwise PortDevice maps the configured port
    // number to a device.
    const QString device = ctx.Device.isEmpty() ? PortDevice(port, ctx.State.LanguageDir()) : ctx.Device;
    // The shown name is COM plus the number, so port 3 gives "COM3", or the device itself. A /dev/
    // prefix is removed, so "/dev/ttyUSB0" becomes "ttyUSB0".
    QString name = ctx.Device.isEmpty() ? QStringLiteral("COM%1").arg(port) : ctx.Device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    const std::vector<TDoctorFinding> findings = CheckPort(name, device, TDoctorEnv::System(), ctx.State.Catalogue);
    PrintOut(DoctorReport(findings, ctx.State.Catalogue));
    // The report is printed either way; the status is 1 when HasProblem finds any problem, else 0.
    return HasProblem(findings) ? 1 : 0;
}
