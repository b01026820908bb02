/*
 * Writes the customer list through the out callback a piece at a time, either as an indented JSON
 * array or as an aligned text table. Both forms walk the store in code order with a TCustomerPages
 * that is opened with Begin and closed with End. The table form walks the rows twice: the first
 * walk only measures the column widths and the second writes the rows. JsonElement formats one
 * JSON element and Line formats one table row. A TDbError thrown during either walk ends the call
 * with false.
 */
#include "CustomerListOut.h"

#include "AppState.h"
#include "CustomerPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
// One customer as an element of the indented array: exactly the text the whole array written
// at once holds for it ("    {" ... "    }").
QByteArray JsonElement(const TAccountRecord& r) {
    // Puts the record in a one-element array and serializes it indented, so the element carries
    // the same indentation as in a whole array. It then cuts the 2 bytes of "[\n" at the front and
    // the 3 bytes of "\n]\n" at the end.
    const QJsonObject o{{"Codice", r.Codice},
                        {"Nome", r.Nome},
                        {"Indirizzo", r.Indirizzo},
                        {"Comune", r.Comune},
                        {"Telefono", r.Telefono},
                        {"DescrImpianto", r.DescrImpianto},
                        {"LastChange", DaysToDbValue(r.LastChange).toString()},
                        {"Note", r.Note},
                        {"Centrale", r.Centrale}};
    const QByteArray whole = QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Indented);
    // "[\n" element "\n]\n"
    return whole.mid(2, whole.size() - 5);
}

// Only the first three columns are padded to their widths; the fourth is left as it is. The trim
// removes the padding a row gets when its last column is empty.
QString Line(const QStringList& row, const qsizetype (&widths)[3]) {
    return (row[0].leftJustified(widths[0]) + "  " + row[1].leftJustified(widths[1]) + "  " +
            row[2].leftJustified(widths[2]) + "  " + row[3])
        .trimmed();
}
} // namespace

bool WriteCustomerList(TModuloDati& dm, bool json, const QStringList& headings,
                       const std::function<void(const QByteArray&)>& out, QString* error) {
    TCustomerPages pages(dm);
    try {
        pages.Begin();
        if (json) {
            bool first = true;
            // first records whether any element has been written yet. An empty store writes "[\n"
            // and then "]\n". Otherwise each element after the first is preceded by ",\n", and the
            // array is closed by "\n]\n".
            out("[\n");
            pages.EachInCodeOrder([&](const TListRow& row) {
                out((first ? QByteArray() : QByteArrayLiteral(",\n")) + JsonElement(row.Record));
                first = false;
                return true;
            });
            out(first ? QByteArrayLiteral("]\n") : QByteArrayLiteral("\n]\n"));
            pages.End();
            return true;
        }
        // Widths start from the headings, so a caption is never wider than its column. headings
        // must hold four entries, because Line reads row[3].
        qsizetype widths[3] = {0, 0, 0};
        bool any = false;
        auto widen = [&](const QStringList& row) {
            for (int c = 0; c < 3; ++c)
                widths[c] = std::max(widths[c], row[c].size());
        };
        widen(headings);
        pages.EachInCodeOrder([&](const TListRow& row) {
            const TAccountRecord& r = row.Record;
            widen({r.Codice, r.Nome, r.Comune});
            any = true;
            return true;
        });
        // With no rows nothing is written at all, not even the heading line.
        if (any) {
            out(Line(headings, widths).toUtf8());
            pages.EachInCodeOrder([&](const TListRow& row) {
                const TAccountRecord& r = row.Record;
                out('\n' + Line({r.Codice, r.Nome, r.Comune, r.DescrImpianto}, widths).toUtf8());
                return true;
            });
            out("\n");
        }
        pages.End();
        return true;
    } catch (const TDbError& e) {
        // The text comes from the store's error, rendered with the state's catalogue. Whatever
        // pieces out already received stay written.
        if (error)
            *error = e.Text(&dm.State.Catalogue);
        return false;
    }
}
