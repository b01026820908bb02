// talvo2 customer export-csv|import-csv: the customer list to and from a spreadsheet.
#include "Cli.h"
#include "CliRun.h"
#include "Command.h"

#include "CsvText.h"
#include "CustomerCsv.h"
#include "DbPaths.h"
#include "ServerSchema.h"
#include "ProgramDir.h"
#include "RegularFile.h"
#include "ServerLink.h"
#include "StoreRecovery.h"
#include "Templates.h"

#include <QSaveFile>

namespace {
// Carries out customer export-csv and import-csv. Each command checks its arguments and
// --separator, then runs its body through OnStore, which removes stale journals, requires a
// readable store (unless an import will build one) and binds the customer tables to a data module.
// The export streams the CSV through a writer callback, either to stdout or into a QSaveFile that
// is committed only at the end. The import hands the file to ImportCustomerCsv with callbacks that
// report bad and unwritten rows, poll Ctrl+C and prepare the store, then turns its report into
// exit status 0, 1, 3 or InterruptedStatus. AddCsvCommands registers both commands in the customer
// group.
const QString kWho = QStringLiteral("talvo2 customer");

int failure(const QString& message) {
    // Trimmed, since store reasons may end in a line break that would leave a blank line.
    PrintErr(kWho + ": " + message.trimmed());
    return 1;
}

// Done, but a part of it was not (said on stderr).
constexpr int kPartStatus = 3;

// --separator as typed: "," ";" a tab, or the word "tab"; none when it is none of them.
std::optional<QChar> SeparatorOption(const QString& text) {
    // "tab" in any case ("TAB", "Tab"); a single character counts only when IsCsvSeparator accepts
    // it, so "|" gives none and a usage error.
    if (text.compare(QStringLiteral("tab"), Qt::CaseInsensitive) == 0)
        return QChar(u'\t');
    if (text.size() == 1 && IsCsvSeparator(text[0]))
        return text[0];
    return std::nullopt;
}

// What the commands do before their own work, as every customer command does. An import, like
// a save, builds the store of a program directory that has none, as the console's first start
// does, but only once its file was found sound (creates: the import prepares it itself); an
// export and a dry run refuse a folder without a store.
template <typename Body>
int OnStore(TCliContext& ctx, bool creates, Body body) {
    // Lives for the whole call, the body included.
    TStoreOperation operation;
    // Done before the store is checked or bound.
    RemoveStaleSuperJournals(JoinPath(ctx.State.ProgramDir, "Data"));
    // When creates is set the store is not required here; the import's PrepareStore callback
    // builds it once the file is found sound.
    if (!creates && !RequireDatabase(ctx, kWho))
        return 1;
    TModuloDati dm(ctx.State);
    BindCustomerTables(dm, ctx.Store);
    return body(dm);
}

int exportCsv(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 1)
        return line.UsageError("FILE expected (- for standard output)");
    TCsvExport how;
    // The language's separator unless --separator names one.
    how.Separator = DefaultCsvSeparator(&ctx.State.Catalogue);
    if (line.IsSet("separator")) {
        const std::optional<QChar> s = SeparatorOption(line.Value("separator"));
        if (!s)
            return line.UsageError("--separator is \",\", \";\" or tab");
        how.Separator = *s;
    }
    const QString file = args[0];
    const bool toStdout = file == "-";
    // Only a file gets the byte order mark; standard output gets none, as the help says.
    how.ByteOrderMark = !toStdout;
    return OnStore(ctx, false, [&](TModuloDati& dm) {
        // As every file the tool writes: the user's alone, replaced only once whole, never
        // through a link or into a FIFO.
        QSaveFile out(file);
        QString reason;
        if (!toStdout && !CanWriteOutputFile(file, reason))
            return failure(ShownFileName(file) + ": " + reason);
        // The owner-only permission is set right after opening, before any customer data is
        // written.
        if (!toStdout && (!out.open(QIODevice::WriteOnly) || !KeepOwnerOnly(out)))
            return failure(ShownFileName(file) + ": " + out.errorString());
        ctx.State.ProgressCaption = ctx.State.LangText(478);
        ctx.Ui.Progress(Progress::Show);
        // For a file the writer fails on a short write, with the file and the device's error in
        // why; standard output always succeeds.
        const TStoreAnswer<qint64> written = WriteCustomerCsv(dm, how, [&](const QByteArray& bytes, QString* why) {
            if (toStdout) {
                WriteOut(bytes);
                return true;
            }
            if (out.write(bytes) == bytes.size())
                return true;
            *why = file + ": " + out.errorString();
            return false;
        });
        // Hidden before any message, so a bar on a terminal ends its line first.
        ctx.Ui.Progress(Progress::Hide);
        if (!written)
            return failure(written.Reason());
        // Commit only after a whole export; on every earlier return the QSaveFile is discarded and
        // an existing FILE stays as it was.
        if (!toStdout && !out.commit())
            return failure(file + ": " + out.errorString());
        // The count WriteCustomerCsv answered and the file name, unless --quiet; nothing is added
        // to standard output, which holds the CSV itself.
        if (!ctx.Quiet && !toStdout)
            PrintErr(kWho + ": " + ctx.State.LangText(480).arg(*written).arg(file));
        return 0;
    });
}

int importCsv(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 1)
        return line.UsageError("FILE expected");
    const QString file = args[0];
    TCsvImport how;
    if (line.IsSet("separator")) {
        const std::optional<QChar> s = SeparatorOption(line.Value("separator"));
        if (!s)
            return line.UsageError("--separator is \",\", \";\" or tab");
        how.Separator = *s;
    }
    how.SkipBad = line.IsSet("skip-bad");
    how.DryRun = line.IsSet("dry-run");
    // The header can name its columns in the program directory's languages or in the shipped ones.
    how.LanguageDirs = QStringList{ctx.State.LanguageDir()};
    if (!SharedDataDir().isEmpty())
        how.LanguageDirs << SharedDataDir() + "/Language";
    // Each bad row as FILE:LINE: reason, as the help promises.
    how.BadRow = [&](qint64 at, const QString& reason) { PrintErr(file + ':' + QString::number(at) + ": " + reason); };
    how.NotWritten = [&](qint64 at, const QString& code, const QString& reason) {
        PrintErr(file + ':' + QString::number(at) + ": " + code + " not written: " + reason.trimmed());
    };
    // Lets the import end early once Ctrl+C was noted; the report then has Stopped set.
    how.Stop = [] { return Interrupted(); };
    // A dry run gets no PrepareStore and goes through OnStore with creates false, so it never
    // builds a store.
    if (!how.DryRun)
        how.PrepareStore = [&](QString* why) {
            QString error;
            if (PrepareStore(ctx.Store, ctx.State.ProgramDir, true, &ctx.Ui, &error, &ctx.State.Catalogue))
                return true;
            *why = ctx.State.LangText(469).arg(error);
            return false;
        };
    // Declared outside the body so that how.Base still points to it while ImportCustomerCsv runs.
    TConfigImage base{};
    return OnStore(ctx, !how.DryRun, [&](TModuloDati& dm) {
        if (line.IsSet("template")) {
            const QString wanted = line.Value("template").trimmed();
            std::optional<QByteArray> templ;
            // A store error while reading the template becomes a failure with the catalogue's text
            // 686.
            try {
                templ = ReadTemplate(dm, wanted);
            } catch (const TDbError& e) {
                return failure(ctx.State.LangText(686).arg(e.Text(&ctx.State.Catalogue)));
            }
            // No stored template of that name.
            if (!templ)
                return failure(ctx.State.LangText(684).arg(wanted));
            // A new customer's configuration first, then the template over it, as a new customer
            // gets.
            InitConfigImage(base, ctx.State.LangText(29), ctx.State.LangText(30));
            if (!ApplyTemplate(base, *templ))
                return failure(ctx.State.LangText(686).arg(wanted));
            how.Base = &base;
        }
        ctx.State.ProgressCaption = ctx.State.LangText(174);
        ctx.Ui.Progress(Progress::Show);
        const TStoreAnswer<TCsvImportReport> answer = ImportCustomerCsv(dm, file, how);
        ctx.Ui.Progress(Progress::Hide);
        if (!answer)
            return failure(answer.Reason());
        const TCsvImportReport& r = *answer;
        // A notice only, silenced by --quiet.
        if (r.ReadAsWindows1252 && !ctx.Quiet)
            PrintErr(kWho + ": " + file + " is not UTF-8 text: read as Windows-1252");
        // Status 1 with the counts, for example "nothing imported: 3 of 40 rows are bad".
        if (r.WroteNothing)
            return failure(QString("nothing imported: %1 of %2 rows are bad (--skip-bad imports the others)")
                               .arg(r.BadRows)
                               .arg(r.Rows));
        // Unchanged rows count as done, so a file matching the store is not called a failure.
        const qint64 done = r.Created + r.Updated + r.Unchanged;
        if (!r.ReadFailure.isEmpty())
            PrintErr(kWho + ": " + r.ReadFailure + "; the rows after it were not imported");
        // Status 1 only when nothing was done and a row failed to be written or the reading broke
        // off; a file with a header only reaches the summary.
        if (done == 0 && (r.NotWritten > 0 || !r.ReadFailure.isEmpty()))
            return failure("nothing imported");
        // The summary goes to stdout even when the import was partial or interrupted, so a script
        // sees what was done.
        PrintOut(QString(how.DryRun ? "would create %1, update %2; %3 unchanged" : "created %1, updated %2; %3 unchanged")
                     .arg(r.Created)
                     .arg(r.Updated)
                     .arg(r.Unchanged));
        // Checked after the summary, so the counts are shown, and before the bad-row counts, which
        // the interruption replaces.
        if (r.Stopped) {
            PrintErr(kWho + ": interrupted; the rows not reported above were not imported");
            return InterruptedStatus;
        }
        if (r.BadRows > 0)
            PrintErr(kWho + QString(": %1 bad rows left out").arg(r.BadRows));
        if (r.NotWritten > 0)
            PrintErr(kWho + QString(": %1 rows not written (running the file again imports them)").arg(r.NotWritten));
        // Status 3 whenever the report is not whole, for example with bad rows left out by
        // --skip-bad.
        return r.Whole() ? 0 : kPartStatus;
    });
}
} // namespace

void AddCsvCommands(TCommandTable& table) {
    TCommand c;
    c.Group = "customer";
    c.Who = kWho;
    // One spec shared by both commands, so their help and checks match.
    const TOptionSpec separator{{"separator"}, "S", "the field separator: \",\", \";\" or tab",
                                "--separator needs \",\", \";\" or tab"};

    c.Name = "export-csv";
    c.Description = "write every customer's account fields to FILE as a spreadsheet (CSV) in code\n"
                    "order: code, name, address, town, telephone, installation description, note,\n"
                    "last change, device state";
    c.Help = "UTF-8 with a header row in the --lang language; a field holding the separator, a quote or a\n"
             "line end is quoted. The separator is \";\" where the language's spreadsheets expect it\n"
             "(Italian), else \",\". FILE starts with the UTF-8 byte order mark so that spreadsheets read\n"
             "accents right; - writes to standard output, without it. FILE is replaced only once whole.";
    c.Arguments = {{"FILE", "the file to write, or -", TValueKind::File}};
    c.Options = {separator};
    // Wrapped in lambdas matching the command table's body signature.
    c.Body = [](TCliContext& ctx, const TCommandLine& line) { return exportCsv(ctx, line); };
    table.Commands.push_back(c);

    // The same TCommand is reused: Group and Who carry over from export-csv, and the fields below
    // are all replaced.
    c.Name = "import-csv";
    c.Description = "create or update customers from a spreadsheet (CSV) file: every row is checked first,\n"
                    "and a file with a bad row writes nothing unless --skip-bad";
    c.Help = "The header row names the columns as export-csv writes them, in any installed language and\n"
             "order; only the account code column is required. Last change and device state are not\n"
             "read. A code of up to 10 hexadecimal digits is padded on the left with 0 (spreadsheets drop\n"
             "leading zeros). New customers get a new customer's configuration, or the one of the template\n"
             "--template names; stored customers get\n"
             "their account fields replaced, each in a save of its own with its history version, their\n"
             "configuration untouched; rows that change nothing are not saved. The file is UTF-8 (a byte\n"
             "order mark is allowed) or, when it is not, read as Windows-1252.\n"
             "Each bad row is listed on stderr as FILE:LINE: reason. Exit status 0 when every row was\n"
             "imported, 1 when nothing was (bad rows without --skip-bad, or a failure), 3 when rows were\n"
             "left out or not written (each named on stderr; running the file again completes it).";
    c.Arguments = {{"FILE", "the CSV file to read", TValueKind::File}};
    c.Options = {{{"dry-run"}, "", "check and say what would be done, write nothing"},
                 {{"skip-bad"}, "", "import the good rows of a file with bad rows"},
                 {{"template"}, "NAME", "new customers take this stored template's configuration"},
                 separator};
    c.Body = [](TCliContext& ctx, const TCommandLine& line) { return importCsv(ctx, line); };
    table.Commands.push_back(c);
}
