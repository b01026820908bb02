// talvo2 customer template save|list|delete and talvo2 customer new: the company's standard
// configurations kept in the customer store, and new customers made from them.
#include "Cli.h"
#include "Command.h"

#include "AccountRules.h"
#include "DataProc.h"
#include "DbPaths.h"
#include "ServerLink.h"
#include "StoreRecovery.h"
#include "Templates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Prefix of every message here and the name handed to RequireDatabase and the command table.
const QString kWho = QStringLiteral("talvo2 customer");

// Prints the trimmed message with the prefix and returns 1, so a body can return failure(...) at
// once.
int failure(const QString& message) {
    PrintErr(kWho + ": " + message.trimmed());
    return 1;
}

// Progress notes are dropped under --quiet; failures go through failure() and are always printed.
void Note(const TCliContext& ctx, const QString& text) {
    if (!ctx.Quiet)
        PrintErr(kWho + ": " + text);
}

// The one place where this file loads a stored customer into an image: the stored sections and
// account over the defaults of a new customer. False with the reason in error.
bool LoadInto(TCliContext& ctx, TModuloDati& dm, const QString& code, TConfigImage& image, QString* error) {
    // A store error gives its own reason; a customer that is plainly absent gives "no stored
    // customer CODE".
    const TStoreAnswer<bool> stored = CustomerStored(dm, code);
    if (!stored.Ok() || !stored.Value()) {
        *error = stored.Ok() ? "no stored customer " + code : stored.Reason();
        return false;
    }
    // The image starts from a new customer's defaults, so any section the store lacks keeps them.
    InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
    const TStoreAnswer<TStoredVersion> loaded = LoadCustomer(dm, image, code);
    if (!loaded)
        *error = loaded.Reason();
    return bool(loaded);
}

// The one place where it stores a customer: image under code, never over another customer (a
// code someone else took meanwhile is declined).
TSaveResult StoreNew(TModuloDati& dm, const QString& code, const TConfigImage& image) {
    // Nothing counts as seen stored and every question is answered no, so a code that is already
    // taken makes the save come back Declined instead of overwriting.
    return SaveCustomer(dm, image, code, SeenNothingStored(), [](const QString&) { return false; });
}

// Text output only: UTC turned into local time to the second; the JSON list keeps the time as
// stored, in ISO form with milliseconds.
QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Saves the configuration of customer CODE as a template: the name is cleaned first, then the
// customer is loaded and saved under it.
int templateSave(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 2)
        return line.UsageError("CODE and NAME expected");
    const QString code = args[0];
    QString problem;
    const QString name = CleanTemplateName(args[1], &ctx.State.Catalogue, &problem);
    // An empty cleaned name means the name was refused, and the problem text is the usage error.
    if (name.isEmpty())
        return line.UsageError(problem);
    if (!RequireDatabase(ctx, kWho))
        return 1;
    TConfigImage image{};
    QString error;
    if (!LoadInto(ctx, dm, code, image, &error))
        return failure(error);
    // Without --yes a stored template of that name is never replaced: the question is answered
    // No and said as the reason.
    const bool yes = line.IsSet("yes");
    // Access codes are kept only with --with-access-codes; the callback answers any replace
    // question with --yes.
    const TSaveResult saved =
        SaveTemplate(dm, name, image, line.IsSet("with-access-codes"), [yes](const QString&) { return yes; });
    switch (saved.Outcome()) {
    case TSaveOutcome::Saved:
        Note(ctx, ctx.State.LangText(683).arg(name));
        return 0;
    case TSaveOutcome::Declined:
        return failure("template \"" + name +
                       "\" not saved: a template of that name is stored already; --yes "
                       "replaces it");
    case TSaveOutcome::Failed:
    // A save that may or may not have been written is reported as a failure with its reason, the
    // same as one that failed.
    case TSaveOutcome::MaybeSaved:
        break;
    }
    return failure(saved.Reason());
}

// Lists the stored templates as padded text lines or as a JSON array.
int templateList(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    if (!RequireDatabase(ctx, kWho))
        return 1;
    std::vector<TTemplateInfo> templates;
    try {
        templates = ListTemplates(dm);
    } catch (const TDbError& e) {
        return failure(ctx.State.LangText(686).arg(e.Text(&ctx.State.Catalogue)));
    }
    if (line.IsSet("json")) {
        QJsonArray array;
        for (const TTemplateInfo& t : templates)
            array.append(QJsonObject{{"name", t.Name},
                                     {"user", t.User},
                                     {"workstation", t.Workstation},
                                     {"time", t.At.toString(Qt::ISODateWithMs)},
                                     {"access_codes", t.WithAccessCodes}});
        PrintOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    // The longest name sets the column width so the times line up: names "A" and "Alarm" give "A
    // " and "Alarm".
    qsizetype width = 0;
    for (const TTemplateInfo& t : templates)
        width = std::max(width, t.Name.size());
    QStringList lines;
    for (const TTemplateInfo& t : templates) {
        QString text =
            t.Name.leftJustified(width) + "  " + LocalTime(t.At) + "  " + t.User + '@' + t.Workstation;
        if (t.WithAccessCodes)
            text += "  " + ctx.State.LangText(678).toLower() + ": " + ctx.State.LangText(685);
        lines << text;
    }
    // An empty store is a note, not an error: the exit status is still 0.
    if (!lines.isEmpty())
        PrintOut(lines.join('\n'));
    else
        Note(ctx, "no template is stored");
    return 0;
}

// Deletes one template by name; a name not stored gives the not-found text with the name trimmed.
int templateDelete(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 1)
        return line.UsageError("NAME expected");
    if (!RequireDatabase(ctx, kWho))
        return 1;
    try {
        if (!DeleteTemplate(dm, args[0]))
            return failure(ctx.State.LangText(684).arg(args[0].trimmed()));
    } catch (const TDbError& e) {
        return failure(e.Text(&ctx.State.Catalogue));
    }
    return 0;
}

// Stores a new customer under a fresh code, optionally from a template, and prints that code on
// stdout.
int newCustomer(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    // Without --name the console's name of a new customer.
    QString name = line.IsSet("name") ? line.Value("name") : ctx.State.LangText(134);
    if (!line.IsSet("name") && name.isEmpty())
        name = QStringLiteral("New customer");
    // Brackets and the 0 character are refused before the store is opened; a 0 in the message is
    // shown as \0.
    if (std::any_of(name.begin(), name.end(), IsNameBracket) || name.contains(QChar(0)))
        return line.UsageError("the customer name \"" + QString(name).replace(QChar(0), "\\0") +
                               "\" holds \"[\", \"]\" or the character 0, which a name cannot hold");
    // A long name is cut, not refused, and the note shows the name as it will be stored.
    if (name.size() > Image::NomeCapacity) {
        name.truncate(Image::NomeCapacity);
        Note(ctx,
             "the name is cut to its first " + QString::number(Image::NomeCapacity) + " characters: " + name);
    }
    if (!RequireDatabase(ctx, kWho))
        return 1;
    // The template is read once, before any attempt; a missing template ends the command before a
    // code is taken.
    std::optional<QByteArray> templ;
    if (line.IsSet("template")) {
        const QString wanted = line.Value("template").trimmed();
        try {
            templ = ReadTemplate(dm, wanted);
        } catch (const TDbError& e) {
            return failure(ctx.State.LangText(686).arg(e.Text(&ctx.State.Catalogue)));
        }
        if (!templ)
            return failure(ctx.State.LangText(684).arg(wanted));
    }
    // A code another console takes between the search and the save is declined (nothing is
    // stored over it) and the search runs again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each of the five attempts asks for a code again, so a code declined by the save is not
        // offered twice.
        const TStoreAnswer<QString> code = NewCustomerCode(dm, {});
        if (!code)
            return failure(code.Reason());
        // The image is rebuilt on every attempt, so it carries the code of that attempt with the
        // template laid on top.
        TConfigImage image{};
        InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
        image.SetNome(name);
        image.SetCodice(*code);
        if (templ && !ApplyTemplate(image, *templ))
            return failure(ctx.State.LangText(686).arg(line.Value("template")));
        const TSaveResult saved = StoreNew(dm, *code, image);
        // Declined means the code was taken in the meantime; any other failure ends the command.
        if (saved.Outcome() == TSaveOutcome::Declined)
            continue;
        if (!saved)
            return failure(saved.Reason());
        PrintOut(*code);
        return 0;
    }
    // Five declined attempts in a row end with the store's text for data that kept changing.
    return failure(StoreWords(&ctx.State.Catalogue, StoreText::KeptChanging));
}

using TBody = int (*)(TCliContext&, TModuloDati&, const TCommandLine&);

// As every customer command: one store operation, what interrupted saves left goes first.
TCommandBody OnStore(TBody body) {
    // Each body runs inside one store operation, after leftover journals are removed and with a
    // TModuloDati bound to the chosen store; the operation lasts as long as the body.
    return [body](TCliContext& ctx, const TCommandLine& line) {
        TStoreOperation operation;
        RemoveStaleSuperJournals(JoinPath(ctx.State.ProgramDir, "Data"));
        TModuloDati dm(ctx.State);
        BindCustomerTables(dm, ctx.Store);
        return body(ctx, dm, line);
    };
}
} // namespace

// Adds customer new, then the template group with save, list and delete, each body wrapped by
// OnStore.
void AddTemplateCommands(TCommandTable& table) {
    TCommand c;
    c.Group = "customer";
    c.Who = kWho;
    c.Name = "new";
    c.Description = "store a new customer under the lowest free code, with the configuration of the\n"
                    "template NAME (without --template: the defaults), and print its code";
    c.Options = {{{"template"}, "NAME", "the template whose configuration the customer takes"},
                 {{"name"}, "TEXT", "the customer's name (at most 50 characters, no \"[\" or \"]\")"}};
    c.Body = OnStore(newCustomer);
    table.Commands.push_back(c);

    table.Groups.push_back(
        {"customer template", "the templates new customers start from",
         "A template keeps a customer's configuration (phonebook, events and actions, outputs,\n"
         "options, voice message layout and descriptions), the access codes only when saved with\n"
         "--with-access-codes, never the account (code, name, address, town, telephone, note).\n"
         "\"talvo2 customer new --template NAME\" makes a customer from one.",
         kWho, "a subcommand is missing (save, list or delete)", "unknown subcommand %1"});
    // Reset so that new's options do not carry over; each later command sets its own arguments and
    // options.
    c = TCommand{};
    c.Group = "customer template";
    c.Who = kWho;

    c.Name = "save";
    c.Description = "store the configuration of the customer CODE as the template NAME; a stored\n"
                    "template of that name is replaced only with --yes";
    c.Arguments = {{"CODE", "a stored customer's code", TValueKind::CustomerCode},
                   {"NAME", "the template's name"}};
    c.Options = {{{"with-access-codes"}, "", "keep the installer and user codes in the template too"},
                 {{"yes"}, "", "replace a stored template of that name"}};
    c.Body = OnStore(templateSave);
    table.Commands.push_back(c);

    c.Name = "list";
    c.Description = "the stored templates by name: who saved each and when, and whether it keeps\n"
                    "the access codes; --json gives the time in UTC";
    c.Arguments = {};
    c.Options = {{{"json"}, "", "a JSON document"}};
    c.Body = OnStore(templateList);
    table.Commands.push_back(c);

    c.Name = "delete";
    c.Description = "remove the template NAME from the store";
    c.Arguments = {{"NAME", "the template's name"}};
    c.Options = {};
    c.Body = OnStore(templateDelete);
    table.Commands.push_back(c);
}
