/*
 * Writes the customers that pages.SetBehindOnly(true) keeps, each with its device's state, as JSON
 * or as an aligned table, in the same shape as the customer list. Rows reach the writers through
 * TBatches, which holds up to 200 rows and reads their device states with one ReadDeviceStates
 * call before passing each row and its state on. In the JSON form every element gains a "Device"
 * object. In the table form, DeviceStateText fills the fourth column. As in the customer list, the
 * table form walks the rows twice: once for widths, then once through a TBatches.
 */
#include "PendingListOut.h"

#include "AppState.h"
#include "CustomerPages.h"
#include "DeviceState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
// The states as a script reads them.
QString KindName(TDeviceStateKind kind) {
    // Unknown, like any value the switch does not list, falls through to "unknown".
    switch (kind) {
    case TDeviceStateKind::UpToDate:
        return QStringLiteral("up-to-date");
    case TDeviceStateKind::FieldsNotSent:
        return QStringLiteral("fields-not-sent");
    case TDeviceStateKind::NeverSent:
        return QStringLiteral("never-sent");
    case TDeviceStateKind::Mixed:
        return QStringLiteral("mixed");
    case TDeviceStateKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QJsonObject DeviceObject(const TDeviceState& s, const TCatalogue& texts) {
    QJsonObject o{{"State", KindName(s.Kind)}, {"Text", DeviceStateText(s, texts)}};
    // Optional members appear only when they carry something. FieldsNotSent is added only for its
    // own kind, and HeldVersion only when it is above zero. At, Port and Workstation are added
    // only when At holds a valid time.
    if (s.Kind == TDeviceStateKind::FieldsNotSent)
        o.insert("FieldsNotSent", s.FieldsNotSent);
    if (s.HeldVersion > 0)
        o.insert("HeldVersion", s.HeldVersion);
    if (s.At.isValid()) {
        o.insert("At", s.At.toString(Qt::ISODateWithMs));
        o.insert("Port", s.Port);
        o.insert("Workstation", s.Workstation);
    }
    return o;
}

// One customer as an element of the indented array, as customer list writes its elements.
QByteArray JsonElement(const TAccountRecord& r, const TDeviceState& s, const TCatalogue& texts) {
    const QJsonObject o{{"Codice", r.Codice},
                        {"Nome", r.Nome},
                        {"Indirizzo", r.Indirizzo},
                        {"Comune", r.Comune},
                        {"Telefono", r.Telefono},
                        {"DescrImpianto", r.DescrImpianto},
                        {"LastChange", DaysToDbValue(r.LastChange).toString()},
                        {"Note", r.Note},
                        {"Centrale", r.Centrale},
                        {"Device", DeviceObject(s, texts)}};
    const QByteArray whole = QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Indented);
    return whole.mid(2, whole.size() - 5); // "[\n" element "\n]\n"
}

QString Line(const QStringList& row, const qsizetype (&widths)[3]) {
    return (row[0].leftJustified(widths[0]) + "  " + row[1].leftJustified(widths[1]) + "  " +
            row[2].leftJustified(widths[2]) + "  " + row[3])
        .trimmed();
}

// Rows handed over in batches, each batch with its devices' states read at once.
class TBatches {
  public:
    TBatches(TModuloDati& dm, std::function<void(const TListRow&, const TDeviceState&)> each)
        : dm_(dm), each_(std::move(each)) {}
    // Always answers true, which is the value every walk callback in these files returns. At 200
    // held rows the batch flushes, so no more than 200 rows are held at once. For example, 450
    // rows flush at 200 and 400, and the caller's final Flush sends the last 50.
    bool Add(const TListRow& row) {
        rows_.push_back(row);
        if (rows_.size() >= 200)
            Flush();
        return true;
    }
    void Flush() {
        // One ReadDeviceStates call covers every held code. A code that is missing from the result
        // is passed on with a default-constructed TDeviceState. With no rows held, the call still
        // runs, with an empty list.
        QStringList codes;
        for (const TListRow& r : rows_)
            codes << r.Record.Codice;
        const std::map<QString, TDeviceState> states = ReadDeviceStates(dm_, codes);
        for (const TListRow& r : rows_) {
            const auto it = states.find(r.Record.Codice);
            each_(r, it == states.end() ? TDeviceState{} : it->second);
        }
        // Clearing the held rows keeps the next batch from handing over rows that were already
        // written.
        rows_.clear();
    }

  private:
    TModuloDati& dm_;
    std::function<void(const TListRow&, const TDeviceState&)> each_;
    std::vector<TListRow> rows_;
};
} // namespace

bool WritePendingList(TModuloDati& dm, bool json, const QStringList& headings,
                      const std::function<void(const QByteArray&)>& out, QString* error) {
    const TCatalogue& texts = dm.State.Catalogue;
    TCustomerPages pages(dm);
    // Must be set before Begin, so that the walks see only the rows it selects.
    pages.SetBehindOnly(true);
    try {
        pages.Begin();
        if (json) {
            bool first = true;
            out("[\n");
            TBatches batches(dm, [&](const TListRow& row, const TDeviceState& s) {
                out((first ? QByteArray() : QByteArrayLiteral(",\n")) + JsonElement(row.Record, s, texts));
                first = false;
            });
            // Rows after the last full batch of 200 are written only by the explicit Flush that
            // follows. Without that Flush, up to 199 rows would be missing from the output.
            pages.EachInCodeOrder([&](const TListRow& row) { return batches.Add(row); });
            batches.Flush();
            out(first ? QByteArrayLiteral("]\n") : QByteArrayLiteral("\n]\n"));
            pages.End();
            return true;
        }
        // The widths pass reads no device states, because the state text is in the unpadded fourth
        // column and needs no width.
        qsizetype widths[3] = {0, 0, 0};
        bool any = false;
        auto widen = [&](const QStringList& row) {
            for (int c = 0; c < 3; ++c)
                widths[c] = std::max(widths[c], row[c].size());
        };
        widen(headings);
        pages.EachInCodeOrder([&](const TListRow& row) {
            widen({row.Record.Codice, row.Record.Nome, row.Record.Comune});
            any = true;
            return true;
        });
        if (any) {
            out(Line(headings, widths).toUtf8());
            // This pass writes the rows in the order of the widths pass. Each row reaches out only
            // when its batch is flushed.
            TBatches batches(dm, [&](const TListRow& row, const TDeviceState& s) {
                const TAccountRecord& r = row.Record;
                out('\n' + Line({r.Codice, r.Nome, r.Comune, DeviceStateText(s, texts)}, widths).toUtf8());
            });
            pages.EachInCodeOrder([&](const TListRow& row) { return batches.Add(row); });
            batches.Flush();
            out("\n");
        }
        pages.End();
        return true;
    } catch (const TDbError& e) {
        // The error text is rendered with the same catalogue used for the state texts.
        if (error)
            *error = e.Text(&texts);
        return false;
    }
}
