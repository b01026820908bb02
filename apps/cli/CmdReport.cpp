// talvo2 report FILE OUT.pdf: the configuration sheet of an image file as a PDF.
#include "Cli.h"
#include "Command.h"

#include "ConfigSheet.h"
#include "ImageFile.h"
#include "ProgramDir.h"

#include <QFileInfo>

// True when any argument after the program name is exactly "report", wherever it stands, so an
// option value "report" also counts.
bool WantsGuiApplication(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "report") == 0)
            return true;
    return false;
}

namespace {
// Reads an image file and writes its configuration sheet as a PDF, in the language that --lang
// names or in the current one.
int CmdReport(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& files = line.Positional();
    const QString language = line.Value("lang");
    TSheetOptions options;
    options.IncludeUserCode = line.IsSet("user-code");
    // Fewer than two files names what is missing; more than two names the third argument as
    // unexpected.
    if (files.size() != 2)
        return line.UsageError(files.size() < 2 ? "FILE and OUT.pdf are needed"
                                                : "unexpected argument " + files[2]);

    // The program's language folder is tried first; the Language folder under the shared data
    // folder is tried only when the first lacks the file and a shared folder exists. The error
    // names the last folder tried.
    if (!language.isEmpty()) {
        QString dir = ctx.State.LanguageDir();
        if (!QFileInfo::exists(TCatalogue::LanguageFile(dir, language)) && !SharedDataDir().isEmpty())
            dir = SharedDataDir() + "/Language";
        if (!QFileInfo::exists(TCatalogue::LanguageFile(dir, language)))
            return line.UsageError("no language " + language + " in " + dir);
        // Loaded into the shared catalogue, which the sheet is written from below.
        ctx.State.Catalogue.LoadLanguage(dir, language, &ctx.Ui);
    }

    TConfigImage image;
    QString error;
    // Any error reading the image ends the command with 1 before the output file is touched.
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 report"), files[0], image, error)) {
        PrintErr("talvo2 report: " + error);
        return 1;
    }
    // The sheet options carry only --user-code; the PDF is written to the second argument.
    if (!WriteConfigSheetPdf(files[1], ctx.State.Catalogue, image, options, &error)) {
        PrintErr("talvo2 report: " + error);
        return 1;
    }
    return 0;
}
} // namespace

void AddReportCommand(TCommandTable& table) {
    TCommand c;
    c.Who = "talvo2 report";
    c.Name = "report";
    c.Description = "the configuration sheet of an image as a PDF";
    c.Help = "Writes the configuration sheet of the image FILE (.tv2) as a PDF of a few A4 pages: the\n"
             "account, the phonebook, the events and actions, the outputs, the inputs with their wiring\n"
             "pictures and the options, in the chosen language (--lang, else the language setting).\n"
             "The installer code is never printed in clear; the user code only with --user-code.";
    c.Arguments = {{"FILE", "the image", TValueKind::ImageFile},
                   {"OUT.pdf", "the sheet", TValueKind::PdfFile}};
    c.Options = {{{"lang"}, "NAME", "the language of the sheet", "--lang needs a language name"},
                 {{"user-code"}, "", "print the user code"}};
    c.Body = CmdReport;
    table.Commands.push_back(c);
}
