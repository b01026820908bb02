#include "Options.h"

#include <QCommandLineParser>
#include <map>

namespace {

struct TFaultName {
    const char* name;
    FaultKind kind;
};
constexpr TFaultName kFaultNames[] = {
    {"silent", FaultKind::Silent},   {"cut", FaultKind::Cut},           {"drop", FaultKind::Drop},
    {"corrupt", FaultKind::Corrupt}, {"truncate", FaultKind::Truncate}, {"wrong-code", FaultKind::WrongCode},
    {"garbage", FaultKind::Garbage}, {"late", FaultKind::Late},         {"nak", FaultKind::Nak},
    {"dup", FaultKind::Dup},
};

bool ParseInt(const QString& text, qint64 lo, qint64 hi, qint64& out) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 0); // decimal, or 0x hexadecimal
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool ParseFault(const QString& text, TFaultSpec& spec, QString& error) {
    const int eq = text.indexOf('=');
    const QString name = eq < 0 ? text : text.left(eq);
    const QString value = eq < 0 ? QStringLiteral("always") : text.mid(eq + 1);
    bool known = false;
    for (const auto& f : kFaultNames)
        if (name == QLatin1String(f.name)) {
            spec.Kind = f.kind;
            known = true;
        }
    if (!known) {
        error =
            QStringLiteral("unknown fault \"%1\" (silent, cut, drop, corrupt, truncate, wrong-code, garbage, "
                           "late, nak, dup)")
                .arg(name);
        return false;
    }
    if (value == "always") {
        spec.Probability = 1.0;
    } else if (value == "once") {
        spec.Probability = 1.0;
        spec.Once = true;
    } else {
        bool ok = false;
        const double p = value.toDouble(&ok);
        if (!ok || !(p >= 0.0 && p <= 1.0)) {
            error = QStringLiteral("fault %1: \"%2\" is not a probability 0..1, \"always\" or \"once\"")
                        .arg(name, value);
            return false;
        }
        spec.Probability = p;
    }
    return true;
}

// "MS" or "LO-HI" milliseconds, 0..60000.
bool ParseGap(const QString& text, int& lo, int& hi) {
    const QStringList parts = text.split('-');
    if (parts.size() > 2)
        return false;
    qint64 a = 0, b = 0;
    if (!ParseInt(parts[0], 0, 60000, a) || !ParseInt(parts.back(), 0, 60000, b) || a > b)
        return false;
    lo = int(a);
    hi = int(b);
    return true;
}

// "B-P": block 0..7 of page 0..31.
bool ParseBlockOfPage(const QString& text, int& block, int& page) {
    const QStringList parts = text.split('-');
    bool okBlock = false, okPage = false;
    if (parts.size() != 2)
        return false;
    block = parts[0].toInt(&okBlock);
    page = parts[1].toInt(&okPage);
    return okBlock && okPage && block >= 0 && block <= 7 && page >= 0 && page <= 31;
}

} // namespace

namespace {
// Every option once: its names, its value, its help lines and the heading it is listed under. The
// help text, the parser and the completion script are all made from this table.
struct TSimOption {
    const char* Heading; // the first option under a heading names it
    QStringList Names;
    const char* Value; // "" for a switch
    const char* Help;
    const char* Complete = ""; // the completion's words, "FILE" for file names, "" for none
};

const std::vector<TSimOption>& SimOptions() {
    static const std::vector<TSimOption> options{
        {"memory",
         {"image"},
         "FILE",
         "configuration tables from a .tv2 image (else factory defaults)",
         "FILE"},
        {"", {"dump"}, "FILE", "write the configuration tables as a .tv2 image at exit", "FILE"},
        {"",
         {"log-records"},
         "FILE",
         "event log records, one per line: [SLOT:] CODE P1 P2\n"
         "(decimal or 0x hex; lines without SLOT fill the next slot;\n"
         "empty lines and lines starting with # are skipped)",
         "FILE"},
        {"",
         {"log-next"},
         "P",
         "event log slot written next, 0..255 (255 = no position);\n"
         "default: the slot after the last record of the file, else 0"},
        {"",
         {"play-seconds"},
         "S",
         "playing time answered to a play command, 0..255\n"
         "(default: the message's length under the message layout)"},
        {"line", {"pace"}, "", "time every byte as 115200 bit/s 8N1 would (86.8 us a byte)"},
        {"", {"latency"}, "MS", "wait MS milliseconds before every reply"},
        {"",
         {"trace"},
         "FILE",
         "every frame in both directions as hex, one a line:\n"
         "\"C> \" console to device, \"D> \" device to console,\n"
         "\"  # ...\" notes why a frame was ignored",
         "FILE"},
        {"faults (each may be given several times)",
         {"fault"},
         "KIND[=P]",
         "P = probability 0..1, \"always\" (the default) or \"once\"\n"
         "(only a request's first attempt; its repeat goes through)\n"
         "\t      silent            once it strikes, the device never answers again (with\n"
         "\t                        --fault-table: never again for that table)\n"
         "\t      cut               the line goes dead where it strikes: no reply to anything\n"
         "\t                        after it, whatever --fault-table says (a pulled cable)\n"
         "\t      drop              the request is ignored; its repeat is always answered\n"
         "\t      corrupt           one payload byte of the reply is changed (the checksum byte\n"
         "\t                        when the reply has no payload)\n"
         "\t      truncate          the reply loses its tail; the end marker is still sent\n"
         "\t      wrong-code        the reply carries another reply's code\n"
         "\t      garbage           1..16 noise bytes (never a marker) before the reply\n"
         "\t      late              the reply comes after --late-ms MS (default 8000); the\n"
         "\t                        repeat of the request is answered too, --repeat-gap-ms MS\n"
         "\t                        (default 0) after the late reply\n"
         "\t      nak               the boot loader answers with status 0xAA\n"
         "\t      dup               the reply is sent a second time, --dup-gap-ms later,\n"
         "\t                        while the device goes on serving (a line echo)",
         "silent cut drop corrupt truncate wrong-code garbage late nak dup"},
        {"", {"late-ms"}, "MS", "how late a \"late\" reply comes (default 8000)"},
        {"", {"repeat-gap-ms"}, "MS", "the answer to the repeat of a late request, after the late reply"},
        {"", {"dup"}, "P", "short for --fault dup=P"},
        {"",
         {"dup-gap-ms"},
         "MS",
         "gap before a duplicated reply: MS or LO-HI, drawn for\n"
         "every duplicate (default 5-100)"},
        {"", {"fault-table"}, "T", "faults strike only requests for table T"},
        {"", {"seed"}, "N", "seed of the fault dice (default 1)"},
        {"boot loader",
         {"flash-out"},
         "FILE",
         "the flashed 32 KB image, written at the stop command",
         "FILE"},
        {"", {"ping-from"}, "N", "answer pings from the Nth one on (default 1)"},
        {"", {"nak-block"}, "B-P", "refuse block B of page P with status 0xAA"},
        {"", {"silent-block"}, "B-P", "take block B of page P but lose its reply"},
        {"other", {"verbose", "v"}, "", "log every request on stderr"},
        {"", {"ignore-stdin"}, "", "serve until a signal, whatever stdin does"},
        {"", {"completion"}, "SHELL", "print the completion script for SHELL (bash)", "bash"},
        {"", {"version"}, "", "the simulator's version"},
        {"", {"help", "h"}, "", "this text"},
    };
    return options;
}

QString Typed(const QString& name) {
    return (name.size() == 1 ? "-" : "--") + name;
}

const TSimOption* FindOption(const QString& name) {
    for (const TSimOption& o : SimOptions())
        if (o.Names.contains(name))
            return &o;
    return nullptr;
}

// The option as the user typed it ("--image=x" -> "--image"), found by its parsed name.
QString AsTyped(const QStringList& args, const QString& name) {
    for (const QString& a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a.size() > 1 && a.startsWith('-') &&
            a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1).section('=', 0, 0) == name)
            return a.section('=', 0, 0);
    }
    return Typed(name);
}
} // namespace

QString FaultName(FaultKind kind) {
    for (const auto& f : kFaultNames)
        if (f.kind == kind)
            return QLatin1String(f.name);
    return QStringLiteral("?");
}

bool ParseOptions(const QStringList& args, TSimOptions& o, QString& error) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TSimOption& option : SimOptions())
        parser.addOption(QCommandLineOption(option.Names, QString(), QString::fromLatin1(option.Value)));
    if (!parser.parse(QStringList{QStringLiteral("talvo2-sim")} + args)) {
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            error = QStringLiteral("unknown option %1").arg(AsTyped(args, unknown[0]));
            return false;
        }
        // A switch given a value ("--pace=1"), or a value option last without its value.
        for (const QString& a : args) {
            const TSimOption* option = a.startsWith(QLatin1String("--")) && a.contains('=')
                                           ? FindOption(a.mid(2).section('=', 0, 0))
                                           : nullptr;
            if (option && !*option->Value) {
                error = QStringLiteral("%1 takes no value").arg(a.section('=', 0, 0));
                return false;
            }
        }
        error = QStringLiteral("%1 needs a value").arg(args.isEmpty() ? QString() : args.last());
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]);
        return false;
    }
    // In the order given: the faults are rolled in that order.
    std::map<QString, int> taken;
    for (const QString& found : parser.optionNames()) {
        const TSimOption* option = FindOption(found);
        const QString key = option->Names[0];
        const QString name = AsTyped(args, found);
        const QString value = *option->Value ? parser.values(found).value(taken[found]++) : QString();
        auto number = [&](qint64 lo, qint64 hi, qint64& out) {
            if (!ParseInt(value, lo, hi, out)) {
                error = QStringLiteral("%1: \"%2\" is not a whole number %3..%4")
                            .arg(name, value)
                            .arg(lo)
                            .arg(hi);
                return false;
            }
            return true;
        };
        qint64 n = 0;
        bool ok = true;
        if (key == "help") {
            o.Help = true;
        } else if (key == "version") {
            o.Version = true;
        } else if (key == "completion") {
            o.Completion = value;
        } else if (key == "image") {
            o.ImageFile = value;
        } else if (key == "dump") {
            o.DumpFile = value;
        } else if (key == "log-records") {
            o.LogRecordsFile = value;
        } else if (key == "log-next") {
            if ((ok = number(0, 255, n)))
                o.LogNext = int(n);
        } else if (key == "play-seconds") {
            if ((ok = number(0, 255, n)))
                o.PlaySeconds = int(n);
        } else if (key == "pace") {
            o.Pace = true;
        } else if (key == "latency") {
            if ((ok = number(0, 60000, n)))
                o.LatencyMs = int(n);
        } else if (key == "late-ms") {
            if ((ok = number(0, 600000, n)))
                o.LateMs = int(n);
        } else if (key == "repeat-gap-ms") {
            if ((ok = number(0, 600000, n)))
                o.RepeatGapMs = int(n);
        } else if (key == "fault") {
            TFaultSpec spec;
            if ((ok = ParseFault(value, spec, error)))
                o.Faults.push_back(spec);
        } else if (key == "dup") {
            // Short for --fault dup=P.
            TFaultSpec spec;
            if ((ok = ParseFault(QStringLiteral("dup=") + value, spec, error)))
                o.Faults.push_back(spec);
        } else if (key == "dup-gap-ms") {
            if (!ParseGap(value, o.DupGapMinMs, o.DupGapMaxMs)) {
                error = QStringLiteral("%1: \"%2\" is not MS or LO-HI (0..60000)").arg(name, value);
                ok = false;
            }
        } else if (key == "fault-table") {
            if ((ok = number(0, 65535, n)))
                o.FaultTable = uint16_t(n);
        } else if (key == "seed") {
            if ((ok = number(0, 0xFFFFFFFFLL, n)))
                o.Seed = uint32_t(n);
        } else if (key == "trace") {
            o.TraceFile = value;
        } else if (key == "verbose") {
            o.Verbose = true;
        } else if (key == "ignore-stdin") {
            o.IgnoreStdin = true;
        } else if (key == "flash-out") {
            o.FlashOut = value;
        } else if (key == "ping-from") {
            if ((ok = number(1, 1000000, n)))
                o.PingFrom = int(n);
        } else if (key == "nak-block" || key == "silent-block") {
            int block = -1, page = -1;
            if ((ok = ParseBlockOfPage(value, block, page))) {
                (key == "nak-block" ? o.NakBlock : o.SilentBlock) = block;
                (key == "nak-block" ? o.NakPage : o.SilentPage) = page;
            } else {
                error =
                    QStringLiteral("%1: \"%2\" is not BLOCK-PAGE (block 0..7, page 0..31)").arg(name, value);
            }
        }
        if (!ok)
            return false;
        if (value.isEmpty() && QString::fromLatin1(option->Complete) == QLatin1String("FILE")) {
            error = QStringLiteral("%1 needs a file name").arg(name);
            return false;
        }
    }
    return true;
}

QString UsageText() {
    QString text =
        QStringLiteral("usage: talvo2-sim [OPTIONS]\n"
                       "\n"
                       "Simulates the communicator on a pseudo-terminal. The first line on stdout is\n"
                       "\"device: /dev/pts/N\"; point the console at that device. Serves until SIGTERM,\n"
                       "SIGINT or the end of stdin (a pipe or a terminal; /dev/null or a file is not\n"
                       "watched, so \"talvo2-sim &\" in a script keeps serving).\n");
    for (const TSimOption& o : SimOptions()) {
        if (*o.Heading)
            text += QStringLiteral("\n%1:\n").arg(QLatin1String(o.Heading));
        QStringList names;
        for (const QString& n : o.Names)
            names << Typed(n);
        QString head = "  " + names.join(", ");
        if (*o.Value)
            head += ' ' + QLatin1String(o.Value);
        const QStringList lines = QString::fromLatin1(o.Help).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // A line starting with a tab is a table of its own, from the left margin.
            if (lines[i].startsWith('\t'))
                text += lines[i].mid(1) + '\n';
            else if (i == 0 && head.size() < 24)
                text += head.leftJustified(24) + lines[i] + '\n';
            else
                text += (i == 0 ? head + '\n' : QString()) + QString(24, ' ') + lines[i] + '\n';
        }
    }
    return text;
}

QString CompletionScript() {
    QStringList words, takes, values;
    for (const TSimOption& o : SimOptions()) {
        for (const QString& n : o.Names) {
            words << Typed(n);
            if (!*o.Value)
                continue;
            takes << Typed(n);
            const QString complete = QString::fromLatin1(o.Complete);
            if (complete == QLatin1String("FILE"))
                values << "        " + Typed(n) + ") _talvo2_sim_files ;;";
            else if (!complete.isEmpty())
                values << "        " + Typed(n) + ") COMPREPLY=($(compgen -W '" + complete +
                              "' -- \"$cur\")) ;;";
            else
                values << "        " + Typed(n) + ") ;;";
        }
    }
    QString s = QStringLiteral(
        R"(# bash completion for talvo2-sim, made by "talvo2-sim --completion bash"; do not edit.

_talvo2_sim_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_talvo2_sim() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD > 1)); then
        case $prev in
@VALUES@
        esac
        case $prev in @TAKES@) return ;; esac
    fi
    COMPREPLY=($(compgen -W '@WORDS@' -- "$cur"))
}

complete -F _talvo2_sim talvo2-sim
)");
    s.replace("@VALUES@", values.join('\n'));
    s.replace("@TAKES@", takes.join('|'));
    s.replace("@WORDS@", words.join(' '));
    return s;
}
