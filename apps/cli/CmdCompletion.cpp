// talvo2 completion bash: the shell completion script, made from the same command descriptions
// as --help, so that the two cannot tell different stories. The script asks the tool itself for
// the stored customer codes (the hidden talvo2 __complete customers).
#include "Cli.h"
#include "Command.h"

#include "DataProc.h"
#include "DbPaths.h"
#include "ServerLink.h"

namespace {
// The bash that offers a value of this kind ("" when nothing can be offered).
QString Offer(TValueKind kind, const QStringList& words) {
    switch (kind) {
    case TValueKind::None:
        return QString();
    case TValueKind::File:
        return QStringLiteral("_talvo2_files ''");
    case TValueKind::ImageFile:
        return QStringLiteral("_talvo2_files tv2");
    case TValueKind::HexFile:
        return QStringLiteral("_talvo2_files hex");
    case TValueKind::PdfFile:
        return QStringLiteral("_talvo2_files pdf");
    case TValueKind::Directory:
        return QStringLiteral("_talvo2_dirs");
    case TValueKind::CustomerCode:
        return QStringLiteral("_talvo2_codes");
    case TValueKind::Words:
        return "COMPREPLY=($(compgen -W '" + words.join(' ') + "' -- \"$cur\"))";
    }
    return QString();
}

QStringList OptionWords(const std::vector<TOptionSpec>& options) {
    QStringList words;
    for (const TOptionSpec& o : options)
        for (const QString& n : o.Names)
            words << (n.size() == 1 ? "-" : "--") + n;
    return words;
}

QString Key(const TCommand& c) {
    return c.FullName();
}

QString BashScript(const TCommandTable& table) {
    QStringList takes, values, arguments, options, groups;
    QStringList commandNames;
    for (const TCommandGroup& g : table.Groups) {
        if (!table.GroupCommands(g.Name).isEmpty())
            groups << "        '" + g.Name + "') subs='" + table.GroupCommands(g.Name).join(' ') + "' ;;";
    }
    for (const TCommand& c : table.Commands) {
        if (c.Hidden)
            continue;
        const QString name = c.Group.isEmpty() ? c.Name : c.Group.section(' ', 0, 0);
        if (!commandNames.contains(name))
            commandNames << name;
        options << "        '" + Key(c) + "') words='" + OptionWords(c.Options).join(' ') + "' ;;";
        for (const TOptionSpec& o : c.Options) {
            if (o.ValueName.isEmpty())
                continue;
            for (const QString& n : o.Names) {
                const QString typed = (n.size() == 1 ? "-" : "--") + n;
                takes << "        '" + Key(c) + ' ' + typed + "') return 0 ;;";
                if (const QString offer = Offer(o.Kind, o.Words); !offer.isEmpty())
                    values << "        '" + Key(c) + ' ' + typed + "') " + offer + " ;;";
            }
        }
        for (size_t i = 0; i < c.Arguments.size(); ++i)
            if (const QString offer = Offer(c.Arguments[i].Kind, c.Arguments[i].Words); !offer.isEmpty())
                arguments << "        '" + Key(c) + ' ' + QString::number(i) + "') " + offer + " ;;";
    }
    QStringList globalTakes, globalValues;
    for (const TOptionSpec& o : GlobalOptions()) {
        if (o.ValueName.isEmpty())
            continue;
        globalTakes << o.Typed();
        if (const QString offer = Offer(o.Kind, o.Words); !offer.isEmpty())
            globalValues << "        " + o.Typed() + ") " + offer + " ;;";
    }
    const QString globalWords = (OptionWords(GlobalOptions()) << "--help").join(' ');

    QString s = QStringLiteral(R"(# bash completion for talvo2, made by "talvo2 completion bash"; do not edit.

# Folders and the files of one extension (any file when it is empty).
_talvo2_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$1"
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        if [[ -n $1 ]]; then
            COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$1" -- "$cur") $(compgen -f -X "!*.${1^^}" -- "$cur"))
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
    fi
}

_talvo2_dirs() {
    if declare -F _filedir >/dev/null; then
        _filedir -d
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -- "$cur"))
    fi
}

# The stored customers' codes, from the store the global options typed so far name.
_talvo2_codes() {
    local codes
    codes=$("$prog" "${globals[@]}" __complete customers 2>/dev/null)
    COMPREPLY=($(compgen -W "$codes" -- "$cur"))
}

# Whether the option of a command takes a value.
_talvo2_takes_value() {
    case "$1 $2" in
@TAKES@
    esac
    return 1
}

_talvo2_value() {
    case "$1 $2" in
@VALUES@
    esac
}

_talvo2_argument() {
    case "$1 $2" in
@ARGUMENTS@
    esac
}

_talvo2_options() {
    local words=''
    case "$1" in
@OPTIONS@
    esac
    COMPREPLY=($(compgen -W "$words --help" -- "$cur"))
}

_talvo2() {
    local cur prev words cword
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n =: cur prev words cword
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${words[cword]}
    fi
    COMPREPLY=()
    local prog=${words[0]} i=1 w
    local -a globals=()

    # The global options, before the command.
    while ((i < cword)); do
        w=${words[i]}
        case $w in
        @GLOBAL_TAKES@)
            if ((i + 1 == cword)); then
                case $w in
@GLOBAL_VALUES@
                esac
                return
            fi
            globals+=("$w" "${words[i + 1]/#\~/$HOME}")
            ((i += 2))
            ;;
        --*=*)
            globals+=("${w/=\~/=$HOME}")
            ((i++))
            ;;
        -*) ((i++)) ;;
        *) break ;;
        esac
    done
    if ((i == cword)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '@GLOBAL_WORDS@' -- "$cur"))
        else
            COMPREPLY=($(compgen -W '@COMMANDS@' -- "$cur"))
        fi
        return
    fi

    # The command, and the subcommand of a group (of a group within a group).
    local key=${words[i]} subs
    ((i++))
    while :; do
        subs=''
        case $key in
@GROUPS@
        esac
        [[ -n $subs ]] || break
        if ((i == cword)); then
            COMPREPLY=($(compgen -W "$subs --help" -- "$cur"))
            return
        fi
        key="$key ${words[i]}"
        ((i++))
    done

    # Its options and arguments.
    local n=0
    while ((i < cword)); do
        w=${words[i]}
        if [[ $w == -* ]] && _talvo2_takes_value "$key" "$w"; then
            if ((i + 1 == cword)); then
                _talvo2_value "$key" "$w"
                return
            fi
            ((i += 2))
            continue
        fi
        [[ $w == -* ]] || ((n++))
        ((i++))
    done
    if [[ $cur == -* ]]; then
        _talvo2_options "$key"
    else
        _talvo2_argument "$key" "$n"
    fi
}

complete -F _talvo2 talvo2
)");
    s.replace("@TAKES@", takes.join('\n'));
    s.replace("@VALUES@", values.join('\n'));
    s.replace("@ARGUMENTS@", arguments.join('\n'));
    s.replace("@OPTIONS@", options.join('\n'));
    s.replace("@GROUPS@", groups.join('\n'));
    s.replace("@GLOBAL_TAKES@", globalTakes.join('|'));
    s.replace("@GLOBAL_VALUES@", globalValues.join('\n'));
    s.replace("@GLOBAL_WORDS@", globalWords);
    s.replace("@COMMANDS@", commandNames.join(' '));
    return s;
}

int Completion(TCliContext&, const TCommandLine& line) {
    if (!line.Positional().isEmpty())
        return line.UsageError("unexpected argument " + line.Positional()[0]);
    // Without the newline PrintOut adds: the script is written as it is.
    PrintOut(BashScript(CliCommands()).chopped(1));
    return 0;
}

// The stored customers' codes, one a line, for the completion script; silent on any failure,
// which the shell would only show in the middle of the typed line.
int CompleteCustomers(TCliContext& ctx, const TCommandLine&) {
    // As every store command: exit 1 and the reason on stderr (the completion script discards
    // it), nothing on stdout.
    TStoreOperation operation;
    if (!RequireDatabase(ctx, "talvo2 __complete"))
        return 1;
    TModuloDati dm(ctx.State);
    BindCustomerTables(dm, ctx.Store);
    const TStoreAnswer<std::vector<TAccountRecord>> customers = ReadCustomerList(dm);
    if (!customers) {
        PrintErr("talvo2 __complete: " + customers.Reason().trimmed());
        return 1;
    }
    QStringList codes;
    for (const TAccountRecord& r : *customers)
        codes << r.Codice;
    if (!codes.isEmpty())
        PrintOut(codes.join('\n'));
    return 0;
}
} // namespace

QString CompletionScript() {
    return BashScript(CliCommands());
}

void AddCompletionCommands(TCommandTable& table) {
    table.Groups.push_back({"completion", "the shell completion script", "", "talvo2 completion",
                            "a shell is missing (bash)", "unknown shell %1 (bash)"});
    TCommand c;
    c.Group = "completion";
    c.Who = "talvo2 completion";
    c.Name = "bash";
    c.Description = "the completion script for bash: commands, options, customer codes, file names";
    c.Help = "Prints the script that lets bash complete talvo2's commands, options, the stored\n"
             "customers' codes and file names. The package installs it; by hand:\n"
             "  talvo2 completion bash > ~/.local/share/bash-completion/completions/talvo2";
    c.NeedsSettings = false;
    c.Body = Completion;
    table.Commands.push_back(c);

    table.Groups.push_back(
        {"__complete", "", "", "talvo2 __complete", "what to complete?", "cannot complete %1"});
    c = TCommand{};
    c.Group = "__complete";
    c.Who = "talvo2 __complete";
    c.Name = "customers";
    c.Hidden = true;
    c.Body = CompleteCustomers;
    table.Commands.push_back(c);
}
