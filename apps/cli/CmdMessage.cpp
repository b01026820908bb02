// talvo2 message play|record|stop N: the device's voice messages.
#include "CliLink.h"
#include "Command.h"

namespace {
int CmdMessage(TCliContext& ctx, const TCommandLine& line) {
    // Only positional arguments are read. Each check below is a usage error and runs before the
    // port is touched.
    const QStringList& args = line.Positional();
    if (args.size() != 2)
        return line.UsageError("a command and a message number are needed");
    const QString command = args[0];
    if (command != "play" && command != "record" && command != "stop")
        return line.UsageError("unknown message command \"" + command + "\"");
    bool isNumber = false;
    const int n = args[1].toInt(&isNumber);
    if (!isNumber || n < 1 || n > 8)
        return line.UsageError("the message number must be 1..8");
    // N of 1..8 maps to tables 501..508; message 8 is table 508.
    const uint16_t table = uint16_t(500 + n);

    // Built only after every argument check passes, so a bad line never opens the port.
    TCliLink cli(ctx);
    TLink& link = *cli.Link;
    if (!OpenLink(link)) {
        PrintErr(ctx.State.ErrorText);
        return 1;
    }
    // Zeroed, so in a record write only byte 0 carries data.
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
        // The long timeout covers only the record and stop requests and is reset right after, so
        // it does not linger on the link.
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
    // The link is closed first; then the failure is printed from ErrorText and the status is 1.
    if (!ok)
        PrintErr(ctx.State.ErrorText);
    return ok ? 0 : 1;
}

} // namespace

void AddMessageCommand(TCommandTable& table) {
    TCommand c;
    c.Who = "talvo2";
    c.Name = "message";
    c.Description = "voice message N (1..8)";
    c.Help = "Voice message N (1..8): play prints the playing time in seconds the device answers;\n"
             "record starts a recording; stop stops playing or recording.";
    c.Arguments = {{"play|record|stop", "what to do", TValueKind::Words, {"play", "record", "stop"}},
                   {"N", "the message, 1..8", TValueKind::Words, {"1", "2", "3", "4", "5", "6", "7", "8"}}};
    c.Body = CmdMessage;
    table.Commands.push_back(c);
}
