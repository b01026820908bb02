// talvo2 doctor: what keeps the chosen port from working, with fixes.
#include "Cli.h"
#include "Command.h"

#include "Doctor.h"
#include "SerialPort.h"

namespace {
int CmdDoctor(TCliContext& ctx, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("doctor takes no arguments");
    // Without --device, the device comes from the port number and the language directory, and the
    // port is named COMn. With --device, the name is the device, minus any leading "/dev/"
    // ("/dev/ttyUSB0" gives "ttyUSB0").
    const int port = ctx.PortNumber();
    const QString device = ctx.Device.isEmpty() ? PortDevice(port, ctx.State.LanguageDir()) : ctx.Device;
    QString name = ctx.Device.isEmpty() ? QStringLiteral("COM%1").arg(port) : ctx.Device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    const std::vector<TDoctorFinding> findings =
        CheckPort(name, device, TDoctorEnv::System(), ctx.State.Catalogue);
    PrintOut(DoctorReport(findings, ctx.State.Catalogue));
    return HasProblem(findings) ? 1 : 0;
}
} // namespace

void AddDoctorCommand(TCommandTable& table) {
    TCommand c;
    c.Who = "talvo2";
    c.Name = "doctor";
    c.Description = "check what keeps the port from working, with fixes";
    c.Help = "Checks what commonly keeps the chosen port (--device, --port or the setting) from working:\n"
             "present, accessible, busy (and who holds it), membership of the port's group, ModemManager\n"
             "running, brltty installed. Each finding is printed with its fix; exit status 0 when nothing\n"
             "is wrong, 1 otherwise.";
    c.Body = CmdDoctor;
    table.Commands.push_back(c);
}
