// talvo2 get / send / verify: moving a section of the configuration between the device and an
// image file.
#include "CliLink.h"
#include "Command.h"

#include "ImageFile.h"
#include "RegularFile.h"

namespace {
// Parses "SECTION FILE"; returns 0 or the usage error's status.
int ParseTransfer(const TCommandLine& line, bool forSend, TLinkSection& section, QString& file) {
    const QStringList& args = line.Positional();
    if (args.size() != 2)
        return line.UsageError(args.size() < 2 ? "SECTION and FILE are needed" : "too many arguments");
    if (!ParseLinkSection(args[0], section) || (forSend && section == TLinkSection::Log))
        return line.UsageError("unknown section \"" + args[0] + "\"");
    file = args[1];
    return 0;
}

int CmdGet(TCliContext& ctx, const TCommandLine& line) {
    TLinkSection section;
    QString file;
    if (const int rc = ParseTransfer(line, false, section, file))
        return rc;

    TConfigImage image;
    QString error;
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

int CmdSend(TCliContext& ctx, const TCommandLine& line) {
    TLinkSection section;
    QString file;
    const bool verify = line.IsSet("verify");
    if (const int rc = ParseTransfer(line, true, section, file))
        return rc;

    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), file, image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    TCliLink cli(ctx);
    return Finish(SendCommand(*cli.Link, section, image, verify, ctx.Quiet));
}

int CmdVerify(TCliContext& ctx, const TCommandLine& line) {
    TLinkSection section;
    QString file;
    // The event log is not part of a customer's configuration: nothing to verify.
    if (const int rc = ParseTransfer(line, true, section, file))
        return rc;

    TConfigImage expected;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), file, expected, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    TCliLink cli(ctx);
    return Finish(VerifyCommand(*cli.Link, section, expected, ctx.Quiet));
}

} // namespace

void AddTransferCommands(TCommandTable& table) {
    TCommand c;
    c.Who = "talvo2";
    c.Name = "get";
    c.Description = "read SECTION from the device into FILE";
    c.Help = "Reads SECTION from the device into the image FILE (created with a new customer's\n"
             "defaults when missing). The file is written only when the whole transfer succeeded.\n"
             "Exit status 3: the transfer ran to its end, but the device did not give some tables (the\n"
             "events' Contact-ID codes, which older devices lack); they are named, and the file is left as\n"
             "it was. Ctrl+C stops after the request in flight (exit status 130), the file left as it was.\n"
             "SECTION: phonebook | outputs | events | options | log | all";
    c.Arguments = {{"SECTION",
                    "the part of the configuration",
                    TValueKind::Words,
                    {"phonebook", "outputs", "events", "options", "log", "all"}},
                   {"FILE", "the image file", TValueKind::ImageFile}};
    c.Body = CmdGet;
    table.Commands.push_back(c);

    c.Name = "send";
    c.Description = "write SECTION of FILE to the device; --verify reads it back\n"
                    "and compares (exit status 1 when the device differs)";
    c.Help = "Writes SECTION of the image FILE to the device. When a transfer fails, says which sections\n"
             "the device received completely. Exit status 3: everything was written except the tables\n"
             "named (the events' Contact-ID codes the device did not take).\n"
             "Ctrl+C stops after the request in flight (exit status 130).\n"
             "SECTION: phonebook | outputs | events | options | all";
    c.Arguments = {{"SECTION",
                    "the part of the configuration",
                    TValueKind::Words,
                    {"phonebook", "outputs", "events", "options", "all"}},
                   {"FILE", "the image file", TValueKind::ImageFile}};
    c.Options = {{{"verify"}, "", "then read SECTION back and compare it with FILE, as talvo2 verify does"}};
    c.Body = CmdSend;
    table.Commands.push_back(c);

    c.Name = "verify";
    c.Description = "compare SECTION of the device with FILE";
    c.Help = "Reads SECTION from the device and compares it with the image FILE, which is not\n"
             "changed. Prints each field that differs, one per line, as \"name: value in FILE ->\n"
             "value in the device\". Exit status 0 when every table was read and they are equal, 1 when\n"
             "they differ or the device could not be read, 3 when what was read is equal but some tables\n"
             "could not be read (each named as not compared).\n"
             "SECTION: phonebook | outputs | events | options | all";
    c.Options = {};
    c.Body = CmdVerify;
    table.Commands.push_back(c);
}
