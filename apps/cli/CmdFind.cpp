// talvo2 customer find TEXT [--json]: the stored customers whose fields hold TEXT.
#include "Cli.h"

#include "CustomerSearch.h"
#include "DataProc.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const char kFieldNames[][18] = {"code",        "name", "address",           "town",        "telephone",
                                "description", "note", "entry-description", "entry-number"};

int usage(const QString& message) {
    PrintErr("talvo2 customer find: " + message +
             "\nusage: talvo2 customer find TEXT [--json] [--limit N]\n"
             "  the customers whose code, name, address, town, telephone, installation description,\n"
             "  note, or any phonebook number or description holds TEXT (letter case and accents\n"
             "  ignored; a number may be typed with blanks); one line per customer with the field\n"
             "  that holds it. Exit status 0 when some were found, 1 when none or on a failure.");
    return 2;
}
} // namespace

int CmdCustomerFind(TCliContext& ctx, TModuloDati& dm, const QStringList& args) {
    QString text;
    bool json = false, haveText = false;
    int limit = 200;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--limit") {
            bool ok = false;
            limit = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || limit < 1)
                return usage("--limit needs a number of 1 or more");
        } else if (!haveText) {
            text = a;
            haveText = true;
        } else {
            return usage("unexpected argument " + a);
        }
    }
    if (!haveText)
        return usage("the text to find is missing");
    if (SearchFold(text).isEmpty())
        return usage("the text to find is empty");
    // A damaged store is said, as every other customer command says it, not searched half.
    if (!RequireDatabase(ctx, "talvo2 customer find"))
        return 1;

    const TSearchResult result = FindCustomers(dm, text, limit);
    if (!result.Error.isEmpty()) {
        PrintErr("talvo2 customer find: " + result.Error);
        return 1;
    }
    if (json) {
        QJsonArray hits;
        for (const TSearchHit& h : result.Hits) {
            QJsonObject o{{"Codice", h.Codice},
                          {"Nome", h.Nome},
                          {"Comune", h.Comune},
                          {"DescrImpianto", h.DescrImpianto},
                          {"field", QString::fromLatin1(kFieldNames[int(h.Field)])},
                          {"value", h.Value}};
            if (h.Entry > 0)
                o.insert("entry", h.Entry);
            hits.append(o);
        }
        PrintOut(QString::fromUtf8(
                     QJsonDocument(QJsonObject{{"hits", hits}, {"more", result.More}}).toJson(QJsonDocument::Indented))
                     .trimmed());
    } else {
        QStringList lines;
        qsizetype width = 0;
        for (const TSearchHit& h : result.Hits)
            width = std::max(width, h.Nome.size());
        for (const TSearchHit& h : result.Hits)
            lines << h.Codice + "  " + h.Nome.leftJustified(width) + "  " + SearchHitText(ctx.State, h);
        if (result.More)
            lines << QStringLiteral("... more than %1 customers hold it; type more of it").arg(limit);
        if (!lines.isEmpty())
            PrintOut(lines.join('\n'));
    }
    if (result.Hits.empty()) {
        if (!ctx.Quiet && !json)
            PrintErr(QStringLiteral("talvo2 customer find: no customer holds \"%1\"").arg(text));
        return 1;
    }
    return 0;
}
