// talvo2 customer find TEXT [--json]: the stored customers whose fields hold TEXT.
#include "Cli.h"
#include "Command.h"

#include "CustomerSearch.h"
#include "DataProc.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Indexed by int(h.Field), so the order must follow the field kinds of a search hit. Each name
// fits in 17 characters plus the terminator ("entry-description" is the longest).
const char kFieldNames[][18] = {"code",        "name", "address",           "town",        "telephone",
                                "description", "note", "entry-description", "entry-number"};

} // namespace

int CmdCustomerFind(TCliContext& ctx, TModuloDati& dm, const TCommandLine& line) {
    const bool json = line.IsSet("json");
    int limit = 200;
    // Every --limit given is checked, and the last one wins; without any, 200.
    for (const QString& value : line.Values("limit")) {
        bool ok = false;
        limit = value.toInt(&ok);
        if (!ok || limit < 1)
            return line.UsageError("--limit needs a number of 1 or more");
    }
    if (line.Positional().size() > 1)
        return line.UsageError("unexpected argument " + line.Positional()[1]);
    if (line.Positional().isEmpty())
        return line.UsageError("the text to find is missing");
    const QString text = line.Positional()[0];
    // A TEXT that SearchFold reduces to nothing is refused, since it would match every customer.
    if (SearchFold(text).isEmpty())
        return line.UsageError("the text to find is empty");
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
            // In JSON the keys are the store's own field names. "entry" is added only when the hit
            // lies in a numbered entry (Entry > 0).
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
        // Names are padded to the widest among the hits so that the field text lines up in one
        // column.
        for (const TSearchHit& h : result.Hits)
            width = std::max(width, h.Nome.size());
        for (const TSearchHit& h : result.Hits)
            lines << h.Codice + "  " + h.Nome.leftJustified(width) + "  " + SearchHitText(ctx.State, h);
        // When the limit cut the hits, a closing line asks for a longer TEXT.
        if (result.More)
            lines << QStringLiteral("... more than %1 customers hold it; type more of it").arg(limit);
        if (!lines.isEmpty())
            PrintOut(lines.join('\n'));
    }
    // No hit ends with status 1, like a failure; the message is left out with --quiet or --json,
    // so JSON output stays a document only.
    if (result.Hits.empty()) {
        if (!ctx.Quiet && !json)
            PrintErr(QStringLiteral("talvo2 customer find: no customer holds \"%1\"").arg(text));
        return 1;
    }
    return 0;
}
