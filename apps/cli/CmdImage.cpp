// talvo2 image new|show|diff: configuration image files.
#include "Cli.h"
#include "Command.h"

#include "AccountRules.h"

#include "ImageFields.h"
#include "ImageFile.h"
#include "RegularFile.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A text field may hold any byte: control characters (a carriage return, an escape sequence)
// are written as \xNN, so that they can neither move the terminal's cursor nor break a line.
QString printable(const QString& text) {
    // Walks the text one UTF-16 unit at a time. Units below 0x20 and from 0x7F to 0x9F become \x
    // plus two upper-case hex digits, so 0x0D gives "\x0D" and 0x1B gives "\x1B". rightJustified
    // only pads, so two digits suffice because no escaped unit exceeds 0x9F.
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
    // A meaning, when present, follows the value in brackets: value "1" with meaning "on" gives "1
    // (on)". The whole string, meaning included, goes through printable.
    return printable(field.Meaning.isEmpty() ? field.Value : field.Value + " (" + field.Meaning + ")");
}

int imageNew(TCliContext& ctx, const TCommandLine& line) {
    const QString name = line.Value("name"), code = line.Value("code");
    const bool force = line.IsSet("force");
    // Argument count comes first. An existing FILE without --force is refused with exit status 1
    // rather than as a usage error.
    if (line.Positional().size() > 1)
        return line.UsageError("too many arguments");
    if (line.Positional().isEmpty())
        return line.UsageError("FILE is missing");
    const QString file = line.Positional()[0];
    if (PathExists(file) && !force) {
        PrintErr("talvo2 image: " + ShownFileName(file) + " exists; use --force to replace it");
        return 1;
    }
    // The account form's rules; what cannot be mended is refused before anything is written.
    if (!code.isEmpty()) {
        // An empty --code skips the check and is stored as an empty code.
        if (const QString problem = CustomerCodeProblem(code); !problem.isEmpty())
            return line.UsageError(problem);
    }
    // A bracket anywhere in the name, as IsNameBracket judges each character, is a usage error.
    if (std::any_of(name.begin(), name.end(), IsNameBracket))
        return line.UsageError("the name \"" + name + "\" holds \"[\" or \"]\", which a name cannot hold");
    // A character the image cannot hold is refused, never stored as "?".
    if (const TTextFit fit = FitText(name, name.size()); !fit.NotStorable.isEmpty())
        return line.UsageError("the name \"" + name + "\" holds " + fit.NotStorable.join(", ") +
                               ", which a customer text cannot hold (Windows-1252)");
    bool cut = false;
    // A name longer than Image::NomeCapacity is shortened rather than refused. cut tells whether
    // that happened, and the warning shows the stored form.
    const QString storedName = CutToCapacity(name, Image::NomeCapacity, &cut);
    if (cut && !ctx.Quiet)
        PrintErr(QStringLiteral("talvo2 image: the name is cut to %1 characters: \"%2\"")
                     .arg(Image::NomeCapacity)
                     .arg(storedName));
    const QString storedCode = code.isEmpty() ? QString() : CleanCustomerCode(code);
    // CleanCustomerCode may change the code's form. The difference is only reported, and --quiet
    // hides the report.
    if (storedCode != code && !ctx.Quiet)
        PrintErr("talvo2 image: the code " + code + " is stored as " + storedCode);
    TConfigImage image;
    // The image starts from InitConfigImage's defaults, given two catalogue texts of the selected
    // language. The name and code are then set over them.
    InitConfigImage(image, ctx.State.LangText(29), ctx.State.LangText(30));
    image.SetNome(storedName);
    image.SetCodice(storedCode);
    QString error;
    // This is the first write; every refusal above leaves FILE untouched.
    if (!WriteImageFile(file, image, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    return 0;
}

int imageShow(TCliContext& ctx, const TCommandLine& line) {
    const bool json = line.IsSet("json");
    if (line.Positional().size() > 1)
        return line.UsageError("too many arguments");
    if (line.Positional().isEmpty())
        return line.UsageError("FILE is missing");
    const QString file = line.Positional()[0];
    TConfigImage image;
    QString error;
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 image"), file, image, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    // DescribeImage turns the image into named fields with the catalogue's meanings. Both outputs
    // below list the same fields in the same order.
    const QList<TImageField> fields = DescribeImage(image, &ctx.State.Catalogue);
    if (json) {
        QJsonArray list;
        for (const TImageField& f : fields)
            list.append(QJsonObject{{"name", f.Name}, {"value", f.Value}, {"meaning", f.Meaning}});
        const QJsonObject doc{{"file", ShownFileName(file)}, {"fields", list}};
        // In JSON, value and meaning are separate strings that do not pass through printable; JSON
        // escaping covers control characters. The trailing newline of toJson is trimmed.
        PrintOut(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)).trimmed());
        return 0;
    }
    // Names are padded to the longest one. With names of 4 and 10 characters, every value starts
    // after 12 characters (10 plus two spaces).
    qsizetype width = 0;
    for (const TImageField& f : fields)
        width = std::max(width, f.Name.size());
    QStringList lines;
    for (const TImageField& f : fields)
        lines << f.Name.leftJustified(width) + "  " + withMeaning(f);
    PrintOut(lines.join('\n'));
    return 0;
}

int imageDiff(TCliContext& ctx, const TCommandLine& line) {
    const QStringList& args = line.Positional();
    if (args.size() != 2)
        return line.UsageError("two image files are needed");
    TConfigImage a, b;
    QString error;
    // The || stops at the first failure, so error holds the message for the file that failed, and
    // B is not read when A cannot be.
    if (!ReadImageArg(ctx, QStringLiteral("talvo2 image"), args[0], a, error) ||
        !ReadImageArg(ctx, QStringLiteral("talvo2 image"), args[1], b, error)) {
        PrintErr("talvo2 image: " + error);
        return 1;
    }
    // Each difference is a pair of fields, one from each image; the line is named by the first.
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

void AddImageCommands(TCommandTable& table) {
    // The group's third text is its help, stating the 4248-byte size and the warning for longer
    // files. The last two are the messages for a missing and an unknown subcommand.
    table.Groups.push_back(
        {"image", "configuration image files (.tv2)",
         "An image file holds the 4248 bytes of a configuration (.tv2); a longer file is read up to\n"
         "its 4248th byte, with a warning on stderr that it holds more (the exit status stays 0).",
         "talvo2 image", "a subcommand is needed", "unknown subcommand %1"});
    // One TCommand is reused for new, show and diff. Group and Who persist while each command
    // overwrites the rest, so diff empties Options and keeps the UnknownOption text set for show.
    TCommand c;
    c.Group = "image";
    c.Who = "talvo2 image";

    c.Name = "new";
    c.Description = "write the image of a new customer (the defaults) to FILE; an existing FILE is\n"
                    "replaced only with --force";
    c.Help = "Writes the configuration of a new customer: the default phonebook and message descriptions\n"
             "in the selected language, the factory access codes, today as the last change.";
    c.Arguments = {{"FILE", "the image to write", TValueKind::ImageFile}};
    c.Options = {{{"name"},
                  "NAME",
                  "the customer's name (no \"[\" or \"]\"; cut to 50 characters)",
                  "unknown or incomplete option %1"},
                 {{"code"},
                  "CODE",
                  "the customer's code (up to 10 hexadecimal digits, stored in upper case and padded\n"
                  "on the left with 0 to 10)",
                  "unknown or incomplete option %1"},
                 {{"force"}, "", "replace an existing FILE"}};
    c.UnknownOption = "unknown or incomplete option %1";
    c.Body = imageNew;
    table.Commands.push_back(c);

    c.Name = "show";
    c.Description = "every field of the image FILE with its meaning; --json for a JSON document";
    c.Help = "Lists every field of the image: numbers as text, codes as digits, flags by name, spare\n"
             "bytes in hexadecimal, and the event log records raw (event code and two parameters).\n"
             "With --json: {\"file\": ..., \"fields\": [{\"name\", \"value\", \"meaning\"}, ...]}.";
    c.Arguments = {{"FILE", "the image to show", TValueKind::ImageFile}};
    c.Options = {{{"json"}, "", "a JSON document"}};
    c.UnknownOption = "unknown option %1";
    c.Body = imageShow;
    table.Commands.push_back(c);

    c.Name = "diff";
    c.Description = "the fields that differ between the images A and B (exit status 0 also when\n"
                    "they differ)";
    c.Help = "Lists each field whose value differs, as \"name: value in A -> value in B\". Prints\n"
             "\"no differences\" when there are none. Exit status 0 in both cases, 1 when a file\n"
             "cannot be read.";
    c.Arguments = {{"A", "the first image", TValueKind::ImageFile},
                   {"B", "the second image", TValueKind::ImageFile}};
    c.Options = {};
    c.Body = imageDiff;
    table.Commands.push_back(c);
}
