// talvo2 store copy --from URL --to URL: moving the customers of one store to another.
#include "Cli.h"

#include "DataProc.h"
#include "FirstRun.h"
#include "ServerCheck.h"
#include "ServerLink.h"
#include "ServerSchema.h"
#include "StoreCopy.h"

namespace {
const char kUsage[] =
    "usage: talvo2 store copy --from URL --to URL\n"
    "       talvo2 store check\n"
    "\n"
    "  copy   copies every customer (all four customer tables, the log included) from one store\n"
    "         to another, in one transaction on the target: customers of the same code there are\n"
    "         replaced, others stay; running it again changes nothing. Prints how many\n"
    "         customers it copied.\n"
    "  check  tries the store that --db or the [Database] settings name: a server is connected\n"
    "         to (saying whether the connection is encrypted, with a warning for a server on\n"
    "         another computer reached without TLS) and its rights looked at; table files are\n"
    "         checked for their tables, columns and indexes. Nothing is written.\n"
    "\n"
    "A URL is postgresql://user@host:port/name for a server database, or a program directory\n"
    "whose Data/ holds the table files. The target is created when it does not exist yet.";

int usageError(const QString& message) {
    PrintErr("talvo2 store: " + message + "\n" + kUsage);
    return 2;
}

int failure(const QString& message) {
    PrintErr("talvo2 store: " + message.trimmed());
    return 1;
}

int check(TCliContext& ctx) {
    const TStoreLocation& where = ctx.Store;
    if (!where.Server) {
        if (FirstRunPending(where.ProgramDir))
            return failure("no customer store in " + where.Describe());
        QString error;
        if (!CheckCustomerTables(where.ProgramDir, &error))
            return failure("the customer database is damaged: " + error);
        PrintOut("the customer tables in " + where.Describe() + " are complete");
        return 0;
    }
    const TServerCheck c = CheckServer(*where.Server);
    if (c.Problem != TServerProblem::None)
        return failure("cannot use " + where.Describe() + ": " + c.Detail);
    PrintOut(where.Describe() + ": " +
             (c.TablesPresent ? QStringLiteral("the customer tables can be read and written")
                              : QStringLiteral("the customer tables will be created on first use")));
    PrintOut(c.Encrypted ? QStringLiteral("the connection is encrypted (TLS)")
                         : QStringLiteral("the connection is not encrypted"));
    if (c.RemoteUnencrypted())
        PrintErr("talvo2 store: warning: " + where.Server->Host +
                 " is another computer and the connection is not encrypted; customer data and access codes "
                 "cross the network readable. Use sslmode=verify-full with the server's certificate "
                 "(sslrootcert=FILE, or [Database] SslMode= and SslRootCert=).");
    return 0;
}
} // namespace

int CmdStore(TCliContext& ctx, const QStringList& args) {
    if (args.contains("--help") || args.contains("-h")) {
        PrintOut(kUsage);
        return 0;
    }
    if (args.isEmpty())
        return usageError("a subcommand is missing");
    TStoreOperation operation; // a server that cannot be reached is tried once
    if (args[0] == "check")
        return args.size() == 1 ? check(ctx) : usageError("unexpected argument " + args[1]);
    if (args[0] != "copy")
        return usageError("unknown subcommand " + args[0]);
    QString fromText, toText;
    for (int i = 1; i < args.size(); ++i) {
        QString* target = args[i] == "--from" ? &fromText : args[i] == "--to" ? &toText : nullptr;
        if (!target)
            return usageError("unexpected argument " + args[i]);
        if (i + 1 >= args.size() || !target->isEmpty())
            return usageError(args[i] + " needs one URL");
        *target = args[++i];
    }
    if (fromText.isEmpty() || toText.isEmpty())
        return usageError("--from and --to are both needed");
    TStoreLocation from, to;
    QString error;
    if (!ParseStoreUrl(fromText, from, &error) || !ParseStoreUrl(toText, to, &error))
        return usageError(error);
    if (from.Describe() == to.Describe())
        return usageError("--from and --to name the same store");

    // The source is read as it is; only the target is created when missing.
    if (!from.Server && FirstRunPending(from.ProgramDir))
        return failure("no customer store in " + from.Describe());
    if (!PrepareStore(to, to.Server ? ctx.State.ProgramDir : to.ProgramDir, true, &ctx.Ui, &error, &ctx.State.Catalogue))
        return failure("cannot prepare " + to.Describe() + ": " + error);

    TAppState fromState, toState;
    fromState.ProgramDir = from.ProgramDir;
    toState.ProgramDir = to.ProgramDir;
    TModuloDati source(fromState), target(toState);
    source.BusyTimeoutMs = target.BusyTimeoutMs = 10000;
    BindCustomerTables(source, from);
    BindCustomerTables(target, to);
    try {
        const int copied = CopyCustomers(source, target);
        PrintOut(QStringLiteral("%1 customers copied from %2 to %3").arg(copied).arg(from.Describe(), to.Describe()));
    } catch (const TDbError& e) {
        return failure("nothing copied: " + e.Text(&ctx.State.Catalogue));
    }
    return 0;
}
