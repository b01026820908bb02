// The command description: parsing, usage texts and the table of every command.
#include "Command.h"

#include "Cli.h"

namespace {
const QStringList kHelpNames{QStringLiteral("h"), QStringLiteral("help")};

QString OptionHead(const TOptionSpec& o) {
    return o.ValueName.isEmpty() ? o.Typed() : o.Typed() + ' ' + o.ValueName;
}

// "  head   text", the text's further lines under its first.
QString Columns(const std::vector<std::pair<QString, QString>>& rows) {
    qsizetype width = 0;
    for (const auto& [head, text] : rows)
        width = std::max(width, head.size());
    width = std::min<qsizetype>(width, 24);
    const QString indent(width + 4, ' ');
    QStringList lines;
    for (const auto& [head, text] : rows) {
        const QStringList parts = text.split('\n');
        if (head.size() > width) {
            lines << "  " + head;
            lines << indent + parts[0];
        } else {
            lines << "  " + head.leftJustified(width) + "  " + parts[0];
        }
        for (qsizetype i = 1; i < parts.size(); ++i)
            lines << indent + parts[i];
    }
    for (QString& line : lines)
        while (line.endsWith(' '))
            line.chop(1);
    return lines.join('\n');
}
} // namespace

bool TCommandLine::Takes(const QString& name) const {
    for (const TOptionSpec& o : Command.Options)
        if (o.Names.contains(name))
            return true;
    return false;
}

int TCommandLine::UsageError(const QString& message) const {
    return Command.UsageError(message);
}

QString TCommand::Synopsis() const {
    QStringList parts;
    for (const TArgumentSpec& a : Arguments)
        parts << a.Name;
    for (const TOptionSpec& o : Options)
        parts << (o.Required ? OptionHead(o) : '[' + OptionHead(o) + ']');
    return parts.join(' ');
}

QString TCommand::Usage() const {
    QString text = "usage: talvo2 " + FullName();
    if (const QString s = Synopsis(); !s.isEmpty())
        text += ' ' + s;
    if (!Help.isEmpty())
        text += '\n' + Help;
    if (!Options.empty())
        text += "\n\noptions:\n" + OptionLines(Options);
    return text;
}

int TCommand::UsageError(const QString& message) const {
    PrintErr(Who + ": " + message + '\n' + Usage());
    return 2;
}

int TCommand::Run(TCliContext& ctx, const QStringList& args) const {
    QCommandLineParser parser;
    AddParserOptions(parser, Options);
    // Arguments as given: the parser skips the first one, the program's name.
    const bool parsed = parser.parse(QStringList{QStringLiteral("talvo2")} + args);
    if (parser.isSet(QStringLiteral("help"))) {
        PrintOut(Usage());
        return 0;
    }
    if (!parsed)
        return UsageError(ParserProblem(parser, args, Options, UnknownOption));
    return Body(ctx, TCommandLine(*this, parser));
}

void AddParserOptions(QCommandLineParser& parser, const std::vector<TOptionSpec>& options) {
    // "-o" and "--board" alike; "-xyz" is one unknown option, not three.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(kHelpNames));
    for (const TOptionSpec& o : options) {
        QCommandLineOption option(o.Names, o.Description, o.ValueName);
        parser.addOption(option);
    }
}

QString ParserProblem(const QCommandLineParser& parser, const QStringList& args,
                      const std::vector<TOptionSpec>& options, const QString& unknownText) {
    auto fill = [](const QString& text, const QString& typed) {
        return text.contains(QLatin1String("%1")) ? text.arg(typed) : text;
    };
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        QString typed = (unknown[0].size() == 1 ? "-" : "--") + unknown[0];
        for (const QString& a : args) {
            if (a == QLatin1String("--"))
                break;
            if (a.size() > 1 && a.startsWith('-') &&
                a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1).section('=', 0, 0) == unknown[0]) {
                typed = a.section('=', 0, 0);
                break;
            }
        }
        return fill(unknownText, typed);
    }
    if (!args.isEmpty()) {
        const QString last = args.last();
        for (const TOptionSpec& o : options)
            for (const QString& n : o.Names)
                if (!o.ValueName.isEmpty() && (last == '-' + n || last == "--" + n))
                    return fill(
                        o.MissingValue.isEmpty() ? QStringLiteral("%1 needs a value") : o.MissingValue, last);
    }
    // A switch given a value ("--quiet=1").
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1).section('=', 0, 0);
        for (const TOptionSpec& o : options)
            if (a.startsWith('-') && a.contains('=') && o.ValueName.isEmpty() && o.Names.contains(name))
                return a.section('=', 0, 0) + " takes no value";
    }
    return parser.errorText();
}

QString OptionLines(const std::vector<TOptionSpec>& options) {
    std::vector<std::pair<QString, QString>> rows;
    for (const TOptionSpec& o : options)
        rows.emplace_back(OptionHead(o), o.Description);
    return Columns(rows);
}

const TCommandGroup* TCommandTable::FindGroup(const QString& name) const {
    for (const TCommandGroup& g : Groups)
        if (g.Name == name)
            return &g;
    return nullptr;
}

const TCommand* TCommandTable::Find(const QString& group, const QString& name) const {
    for (const TCommand& c : Commands)
        if (c.Group == group && c.Name == name)
            return &c;
    return nullptr;
}

QStringList TCommandTable::GroupCommands(const QString& group) const {
    QStringList names;
    for (const TCommand& c : Commands)
        if (c.Group == group && !c.Hidden)
            names << c.Name;
    for (const QString& inner : InnerGroups(group))
        names << inner.mid(group.size() + 1);
    return names;
}

QStringList TCommandTable::InnerGroups(const QString& group) const {
    QStringList inner;
    for (const TCommandGroup& g : Groups)
        if (g.Name.startsWith(group + ' ') && !GroupCommands(g.Name).isEmpty())
            inner << g.Name;
    return inner;
}

QString TCommandTable::GroupUsage(const TCommandGroup& group) const {
    QStringList usage;
    std::vector<std::pair<QString, QString>> rows;
    for (const TCommand& c : Commands) {
        if (c.Group != group.Name || c.Hidden)
            continue;
        usage << (usage.isEmpty() ? "usage: " : "       ") +
                     ("talvo2 " + c.FullName() + ' ' + c.Synopsis()).trimmed();
        rows.emplace_back(c.Name, c.Description);
    }
    for (const QString& inner : InnerGroups(group.Name)) {
        usage << "       talvo2 " + inner + ' ' + GroupCommands(inner).join('|') + " ...";
        rows.emplace_back(inner.mid(group.Name.size() + 1), FindGroup(inner)->Description);
    }
    QString text = usage.join('\n') + "\n\n" + Columns(rows);
    if (!group.Notes.isEmpty())
        text += "\n\n" + group.Notes;
    return text + "\n\nCOMMAND --help tells more about each (talvo2 " + group.Name + " COMMAND --help).";
}

int TCommandTable::Run(TCliContext& ctx, const QStringList& args) const {
    const QString name = args.value(0);
    // A group within a group ("customer template save") before the group of its first word.
    const TCommandGroup* inner = args.size() > 1 ? FindGroup(name + ' ' + args[1]) : nullptr;
    if (const TCommandGroup* group = inner ? inner : FindGroup(name)) {
        const QStringList rest = args.mid(inner ? 2 : 1);
        auto usageError = [&](const QString& message) {
            PrintErr(group->Who + ": " + message + '\n' + GroupUsage(*group));
            return 2;
        };
        if (rest.isEmpty())
            return usageError(group->Missing);
        const QString sub = rest[0];
        if (sub == QLatin1String("--help") || sub == QLatin1String("-h") || sub == QLatin1String("help")) {
            PrintOut(GroupUsage(*group));
            return 0;
        }
        const TCommand* command = Find(group->Name, sub);
        if (!command) {
            if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
                PrintOut(GroupUsage(*group));
                return 0;
            }
            return usageError(group->Unknown.arg(sub));
        }
        return command->Run(ctx, rest.mid(1));
    }
    if (const TCommand* command = Find(QString(), name))
        return command->Run(ctx, args.mid(1));
    PrintErr("talvo2: unknown command " + name + '\n' + MainUsage());
    return 2;
}

const TCommandTable& CliCommands() {
    static const TCommandTable table = [] {
        TCommandTable t;
        AddImageCommands(t);
        AddTransferCommands(t);
        AddMessageCommand(t);
        AddLogCommands(t);
        AddPortCommands(t);
        AddCustomerCommands(t);
        AddTemplateCommands(t);
        AddReplaceNumberCommand(t);
        AddCsvCommands(t);
        AddStoreCommands(t);
        AddFirmwareCommands(t);
        AddReportCommand(t);
        AddCompletionCommands(t);
        return t;
    }();
    return table;
}

const std::vector<TOptionSpec>& GlobalOptions() {
    static const QString incomplete = QStringLiteral("unknown or incomplete option %1");
    static const std::vector<TOptionSpec> options{
        {{"dir"},
         "DIR",
         "the program directory (Data/, Language/); without it the console's own,\n"
         "~/.local/share/talvo2 ($XDG_DATA_HOME/talvo2 when that is set), whatever\n"
         "the current folder",
         incomplete,
         TValueKind::Directory},
        {{"db"},
         "URL",
         "the customer store: postgresql://user@host:port/name for a server database,\n"
         "or a program directory whose Data/ holds the table files; without it the\n"
         "[Database] settings of Defaults.ini decide (the table files of the program\n"
         "directory by default)",
         incomplete,
         TValueKind::Directory},
        {{"port"}, "N", "the COM port number (default: the ComPort setting)", incomplete},
        {{"device"}, "PATH", "the serial device, instead of --port", incomplete, TValueKind::File},
        {{"attempts"}, "N", "attempts per request, 1..255 (default: the Attempts setting)", incomplete},
        {{"lang"}, "NAME", "the language of the texts (default: the language setting)", incomplete},
        {{"quiet"}, "", "no progress and no notes on stderr"},
        {{"trace"},
         "FILE",
         "append every frame of the link, with its direction and time, to FILE",
         incomplete,
         TValueKind::File},
        {{"version"}, "", "the program's version"},
    };
    return options;
}

QString MainUsage() {
    QString text = QStringLiteral("usage: talvo2 [global options] COMMAND ...\n\ncommands:\n");
    const TCommandTable& table = CliCommands();
    // A group is listed once, at its first command's place, with the names of its commands.
    std::vector<std::pair<QString, QString>> all;
    QStringList seen;
    for (const TCommand& c : table.Commands) {
        if (c.Hidden)
            continue;
        if (c.Group.isEmpty()) {
            all.emplace_back(c.Name + (c.Synopsis().isEmpty() ? QString() : ' ' + c.Synopsis()),
                             c.Description);
        } else if (!seen.contains(c.Group)) {
            seen << c.Group;
            all.emplace_back(c.Group + ' ' + table.GroupCommands(c.Group).join('|') + " ...",
                             table.FindGroup(c.Group)->Description);
        }
    }
    text += Columns(all);
    std::vector<TOptionSpec> options = GlobalOptions();
    options.emplace_back(QStringList{"help"}, QString(), "this text");
    text += "\n\nglobal options (before the command):\n" + OptionLines(options);
    text += "\n\nCOMMAND --help tells more about each command.";
    return text;
}
