// talvo2 customer list|save|load|delete|new-code|history|diff: the customer store of a program
// directory.
#include "Cli.h"
#include "CliRun.h"
#include "Command.h"
#include "CustomerListOut.h"
#include "PendingListOut.h"

#include "AccountRules.h"
#include "CustomerHistory.h"
#include "DataProc.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "FirstRun.h"
#include "ImageFields.h"
#include "ImageFile.h"
#include "SchemaTables.h"
#include "ServerLink.h"
#include "ServerSchema.h"
#include "StoreRecovery.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Every store or input failure that is not a usage error goes through here: the message is
// trimmed, prefixed with the command name, printed on stderr, and 1 is returned so that callers
// can write "return failure(...)".
int failure(const QString& message) {
    PrintErr("talvo2 customer: " + message.trimmed());
    return 1;
}

// Done, but a part of it was not (said on stderr).
constexpr int kPartStatus = 3;

// The first use of a program directory builds its database as the console's first start does;
// a server database is brought up to the schema.
bool EnsureDatabase(TCliContext& ctx) {
    // Used only by OnStore when the command may create the store, which is save alone. On failure
    // the reason fills the %1 of language text 469, and false stops the command before any table
    // is bound.
    QString error;
    if (PrepareStore(ctx.Store, ctx.State.ProgramDir, true, &ctx.Ui, &error, &ctx.State.Catalogue))
        return true;
    failure(ctx.State.LangText(469).arg(error));
    return false;
}

// Passes everything on but the overwrite question, which is answered as --yes says and not
// printed (the command says what happened instead).
class TOverwriteAnswer : public TUiHost {
public:
    // Wraps the real host for the length of one save. Every progress call, message box other than
    // Yes/No, plain message and event pump is passed to inner_. inner_ is a reference, so the
    // wrapped host must outlive this object; save keeps both on its stack.
    TOverwriteAnswer(TUiHost& inner, bool yes) : inner_(inner), yes_(yes) {}
    // Set once any Yes/No question came up, whatever the answer, so that save can tell a declined
    // overwrite from a save that asked nothing.
    bool Asked = false;
    void Progress(::Progress command, int value = 0) override { inner_.Progress(command, value); }
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        // Only Yes/No boxes are answered here: error and notice boxes still reach the real host,
        // so what they say is not lost.
        if (buttons != MsgButtons::YesNo)
            return inner_.MsgBox(text, kind, buttons);
        Asked = true;
        return yes_ ? MsgResult::Yes : MsgResult::No;
    }
    void ShowPlainMessage(const QString& text) override { inner_.ShowPlainMessage(text); }
    void ProcessMessages() override { inner_.ProcessMessages(); }

private:
    TUiHost& inner_;
    bool yes_;
};

// The stored name of a customer ("" when there is none); none with the reason in error when the
// store cannot be read.
std::optional<QString> StoredName(TModuloDati& dm, const QString& code, QString* error) {
    // Reads the whole customer list and scans it for an exact match of the code; the first match
    // wins. A customer with an empty name and no customer at all both give "", so the result
    // serves only for messages.
    const TStoreAnswer<std::vector<TAccountRecord>> list = ReadCustomerList(dm);
    if (!list) {
        *error = list.Reason();
        return std::nullopt;
    }
    for (const TAccountRecord& r : *list)
        if (r.Codice == code)
            return r.Nome;
    return QString();
}

// Informational lines on stderr, silenced by --quiet; errors never go through here.
void Note(const TCliContext& ctx, const QString& text) {
    if (!ctx.Quiet)
        PrintErr("talvo2 customer: " + text);
}

int list(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const bool json = line.IsSet("json");
    // list takes options only; the first stray word is named in the usage error.
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    // A language text that is empty (missing from the catalogue) falls back to the English
    // heading, so a column is never left untitled.
    auto heading = [&](int number, const char* fallback) {
        const QString t = ctx.State.LangText(number);
        return t.isEmpty() ? QString::fromLatin1(fallback) : t;
    };
    const QStringList headings{heading(128, "Code"), heading(129, "Name"), heading(130, "Town"),
                               heading(131, "Description")};
    // Written as read: a list of any length takes the memory of a few rows.
    QString error;
    auto write = [](const QByteArray& piece) { WriteOut(piece); };
    // --pending reuses the first three headings and puts the device's state (text 431) in place of
    // the description. Both writers hand each piece straight to stdout through write instead of
    // building the whole list.
    const bool listed = line.IsSet("pending")
                            ? WritePendingList(dm, json, {headings[0], headings[1], headings[2], heading(431, "Device")},
                                               write, &error)
                            : WriteCustomerList(dm, json, headings, write, &error);
    return listed ? 0 : failure(error);
}

int save(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const bool yes = line.IsSet("yes");
    // Exactly one FILE: more is refused before "missing", so "save a b" names the real problem.
    if (line.Positional().size() > 1)
        return line.UsageError("too many arguments");
    if (line.Positional().isEmpty())
        return line.UsageError("FILE is missing");
    const QString file = line.Positional()[0];
    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 customer"), file, image, error))
        return failure(error);
    // The account form's rules: what would break the caption "name - [code]" or the code
    // look-ups is refused, the rest is mended and said.
    const QString given = image.Codice();
    // Checks on the image end with 2 (refused input) and store failures with 1, so a script can
    // tell the two apart.
    if (given.isEmpty())
        return failure(file + ": the image has no customer code");
    if (const QString problem = CustomerCodeProblem(given); !problem.isEmpty()) {
        PrintErr("talvo2 customer: " + file + ": " + problem);
        return 2;
    }
    // A bracket in the name would break the caption "name - [code]" that the code look-ups rely
    // on, so it is refused rather than mended.
    if (const QString name = image.Nome(); std::any_of(name.begin(), name.end(), IsNameBracket)) {
        PrintErr("talvo2 customer: " + file + ": the customer name \"" + name +
                 "\" holds \"[\" or \"]\", which a name cannot hold");
        return 2;
    }
    if (image.Nome().contains(QChar(0))) {
        // The message prints each character 0 as \0 so that it can be seen; the copy is needed
        // because Nome() is not changed in place.
        PrintErr("talvo2 customer: " + file + ": the customer name \"" + QString(image.Nome()).replace(QChar(0), "\\0") +
                 "\" holds the character 0, which a name cannot hold");
        return 2;
    }
    bool changed = false;
    // The group help says a code is stored in upper case and padded on the left with 0 to 10
    // digits. A code mended that way is written back into the image, and the change is noted, so
    // the stored and the saved code agree.
    const QString code = CleanCustomerCode(given, &changed);
    if (changed) {
        image.SetCodice(code);
        Note(ctx, "the code " + given + " is stored as " + code);
    }
    // The stored name is read before SaveCustomer may replace it, so the overwrite messages below
    // can still name the customer that was there.
    const std::optional<QString> storedName = StoredName(dm, code, &error);
    if (!storedName)
        return failure(error);
    const QString stored = *storedName;

    TOverwriteAnswer answer(ctx.Ui, yes);
    // The store asks its questions through ctx.State.Ui. Each return from here on points it back
    // to &ctx.Ui first, since answer goes out of scope when save returns.
    ctx.State.Ui = &answer;
    ctx.State.ProgressCaption = ctx.State.LangText(256);
    // Progress has three steps. It is driven through answer, which forwards it to the real host.
    answer.Progress(Progress::SetMaximum, 3);
    answer.Progress(Progress::Show);
    // What this user loaded last decides whether another's save in between is asked about: a
    // save that cannot find it out stores nothing.
    const TStoreAnswer<TSeenVersion> seen = LastLoadOf(dm, code);
    if (!seen) {
        answer.Progress(Progress::Hide);
        ctx.State.Ui = &ctx.Ui;
        return failure(seen.Reason());
    }
    // AskThrough routes the questions SaveCustomer asks (the name and the newer version) to
    // answer, which replies as --yes says.
    const TSaveResult saved = SaveCustomer(dm, image, code, *seen, AskThrough(&answer));
    answer.Progress(Progress::Hide);
    ctx.State.Ui = &ctx.Ui;
    // Failed and MaybeSaved both end as a failure with the store's reason; neither is treated as a
    // success.
    if (saved.Outcome() == TSaveOutcome::Failed || saved.Outcome() == TSaveOutcome::MaybeSaved)
        return failure(saved.Reason());
    // Declined: either the name question or the one about a newer version saved by someone else.
    if (saved.Outcome() == TSaveOutcome::Declined && !saved.Reason().startsWith(ctx.State.LangText(167)))
        return failure("not saved: " + saved.Reason() + " (--yes replaces it)");
    // A question was asked and, without --yes, answered No: the message names the customer that
    // holds the code, as read before the save.
    if (answer.Asked && !yes)
        return failure("not saved: code " + code + " belongs to \"" + stored + "\"; use --yes to overwrite");
    // With --yes the replacement is noted only when the name really changed; overwriting a
    // customer of the same name stays silent.
    if (answer.Asked && stored != image.Nome())
        Note(ctx, "code " + code + ": \"" + stored + "\" replaced by \"" + image.Nome() + "\"");
    return 0;
}

// Declared ahead because load hands --version over to it, and it is defined after the helpers it
// uses.
int loadVersion(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line, const QString& code,
                const QString& file, const QString& number);

int load(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    // Exactly CODE and FILE, with or without --version.
    if (args.size() != 2)
        return line.UsageError("CODE and FILE expected");
    const QString code = args[0], file = args[1];
    // The --version path runs before any database check and without the existence test below. A
    // bad number is therefore a usage error even without a store, and a deleted customer's history
    // can still be loaded.
    if (line.IsSet("version"))
        return loadVersion(ctx, dm, line, code, file, line.Value("version"));
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    // Existence is checked first so that a read failure and an unknown code give different
    // messages.
    if (const TStoreAnswer<bool> stored = CustomerStored(dm, code); !stored.Ok())
        return failure(stored.Reason());
    else if (!stored.Value())
        return failure("no stored customer " + code);
    TConfigImage image;
    // The image starts from the new-customer defaults (texts 29 and 30) with text 164 as the name,
    // as VersionImage does too, and LoadCustomer then fills it from the store.
    InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
    image.SetNome(ctx.State.LangText(164));
    ctx.State.ProgressCaption = ctx.State.LangText(257);
    ctx.Ui.Progress(Progress::SetMaximum, 3);
    ctx.Ui.Progress(Progress::Show);
    // The version is taken with the rows, and the load is logged only once the image is
    // written.
    const TStoreAnswer<TStoredVersion> loaded = LoadCustomer(dm, image, code);
    ctx.Ui.Progress(Progress::Hide);
    // A failed load writes no file and logs nothing.
    if (!loaded)
        return failure(loaded.Reason());
    QString error;
    // If FILE cannot be written, RecordLoad is never reached, so a load counts only once the image
    // exists.
    if (!WriteImageFile(file, image, error))
        return failure(error);
    // The image is right, but without the log a later save of this user cannot tell whether
    // someone else saved in between: said even with --quiet, and not a plain success.
    if (const TStoreStatus logged = RecordLoad(dm, code, *loaded); !logged) {
        PrintErr("talvo2 customer: " + file + " written, but the load could not be logged (a later save cannot "
                 "tell whether someone else saved in between): " + logged.Reason().trimmed());
        return kPartStatus;
    }
    return 0;
}

// A version number as typed: a positive integer.
std::optional<int> VersionNumber(const QString& text) {
    bool ok = false;
    // toInt fails on anything but an integer, and zero or below is refused: "3" gives 3, "0" or
    // "x" give none.
    const int n = text.toInt(&ok);
    return ok && n > 0 ? std::optional<int>(n) : std::nullopt;
}

// The image of a stored version on the defaults of a new customer, as a load starts from.
std::optional<TConfigImage> VersionImage(TCliContext& ctx, TModuloDati& dm, const QString& code, int number,
                                         QString* error) {
    try {
        // A version that is not stored gives no value here (language text 912 with code and
        // number). A store failure throws TDbError instead, caught below, so error is set on both
        // failure paths.
        const std::optional<THistoryVersion> v = ReadHistoryVersion(dm, code, number);
        if (!v) {
            *error = ctx.State.LangText(912).arg(code).arg(number);
            return std::nullopt;
        }
        TConfigImage image;
        InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
        // The saved parts are laid over fresh defaults, so parts a version does not hold keep the
        // new-customer values.
        ApplySavedParts(image, v->Data);
        return image;
    } catch (const TDbError& e) {
        *error = e.Text(&ctx.State.Catalogue);
    }
    return std::nullopt;
}

int loadVersion(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line, const QString& code,
                const QString& file, const QString& number) {
    // The number is checked before the database so that a malformed --version is a usage error in
    // every case.
    const std::optional<int> n = VersionNumber(number);
    if (!n)
        return line.UsageError("--version needs a version number (1, 2, ...)");
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    QString error;
    // Unlike a plain load, no progress is shown and no load is logged for a past version.
    const std::optional<TConfigImage> image = VersionImage(ctx, dm, code, *n, &error);
    if (!image)
        return failure(error);
    if (!WriteImageFile(file, *image, error))
        return failure(error);
    return 0;
}

int history(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const bool json = line.IsSet("json");
    // One CODE only; a second word is named in the error.
    if (line.Positional().size() > 1)
        return line.UsageError("unexpected argument " + line.Positional()[1]);
    if (line.Positional().isEmpty())
        return line.UsageError("CODE expected");
    const QString code = line.Positional()[0];
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    std::vector<THistoryVersion> versions;
    try {
        // ReadHistory throws TDbError on a store failure; here it becomes the text in the
        // catalogue's language.
        versions = ReadHistory(dm, code);
    } catch (const TDbError& e) {
        return failure(e.Text(&ctx.State.Catalogue));
    }
    const TAppState& s = ctx.State;
    auto summary = [&](const THistoryVersion& v) {
        // The summary is the same in text and JSON; a version that records a deletion gets text
        // 944 in parentheses.
        QString text = HistorySummary(v, nullptr, s.LangText(941), s.LangText(942), s.LangText(943));
        if (v.Deleted)
            text += " (" + s.LangText(944) + ')';
        return text;
    };
    if (json) {
        // In JSON the time is At as held, in ISO form with milliseconds, while the text lines
        // below turn it to local time.
        QJsonArray array;
        for (const THistoryVersion& v : versions)
            array.append(QJsonObject{{"version", v.Number},
                                     {"time", v.At.toString(Qt::ISODateWithMs)},
                                     {"workstation", v.Workstation},
                                     {"user", v.User},
                                     {"deleted", v.Deleted},
                                     {"first", v.First},
                                     {"changes", QJsonArray::fromStringList(v.Changes)},
                                     {"summary", summary(v)}});
        // trimmed() drops the trailing newline that toJson writes.
        PrintOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    QStringList lines;
    for (const THistoryVersion& v : versions)
        lines << QString::number(v.Number).rightJustified(4) + "  " +
                     v.At.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + "  " + v.User + '@' +
                     v.Workstation + "  " + summary(v);
    // An empty history is not a failure: a note (unless --quiet) and status 0.
    if (!lines.isEmpty())
        PrintOut(lines.join('\n'));
    else
        Note(ctx, "no version of customer " + code + " is stored");
    return 0;
}

int diff(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() < 2 || args.size() > 3)
        return line.UsageError("CODE and one or two version numbers expected");
    const QString code = args[0];
    const std::optional<int> n = VersionNumber(args[1]);
    // M is optional, but an M that is given and is not a positive integer is a usage error, like a
    // bad N.
    const std::optional<int> given = args.size() == 3 ? VersionNumber(args[2]) : std::nullopt;
    if (!n || (args.size() == 3 && !given))
        return line.UsageError("a version number is 1, 2, ...");
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    int m = given.value_or(0);
    // Without M the newest version is compared. ReadHistory lists newest first, as history prints
    // it, so front() holds the highest number: with versions 5, 4, … 1, "diff CODE 2" compares 2
    // with 5.
    if (!given) {
        try {
            const std::vector<THistoryVersion> versions = ReadHistory(dm, code);
            if (versions.empty())
                return failure("no version of customer " + code + " is stored");
            m = versions.front().Number;
        } catch (const TDbError& e) {
            return failure(e.Text(&ctx.State.Catalogue));
        }
    }
    QString error;
    const std::optional<TConfigImage> a = VersionImage(ctx, dm, code, *n, &error);
    // The second version is read only if the first was found, so error keeps the reason of the
    // first failure.
    const std::optional<TConfigImage> b = a ? VersionImage(ctx, dm, code, m, &error) : std::nullopt;
    if (!a || !b)
        return failure(error);
    const auto differences = DiffImages(*a, *b, &ctx.State.Catalogue);
    // Each line shows the field's value in N, then in M: "Name: old -> new" for N older than M.
    for (const auto& [fa, fb] : differences)
        PrintOut(fa.Name + ": " + fa.Value + " -> " + fb.Value);
    if (differences.isEmpty())
        Note(ctx, ctx.State.LangText(952).arg(*n).arg(m));
    // As with diff(1), 0 means the same and 1 means different; a failure above also ends with 1.
    return differences.isEmpty() ? 0 : 1;
}

int remove(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 1)
        return line.UsageError("CODE expected");
    const QString code = args[0];
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    // An unknown code is a failure of its own, checked before DeleteCustomer is asked.
    if (const TStoreAnswer<bool> stored = CustomerStored(dm, code); !stored.Ok())
        return failure(stored.Reason());
    else if (!stored.Value())
        return failure("no stored customer " + code);
    if (const TStoreStatus deleted = DeleteCustomer(dm, code); !deleted)
        return failure(deleted.Reason());
    return 0;
}

int newCode(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    // new-code takes no arguments.
    if (!args.isEmpty())
        return line.UsageError("unexpected argument " + args[0]);
    if (!RequireDatabase(ctx, "talvo2 customer"))
        return 1;
    const TStoreAnswer<QString> code = NewCustomerCode(dm, {});
    if (!code)
        return failure(code.Reason());
    // Only the code is printed, so that it can be captured by a script.
    PrintOut(*code);
    return 0;
}
} // namespace

// Only save may create the database: a mistyped --dir must not look like an empty store. A
// server database without the customer tables gets them when the user may create them (as the
// console's first connection does), else the command says who can.
bool RequireDatabase(TCliContext& ctx, const QString& who) {
    // The store is checked in one of three ways. A server database gets its customer tables
    // checked and, where the user may, created. A local store past its first run has its tables
    // checked. A program directory still waiting for its first run is refused.
    if (ctx.Store.Server) {
        QString error;
        if (RequireServerTables(ctx.Store, ctx.State.ProgramDir, &ctx.Ui, &error, &ctx.State.Catalogue))
            return true;
        PrintErr(who + ": " + error.trimmed());
        return false;
    }
    if (!FirstRunPending(ctx.Store.ProgramDir)) {
        QString error;
        bool busy = false;
        if (CheckCustomerTables(ctx.Store.ProgramDir, &error, &ctx.State.Catalogue, &busy))
            return true;
        // A file another program keeps in use is busy, not damaged: the message says to try again.
        PrintErr(busy ? who + ": " + error : who + ": the customer database is damaged: " + error);
        return false;
    }
    // A program directory still before its first start has no customer database, and only save
    // (through EnsureDatabase) builds one.
    PrintErr("talvo2 customer: " + NoCustomerDatabaseText(ctx));
    return false;
}


namespace {
using TCustomerBody = int (*)(TCliContext&, TModuloDati&, const TCommandLine&);

// What every customer command does before its own work.
TCommandBody OnStore(TCustomerBody body, bool creates) {
    // Every customer command runs in this order: open one store operation, clear left-over
    // journals, build the store if this command may create it, bind the data module to the store's
    // tables, then run the body. The TStoreOperation lives until the body returns.
    return [body, creates](TCliContext& ctx, const TCommandLine& line) {
        // One command is one operation: a server that cannot be reached is tried once.
        TStoreOperation operation;
        // What interrupted saves left behind goes before any command touches the tables.
        RemoveStaleSuperJournals(JoinPath(ctx.State.ProgramDir, "Data"));
        // creates is true only for save, so the other commands never build a store and depend on
        // RequireDatabase.
        if (creates && !EnsureDatabase(ctx))
            return 1;

        // A fresh data module per command, bound to the tables of ctx.Store, is handed to the body
        // by reference.
        TModuloDati dm(ctx.State);
        BindCustomerTables(dm, ctx.Store);
        return body(ctx, dm, line);
    };
}
} // namespace

void AddCustomerCommands(TCommandTable& table) {
    table.Groups.push_back(
        {"customer", "the customers stored by this console",
         "The store is Data/ in the program directory (--dir), or the one --db or the [Database]\n"
         "settings name. save creates it when there is none, together with the schema tables\n"
         "(on a server: the customer tables); the other commands refuse a directory without a\n"
         "customer database. On a server database without the customer tables every command\n"
         "creates them when the user may, and otherwise says who can.\n"
         "Any failure of the store ends a command with exit status 1 and the reason on stderr.\n"
         "A code holds up to 10 hexadecimal digits and is stored in upper case, padded on the left\n"
         "with 0 to 10 digits; a name holds no \"[\", \"]\" or character 0 and is cut to 50 characters.",
         "talvo2 customer", "a subcommand is missing", "unknown subcommand %1"});
    // One CODE argument spec is shared by load, delete, history and diff.
    const TArgumentSpec code{"CODE", "a stored customer's code", TValueKind::CustomerCode};
    const TOptionSpec json{{"json"}, "", "a JSON document"};
    // A single TCommand is filled in and pushed once per command. push_back copies it, so each
    // field keeps its value for later commands until it is set again; that is why Who and Help are
    // put back after find.
    TCommand c;
    c.Group = "customer";
    c.Who = "talvo2 customer";

    c.Name = "list";
    c.Description = "the customers stored by this console, in code order: code, name, town and\n"
                    "installation description; --json gives every account field";
    c.Options = {json,
                 {{"pending"},
                  "",
                  "only the customers whose device does not hold the latest saved version\n"
                  "(fields not sent, a mixed configuration, never sent), with the device's state"}};
    // Only list says "unexpected argument" for an unknown option; the switch after push_back gives
    // every later command "unknown option".
    c.UnknownOption = "unexpected argument %1";
    c.Body = OnStore(list, false);
    table.Commands.push_back(c);
    c.UnknownOption = "unknown option %1";

    c.Name = "save";
    c.Description = "store the image FILE (.tv2) under its customer code; a stored customer of\n"
                    "that code but another name, or one saved by someone else since this user\n"
                    "loaded it on this computer (or deleted since), is replaced only with --yes";
    c.Arguments = {{"FILE", "the image to store", TValueKind::ImageFile}};
    c.Options = {{{"yes"}, "", "replace the stored customer also then"}};
    c.Body = OnStore(save, true);
    table.Commands.push_back(c);

    c.Name = "load";
    c.Description = "write the stored customer CODE as an image to FILE (the load is logged, so\n"
                    "that a later save can tell whether someone else saved in between; exit status 3\n"
                    "when FILE was written but the load could not be logged); with --version N,\n"
                    "version N of its history instead (also of a deleted customer; saving that\n"
                    "image makes it the newest version)";
    c.Arguments = {code, {"FILE", "the image to write", TValueKind::ImageFile}};
    c.Options = {
        {{"version"}, "N", "version N of the customer's history", "--version needs a version number"}};
    c.Body = OnStore(load, false);
    table.Commands.push_back(c);

    c.Name = "delete";
    c.Description = "remove the customer CODE from the store";
    c.Arguments = {code};
    // Options and Arguments are emptied where a command takes none, so the ones of the command
    // before do not carry over.
    c.Options = {};
    c.Body = OnStore(remove, false);
    table.Commands.push_back(c);

    c.Name = "new-code";
    c.Description = "the lowest code (10 hexadecimal digits) not stored yet";
    c.Arguments = {};
    c.Body = OnStore(newCode, false);
    table.Commands.push_back(c);

    c.Name = "find";
    // find reports under its own name and has its own help; both are reset after it is pushed.
    c.Who = "talvo2 customer find";
    c.Description = "the customers whose code, name, address, town, telephone, description, note or\n"
                    "phonebook numbers and descriptions hold TEXT (case and accents ignored), with\n"
                    "the field that holds it; exit status 1 when none does";
    c.Help = "One line per customer with the field that holds TEXT (a number may be typed with blanks).\n"
             "Exit status 0 when some were found, 1 when none or on a failure.";
    c.Arguments = {{"TEXT", "what to find"}};
    c.Options = {
        json, {{"limit"}, "N", "at most N customers (default 200)", "--limit needs a number of 1 or more"}};
    // find shares the store preparation of the others through OnStore, and it is never one that
    // creates the store.
    c.Body = OnStore(CmdCustomerFind, false);
    table.Commands.push_back(c);
    c.Who = "talvo2 customer";
    c.Help.clear();

    c.Name = "history";
    c.Description = "the versions every save kept of the customer CODE, newest first: number,\n"
                    "time, user@workstation and the fields changed against the version before;\n"
                    "--json gives them with the time in UTC";
    c.Arguments = {code};
    c.Options = {json};
    c.Body = OnStore(history, false);
    table.Commands.push_back(c);

    c.Name = "diff";
    c.Description = "the fields that differ between versions N and M of CODE (without M: the\n"
                    "newest version); exit status 0 when they are the same, 1 when they differ";
    c.Arguments = {code, {"N", "a version number"}, {"[M]", "a version number"}};
    c.Options = {};
    c.Body = OnStore(diff, false);
    table.Commands.push_back(c);
}
