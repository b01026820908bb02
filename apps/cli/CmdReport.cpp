// talvo2 report FILE OUT.pdf: the configuration sheet of an image file as a PDF.
#include "Cli.h"

#include "ConfigSheet.h"
#include "ImageFile.h"
#include "ProgramDir.h"

#include <QFileInfo>

namespace {
const char kUsage[] =
    "usage: talvo2 report FILE OUT.pdf [--lang NAME] [--user-code]\n"
    "\n"
    "Writes the configuration sheet of the image FILE (.tv2) as a PDF of a few A4 pages: the\n"
    "account, the phonebook, the events and actions, the outputs, the inputs with their wiring\n"
    "pictures and the options, in the chosen language (--lang, else the language setting).\n"
    "The installer code is never printed in clear; the user code only with --user-code.";

int usage(const QString& message) {
    PrintErr("talvo2 report: " + message + "\n" + kUsage);
    return 2;
}
} // namespace

bool WantsGuiApplication(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "report") == 0)
            return true;
    return false;
}

int CmdReport(TCliContext& ctx, const QStringList& args) {
    QStringList files;
    QString language;
    TSheetOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--help" || a == "-h") {
            PrintOut(kUsage);
            return 0;
        }
        if (a == "--lang") {
            if (i + 1 >= args.size())
                return usage("--lang needs a language name");
            language = args[++i];
        } else if (a == "--user-code") {
            options.IncludeUserCode = true;
        } else if (a.startsWith("--")) {
            return usage("unknown option " + a);
        } else {
            files << a;
        }
    }
    if (files.size() != 2)
        return usage(files.size() < 2 ? "FILE and OUT.pdf are needed" : "unexpected argument " + files[2]);

    if (!language.isEmpty()) {
        QString dir = ctx.State.LanguageDir();
        if (!QFileInfo::exists(TCatalogue::LanguageFile(dir, language)) && !SharedDataDir().isEmpty())
            dir = SharedDataDir() + "/Language";
        if (!QFileInfo::exists(TCatalogue::LanguageFile(dir, language)))
            return usage("no language " + language + " in " + dir);
        ctx.State.Catalogue.LoadLanguage(dir, language, &ctx.Ui);
    }

    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 report"), files[0], image, error)) {
        PrintErr("talvo2 report: " + error);
        return 1;
    }
    if (!WriteConfigSheetPdf(files[1], ctx.State.Catalogue, image, options, &error)) {
        PrintErr("talvo2 report: " + error);
        return 1;
    }
    return 0;
}
