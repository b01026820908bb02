#pragma once
// The commands of talvo2: each one is described once (name, options, arguments, texts), and its
// --help, the argument parsing and the shell completion are all made from that description.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct TCliContext;
class TCommand;

// What the shell offers where a value is typed.
enum class TValueKind { None, File, ImageFile, HexFile, PdfFile, Directory, CustomerCode, Words };

struct TOptionSpec {
    TOptionSpec(QStringList names, QString valueName, QString description, QString missingValue = {},
                TValueKind kind = TValueKind::None, QStringList words = {})
        : Names(std::move(names)), ValueName(std::move(valueName)), Description(std::move(description)),
          MissingValue(std::move(missingValue)), Kind(kind), Words(std::move(words)) {}
    QStringList Names;   // {"board"}; a one-letter name is typed with one dash ("-o")
    QString ValueName;   // "N"; empty for a switch
    QString Description; // one line or a few, for --help
    // The usage error when the option is the last argument and its value is missing ("%1" the
    // option as typed); empty: "%1 needs a value".
    QString MissingValue;
    TValueKind Kind = TValueKind::None;
    QStringList Words;     // the values of a Words option
    bool Required = false; // shown without brackets in the usage line (the body checks it)
    QString Typed() const { return (Names[0].size() == 1 ? "-" : "--") + Names[0]; }
};

struct TArgumentSpec {
    TArgumentSpec(QString name, QString description, TValueKind kind = TValueKind::None,
                  QStringList words = {})
        : Name(std::move(name)), Description(std::move(description)), Kind(kind), Words(std::move(words)) {}
    QString Name; // "FILE", "[M]"
    QString Description;
    TValueKind Kind = TValueKind::None;
    QStringList Words; // the values of a Words argument
};

// One command line of a command, parsed.
class TCommandLine {
  public:
    TCommandLine(const TCommand& command, const QCommandLineParser& parser)
        : Command(command), parser_(parser), positional_(parser.positionalArguments()) {}
    const TCommand& Command;
    const QStringList& Positional() const { return positional_; }
    // An option the command does not take is never set.
    bool IsSet(const QString& name) const { return Takes(name) && parser_.isSet(name); }
    QString Value(const QString& name) const { return Takes(name) ? parser_.value(name) : QString(); }
    QStringList Values(const QString& name) const {
        return Takes(name) ? parser_.values(name) : QStringList();
    }
    bool Takes(const QString& name) const;
    // Says "WHO: message" and the command's usage on stderr; answers the usage status, 2.
    int UsageError(const QString& message) const;

  private:
    const QCommandLineParser& parser_;
    QStringList positional_;
};

using TCommandBody = std::function<int(TCliContext&, const TCommandLine&)>;

class TCommand {
  public:
    QString Group;       // "customer"; empty for a command of its own ("get")
    QString Name;        // "list"
    QString Description; // one line for the list of commands
    QString Help;        // what --help says below the usage line and above the options
    std::vector<TOptionSpec> Options;
    std::vector<TArgumentSpec> Arguments;
    QString Who;                                                 // prefix of its messages: "talvo2 customer"
    QString UnknownOption = QStringLiteral("unknown option %1"); // the usage error of an unknown option
    bool Hidden = false;       // left out of the help and the completion (the completion's helpers)
    bool NeedsSettings = true; // reads the program directory's settings and --db before it runs
    TCommandBody Body;

    QString FullName() const { return Group.isEmpty() ? Name : Group + ' ' + Name; }
    QString Synopsis() const; // "CODE FILE [--version N]"
    QString Usage() const;    // the usage line, the help text and the options
    // Parses args (what follows the command's name) and runs the body: --help prints the usage,
    // a malformed line is a usage error.
    int Run(TCliContext& ctx, const QStringList& args) const;
    int UsageError(const QString& message) const;
};

// Commands that share a first word: "customer list", "customer save", ...
struct TCommandGroup {
    QString Name;
    QString Description;
    QString Notes; // what the group's --help says below the list of its commands
    QString Who;
    QString Missing; // the usage error without a subcommand
    QString Unknown; // the usage error of an unknown one, "%1" its name
};

struct TCommandTable {
    std::vector<TCommandGroup> Groups;
    std::vector<TCommand> Commands;
    const TCommandGroup* FindGroup(const QString& name) const;
    const TCommand* Find(const QString& group, const QString& name) const;
    QStringList GroupCommands(const QString& group) const; // the names of its visible commands and inner groups
    QStringList InnerGroups(const QString& group) const;   // "customer template" of "customer"
    // Runs the command that args name ("customer list --json"), as talvo2 does after the global
    // options.
    int Run(TCliContext& ctx, const QStringList& args) const;
    QString GroupUsage(const TCommandGroup& group) const;
};

// Every command of talvo2, in the order the help lists them.
const TCommandTable& CliCommands();
// Each command file adds its own.
void AddImageCommands(TCommandTable& table);
void AddTransferCommands(TCommandTable& table);
void AddMessageCommand(TCommandTable& table);
void AddPortCommands(TCommandTable& table);
void AddDoctorCommand(TCommandTable& table);
void AddLogCommands(TCommandTable& table);
void AddCustomerCommands(TCommandTable& table);
void AddTemplateCommands(TCommandTable& table);
void AddReplaceNumberCommand(TCommandTable& table);
void AddCsvCommands(TCommandTable& table);
void AddStoreCommands(TCommandTable& table);
void AddFirmwareCommands(TCommandTable& table);
void AddReportCommand(TCommandTable& table);
void AddCompletionCommands(TCommandTable& table);

// The global options, which stand before the command.
const std::vector<TOptionSpec>& GlobalOptions();
// talvo2's own usage: the global options and the commands.
QString MainUsage();

// The options of one parser, with the help switch every command has.
void AddParserOptions(QCommandLineParser& parser, const std::vector<TOptionSpec>& options);
// The usage error of a line the parser refused: an unknown option (unknownText, "%1" as typed)
// or an option given last without its value.
QString ParserProblem(const QCommandLineParser& parser, const QStringList& args,
                      const std::vector<TOptionSpec>& options, const QString& unknownText);
// "  --name NAME    description" lines, aligned.
QString OptionLines(const std::vector<TOptionSpec>& options);
