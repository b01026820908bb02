// talvo2 firmware: upgrade the device, wrap plain Intel HEX as a firmware file section, and
// show the finished image an upgrade would send.
#include "Cli.h"
#include "Command.h"

#include "HexReader.h"
#include "RegularFile.h"
#include "SerialPort.h"
#include "Transfers.h"
#include "UpgradeFirmware.h"

#include <QDir>
#include <QFile>

namespace {
// Options shared by the three firmware commands and filled by ParseArgs. board starts at
// Firmware::TalvoSection, so a command given no --board uses that section. boardGiven lets pack
// tell an explicit --board from that default.
struct TArgs {
    QStringList positional;
    QString output;
    int board = Firmware::TalvoSection;
    bool boardGiven = false;
    bool bootArea = false;
};

// Takes the parsed line; returns 0 when fine, else the usage exit status.
int ParseArgs(const TCommandLine& line, TArgs& out) {
    // Every field is copied whatever the command; each command then checks only the fields it
    // needs.
    out.positional = line.Positional();
    out.output = line.Value("o");
    out.bootArea = line.IsSet("boot-area");
    if (line.IsSet("board")) {
        bool ok = false;
        // A non-numeric value such as "x" leaves ok false, and a number outside
        // Firmware::FirstSection..LastSection is refused the same way. Both give the usage status,
        // not exit status 1.
        out.board = line.Value("board").toInt(&ok);
        if (!ok || out.board < Firmware::FirstSection || out.board > Firmware::LastSection)
            return line.UsageError("--board takes a section number 1..6");
        // Set only after the range check passes, so boardGiven is never true for an unusable
        // section.
        out.boardGiven = true;
    }
    return 0;
}

bool ReadFile(const QString& path, QByteArray& content) {
    QString error;
    // ReadFirmwareInput composes the whole message, so only the program prefix is added here.
    if (!ReadFirmwareInput(path, content, error, QStringLiteral("file"))) {
        PrintErr(QStringLiteral("talvo2: ") + error);
        return false;
    }
    return true;
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QString reason;
    if (!WriteOutputFile(path, content, reason)) {
        // The file is named as ShownFileName renders it, followed by the reason WriteOutputFile
        // gave.
        PrintErr(QStringLiteral("talvo2: cannot write %1: %2").arg(ShownFileName(path), reason));
        return false;
    }
    return true;
}

// Loads a board section into a finished image, telling why when it cannot.
bool LoadImage(TCliContext& ctx, const QString& file, int board, FirmwareImage& image) {
    QString error;
    // Only Ok returns true; the return after the switch covers any value outside the three listed
    // cases.
    switch (LoadFirmwareFile(file, board, image, error)) {
    case FirmwareLoad::Ok:
        return true;
    case FirmwareLoad::NoSection: {
        // One line: the catalogue's words and the detail the installer can act on.
        const QString text = ctx.State.LangText(208);
        // The first arg call fills %1 and %2 and the second fills %3. For x.hex, board 4 and an
        // empty catalogue text this prints "talvo2: x.hex: (board section 4 not found, ...)". A
        // non-empty text is followed by one space before the bracket.
        PrintErr(QStringLiteral("talvo2: %1: %2(board section %3 not found, or not beginning with an "
                                "extended linear address record)")
                     .arg(QDir::toNativeSeparators(file), text.isEmpty() ? QString() : text + " ")
                     .arg(board));
        return false;
    }
    case FirmwareLoad::Failed:
        PrintErr("talvo2: " + error);
        return false;
    }
    return false;
}

int UpgradeCommand(TCliContext& ctx, const TCommandLine& line) {
    TArgs a;
    if (const int rc = ParseArgs(line, a))
        return rc;
    if (a.positional.size() != 1)
        return line.UsageError("upgrade needs one firmware file");
    const QString file = a.positional[0];

    // A file that cannot make an image is refused before the port is touched.
    FirmwareImage image;
    // The image is built only to refuse a bad file early. UpgradeFirmware is given the file path
    // and Firmware::TalvoSection again, not this image.
    if (!LoadImage(ctx, file, Firmware::TalvoSection, image))
        return 1;

    TComm comm;
    ctx.SetUpComm(comm);
    TLink link(comm, ctx.State);
    if (!OpenLink(link))
        return 1; // OpenLink has said why; without a port every ping would go unanswered
    // The boot loader speaks at 115200 bit/s, 8N1: open the port afresh with exactly that.
    CommClose(comm);
    comm.BaudIndex = 11;
    CommOpen(comm);
    const TUpgradeResult result = UpgradeFirmware(link, file, a.bootArea, false, Firmware::TalvoSection);
    CloseLink(link);
    // The progress display is hidden whatever the outcome, after the link is closed.
    ctx.Ui.Progress(Progress::Hide);
    // The success note goes to stderr, leaving stdout empty; --quiet hides the note but not the
    // exit status.
    if (result.Outcome == UpgradeOutcome::Completed && !ctx.Quiet)
        PrintErr("talvo2: firmware upgrade complete");
    return result.Outcome == UpgradeOutcome::Completed ? 0 : 1;
}

int PackCommand(TCliContext&, const TCommandLine& line) {
    TArgs a;
    if (const int rc = ParseArgs(line, a))
        return rc;
    // All three are checked together, so any one missing gives the same usage message. Requiring
    // boardGiven stops pack from falling back to the default section.
    if (a.positional.size() != 1 || a.output.isEmpty() || !a.boardGiven)
        return line.UsageError("pack needs PLAIN.hex, --board N and -o FILE");
    QByteArray plain;
    if (!ReadFile(a.positional[0], plain))
        return 1;
    QList<QByteArray> lines;
    // An existing output's lines are the starting point, so only section N is replaced and the
    // other sections stay. A new output starts from no lines.
    if (PathExists(a.output)) {
        QByteArray existing;
        if (!ReadFile(a.output, existing))
            return 1;
        lines = SplitFirmwareLines(existing);
    }
    QString error;
    // PackFirmwareSection edits lines in place. On failure the message names the plain input file,
    // and nothing is written.
    if (!PackFirmwareSection(lines, a.board, SplitFirmwareLines(plain), error)) {
        PrintErr(QStringLiteral("talvo2: %1: %2").arg(QDir::toNativeSeparators(a.positional[0]), error));
        return 1;
    }
    // Lines are joined with CR LF, and one more CR LF ends the last line.
    return WriteFile(a.output, lines.join("\r\n") + "\r\n") ? 0 : 1;
}

int ImageCommand(TCliContext& ctx, const TCommandLine& line) {
    TArgs a;
    if (const int rc = ParseArgs(line, a))
        return rc;
    if (a.positional.size() != 1 || a.output.isEmpty())
        return line.UsageError("image needs FILE and -o BIN");
    FirmwareImage image;
    // Unlike upgrade, image loads the section given by --board, or Firmware::TalvoSection when it
    // is absent.
    if (!LoadImage(ctx, a.positional[0], a.board, image))
        return 1;
    // The image's bytes are written unchanged; the size is narrowed to int for QByteArray's
    // constructor.
    return WriteFile(a.output, QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size())))
               ? 0
               : 1;
}
} // namespace

void AddFirmwareCommands(TCommandTable& table) {
    table.Groups.push_back(
        {"firmware", "load a firmware file into the device; pack and inspect firmware files",
         "Exit status: 0 done, 1 failed (or the device did not confirm every block), 2 usage.",
         "talvo2 firmware", "which firmware command?", "unknown firmware command %1"});
    // One TCommand is reused for all three commands. Group and Who are set once; each command then
    // overwrites Name, Description, Arguments, Options and Body before being pushed.
    TCommand c;
    c.Group = "firmware";
    c.Who = "talvo2 firmware";
    // Shared by pack and image; its values are listed as TValueKind::Words choices.
    const TOptionSpec board{
        {"board"}, "N", "board section 1..6", "", TValueKind::Words, {"1", "2", "3", "4", "5", "6"}};

    c.Name = "upgrade";
    c.Description = "load the device's board section (4) of a firmware file into the device\n"
                    "through its boot loader; --boot-area also rewrites the boot loader's pages";
    c.Arguments = {{"HEXFILE", "the firmware file", TValueKind::HexFile}};
    c.Options = {{{"boot-area"}, "", "also rewrite the boot loader's pages"}};
    c.Body = UpgradeCommand;
    table.Commands.push_back(c);

    c.Name = "pack";
    c.Description = "scramble plain Intel HEX into board section N (1..6) of a firmware file;\n"
                    "an existing FILE keeps its other sections (--board and -o are needed)";
    c.Arguments = {{"PLAIN.hex", "plain Intel HEX", TValueKind::HexFile}};
    c.Options = {board, {{"o"}, "FILE", "the firmware file to write", "", TValueKind::HexFile}};
    // Both --board and -o are marked required for pack.
    for (TOptionSpec& o : c.Options)
        o.Required = true;
    c.Body = PackCommand;
    table.Commands.push_back(c);

    c.Name = "image";
    c.Description = "write the finished 32 KB image of board section N (default 4) to BIN (-o is needed)";
    c.Arguments = {{"FILE", "the firmware file", TValueKind::HexFile}};
    c.Options = {{{"o"}, "BIN", "the image to write", "", TValueKind::File}, board};
    // Only -o, first in the list, is required for image; --board stays optional.
    c.Options[0].Required = true;
    c.Body = ImageCommand;
    table.Commands.push_back(c);
}
