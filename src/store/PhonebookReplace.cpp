// A phonebook number replaced across the stored customers: the plan read from one snapshot of
// the store, then one save per customer.
#include "PhonebookReplace.h"

#include "ConfigImage.h"
#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "CustomerParts.h"
#include "CustomerSearch.h"
#include "ImageFields.h"
#include "PhonebookRules.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "TextCodec.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

using namespace CustomerParts;

namespace ReplaceText {
// Each text pairs its catalogue number with the English wording, and StoreWords fills %1 from its
// list. Entry or Entries is chosen by BulkChangeSummary from the count of entries, with %1 the
// entry numbers joined by commas.
inline constexpr TStoreText Entry{414, "entry %1"};
inline constexpr TStoreText Entries{415, "entries %1"};
inline constexpr TStoreText Bulk{416, "bulk change"};
inline constexpr TStoreText Unsaved{417, "open in this console with unsaved changes"};
inline constexpr TStoreText ChangedSince{418, "changed by someone else since the preview"};
inline constexpr TStoreText NotSaved{419, "not saved: %1"};
inline constexpr TStoreText MaybeSaved{
    420, "may not have been saved (load it to see which version is stored): %1"};
inline constexpr TStoreText NotReached{421, "not changed: the run stopped before it"};
// %1 is the caption of the field at fault: OldNumber or NewNumber, as ReplaceRequestProblem passes
// it.
inline constexpr TStoreText BadNumber{422,
                                      "%1 must hold 1 to 20 digits or pauses (\",\"); blanks and + - . / ( ) "
                                      "between them are ignored."};
inline constexpr TStoreText NeedsMonitoring{423, "A protocol or a customer code needs the type \"%1\"."};
// %1 is the most characters allowed; %2 is the chosen protocol's name, or "-" when the request
// keeps each entry's own protocol.
inline constexpr TStoreText CodeTooLong{
    424, "The customer code holds at most %1 characters with the protocol %2."};
inline constexpr TStoreText CodeCharacters{
    425, "The customer code holds characters the phonebook cannot keep: %1"};
inline constexpr TStoreText OldNumber{692, "Old number"};
inline constexpr TStoreText NewNumber{693, "New number"};
inline constexpr TStoreText TypeNone{34, "None"};
inline constexpr TStoreText TypeVoice{35, "Voice messages"};
inline constexpr TStoreText TypeMonitoring{36, "Monitoring centre"};
inline constexpr TStoreText CodeCaption{39, "Customer code"};
} // namespace ReplaceText

namespace {
// Written as "change" into every origin record, and checked by BulkChangeSummary: an origin that
// names another change gets no summary.
constexpr char kChangeKind[] = "replace-number";

// The phonebook entries the change may touch: those the phonebook page edits.
constexpr int kFirstEntry = 1, kLastEntry = Phonebook::Rows;

// The number bytes of a text as the image stores them (digit values, 10 for a pause).
QByteArray NumberBytes(const QString& number) {
    // Expects the dial form that PhonebookNumberOf returns (digits and commas). For example "12,3"
    // gives the bytes 1, 2, 10, 3. These are the bytes the plan's query looks for inside an
    // entry's stored data.
    QByteArray bytes;
    for (QChar c : number)
        bytes += char(c == QLatin1Char(',') ? 10 : c.unicode() - '0');
    return bytes;
}

// The entries of an image whose number is number.
QList<int> MatchingEntries(const TConfigImage& image, const QString& number) {
    // Entries come out in ascending order. ApplyNumberReplace compares this list with the planned
    // one, which the plan's query also built in ascending Numero order, so equal sets compare
    // equal.
    QList<int> out;
    for (int n = kFirstEntry; n <= kLastEntry; ++n)
        if (image.EntryNumber(n) == number)
            out << n;
    return out;
}

// The protocol an entry ends with (index), or none when it is no monitoring entry afterwards.
std::optional<int> FinalProtocol(const TReplaceRequest& r, uint8_t type) {
    // An explicit protocol always wins. Without one, the entry stays a monitoring entry if the
    // chosen type item is monitoring or, when no type item is given, if its current type already
    // is one. An entry that keeps its own monitoring type keeps its own protocol.
    if (r.Protocol)
        return r.Protocol;
    const bool monitoring =
        r.TypeItem ? *r.TypeItem == Phonebook::ItemMonitoring : Phonebook::IsMonitoring(type);
    if (!monitoring)
        return std::nullopt;
    // Choosing the monitoring item for an entry without a protocol selects CESA, as on the page.
    return Phonebook::IsMonitoring(type) ? int(type) - 2 : Phonebook::CesaProtocol;
}

// The phonebook page's fields for one entry: what the user would type and choose there.
Phonebook::TFields FieldsFor(const TReplaceRequest& r, const QString& newNumber, const TConfigImage& image,
                             int entry) {
    // The number is always replaced. The type is marked edited only when the request names a type
    // item or a protocol; otherwise the entry keeps its type.
    Phonebook::TFields f;
    f.Number = newNumber;
    f.NumberEdited = true;
    const uint8_t type = image.EntryType(entry);
    const std::optional<int> protocol = FinalProtocol(r, type);
    if (r.TypeItem || r.Protocol) {
        f.TypeEdited = true;
        // When a protocol results, the item is monitoring. Otherwise TypeItem must be set, because
        // FinalProtocol answers none only when a non-monitoring item was chosen or none was chosen
        // for a non-monitoring entry, and this branch needs TypeItem or Protocol.
        f.TypeItem = protocol ? Phonebook::ItemMonitoring : *r.TypeItem;
        f.Protocol = protocol.value_or(Phonebook::NoItem);
    }
    // A code given, or a protocol chosen, goes through the page's code rule of the protocol.
    if (protocol && (r.Code || (r.Protocol && *r.Protocol != int(type) - 2))) {
        // With no code given and only the protocol changed, the entry's present code is passed
        // again through the new protocol's rule, so it is fitted to that protocol.
        const QString code = r.Code ? *r.Code : Phonebook::CustomerCodeText(image, entry);
        f.CustomerCode = Phonebook::CodeForProtocol(code, *protocol).Code;
        f.CodeEdited = true;
    }
    return f;
}

// The record becomes the save's origin in the history. For example, entries 3 and 7 give
// {"change":"replace-number","entries":[3,7],"old":…,"new":…}, plus "type", "protocol" or "code"
// only when the request set them. Old and new are kept as typed, with their blanks simplified.
QString OriginRecord(const TReplaceRequest& r, const std::vector<TReplaceEntry>& entries) {
    QJsonArray numbers;
    for (const TReplaceEntry& e : entries)
        numbers.append(e.Entry);
    QJsonObject o{{"change", kChangeKind},
                  {"entries", numbers},
                  {"old", r.OldNumber.simplified()},
                  {"new", r.NewNumber.simplified()}};
    if (r.TypeItem)
        o.insert("type", *r.TypeItem);
    if (r.Protocol)
        o.insert("protocol", *r.Protocol);
    if (r.Code)
        o.insert("code", *r.Code);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The customer's stored image over a new customer's defaults; answers the version it was
// loaded at, or the reason it could not be.
TStoreAnswer<TStoredVersion> LoadInto(TModuloDati& dm, const QString& code, TConfigImage& image) {
    // The image is used again for each customer in the loop. Resetting it to a new customer's
    // defaults first means nothing of the previous customer remains where the stored one has no
    // data.
    InitConfigImage(image, dm.State.LangText(29), dm.State.LangText(30));
    return LoadCustomer(dm, image, code);
}

// Saves image under its code as a part of the change; only over the version loaded.
TSaveResult SaveFrom(TModuloDati& dm, const QString& code, const TConfigImage& image, const TStoredVersion& loaded,
                     const QString& origin) {
    // Both settings hold only for this one save and are cleared after it, so a later ordinary save
    // neither refuses other versions nor records this origin.
    dm.SaveOrigin = origin;
    dm.SaveOnlyOverLoaded = true;
    // Any question means that the customer is not what was loaded: the answer is No.
    const TSaveResult saved = SaveCustomer(dm, image, code, loaded, [](const QString&) { return false; });
    dm.SaveOnlyOverLoaded = false;
    dm.SaveOrigin.clear();
    return saved;
}

// Makes sure that the history can say that a version was part of the change: a store whose
// History table lacks the column gets it now (a start does the same). False with the reason
// when the column cannot be added; a store without the history saves without versions.
bool HistoryReady(TModuloDati& dm, QString* reason) {
    // Answers true at once when the store has no History table or its table already has Origine.
    // The first connection is closed by its block before EnsureHistoryTable runs. A new connection
    // then checks again, and if the column is still missing the reason names Origine.
    try {
        {
            std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
            if (!HistoryPresent(*c) || HistoryHasOrigin(*c))
                return true;
        }
        EnsureHistoryTable(dm.Location, dm.BusyTimeoutMs);
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        c->ForgetLearnt();
        if (HistoryHasOrigin(*c))
            return true;
        *reason = StoreWords(&dm.State.Catalogue, StoreText::TargetLacksColumn, {QStringLiteral("Origine")});
    } catch (const TDbError& e) {
        *reason = ReasonOf(dm, e);
    }
    return false;
}
} // namespace

// An empty answer is how callers recognise a number the phonebook cannot hold: one whose dial form
// is longer than Image::NumberBytes, or one DialForm leaves empty.
QString PhonebookNumberOf(const QString& typed) {
    const QString number = DialForm(typed);
    return number.size() <= Image::NumberBytes ? number : QString();
}

// The checks run in this order and the first problem found is returned; an empty answer means the
// request can run. A missing type item counts as monitoring, so a protocol or code is refused only
// when another item is chosen explicitly.
QString ReplaceRequestProblem(const TReplaceRequest& r, const TCatalogue* texts) {
    if (PhonebookNumberOf(r.OldNumber).isEmpty())
        return StoreWords(texts, ReplaceText::BadNumber, {StoreWords(texts, ReplaceText::OldNumber)});
    if (PhonebookNumberOf(r.NewNumber).isEmpty())
        return StoreWords(texts, ReplaceText::BadNumber, {StoreWords(texts, ReplaceText::NewNumber)});
    const bool monitoring = !r.TypeItem || *r.TypeItem == Phonebook::ItemMonitoring;
    if (!monitoring && (r.Protocol || r.Code))
        return StoreWords(texts, ReplaceText::NeedsMonitoring,
                          {StoreWords(texts, ReplaceText::TypeMonitoring)});
    if (r.Code) {
        const int protocol = r.Protocol.value_or(Phonebook::CesaProtocol);
        // Without a protocol the entries keep theirs: the code must fit the shortest.
        const int most = r.Protocol && protocol == Phonebook::CesaProtocol
                             ? Phonebook::CodeLength
                             : Phonebook::OtherProtocolCodeLength;
        if (r.Code->size() > most)
            return StoreWords(texts, ReplaceText::CodeTooLong,
                              {QString::number(most), r.Protocol ? Phonebook::ProtocolNames().value(protocol)
                                                                 : QStringLiteral("-")});
        // The code must come back unchanged from the round trip through the ANSI codec and must
        // hold no NUL character.
        if (FromAnsi(ToAnsi(*r.Code)) != *r.Code || r.Code->contains(QChar(0)))
            return StoreWords(texts, ReplaceText::CodeCharacters, {*r.Code});
    }
    return {};
}

// Counts the entries of the customers still in the plan; skipped customers are not in Customers
// and add nothing.
int TReplacePlan::EntryCount() const {
    int n = 0;
    for (const TReplaceCustomer& c : Customers)
        n += int(c.Entries.size());
    return n;
}

// The query narrows only roughly: customers with the console bit in Centrale, entries in the
// phonebook page's range, and data whose bytes hold the number's bytes anywhere. Each row is then
// decoded, and only an entry whose number equals the number exactly is planned. The rows and every
// customer's last save are read in one snapshot, so the versions match the entries planned.
TReplacePlan PlanNumberReplace(TModuloDati& dm, const TReplaceRequest& request,
                               const QStringList& unsavedCodes) {
    TReplacePlan plan;
    plan.Request = request;
    const QString number = PhonebookNumberOf(request.OldNumber);
    if (number.isEmpty()) {
        plan.Error = ReplaceRequestProblem(request, &dm.State.Catalogue);
        return plan;
    }
    TStoreOperation operation;
    try {
        const QString context = StoreWords(&dm.State.Catalogue, StoreText::CustomerTables);
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        BeginCustomerSnapshot(*c, context);
        // The entries whose bytes hold the number's bytes somewhere; each is then read as the
        // phonebook page reads it, which decides.
        const QString agenda = c->Qualify(kAgenda, dm.TabAgenda.Name());
        const QString accounts = c->Qualify("main", dm.TabAccounts.Name());
        const QString holds = c->OnServer()
                                  ? QStringLiteral("position(CAST(? AS bytea) in a.Data) > 0")
                                  : QStringLiteral("instr(CAST(a.Data AS BLOB), CAST(? AS BLOB)) > 0");
        QSqlQuery q =
            c->Exec("SELECT a.Codice, a.Numero, a.Data, c.Nome FROM " + agenda + " AS a JOIN " + accounts +
                        " AS c ON c.Codice = a.Codice WHERE (c.Centrale & " +
                        QString::number(1 << kCentraleConsoleBit) +
                        ") <> 0 AND a.Numero BETWEEN ? AND ? AND " + holds + " ORDER BY a.Codice, a.Numero",
                    {kFirstEntry, kLastEntry, NumberBytes(number)}, dm.TabAgenda.Name());
        auto image = std::make_unique<TConfigImage>();
        while (q.next()) {
            const QString code = q.value(0).toString();
            const int n = q.value(1).toInt();
            // Only entry n's section is written, padded with 0xFF to EntrySize or cut to it, and
            // EntryNumber(n) reads only that section, so rows of other customers left in the image
            // do not matter.
            image->SetSection(TConfigImage::EntryOffset(n), Image::EntrySize,
                              ValueToBytes(q.value(2)).leftJustified(Image::EntrySize, char(0xFF), true));
            if (image->EntryNumber(n) != number)
                continue;
            // ORDER BY a.Codice keeps a customer's entries together, so a new plan customer starts
            // only where the code changes. A null Nome becomes an empty name.
            if (plan.Customers.empty() || plan.Customers.back().Codice != code)
                plan.Customers.push_back(
                    {code, q.value(3).isNull() ? QString() : q.value(3).toString(), {}, {}});
            plan.Customers.back().Entries.push_back({n, image->EntryDescription(n)});
        }
        // An error after the loop is turned into a TDbError so that the catch below discards any
        // customers gathered so far.
        if (q.lastError().type() != QSqlError::NoError)
            throw TDbError(dm.TabAgenda.Name() + ": " + q.lastError().text());
        q.finish();
        for (TReplaceCustomer& customer : plan.Customers)
            customer.Version = ReadLastSave(*c, kLog, dm.TabLog.Name(), customer.Codice);
        c->Rollback(); // nothing was written
    } catch (const TDbError& e) {
        // A plan that failed holds no customers, only Error, which makes plan.Ok() false for
        // ApplyNumberReplace.
        plan.Customers.clear();
        plan.Error = ReasonOf(dm, e);
        return plan;
    }
    // The customers open with unsaved changes are named, not changed.
    std::vector<TReplaceCustomer> kept;
    for (TReplaceCustomer& customer : plan.Customers) {
        if (unsavedCodes.contains(customer.Codice))
            plan.Skipped.push_back({customer.Codice, customer.Nome, TReplaceSkip::Unsaved,
                                    ReplaceSkipText(TReplaceSkip::Unsaved, &dm.State.Catalogue)});
        else
            kept.push_back(std::move(customer));
    }
    plan.Customers = std::move(kept);
    return plan;
}

// Nothing is saved unless the plan is ok, its request still passes the checks, and the history can
// record the origin. After that, each customer is loaded again and saved only if it still has the
// version and matching entries that the preview saw.
TReplaceOutcome ApplyNumberReplace(TModuloDati& dm, const TReplacePlan& plan, const TReplaceRun& run) {
    TReplaceOutcome out;
    const TCatalogue* texts = &dm.State.Catalogue;
    if (!plan.Ok()) {
        out.Error = plan.Error;
        return out;
    }
    if (const QString problem = ReplaceRequestProblem(plan.Request, texts); !problem.isEmpty()) {
        out.Error = problem;
        return out;
    }
    out.Skipped = plan.Skipped;
    if (plan.Customers.empty())
        return out;
    if (QString reason; !HistoryReady(dm, &reason)) {
        out.Error = reason;
        return out;
    }
    const QString oldNumber = PhonebookNumberOf(plan.Request.OldNumber);
    const QString newNumber = PhonebookNumberOf(plan.Request.NewNumber);
    auto skip = [&](const TReplaceCustomer& c, TReplaceSkip why, const QString& detail = {}) {
        out.Skipped.push_back({c.Codice, c.Nome, why, ReplaceSkipText(why, texts, detail)});
    };
    const int total = int(plan.Customers.size());
    auto image = std::make_unique<TConfigImage>();
    for (int i = 0; i < total; ++i) {
        const TReplaceCustomer& customer = plan.Customers[size_t(i)];
        // Once cancelled, this customer and every later one are reported as NotReached, and
        // Progress is not called for them.
        if (run.Cancelled && run.Cancelled()) {
            for (int j = i; j < total; ++j)
                skip(plan.Customers[size_t(j)], TReplaceSkip::NotReached);
            break;
        }
        const QString& code = customer.Codice;
        // Asked again for each customer, because a customer may have been opened and edited in
        // this console after the preview.
        if (run.UnsavedCodes && run.UnsavedCodes().contains(code)) {
            skip(customer, TReplaceSkip::Unsaved);
        } else {
            QList<int> planned;
            for (const TReplaceEntry& e : customer.Entries)
                planned << e.Entry;
            const TStoreAnswer<TStoredVersion> loaded = LoadInto(dm, code, *image);
            if (!loaded) {
                skip(customer, TReplaceSkip::Failed, loaded.Reason());
            } else if (!(*loaded == customer.Version) || MatchingEntries(*image, oldNumber) != planned) {
                skip(customer, TReplaceSkip::ChangedSince);
            } else {
                for (const TReplaceEntry& e : customer.Entries)
                    Phonebook::CommitFields(*image, {e.Entry},
                                            FieldsFor(plan.Request, newNumber, *image, e.Entry));
                const TSaveResult saved =
                    SaveFrom(dm, code, *image, *loaded, OriginRecord(plan.Request, customer.Entries));
                switch (saved.Outcome()) {
                case TSaveOutcome::Saved:
                    out.Changed.push_back(customer);
                    if (run.Saved)
                        run.Saved(code);
                    break;
                // SaveFrom answers every question of the save with No, and Declined ends here as a
                // customer changed since the preview.
                case TSaveOutcome::Declined:
                    skip(customer, TReplaceSkip::ChangedSince);
                    break;
                case TSaveOutcome::Failed:
                    skip(customer, TReplaceSkip::Failed, saved.Reason());
                    break;
                case TSaveOutcome::MaybeSaved:
                    skip(customer, TReplaceSkip::MaybeSaved, saved.Reason());
                    break;
                }
            }
        }
        // Called once for each customer handled, skipped ones included, so the count reaches total
        // unless the run is cancelled.
        if (run.Progress)
            run.Progress(i + 1, total);
    }
    return out;
}

// The detail is used only for Failed and MaybeSaved.
QString ReplaceSkipText(TReplaceSkip why, const TCatalogue* texts, const QString& detail) {
    switch (why) {
    case TReplaceSkip::Unsaved:
        return StoreWords(texts, ReplaceText::Unsaved);
    case TReplaceSkip::ChangedSince:
        return StoreWords(texts, ReplaceText::ChangedSince);
    case TReplaceSkip::Failed:
        return StoreWords(texts, ReplaceText::NotSaved, {detail});
    case TReplaceSkip::MaybeSaved:
        return StoreWords(texts, ReplaceText::MaybeSaved, {detail});
    case TReplaceSkip::NotReached:
        return StoreWords(texts, ReplaceText::NotReached);
    }
    return {};
}

// Answers empty for an origin that is not a JSON object or that names another change. For example,
// entries [3,7] from "123" to "456" with the voice item give "entries 3, 7: 123 → 456, Voice
// messages, bulk change".
QString BulkChangeSummary(const QString& origin, const TCatalogue* texts) {
    if (!origin.startsWith(QLatin1Char('{')))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(origin.toUtf8()).object();
    if (o.value("change").toString() != QLatin1String(kChangeKind))
        return {};
    QStringList entries;
    for (const QJsonValue& e : o.value("entries").toArray())
        entries << QString::number(e.toInt());
    QString text = StoreWords(texts, entries.size() == 1 ? ReplaceText::Entry : ReplaceText::Entries,
                              {entries.join(QStringLiteral(", "))}) +
                   QStringLiteral(": ") + o.value("old").toString() + QStringLiteral(" \u2192 ") +
                   o.value("new").toString();
    // A protocol is shown instead of the type, because a request with a protocol also sets the
    // monitoring item.
    if (o.contains("protocol"))
        text += QStringLiteral(", ") + Phonebook::ProtocolNames().value(o.value("protocol").toInt());
    else if (o.contains("type")) {
        const int item = o.value("type").toInt();
        text += QStringLiteral(", ") + StoreWords(texts, item == Phonebook::ItemNone ? ReplaceText::TypeNone
                                                         : item == Phonebook::ItemVoice
                                                             ? ReplaceText::TypeVoice
                                                             : ReplaceText::TypeMonitoring);
    }
    if (o.contains("code"))
        text += QStringLiteral(", ") + StoreWords(texts, ReplaceText::CodeCaption) + ' ' +
                o.value("code").toString();
    return text + QStringLiteral(", ") + StoreWords(texts, ReplaceText::Bulk);
}
