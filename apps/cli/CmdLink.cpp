// talvo2 get / send / message / ports: the device link from the command line.
#include "Cli.h"

#include "Doctor.h"
#include "ImageFields.h"
#include "ImageFile.h"
#include "PortProbe.h"
#include "Transfers.h"

#include <QFileInfo>
#include <memory>

namespace {

const char kGetUsage[] =
    "usage: talvo2 get SECTION FILE\n"
    "Reads SECTION from the device into the image FILE (created with a new customer's\n"
    "defaults when missing). The file is written only when the whole transfer succeeded.\n"
    "SECTION: phonebook | outputs | events | options | log | all";
const char kSendUsage[] = "usage: talvo2 send SECTION FILE\n"
                          "Writes SECTION of the image FILE to the device.\n"
                          "SECTION: phonebook | outputs | events | options | all";
const char kVerifyUsage[] =
    "usage: talvo2 verify SECTION FILE\n"
    "Reads SECTION from the device and compares it with the image FILE, which is not\n"
    "changed. Prints each field that differs, one per line, as \"name: value in FILE ->\n"
    "value in the device\". Exit status 0 when they are equal, 1 when they differ or the\n"
    "device could not be read.\n"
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

bool WantsHelp(const QStringList& args) {
    return args.contains("--help") || args.contains("-h");
}

int UsageError(const QString& message, const char* usage) {
    PrintErr("talvo2: " + message + "\n" + usage);
    return 2;
}

// The port record and link of one command, set from the global options and the settings.
struct TCliLink {
    TComm Comm;
    std::unique_ptr<TLink> Link;
    explicit TCliLink(TCliContext& ctx) {
        // --port as given: the setting keeps one byte, and a port map may name ports beyond it.
        ctx.SetUpComm(Comm);
        Link = std::make_unique<TLink>(Comm, ctx.State);
    }
    ~TCliLink() { CloseLink(*Link); }
};

enum class Section { Phonebook, Outputs, Events, Options, Log, All };

bool ParseSection(const QString& name, Section& section) {
    static const std::pair<const char*, Section> kNames[] = {
        {"phonebook", Section::Phonebook}, {"outputs", Section::Outputs}, {"events", Section::Events},
        {"options", Section::Options},     {"log", Section::Log},         {"all", Section::All}};
    for (const auto& [text, value] : kNames)
        if (name == QLatin1String(text)) {
            section = value;
            return true;
        }
    return false;
}

bool Receive(TLink& link, Section section, TConfigImage& image) {
    switch (section) {
    case Section::Phonebook:
        return ReceivePhonebook(link, image);
    case Section::Outputs:
        return ReceiveOutputs(link, UsciteOf(image));
    // As the events page's Get: the options first, the events only when they arrived.
    case Section::Events:
        return ReceiveOptions(link, OpzioniOf(image), CodiciOf(image)) &&
               ReceiveEvents(link, EventiOf(image));
    case Section::Options:
        return ReceiveOptions(link, OpzioniOf(image), CodiciOf(image));
    case Section::Log:
        return ReceiveEventLog(link, LogOf(image));
    case Section::All:
        return ReceiveAll(link, image);
    }
    return false;
}

bool Send(TLink& link, Section section, const TConfigImage& image) {
    switch (section) {
    case Section::Phonebook:
        return SendPhonebook(link, image);
    case Section::Outputs:
        return SendOutputs(link, image.Word32(Image::UsciteOffset));
    case Section::Events:
        return SendEvents(link, EventiOf(image));
    case Section::Options:
        return SendOptions(link, OpzioniOf(image), CodiciOf(image));
    case Section::All:
        return SendAll(link, image);
    case Section::Log:
        break;
    }
    return false;
}

// Parses "SECTION FILE"; returns 0 or the usage error's status.
int ParseTransfer(const QStringList& args, const char* usage, bool forSend, Section& section, QString& file) {
    if (args.size() != 2)
        return UsageError(args.size() < 2 ? "SECTION and FILE are needed" : "too many arguments", usage);
    if (!ParseSection(args[0], section) || (forSend && section == Section::Log))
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
    Section section;
    QString file;
    if (const int rc = ParseTransfer(args, kGetUsage, false, section, file))
        return rc;

    TConfigImage image;
    QString error;
    if (QFileInfo::exists(file)) {
        if (!ReadImageFile(file, image, error)) {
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
    ctx.State.CurrentImage = &image;

    TCliLink cli(ctx);
    // The transfers and the link show their own failures (on stderr here).
    const bool ok = OpenLink(*cli.Link) && Receive(*cli.Link, section, image);
    CloseLink(*cli.Link);
    ctx.State.CurrentImage = nullptr;
    if (!ok)
        return 1;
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
    Section section;
    QString file;
    if (const int rc = ParseTransfer(args, kSendUsage, true, section, file))
        return rc;

    TConfigImage image;
    QString error;
    if (!ReadImageFile(file, image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    ctx.State.CurrentImage = &image;
    TCliLink cli(ctx);
    const bool ok = OpenLink(*cli.Link) && Send(*cli.Link, section, image);
    CloseLink(*cli.Link);
    ctx.State.CurrentImage = nullptr;
    return ok ? 0 : 1;
}

int CmdVerify(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kVerifyUsage);
        return 0;
    }
    Section section;
    QString file;
    // The event log is not part of a customer's configuration: nothing to verify.
    if (const int rc = ParseTransfer(args, kVerifyUsage, true, section, file))
        return rc;

    TConfigImage expected;
    QString error;
    if (!ReadImageFile(file, expected, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    // The device's sections land in a copy, so that whatever the transfer does not move
    // compares equal.
    TConfigImage device = expected;
    ctx.State.CurrentImage = &device;
    TCliLink cli(ctx);
    const bool ok = OpenLink(*cli.Link) && Receive(*cli.Link, section, device);
    CloseLink(*cli.Link);
    ctx.State.CurrentImage = nullptr;
    if (!ok)
        return 1;
    const auto differences = DiffImages(expected, device, &ctx.State.Catalogue);
    for (const auto& [a, b] : differences)
        PrintOut(a.Name + ": " + a.Value + " -> " + b.Value);
    if (!ctx.Quiet && differences.isEmpty())
        PrintErr("the device holds the same configuration");
    return differences.isEmpty() ? 0 : 1;
}

int CmdMessage(TCliContext& ctx, const QStringList& args) {
    if (WantsHelp(args)) {
        PrintOut(kMessageUsage);
        return 0;
    }
    if (args.size() != 2)
        return UsageError("a command and a message number are needed", kMessageUsage);
    const QString command = args[0];
    if (command != "play" && command != "record" && command != "stop")
        return UsageError("unknown message command \"" + command + "\"", kMessageUsage);
    bool isNumber = false;
    const int n = args[1].toInt(&isNumber);
    if (!isNumber || n < 1 || n > 8)
        return UsageError("the message number must be 1..8", kMessageUsage);
    const uint16_t table = uint16_t(500 + n);

    TCliLink cli(ctx);
    TLink& link = *cli.Link;
    if (!OpenLink(link))
        return 1;
    uint8_t block[Table::BlockSize]{};
    bool ok = false;
    if (command == "play") {
        // Reading the message's record is the play command; the answer is the playing time.
        ok = ReadTable(link, table, 1, block);
        if (ok) {
            if (!ctx.Quiet)
                PrintErr(ctx.State.LangText(119) + "...");
            PrintOut(QString::number(block[0]));
        }
    } else if (command == "record") {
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
    const QString device = ctx.Device.isEmpty() ? PortDevice(port, ctx.State.LanguageDir()) : ctx.Device;
    QString name = ctx.Device.isEmpty() ? QStringLiteral("COM%1").arg(port) : ctx.Device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    const std::vector<TDoctorFinding> findings = CheckPort(name, device, TDoctorEnv::System(), ctx.State.Catalogue);
    PrintOut(DoctorReport(findings, ctx.State.Catalogue));
    return HasProblem(findings) ? 1 : 0;
}
