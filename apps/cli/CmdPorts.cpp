// talvo2 ports: the COM ports as the serial-port dialog lists them.
#include "Cli.h"
#include "Command.h"

#include "PortProbe.h"
#include "SerialPort.h"

namespace {
int CmdPorts(TCliContext& ctx, const TCommandLine& line) {
    // Any positional argument is a usage error. Otherwise each probed port is printed on its own
    // line.
    if (!line.Positional().isEmpty())
        return line.UsageError("ports takes no arguments");
    for (const TPortEntry& entry : ProbePorts(ctx.State.LanguageDir()))
        PrintOut(PortEntryText(entry, ctx.State.LangText(138), ctx.State.LangText(410)));
    return 0;
}

} // namespace

void AddPortCommands(TCommandTable& table) {
    TCommand c;
    c.Who = "talvo2";
    c.Name = "ports";
    c.Description = "the COM ports as the port dialog lists them";
    c.Help = "The COM ports as the serial-port dialog lists them, each with its stable\n"
             "name from /dev/serial/by-id when it has one.";
    c.Body = CmdPorts;
    table.Commands.push_back(c);
    // The doctor command is registered here, right after ports.
    AddDoctorCommand(table);
}
