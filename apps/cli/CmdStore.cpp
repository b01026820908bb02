// talvo2 store copy --from URL --to URL: moving the customers of one store to another; store check
// and store index: a store's connection and tables, and its search index.
#include "Cli.h"
#include "Command.h"

#include "DataProc.h"
#include "FirstRun.h"
#include "SearchIndex.h"
#include "ServerCheck.h"
#include "ServerLink.h"
#include "ServerSchema.h"
#include "StoreCopy.h"
#include "StoreTexts.h"

namespace {
// What the store commands report, in the chosen language. The console's database dialog says
// the same of a server it tried (462, 470, 842-844).
constexpr TStoreText kNoStore{995, "no customer store in %1"};
// Each text pairs a catalogue number with its wording; StoreWords fills %1, %2 and so on from the
// list it is given, in order.
constexpr TStoreText kDamaged{841, "The customer database is damaged: %1"};
constexpr TStoreText kTablesComplete{996, "the customer tables in %1 are complete"};
constexpr TStoreText kCannotUse{997, "cannot use %1: %2"};
constexpr TStoreText kCannotPrepare{998, "cannot prepare %1: %2"};
constexpr TStoreText kNothingCopied{999, "nothing copied: %1"};
constexpr TStoreText kCopied{903, "%1 customers copied from %2 to %3"};
constexpr TStoreText kTablesUsable{462, "Connection works: the customer tables can be read and written."};
constexpr TStoreText kTablesLater{470, "Connection works; the customer tables will be created on first use."};
constexpr TStoreText kEncrypted{842, "The connection is encrypted (TLS)."};
constexpr TStoreText kNotEncrypted{843, "The connection is not encrypted."};
constexpr TStoreText kIndexReady{571, "the customer search index of %1 is ready"};
constexpr TStoreText kIndexUnavailable{572, "the customer search index of %1 cannot be built here (%2): searches read "
                                            "every customer"};
constexpr TStoreText kIndexFailed{573, "the customer search index of %1 was not built: %2"};
constexpr TStoreText kIndexCaption{574, "building the customer search index"};
constexpr TStoreText kIndexPartial{583,
                                   "the customer search index of %1 is built only in part (%2): the searches "
                                   "it cannot answer read every customer"};
constexpr TStoreText kRemoteNotEncrypted{844,
                                         "Warning: the connection to a server on another computer is not "
                                         "encrypted; customer data and access codes cross the network "
                                         "readable. Set the connection to TLS (sslmode=verify-full, see the "
                                         "README)."};

// Prints the trimmed message with the command's prefix and returns 1, so a body can return
// failure(...) at once.
int failure(const QString& message) {
    PrintErr("talvo2 store: " + message.trimmed());
    return 1;
}

// Checks the store that --db or the settings name: a directory's table files, or a connection to a
// server. Only writes to the terminal.
int check(TCliContext& ctx, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    TStoreOperation operation; // a server that cannot be reached is tried once
    const TStoreLocation& where = ctx.Store;
    const TCatalogue* texts = &ctx.State.Catalogue;
    // No server means table files in the program directory; a directory not set up yet is reported
    // as no store at all rather than as damaged.
    if (!where.Server) {
        if (FirstRunPending(where.ProgramDir))
            return failure(StoreWords(texts, kNoStore, {where.Describe()}));
        QString error;
        bool busy = false;
        // A busy store is reported with the error as it stands, since the files are in use rather
        // than damaged; any other failure is wrapped as damage.
        if (!CheckCustomerTables(where.ProgramDir, &error, texts, &busy))
            return failure(busy ? error : StoreWords(texts, kDamaged, {error}));
        PrintOut(StoreWords(texts, kTablesComplete, {where.Describe()}));
        return 0;
    }
    // Any problem in the server check ends the command with 1; otherwise three lines go to stdout:
    // the store, the state of its tables and whether the link is encrypted.
    const TServerCheck c = CheckServer(*where.Server, texts);
    if (c.Problem != TServerProblem::None)
        return failure(StoreWords(texts, kCannotUse, {where.Describe(), c.Detail}));
    PrintOut(where.Describe());
    PrintOut(StoreWords(texts, c.TablesPresent ? kTablesUsable : kTablesLater));
    PrintOut(StoreWords(texts, c.Encrypted ? kEncrypted : kNotEncrypted));
    // These warnings go to stderr and leave the exit status 0.
    if (c.RemoteUnencrypted())
        PrintErr("talvo2 store: " + where.Server->Host + ": " + StoreWords(texts, kRemoteNotEncrypted));
    if (c.NoTrigramSearch)
        PrintErr("talvo2 store: " + StoreWords(texts, StoreText::NoTrigramSearch));
    return 0;
}
// Copies every customer from the --from store into the --to store after both URLs are parsed,
// found distinct and made ready.
int copy(TCliContext& ctx, const TCommandLine& line) {
    TStoreOperation operation; // a server that cannot be reached is tried once
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    // Each of --from and --to may be given at most once.
    for (const char* name : {"from", "to"})
        if (line.Values(name).size() > 1)
            return line.UsageError(QStringLiteral("--") + name + " needs one URL");
    const QString fromText = line.Value("from"), toText = line.Value("to");
    if (fromText.isEmpty() || toText.isEmpty())
        return line.UsageError("--from and --to are both needed");
    TStoreLocation from, to;
    QString error;
    const TCatalogue* texts = &ctx.State.Catalogue;
    // The second URL is parsed only when the first parsed, so the error shown is the first one
    // met.
    if (!ParseStoreUrl(fromText, from, &error, texts) || !ParseStoreUrl(toText, to, &error, texts))
        return line.UsageError(error);
    // Two URLs are the same store when they describe alike, so differently written forms of one
    // place are caught only as far as Describe normalises them.
    if (from.Describe() == to.Describe())
        return line.UsageError("--from and --to name the same store");

    // The source is read as it is; only the target is created when missing.
    if (!from.Server && FirstRunPending(from.ProgramDir))
        return failure(StoreWords(texts, kNoStore, {from.Describe()}));
    // The source's tables must already exist; this fails rather than create them.
    if (!RequireServerTables(from, ctx.State.ProgramDir, &ctx.Ui, &error, texts))
        return failure(StoreWords(texts, kNothingCopied, {error}));
    // True here lets the target be created; a server target is prepared from the running program's
    // directory, a directory target from its own.
    if (!PrepareStore(to, to.Server ? ctx.State.ProgramDir : to.ProgramDir, true, &ctx.Ui, &error, texts))
        return failure(StoreWords(texts, kCannotPrepare, {to.Describe(), error}));

    // Each side gets its own state with its own program directory, so the two TModuloDati open
    // different table files.
    TAppState fromState, toState;
    fromState.ProgramDir = from.ProgramDir;
    toState.ProgramDir = to.ProgramDir;
    TModuloDati source(fromState), target(toState);
    // Both sides wait up to ten seconds on a busy store before giving up.
    source.BusyTimeoutMs = target.BusyTimeoutMs = 10000;
    BindCustomerTables(source, from);
    BindCustomerTables(target, to);
    // A TDbError from the copy ends the command with 1 and reports nothing copied; otherwise the
    // count and both stores are printed.
    try {
        const int copied = CopyCustomers(source, target, &ctx.Ui);
        PrintOut(StoreWords(texts, kCopied, {QString::number(copied), from.Describe(), to.Describe()}));
    } catch (const TDbError& e) {
        return failure(StoreWords(texts, kNothingCopied, {e.Text(texts)}));
    }
    return 0;
}
// Builds the search index of the store, with its progress; a store that has it is left as it is.
int buildIndex(TCliContext& ctx, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    const TStoreLocation& where = ctx.Store;
    const TCatalogue* texts = &ctx.State.Catalogue;
    QString error;
    {
        // Prepared as every customer command prepares it (a first use builds it); a server
        // that cannot be reached is tried once.
        TStoreOperation operation;
        if (!PrepareStore(where, ctx.State.ProgramDir, true, &ctx.Ui, &error, texts))
            return failure(ctx.State.LangText(469).arg(error));
    }
    // A fresh state carrying only the store's program directory; the operation above has already
    // ended, so the once-only rule covered only the preparation.
    TAppState state;
    state.ProgramDir = where.ProgramDir;
    TModuloDati dm(state);
    BindCustomerTables(dm, where);
    // The build runs on its own while this loop polls it.
    TSearchIndexBuild build(SearchIndexPlaceOf(dm));
    ctx.State.ProgressCaption = StoreWords(texts, kIndexCaption);
    ctx.Ui.Progress(Progress::Show, 0);
    ctx.Ui.Progress(Progress::SetMaximum, 100);
    build.Start();
    int shown = 0;
    // Every half second the percent is read and the bar stepped only by the gain: 0, 30, 55 gives
    // steps of 30 and 25, never a step back.
    while (!build.Wait(500)) {
        const int percent = build.Percent();
        if (percent > shown) {
            ctx.Ui.Progress(Progress::Step, percent - shown);
            shown = percent;
        }
    }
    // A finished build whose last poll saw less than 100 gets the rest, so the bar ends full only
    // when the index was built.
    if (build.Result() == TSearchIndexBuild::Outcome::Built && shown < 100)
        ctx.Ui.Progress(Progress::Step, 100 - shown);
    ctx.Ui.Progress(Progress::Hide, 0);
    // Built is the only success; an index that cannot be built here is told apart from one built
    // in part, and any other outcome is a failure with the build's error.
    switch (build.Result()) {
    case TSearchIndexBuild::Outcome::Built:
        PrintOut(StoreWords(texts, kIndexReady, {where.Describe()}));
        return 0;
    case TSearchIndexBuild::Outcome::Unavailable:
        if (build.PartlyBuilt())
            return failure(StoreWords(texts, kIndexPartial, {where.Describe(), build.Error()}));
        return failure(StoreWords(texts, kIndexUnavailable, {where.Describe(), build.Error()}));
    default:
        return failure(StoreWords(texts, kIndexFailed, {where.Describe(), build.Error()}));
    }
}
} // namespace

// Adds the store group and its three commands, reusing one TCommand and changing what differs for
// each.
void AddStoreCommands(TCommandTable& table) {
    table.Groups.push_back(
        {"store", "copy every customer from one store to another; check a store; build its search index",
         "A URL is postgresql://user@host:port/name for a server database, or a program directory\n"
         "whose Data/ holds the table files. The target is created when it does not exist yet.",
         "talvo2 store", "a subcommand is missing", "unknown subcommand %1"});
    TCommand c;
    c.Group = "store";
    c.Who = "talvo2 store";
    c.UnknownOption = "unexpected argument %1";
    c.Name = "copy";
    c.Description = "copies every customer (all four customer tables, the log included) from one store\n"
                    "to another, in one transaction on the target: customers of the same code there are\n"
                    "replaced, others stay; running it again changes nothing. Prints how many\n"
                    "customers it copied.";
    c.Options = {{{"from"}, "URL", "the store to copy from", "%1 needs one URL", TValueKind::Directory},
                 {{"to"}, "URL", "the store to copy to", "%1 needs one URL", TValueKind::Directory}};
    // Both options are marked required for the command table; copy checks them again itself.
    for (TOptionSpec& o : c.Options)
        o.Required = true;
    c.Body = copy;
    table.Commands.push_back(c);

    c.Name = "check";
    c.Description = "tries the store that --db or the [Database] settings name: a server is connected\n"
                    "to (saying whether the connection is encrypted, with a warning for a server on\n"
                    "another computer reached without TLS) and its rights looked at; table files are\n"
                    "checked for their tables, columns and indexes. Nothing is written.";
    // Cleared because c is reused; index keeps these empty options, its group, prefix and
    // unknown-option text.
    c.Options = {};
    c.Body = check;
    table.Commands.push_back(c);

    c.Name = "index";
    c.Description = "builds the customer search index of the store that --db or the [Database] settings\n"
                    "name, when it lacks it or a build was stopped, with its progress (and the counts of\n"
                    "stored codes that new codes are found along, on a large store); the console\n"
                    "builds it by itself in the background at its start. Searches never build it: until\n"
                    "it is complete they read every customer, with the same answers.";
    c.Body = buildIndex;
    table.Commands.push_back(c);
}
