// talvo2 log export: the event log section of an image file as text, CSV or JSON.
#include "Cli.h"
#include "Command.h"

#include "EventLog.h"
#include "ImageFile.h"
#include "RegularFile.h"

namespace {
int CmdLogExport(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& files = line.Positional();
    // Without --format the tab layout is used. The format is checked after the argument count, so
    // a wrong count is reported first.
    const QString format = line.IsSet("format") ? line.Value("format") : QStringLiteral("tab");
    if (files.size() != 2)
        return line.UsageError(files.size() < 2 ? "FILE and OUT are needed" : "too many arguments");
    if (format != "tab" && format != "pipe" && format != "csv" && format != "json")
        return line.UsageError("unknown format \"" + format + "\"");

    TConfigImage image;
    QString error;
    // FILE is read and checked before OUT is touched, so a failed read leaves OUT as it was.
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), files[0], image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    // Rows are built once. csv and json are written from them directly, while tab and pipe first
    // lay them out as a grid with the catalogue's texts.
    const QList<TEventLogRow> rows = EventLogRows(image, ctx.State.Catalogue);
    QByteArray bytes;
    if (format == "csv")
        bytes = EventLogCsv(rows);
    else if (format == "json")
        bytes = EventLogJson(rows);
    else
        bytes = EventLogText(EventLogGrid(rows, ctx.State.Catalogue),
                             format == "pipe" ? TLogLayout::Pipe : TLogLayout::Tab);
    // On failure OUT is named as ShownFileName renders it, followed by the reason
    // WriteFileReplacing gave.
    if (!WriteFileReplacing(files[1], bytes, error)) {
        PrintErr("talvo2: cannot write " + ShownFileName(files[1]) + ": " + error);
        return 1;
    }
    return 0;
}
} // namespace

void AddLogCommands(TCommandTable& table) {
    table.Groups.push_back({"log", "the event log of an image as text, CSV or JSON", "", "talvo2",
                            "log needs a command", "unknown log command \"%1\""});
    TCommand c;
    c.Group = "log";
    c.Name = "export";
    c.Who = "talvo2";
    c.Description = "the event log held in the image FILE, written to OUT";
    c.Help = "Writes the event log held in the image FILE to OUT, the records listed as the console's\n"
             "event log page lists them (texts in the --lang language). Fields of csv and json: number,\n"
             "code, parameter1, parameter2, event, detail, entry. OUT is written under the name given,\n"
             "and replaced only by a complete file.";
    c.Arguments = {{"FILE", "the image", TValueKind::ImageFile}, {"OUT", "the export", TValueKind::File}};
    // The fourth text is the message for a bad value, and the same four words are listed as
    // TValueKind::Words choices.
    c.Options = {{{"format"},
                  "tab|pipe|csv|json",
                  "tab   the console's tab-separated export (Windows-1252, CR LF; the default)\n"
                  "pipe  the console's export with columns separated by \"|\" (Windows-1252, CR LF)\n"
                  "csv   RFC 4180, UTF-8, a header row, one row per record\n"
                  "json  an array of objects, UTF-8",
                  "--format needs tab, pipe, csv or json",
                  TValueKind::Words,
                  {"tab", "pipe", "csv", "json"}}};
    c.Body = CmdLogExport;
    table.Commands.push_back(c);
}
