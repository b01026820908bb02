// talvo2 customer replace-number OLD NEW: a phonebook number replaced in every stored customer
// that calls it, each customer in a save of its own.
#include "Cli.h"
#include "Command.h"

#include "DataProc.h"
#include "DbPaths.h"
#include "PhonebookReplace.h"
#include "PhonebookRules.h"
#include "ServerLink.h"
#include "StoreRecovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Prefix of every message this command prints on stderr; also the name it gives RequireDatabase
// and the command table, so all three read alike.
constexpr char kWho[] = "talvo2 customer";
// Exit status for a run that saved some planned customers but not all, as the help text promises;
// 0 and 1 stay for all and none.
constexpr int kPartStatus = 3;

// The position of a word here is the TypeItem put into the request, so "voice" gives 1; the same
// list is offered as the words --type takes.
const QStringList kTypeWords{"none", "voice", "monitoring"};
// ProtocolOf compares position i with protocol i of Phonebook::ProtocolNames, so this order has to
// follow the phonebook's protocol numbers.
const QStringList kProtocolWords{"contact-id", "cesa",      "sk10",       "sk14",
                                 "franklin",   "radionics", "scantronic", "sia"};

// Indexed by int(TReplaceSkipped::Why) in SkippedJson, so its order has to follow that
// enumeration; these are the words of the JSON "why" field.
const char* const kSkipWords[] = {"unsaved", "changed-since-preview", "failed", "maybe-saved", "not-reached"};

// The loads and saves of the run step a bar of their own; the run's bar counts customers.
class TCustomerStepsOnly : public TUiHost {
  public:
    explicit TCustomerStepsOnly(TUiHost& inner) : inner_(inner) {}
    // Progress calls made during the run are dropped, so the loads and saves inside
    // ApplyNumberReplace cannot move or reset the bar that counts customers; questions and
    // messages still reach the real host.
    void Progress(::Progress, int = 0) override {}
    MsgResult MsgBox(const QString& text, MsgKind kind, MsgButtons buttons) override {
        return inner_.MsgBox(text, kind, buttons);
    }
    void ShowPlainMessage(const QString& text) override { inner_.ShowPlainMessage(text); }
    void ProcessMessages() override { inner_.ProcessMessages(); }

  private:
    // A reference: the wrapper only lives as a local of replaceNumber, while the host it wraps
    // outlives it.
    TUiHost& inner_;
};

// A protocol as typed: its word or its name as the phonebook page lists it, in any letter case.
std::optional<int> ProtocolOf(const QString& typed) {
    // A match is either the word, compared as typed, or the listed name after simplified() trims
    // and collapses blanks; both comparisons ignore letter case, so "SIA" matches "sia" at index
    // 7.
    const QStringList names = Phonebook::ProtocolNames();
    for (int i = 0; i < Phonebook::ProtocolCount; ++i)
        if (typed.compare(kProtocolWords[i], Qt::CaseInsensitive) == 0 ||
            typed.simplified().compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    // No match is not an error here; replaceNumber turns the empty answer into a usage error
    // listing the words.
    return std::nullopt;
}

QJsonArray EntriesJson(const std::vector<TReplaceEntry>& entries) {
    QJsonArray out;
    for (const TReplaceEntry& e : entries)
        out.append(QJsonObject{{"entry", e.Entry}, {"description", e.Description}});
    return out;
}

QJsonArray CustomersJson(const std::vector<TReplaceCustomer>& customers) {
    QJsonArray out;
    for (const TReplaceCustomer& c : customers)
        out.append(QJsonObject{{"code", c.Codice}, {"name", c.Nome}, {"entries", EntriesJson(c.Entries)}});
    return out;
}

QJsonArray SkippedJson(const std::vector<TReplaceSkipped>& skipped) {
    QJsonArray out;
    for (const TReplaceSkipped& s : skipped)
        out.append(QJsonObject{{"code", s.Codice},
                               {"name", s.Nome},
                               {"why", QString::fromLatin1(kSkipWords[int(s.Why)])},
                               {"reason", s.Reason}});
    return out;
}

// "CODE  NAME  entry 3: description" lines of customers.
QStringList CustomerLines(const std::vector<TReplaceCustomer>& customers) {
    // One line per entry, not per customer: a customer with two matching entries gives two lines,
    // each repeating its code and name.
    QStringList lines;
    for (const TReplaceCustomer& c : customers)
        for (const TReplaceEntry& e : c.Entries)
            lines << c.Codice + "  " + c.Nome + "  " + QString::number(e.Entry) + "  " + e.Description;
    return lines;
}

// Checks the arguments, plans the replacement, then either lists the plan (dry run, or nothing to
// change) or applies it and reports what was changed and what was skipped.
int replaceNumber(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 2)
        return line.UsageError("OLD and NEW expected");
    TReplaceRequest request;
    request.OldNumber = args[0];
    request.NewNumber = args[1];
    if (line.IsSet("type")) {
        // The word is lowered first, so "Voice" is accepted; an unknown word gives index -1 and a
        // usage error.
        const qsizetype item = kTypeWords.indexOf(line.Value("type").toLower());
        if (item < 0)
            return line.UsageError("--type is one of " + kTypeWords.join(", "));
        request.TypeItem = int(item);
    }
    if (line.IsSet("protocol")) {
        request.Protocol = ProtocolOf(line.Value("protocol"));
        if (!request.Protocol)
            return line.UsageError("--protocol is one of " + kProtocolWords.join(", "));
    }
    if (line.IsSet("code"))
        request.Code = line.Value("code");
    TAppState& s = ctx.State;
    // The whole request, numbers and options together, is checked before any store is opened; any
    // problem text is a usage error.
    if (const QString problem = ReplaceRequestProblem(request, &s.Catalogue); !problem.isEmpty())
        return line.UsageError(problem);
    const bool json = line.IsSet("json"), dryRun = line.IsSet("dry-run");

    // One command is one operation: a server that cannot be reached is tried once.
    TStoreOperation operation;
    // Leftovers of interrupted saves are removed before the store is opened, as every customer
    // command does.
    RemoveStaleSuperJournals(JoinPath(s.ProgramDir, "Data"));
    if (!RequireDatabase(ctx, kWho))
        return 1;
    TModuloDati dm(s);
    // The customer tables of the chosen store are bound to dm; the planning and every later save
    // go through dm.
    BindCustomerTables(dm, ctx.Store);

    // The plan is made before anything is written; a plan error ends the command with 1, with no
    // customer touched.
    const TReplacePlan plan = PlanNumberReplace(dm, request);
    if (!plan.Ok()) {
        PrintErr(QString(kWho) + ": " + plan.Error.trimmed());
        return 1;
    }
    // Progress notes respect --quiet; the skipped customers and the partial result below are
    // printed in any case.
    auto note = [&](const QString& text) {
        if (!ctx.Quiet)
            PrintErr(QString(kWho) + ": " + text);
    };
    // "planned" is in every JSON answer; "changed" and "skipped" are added by whichever branch
    // ends the command.
    QJsonObject document{{"old", request.OldNumber},
                         {"new", request.NewNumber},
                         {"dryRun", dryRun},
                         {"planned", CustomersJson(plan.Customers)}};
    if (plan.Customers.empty())
        note(s.LangText(428).arg(request.OldNumber));
    // Nothing is saved on this path and the exit status is 0; without --json and with no customer
    // found only the note is printed.
    if (dryRun || plan.Customers.empty()) {
        if (json) {
            document.insert("changed", QJsonArray());
            document.insert("skipped", SkippedJson(plan.Skipped));
            PrintOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)).trimmed());
        } else if (!plan.Customers.empty()) {
            PrintOut(CustomerLines(plan.Customers).join('\n'));
            note(s.LangText(429).arg(plan.Customers.size()).arg(plan.EntryCount()));
        }
        return 0;
    }

    s.ProgressCaption = s.LangText(699);
    // The bar counts customers: its maximum is the planned count and each progress callback steps
    // it by one.
    ctx.Ui.Progress(Progress::SetMaximum, int(plan.Customers.size()));
    ctx.Ui.Progress(Progress::Show);
    TReplaceRun run;
    // Lets the run ask whether an interrupt has arrived.
    run.Cancelled = [] { return Interrupted(); };
    // Loads and saves report progress through s.Ui, so it points at the quiet wrapper while the
    // run goes and gets its old host back right after.
    TUiHost* ui = s.Ui;
    TCustomerStepsOnly quiet(ctx.Ui);
    s.Ui = &quiet;
    run.Progress = [&](int, int) { ctx.Ui.Progress(Progress::Step, 1); };
    const TReplaceOutcome done = ApplyNumberReplace(dm, plan, run);
    s.Ui = ui;
    ctx.Ui.Progress(Progress::Hide);
    // A store error ends the command with 1; the changed and skipped lists are not printed then.
    if (!done.Error.isEmpty()) {
        PrintErr(QString(kWho) + ": " + done.Error.trimmed());
        return 1;
    }
    if (json) {
        document.insert("changed", CustomersJson(done.Changed));
        document.insert("skipped", SkippedJson(done.Skipped));
        PrintOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)).trimmed());
    } else if (!done.Changed.empty()) {
        PrintOut(CustomerLines(done.Changed).join('\n'));
    }
    // What was not done is said even with --quiet.
    for (const TReplaceSkipped& skipped : done.Skipped)
        PrintErr(QString(kWho) + ": " + skipped.Codice + " \"" + skipped.Nome + "\": " + skipped.Reason);
    // Changed entries are summed over the changed customers only, for the closing note.
    int entries = 0;
    for (const TReplaceCustomer& c : done.Changed)
        entries += int(c.Entries.size());
    if (done.Complete()) {
        note(s.LangText(427).arg(done.Changed.size()).arg(entries));
        return 0;
    }
    // The partial message gives changed against planned, say 2 of 5; the status is then the
    // interrupt status, 1 when nothing was saved, or 3.
    PrintErr(QString(kWho) + ": " + s.LangText(426).arg(done.Changed.size()).arg(plan.Customers.size()));
    if (Interrupted())
        return InterruptedStatus;
    return done.Changed.empty() ? 1 : kPartStatus;
}
} // namespace

// Registers the command in the customer group with its options and runs replaceNumber as its body.
void AddReplaceNumberCommand(TCommandTable& table) {
    TCommand c;
    c.Group = "customer";
    c.Who = kWho;
    c.Name = "replace-number";
    c.Description = "replace the phonebook number OLD by NEW in every stored customer whose entries\n"
                    "1..8 call it (blanks and + - . / ( ) in the numbers are ignored), each customer\n"
                    "in a save of its own that its history marks as a bulk change; optionally with a\n"
                    "new type, protocol and customer code for those entries";
    c.Help = "Lists each changed customer and entry on stdout (CODE  NAME  ENTRY  DESCRIPTION);\n"
             "--dry-run lists what would change and changes nothing. A customer saved by someone\n"
             "else while the command runs is skipped and named on stderr. Run it again after an\n"
             "interruption: it changes only what is left.\n"
             "Exit status 0 when every planned change was saved, 3 when some were saved and others\n"
             "not (each named on stderr), 1 when none was or the store failed.";
    c.Arguments = {{"OLD", "the number the entries call now"}, {"NEW", "the number they are to call"}};
    // --type and --protocol are declared with the same word lists that replaceNumber checks, so
    // the two always agree.
    c.Options = {{{"type"},
                  "T",
                  "the entries' new type: none, voice or monitoring",
                  "--type needs none, voice or monitoring",
                  TValueKind::Words,
                  kTypeWords},
                 {{"protocol"},
                  "P",
                  "the new monitoring protocol (makes the entries monitoring entries)",
                  "--protocol needs a protocol",
                  TValueKind::Words,
                  kProtocolWords},
                 {{"code"},
                  "C",
                  "the new customer code sent to the monitoring centre (5 characters for\n"
                  "cesa, 4 for the other protocols)",
                  "--code needs a customer code"},
                 {{"dry-run"}, "", "list what would change, change nothing"},
                 {{"json"}, "", "a JSON document: planned, changed and skipped customers"}};
    c.Body = replaceNumber;
    table.Commands.push_back(c);
}
