// talvo2's command table: every command's --help, the usage errors, the global options, and the
// completion script that is made from the same table.
#include "CliRun.h"
#include "Command.h"
#include "ConfigImage.h"
#include "ImageFile.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "Version.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class CliCommandsTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString dir;
    void SetUp() override { dir = tmp.filePath("program"); }
    TCliResult Run(const QStringList& args) { return RunTalvo2Captured(QStringList{"--dir", dir} + args); }
    QString WriteImage(const QString& name, const QString& code) {
        TConfigImage image;
        InitConfigImage(image, "N", "M");
        image.SetNome(name);
        image.SetCodice(code);
        const QString file = tmp.filePath(code + ".tv2");
        QString error;
        EXPECT_TRUE(WriteImageFile(file, image, error)) << error.toStdString();
        return file;
    }
    // What the completion script offers for the words typed (the last one being completed), in
    // a bash without the bash-completion package.
    QStringList Complete(const QStringList& words) {
        QStringList quoted;
        for (const QString& w : words)
            quoted << "'" + w + "'";
        QProcess bash;
        bash.start("bash", {"-c",
                            "source \"$0\"; COMP_WORDS=(" + quoted.join(' ') +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _talvo2; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                            TALVO_COMPLETION_FILE});
        EXPECT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
};

QStringList Typed(const std::vector<TOptionSpec>& options) {
    QStringList names;
    for (const TOptionSpec& o : options)
        for (const QString& n : o.Names)
            names << (n.size() == 1 ? "-" : "--") + n;
    return names;
}
} // namespace

// Every command and group answers --help with its usage, naming each of its options, and talvo2's
// own help names every command and global option.
TEST_F(CliCommandsTest, EveryCommandDescribesItsOptions) {
    const TCommandTable& table = CliCommands();
    const TCliResult main = Run({"--help"});
    EXPECT_EQ(main.Status, 0);
    for (const QString& option : Typed(GlobalOptions()))
        EXPECT_TRUE(main.Out.contains(option)) << option.toStdString();
    for (const TCommand& c : table.Commands) {
        if (c.Hidden)
            continue;
        EXPECT_TRUE(
            main.Out.contains(QRegularExpression("\\n  " + (c.Group.isEmpty() ? c.Name : c.Group) + "\\b")))
            << c.FullName().toStdString();
        const TCliResult r = Run(c.FullName().split(' ') << "--help");
        EXPECT_EQ(r.Status, 0) << c.FullName().toStdString();
        EXPECT_TRUE(r.Out.startsWith("usage: talvo2 " + c.FullName())) << r.Out.toStdString();
        for (const QString& option : Typed(c.Options))
            EXPECT_TRUE(
                r.Out.contains(QRegularExpression("\\n  " + QRegularExpression::escape(option) + "\\b")))
                << c.FullName().toStdString() << " " << option.toStdString();
    }
    for (const TCommandGroup& g : table.Groups) {
        if (table.GroupCommands(g.Name).isEmpty())
            continue;
        const TCliResult r = Run({g.Name, "--help"});
        EXPECT_EQ(r.Status, 0) << g.Name.toStdString();
        for (const QString& name : table.GroupCommands(g.Name))
            EXPECT_TRUE(r.Out.contains("talvo2 " + g.Name + ' ' + name)) << name.toStdString();
    }
}

// The usage errors say what is wrong as they always did, with exit status 2.
TEST_F(CliCommandsTest, UsageErrorsNameTheProblem) {
    const struct {
        QStringList args;
        const char* first; // the first line on stderr
    } cases[] = {
        {{"--bogus"}, "talvo2: unknown or incomplete option --bogus"},
        {{"ports", "--trace"}, "talvo2: unknown option --trace"},
        {{"--trace"}, "talvo2: unknown or incomplete option --trace"},
        {{"--port", "x", "ports"}, "talvo2: --port needs a number"},
        {{"--port=0", "ports"}, "talvo2: --port needs a port number of 1 or more"},
        {{"--attempts", "300", "ports"}, "talvo2: --attempts needs a number from 1 to 255"},
        {{"frobnicate"}, "talvo2: unknown command frobnicate"},
        {{"--quiet=1", "ports"}, "talvo2: --quiet takes no value"},
        {{"image", "show", "f.tv2", "--json=yes"}, "talvo2 image: --json takes no value"},
        {{"image"}, "talvo2 image: a subcommand is needed"},
        {{"image", "rotate"}, "talvo2 image: unknown subcommand rotate"},
        {{"image", "new", "f.tv2", "--name"}, "talvo2 image: unknown or incomplete option --name"},
        {{"image", "show", "f.tv2", "--yaml"}, "talvo2 image: unknown option --yaml"},
        // --version after the command is the command's, not the global one.
        {{"image", "show", "f.tv2", "--version"}, "talvo2 image: unknown option --version"},
        {{"image", "show"}, "talvo2 image: FILE is missing"},
        {{"image", "diff", "a"}, "talvo2 image: two image files are needed"},
        {{"log"}, "talvo2: log needs a command"},
        {{"log", "import"}, "talvo2: unknown log command \"import\""},
        {{"log", "export", "a", "b", "--format"}, "talvo2: --format needs tab, pipe, csv or json"},
        {{"log", "export", "a", "b", "--format=xml"}, "talvo2: unknown format \"xml\""},
        {{"firmware"}, "talvo2 firmware: which firmware command?"},
        {{"firmware", "pack", "x.hex", "-o"}, "talvo2 firmware: -o needs a value"},
        {{"firmware", "upgrade", "x.hex", "--board", "3"}, "talvo2 firmware: unknown option --board"},
        {{"firmware", "image", "x", "-o", "y", "--board", "9"},
         "talvo2 firmware: --board takes a section number 1..6"},
        {{"customer"}, "talvo2 customer: a subcommand is missing"},
        {{"customer", "list", "--bogus"}, "talvo2 customer: unexpected argument --bogus"},
        {{"customer", "load", "1", "f", "--version"}, "talvo2 customer: --version needs a version number"},
        {{"customer", "load", "1"}, "talvo2 customer: CODE and FILE expected"},
        {{"customer", "template"}, "talvo2 customer: a subcommand is missing (save, list or delete)"},
        {{"customer", "template", "rename"}, "talvo2 customer: unknown subcommand rename"},
        {{"customer", "template", "save", "1"}, "talvo2 customer: CODE and NAME expected"},
        {{"customer", "template", "save", "1", " "},
         "talvo2 customer: A template name holds 1 to 50 characters, none of them the character 0"},
        {{"customer", "new", "--name", "a[b]"},
         "talvo2 customer: the customer name \"a[b]\" holds \"[\", \"]\" or the character 0, which a name cannot hold"},
        {{"customer", "find", "x", "--limit", "0"},
         "talvo2 customer find: --limit needs a number of 1 or more"},
        {{"customer", "export-csv", "-", "--separator", "|"}, "talvo2 customer: --separator is \",\", \";\" or tab"},
        {{"customer", "import-csv"}, "talvo2 customer: FILE expected"},
        {{"store", "copy", "--from", "a", "--from", "b", "--to", "c"}, "talvo2 store: --from needs one URL"},
        {{"store", "copy", "--to"}, "talvo2 store: --to needs one URL"},
        {{"store", "copy", "--from", "a"}, "talvo2 store: --from and --to are both needed"},
        {{"message", "play", "9"}, "talvo2: the message number must be 1..8"},
        {{"get", "phonebook"}, "talvo2: SECTION and FILE are needed"},
        {{"send", "log", "f.tv2"}, "talvo2: unknown section \"log\""},
        {{"report", "a.tv2"}, "talvo2 report: FILE and OUT.pdf are needed"},
        {{"completion", "zsh"}, "talvo2 completion: unknown shell zsh (bash)"},
    };
    for (const auto& c : cases) {
        const TCliResult r = Run(c.args);
        EXPECT_EQ(r.Status, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.Err.section('\n', 0, 0), c.first) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.args.join(' ').toStdString();
    }
}

// Global options before the command, "--db=URL" as "--db URL"; the command's own options after it.
TEST_F(CliCommandsTest, GlobalOptionsStandBeforeTheCommand) {
    const QString file = WriteImage("Rossi", "0000000001");
    ASSERT_EQ(Run({"--quiet", "customer", "save", file}).Status, 0);
    const QString other = tmp.filePath("other");
    for (const QStringList& args : {QStringList{"--dir", other, "--db=" + dir, "customer", "list"},
                                    QStringList{"--dir", other, "--db", dir, "customer", "list"}}) {
        const TCliResult r = RunTalvo2Captured(args);
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.contains("Rossi"));
    }
    // After the command a global option is the command's argument.
    const TCliResult after = RunTalvo2Captured({"customer", "list", "--dir", dir});
    EXPECT_EQ(after.Status, 2);
    EXPECT_TRUE(after.Err.startsWith("talvo2 customer: unexpected argument --dir"))
        << after.Err.toStdString();
    // "--" ends the options: a file name that starts with a dash.
    EXPECT_EQ(Run({"image", "new", "--", tmp.filePath("-a.tv2")}).Status, 0);
    EXPECT_TRUE(QFile::exists(tmp.filePath("-a.tv2")));
}

TEST_F(CliCommandsTest, VersionIsTheConsoleVersion) {
    const TCliResult r = RunTalvo2Captured({"--version"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "talvo2 " + ConsoleVersion() + '\n');
    // The programs themselves.
    for (const char* program : {"talvo2", "talvo2-sim"}) {
        const TProgramRun run = RunProgram(program, {"--version"}, {{}, {}, 30000});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, program + (' ' + ConsoleVersion()) + '\n');
    }
}

// The script names every command, subcommand, option and listed value the parser knows; the one
// the build made for installing is the one the tool prints.
TEST_F(CliCommandsTest, CompletionScriptNamesEveryCommandAndOption) {
    const TCliResult r = RunTalvo2Captured({"completion", "bash"});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QString& script = r.Out;
    auto names = [&](const QString& word) {
        return script.contains(QRegularExpression("[ '|(]" + QRegularExpression::escape(word) + "[ '|)]"));
    };
    for (const QString& option : Typed(GlobalOptions()))
        EXPECT_TRUE(names(option)) << option.toStdString();
    for (const TCommand& c : CliCommands().Commands) {
        if (c.Hidden)
            continue;
        EXPECT_TRUE(names(c.Group.isEmpty() ? c.Name : c.Group)) << c.FullName().toStdString();
        EXPECT_TRUE(names(c.Name)) << c.FullName().toStdString();
        for (const TOptionSpec& o : c.Options) {
            for (const QString& option : Typed({o}))
                EXPECT_TRUE(script.contains("'" + c.FullName() + ' ' + option + "'") || names(option))
                    << c.FullName().toStdString() << " " << option.toStdString();
            for (const QString& word : o.Words)
                EXPECT_TRUE(names(word)) << word.toStdString();
        }
        for (const TArgumentSpec& a : c.Arguments)
            for (const QString& word : a.Words)
                EXPECT_TRUE(names(word)) << word.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(ReadAll(TALVO_COMPLETION_FILE)), script);
}

// What bash offers: commands, subcommands, option values, the stored customers' codes from the
// store the typed --dir names, and files of the extension the argument takes.
TEST_F(CliCommandsTest, CompletionOffersWhatEachPlaceTakes) {
    ASSERT_EQ(Run({"--quiet", "customer", "save", WriteImage("Rossi", "00000012AB")}).Status, 0);
    WriteAll(tmp.filePath("fw.hex"), ":00000001FF\r\n");
    WriteAll(tmp.filePath("notes.txt"), "x");
    const QString prog = TALVO_BIN_DIR "/talvo2", files = tmp.path() + '/';
    const struct {
        QStringList words;
        QStringList offered; // exactly these, in any order
    } cases[] = {
        {{prog, "cust"}, {"customer"}},
        {{prog, "--dir", dir, "--qu"}, {"--quiet"}},
        {{prog, "customer", "n"}, {"new", "new-code"}},
        {{prog, "customer", "template", "d"}, {"delete"}},
        {{prog, "--dir", dir, "customer", "template", "save", ""}, {"00000012AB"}},
        {{prog, "customer", "template", "save", "x", "y", "--w"}, {"--with-access-codes"}},
        {{prog, "--dir", dir, "customer", "load", ""}, {"00000012AB"}},
        {{prog, "--dir", dir, "customer", "load", "--version", "2", ""}, {"00000012AB"}},
        {{prog, "log", "export", "a", "b", "--format", ""}, {"tab", "pipe", "csv", "json"}},
        {{prog, "get", "o"}, {"outputs", "options"}},
        {{prog, "send", "--ver"}, {"--verify"}},
        {{prog, "image", "show", files}, {files + "00000012AB.tv2", files + "program"}},
        {{prog, "firmware", "upgrade", files}, {files + "fw.hex", files + "program"}},
    };
    for (const auto& c : cases) {
        QStringList offered = Complete(c.words), expected = c.offered;
        offered.sort();
        expected.sort();
        EXPECT_EQ(offered, expected) << c.words.mid(1).join(' ').toStdString();
    }
}

// The simulator's script offers every option its --help names.
TEST(SimCompletion, NamesEveryOptionOfTheHelp) {
    QProcess p;
    p.start(TALVO_BIN_DIR "/talvo2-sim", {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    const QString script = QString::fromUtf8(ReadAll(TALVO_SIM_COMPLETION_FILE));
    const QRegularExpression optionAtLineStart("^  (--?[a-z-]+)(, (--?[a-z-]+))?",
                                               QRegularExpression::MultilineOption);
    ASSERT_TRUE(help.contains("--fault-table")) << help.toStdString();
    for (const QRegularExpressionMatch& m : optionAtLineStart.globalMatch(help)) {
        for (int group : {1, 3}) {
            const QString option = m.captured(group);
            if (!option.isEmpty()) {
                EXPECT_TRUE(script.contains(
                    QRegularExpression("[ '|]" + QRegularExpression::escape(option) + "[ '|)]")))
                    << option.toStdString();
            }
        }
    }
}
