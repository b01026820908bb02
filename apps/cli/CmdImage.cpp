// talvo2 image new|show|diff: configuration image files.
#include "Cli.h"

#include "AccountRules.h"

#include "ImageFields.h"
#include "ImageFile.h"
#include "RegularFile.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char kImageUsage[] =
    "usage: talvo2 image new FILE [--name NAME] [--code CODE] [--force]\n"
    "       talvo2 image show FILE [--json]\n"
    "       talvo2 image diff A B\n"
    "\n"
    "  new    write the image of a new customer (the defaults) to FILE; an existing FILE is\n"
    "         replaced only with --force\n"
    "  show   every field of the image FILE with its meaning; --json for a JSON document\n"
    "  diff   the fields that differ between the images A and B (exit status 0 also when\n"
    "         they differ)\n"
    "\n"
    "An image file holds the 4248 bytes of a configuration (.tv2); a longer file is read up to\n"
    "its 4248th byte, with a warning on stderr that it holds more (the exit status stays 0).";

const char kNewUsage[] =
    "usage: talvo2 image new FILE [--name NAME] [--code CODE] [--force]\n"
    "Writes the configuration of a new customer: the default phonebook and message descriptions\n"
    "in the selected language, the factory access codes, today as the last change. NAME fills\n"
    "the customer's name (no \"[\" or \"]\"; cut to 50 characters) and CODE its code (up to 10\n"
    "hexadecimal digits, stored in upper case and padded on the left with 0 to 10).";
const char kShowUsage[] =
    "usage: talvo2 image show FILE [--json]\n"
    "Lists every field of the image: numbers as text, codes as digits, flags by name, spare\n"
    "bytes in hexadecimal, and the event log records raw (event code and two parameters).\n"
    "With --json: {\"file\": ..., \"fields\": [{\"name\", \"value\", \"meaning\"}, ...]}.";
const char kDiffUsage[] =
    "usage: talvo2 image diff A B\n"
    "Lists each field whose value differs, as \"name: value in A -> value in B\". Prints\n"
    "\"no differences\" when there are none. Exit status 0 in both cases, 1 when a file\n"
    "cannot be read.";

bool wantsHelp(const QStringList& args) {
    return args.contains("--help") || args.contains("-h");
}

int usageError(const QString& message, const char* usage) {
    PrintErr("talvo2 image: " + message + "\n" + usage);
    return 2;
}

// A text field may hold any byte: control characters (a carriage return, an escape sequence)
// are written as \xNN, so that they can neither move the terminal's cursor nor break a line.
QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

QString withMeaning(const TImageField& field) {
    return printable(field.Meaning.isEmpty() ? field.Value : field.Value + " (" + field.Meaning + ")");
}

int imageNew(TCliContext& ctx, const QStringList& args) {
    if (wantsHelp(args)) {
        PrintOut(kNewUsage);
        return 0;
    }
    QString file, name, code;
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == "--name" || a == "--code") && i + 1 < args.size())
            (a == "--name" ? name : code) = args[++i];
        else if (a == "--force")
            force = true;
        else if (a.startsWith("--"))
            return usageError("unknown or incomplete option " + a, kNewUsage);
        else if (file.isEmpty())
            file = a;
        else
            return usageError("too many arguments", kNewUsage);
    }
    if (file.isEmpty())
        return usageError("FILE is missing", kNewUsage);
    if (PathExists(file) && !force) {
        PrintErr("talvo2 image: " + ShownFileName(file) + " exists; use --force to replace it");
        return 1;
    }
    // The account form's rules; what cannot be mended is refused before anything is written.
    if (!code.isEmpty()) {
        if (const QString problem = CustomerCodeProblem(code); !problem.isEmpty())
            return usageError(problem, kNewUsage);
    }
    if (std::any_of(name.begin(), name.end(), IsNameBracket))
        return usageError("the name \"" + name + "\" holds \"[\" or \"]\", which a name cannot hold", kNewUsage);
    // A character the image cannot hold is refused, never stored as "?".
    if (const TTextFit fit = FitText(name, name.size()); !fit.NotStorable.isEmpty())
        return usageError("the name \"" + name + "\" holds " + fit.NotStorable.join(", ") +
                              ", which a customer text cannot hold (Windows-1252)",
                          kNewUsage);
    bool cut = false;
    const QString storedName = CutToCapacity(name, Image::NomeCapacity, &cut);
    if (cut && !ctx.Quiet)
        PrintErr(QStringLiteral("talvo2 image: the name is cut to %1 characters: \"%2\"")
                     .arg(Image::NomeCapacity)
                     .arg(storedName));
    const QString storedCode = code.isEmpty() ? QString() : CleanCustomerCode(code);
    if (storedCode != code && !ctx.Quiet)
        PrintErr("talvo2 image: the code " + code + " is stored as " + storedCode);
    TConfigImage image;
    InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
    image.SetNome(storedName);
    image.SetCodice(storedCode);
    QString error;
    if (!WriteImageFile(file, image, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    return 0;
}

int imageShow(TCliContext& ctx, const QStringList& args) {
    if (wantsHelp(args)) {
        PrintOut(kShowUsage);
        return 0;
    }
    QString file;
    bool json = false;
    for (const QString& a : args) {
        if (a == "--json")
            json = true;
        else if (a.startsWith("--"))
            return usageError("unknown option " + a, kShowUsage);
        else if (file.isEmpty())
            file = a;
        else
            return usageError("too many arguments", kShowUsage);
    }
    if (file.isEmpty())
        return usageError("FILE is missing", kShowUsage);
    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 image"), file, image, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    const QList<TImageField> fields = DescribeImage(image, &ctx.State.Catalogue);
    if (json) {
        QJsonArray list;
        for (const TImageField& f : fields)
            list.append(QJsonObject{{"name", f.Name}, {"value", f.Value}, {"meaning", f.Meaning}});
        const QJsonObject doc{{"file", ShownFileName(file)}, {"fields", list}};
        PrintOut(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    qsizetype width = 0;
    for (const TImageField& f : fields)
        width = std::max(width, f.Name.size());
    QStringList lines;
    for (const TImageField& f : fields)
        lines << f.Name.leftJustified(width) + "  " + withMeaning(f);
    PrintOut(lines.join('\n'));
    return 0;
}

int imageDiff(TCliContext& ctx, const QStringList& args) {
    if (wantsHelp(args)) {
        PrintOut(kDiffUsage);
        return 0;
    }
    for (const QString& a : args)
        if (a.startsWith("--"))
            return usageError("unknown option " + a, kDiffUsage);
    if (args.size() != 2)
        return usageError("two image files are needed", kDiffUsage);
    TConfigImage a, b;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 image"), args[0], a, error) ||
        !ReadImageArg(ctx, QStringLiteral("talvo2 image"), args[1], b, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    const auto differences = DiffImages(a, b, &ctx.State.Catalogue);
    if (differences.isEmpty()) {
        PrintOut("no differences");
        return 0;
    }
    QStringList lines;
    for (const auto& [fa, fb] : differences)
        lines << fa.Name + ": " + withMeaning(fa) + " -> " + withMeaning(fb);
    PrintOut(lines.join('\n'));
    return 0;
}
} // namespace

int CmdImage(TCliContext& ctx, const QStringList& args) {
    if (args.isEmpty())
        return usageError("a subcommand is needed", kImageUsage);
    const QString sub = args[0];
    const QStringList rest = args.mid(1);
    if (sub == "--help" || sub == "-h" || sub == "help") {
        PrintOut(kImageUsage);
        return 0;
    }
    if (sub == "new")
        return imageNew(ctx, rest);
    if (sub == "show")
        return imageShow(ctx, rest);
    if (sub == "diff")
        return imageDiff(ctx, rest);
    return usageError("unknown subcommand " + sub, kImageUsage);
}
