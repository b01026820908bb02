// talvo2 log export: the event log section of an image file as text, CSV or JSON.
#include "Cli.h"

#include "EventLog.h"
#include "ImageFile.h"
#include "RegularFile.h"


namespace {
const char kLogUsage[] =
    "usage: talvo2 log export FILE OUT [--format tab|pipe|csv|json]\n"
    "Writes the event log held in the image FILE to OUT, the records listed as the console's\n"
    "event log page lists them (texts in the --lang language):\n"
    "  tab   the console's tab-separated export (Windows-1252, CR LF; the default)\n"
    "  pipe  the console's export with columns separated by \"|\" (Windows-1252, CR LF)\n"
    "  csv   RFC 4180, UTF-8, a header row, one row per record\n"
    "  json  an array of objects, UTF-8\n"
    "Fields of csv and json: number, code, parameter1, parameter2, event, detail, entry.\n"
    "OUT is written under the name given, and replaced only by a complete file.";

int UsageError(const QString& message) {
    PrintErr("talvo2: " + message + "\n" + kLogUsage);
    return 2;
}
} // namespace

int CmdLog(TCliContext& ctx, const QStringList& args) {
    if (args.contains("--help") || args.contains("-h")) {
        PrintOut(kLogUsage);
        return 0;
    }
    if (args.isEmpty() || args[0] != "export")
        return UsageError(args.isEmpty() ? "log needs a command" : "unknown log command \"" + args[0] + "\"");
    QStringList files;
    QString format = "tab";
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--format") {
            if (i + 1 >= args.size())
                return UsageError("--format needs tab, pipe, csv or json");
            format = args[++i];
        } else if (args[i].startsWith("--")) {
            return UsageError("unknown option " + args[i]);
        } else {
            files << args[i];
        }
    }
    if (files.size() != 2)
        return UsageError(files.size() < 2 ? "FILE and OUT are needed" : "too many arguments");
    if (format != "tab" && format != "pipe" && format != "csv" && format != "json")
        return UsageError("unknown format \"" + format + "\"");

    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2"), files[0], image, error)) {
        PrintErr("talvo2: " + error);
        return 1;
    }
    const QList<TEventLogRow> rows = EventLogRows(image, ctx.State.Catalogue);
    QByteArray bytes;
    if (format == "csv")
        bytes = EventLogCsv(rows);
    else if (format == "json")
        bytes = EventLogJson(rows);
    else
        bytes = EventLogText(EventLogGrid(rows, ctx.State.Catalogue),
                             format == "pipe" ? TLogLayout::Pipe : TLogLayout::Tab);
    if (!WriteFileReplacing(files[1], bytes, error)) {
        PrintErr("talvo2: cannot write " + ShownFileName(files[1]) + ": " + error);
        return 1;
    }
    return 0;
}
