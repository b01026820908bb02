#include "CustomerSearch.h"

#include "AppState.h"
#include "ConfigImage.h"
#include "DataProc.h"
#include "Helpers.h"
#include "SearchIndex.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {
// A field of the search text: the marker, the field kind, for a phonebook field two characters
// of the entry number, then the folded value. All tag characters are control characters, which
// SearchFold removes from every value and every typed text.
constexpr QChar kFieldMark(0x1F);
// The telephone's bare digits, kept beside the telephone as written.
constexpr int kTelephoneDigits = 15;

QChar KindChar(int kind) { return QChar(0x01 + kind); }
bool IsEntryKind(int kind) {
    return kind == int(TSearchField::EntryDescription) || kind == int(TSearchField::EntryNumber);
}

void AddField(QString& out, int kind, const QString& value, int entry = 0) {
    if (value.isEmpty())
        return;
    out += kFieldMark;
    out += KindChar(kind);
    if (IsEntryKind(kind)) {
        out += QChar(0x01 + (entry - 1) / 8);
        out += QChar(0x01 + (entry - 1) % 8);
    }
    out += value;
}

struct TParsedField {
    int Kind = 0, Entry = 0;
    QString Value;
};

std::vector<TParsedField> ParseSearchText(const QString& text) {
    std::vector<TParsedField> fields;
    for (const QString& part : text.split(kFieldMark, Qt::SkipEmptyParts)) {
        TParsedField f;
        f.Kind = part[0].unicode() - 0x01;
        int start = 1;
        if (IsEntryKind(f.Kind) && part.size() >= 3) {
            f.Entry = (part[1].unicode() - 0x01) * 8 + (part[2].unicode() - 0x01) + 1;
            start = 3;
        }
        f.Value = part.mid(start);
        fields.push_back(std::move(f));
    }
    return fields;
}

bool IsDialSeparator(QChar c) { return c.isSpace() || QStringLiteral("+-./()").contains(c); }

// One connection to the accounts table, another to the phonebook table (the same server
// database on a server).
std::unique_ptr<TDbConnection> Connect(TModuloDati& dm, const TDbTable& table) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    return std::make_unique<TDbConnection>(table.FilePath(), false, dm.BusyTimeoutMs);
}

QString AccountsTable(TDbConnection& c, TModuloDati& dm) { return c.Qualify("main", dm.TabAccounts.Name()); }

QString TextOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

} // namespace

QString SearchFold(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool blank = false;
    for (QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_PrivateUse ||
            cat == QChar::Other_Surrogate || cat == QChar::Other_NotAssigned)
            continue;
        if (blank)
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out.toCaseFolded();
}

QString DialForm(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (c == QLatin1Char(','))
            digits += c;
        else if (!IsDialSeparator(c))
            return {};
    }
    for (QChar c : digits)
        if (c.isDigit())
            return digits;
    return {};
}

QString CustomerSearchText(const TConfigImage& image) {
    QString out;
    AddField(out, int(TSearchField::Code), SearchFold(image.Codice()));
    AddField(out, int(TSearchField::Name), SearchFold(image.Nome()));
    AddField(out, int(TSearchField::Address), SearchFold(image.Indirizzo()));
    AddField(out, int(TSearchField::Town), SearchFold(image.Comune()));
    const QString telephone = SearchFold(image.Telefono());
    AddField(out, int(TSearchField::Telephone), telephone);
    const QString telephoneDigits = DialForm(image.Telefono());
    if (telephoneDigits != telephone)
        AddField(out, kTelephoneDigits, telephoneDigits);
    AddField(out, int(TSearchField::Description), SearchFold(image.DescrImpianto()));
    AddField(out, int(TSearchField::Note), SearchFold(image.Note()));
    // Entries in use only (a number, or a type from voice to SIA): the unused ones hold the
    // default description that every customer has, or bytes never written (0xFF).
    for (int n = 1; n <= Image::EntryCount; ++n) {
        const QString number = image.EntryNumber(n);
        const uint8_t type = image.EntryType(n);
        if (number.isEmpty() && (type < Image::TypeVoice || type > Image::TypeSia))
            continue;
        AddField(out, int(TSearchField::EntryDescription), SearchFold(image.EntryDescription(n)), n);
        AddField(out, int(TSearchField::EntryNumber), number, n);
    }
    return out;
}

namespace {
// An array literal of texts for a server, each element quoted.
QString TextArray(const QStringList& texts) {
    QStringList quoted;
    for (QString t : texts)
        quoted << '"' + t.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\"")) + '"';
    return '{' + quoted.join(',') + '}';
}

// The descriptions of the entries that hits were found in, as written. A server gets the wanted
// codes and entry numbers as two arrays, one statement for any number of hits (a look-up per hit
// would cost a round trip each); the table files answer a prepared look-up per hit through the
// key's index, which costs less than one statement with many alternatives of the key.
void ReadEntryDescriptions(TDbConnection& agenda, const QString& table, std::vector<TSearchHit>& hits,
                           const std::vector<std::pair<size_t, QString>>& described) {
    if (described.empty())
        return;
    QHash<QPair<QString, int>, QByteArray> entries;
    if (agenda.OnServer()) {
        QStringList codes, numbers;
        for (const auto& [hit, code] : described) {
            codes << code;
            numbers << QString::number(hits[hit].Entry);
        }
        QSqlQuery q = agenda.Exec("SELECT a.Codice, a.Numero, a.Data FROM unnest(?::text[], ?::int[]) AS p(c, n) JOIN " +
                                      agenda.Qualify("main", table) + " AS a ON a.Codice = p.c AND a.Numero = p.n",
                                  {TextArray(codes), '{' + numbers.join(',') + '}'}, table);
        while (q.next())
            entries.insert({TextOf(q.value(0)), q.value(1).toInt()}, ValueToBytes(q.value(2)));
    } else {
        QSqlQuery one =
            agenda.Prepare("SELECT Data FROM " + agenda.Qualify("main", table) + " WHERE Codice = ? AND Numero = ?", table);
        for (const auto& [hit, code] : described) {
            agenda.Run(one, {code, hits[hit].Entry}, table);
            if (one.next())
                entries.insert({code, hits[hit].Entry}, ValueToBytes(one.value(0)));
            one.finish();
        }
    }
    auto image = std::make_unique<TConfigImage>();
    for (const auto& [hit, code] : described) {
        TSearchHit& h = hits[hit];
        const auto it = entries.constFind({code, h.Entry});
        if (it == entries.cend())
            continue;
        image->SetSection(TConfigImage::EntryOffset(h.Entry), Image::EntrySize, *it);
        h.Value = image->EntryDescription(h.Entry);
    }
}
} // namespace

TCustomerSearch::TCustomerSearch(TModuloDati& dm) : dm_(dm) {}
TCustomerSearch::~TCustomerSearch() = default;

TDbConnection& TCustomerSearch::Accounts() {
    if (!accounts_)
        accounts_ = Connect(dm_, dm_.TabAccounts);
    return *accounts_;
}

TDbConnection& TCustomerSearch::Agenda() {
    if (Accounts().OnServer())
        return *accounts_;
    if (!agenda_)
        agenda_ = Connect(dm_, dm_.TabAgenda);
    return *agenda_;
}

namespace {
// A LIKE pattern that matches text anywhere, its own "%", "_" and backslash taken literally.
QString LikePattern(QString text) {
    text.replace('\\', QLatin1String("\\\\")).replace('%', QLatin1String("\\%")).replace('_', QLatin1String("\\_"));
    return '%' + text + '%';
}

// The full-text query of the rows that hold every three-character piece of a text. The
// overlapping pieces tie the text's parts together: pieces side by side would be fewer, but would
// name many customers that hold them apart ("customer 131": every customer with a 131 anywhere).
QString TrigramQuery(const QString& text) {
    const QList<uint> u = text.toUcs4();
    QList<qsizetype> starts;
    for (qsizetype i = 0; i + 3 <= u.size(); ++i)
        starts << i;
    QStringList pieces;
    for (const qsizetype at : starts) {
        QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + at), 3);
        piece = '"' + piece.replace('"', QLatin1String("\"\"")) + '"';
        if (!pieces.contains(piece))
            pieces << piece;
    }
    return pieces.join(QLatin1String(" AND "));
}
} // namespace

TSearchResult FindCustomers(TModuloDati& dm, const QString& text, int limit) {
    TCustomerSearch search(dm);
    return search.Find(text, limit);
}

TSearchResult TCustomerSearch::Find(const QString& text, int limit) {
    TModuloDati& dm = dm_;
    TSearchResult result;
    const QString folded = SearchFold(text);
    if (folded.isEmpty())
        return result;
    const QString dial = DialForm(text);
    try {
        if (!refreshed_) {
            RefreshOn(dm, &Accounts(), [this]() -> TDbConnection& { return Agenda(); }, &indexed_);
            refreshed_ = true;
        }
        TDbConnection* c = &Accounts();
        QStringList alternatives{folded};
        if (!dial.isEmpty() && dial != folded)
            alternatives << dial;
        // The index finds texts of three characters or more; a shorter one is looked for in
        // every customer, as it is in a store without the index.
        bool shortText = false;
        for (const QString& a : alternatives)
            shortText = shortText || a.toUcs4().size() < 3;
        const bool byIndex = indexed_ && useIndex_ && !shortText;
        const QString contains = c->OnServer() ? QStringLiteral("strpos(%1, ?) > 0") : QStringLiteral("instr(%1, ?) > 0");
        QStringList terms;
        QVariantList params;
        for (const QString& a : alternatives) {
            if (byIndex && c->OnServer()) {
                // LIKE is what the index answers; strpos stays the test of the text itself.
                terms << QStringLiteral("(%1 LIKE ? AND %2)").arg(kSearchColumn, contains.arg(kSearchColumn));
                params << LikePattern(a);
            } else {
                terms << contains.arg(kSearchColumn);
            }
            params << a;
        }
        QString where = terms.size() == 1 ? terms[0] : "(" + terms.join(" OR ") + ")";
        // "+Codice": scan the index's candidates and sort the few hits, rather than visit every
        // row through the key's index. A text too short for the index is looked for along the
        // key's index, which stops at the first page of hits: a pair of letters that many
        // customers hold is found at once, a rare one costs a pass over every customer.
        QString order = c->OnServer() || shortText ? QStringLiteral(" ORDER BY Codice") : QStringLiteral(" ORDER BY +Codice");
        if (byIndex && !c->OnServer()) {
            // The candidates of the index, when they are few; a text that many customers hold is
            // looked for along the key's index instead, which meets the first page of hits soon.
            // The break-even lies near the square root of a page times the customers.
            const QString fts = c->Qualify("main", TrigramTable(dm));
            // One full-text query for each text (one query with OR between them reads more).
            QStringList selects;
            QVariantList matches;
            for (const QString& a : alternatives) {
                selects << "SELECT rowid FROM " + fts + " WHERE " + QuoteIdent(TrigramTable(dm)) + " MATCH ?";
                matches << TrigramQuery(a);
            }
            const QString candidates = selects.join(QLatin1String(" UNION "));
            qint64 rows = 0;
            {
                QSqlQuery q = c->Exec("SELECT max(rowid) FROM " + AccountsTable(*c, dm), {}, dm.TabAccounts.Name());
                if (q.next())
                    rows = q.value(0).toLongLong();
            }
            const qint64 few = std::max<qint64>(1000, qint64(std::sqrt(double(qMax(1, limit) + 1) * double(rows))));
            qint64 found = 0;
            {
                QSqlQuery q = c->Exec("SELECT count(*) FROM (" + candidates + " LIMIT ?)", matches + QVariantList{few},
                                      dm.TabAccounts.Name());
                if (q.next())
                    found = q.value(0).toLongLong();
            }
            if (found < few) {
                where = "rowid IN (" + candidates + ") AND " + where;
                params = matches + params;
            } else {
                order = QStringLiteral(" ORDER BY Codice");
            }
        }
        const QString columns = "Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note, " + QString(kSearchColumn);
        const QString console = "(Centrale & " + QString::number(1 << kCentraleConsoleBit) + ") <> 0";
        QSqlQuery q;
        if (byIndex && c->OnServer()) {
            // The server's planner guesses how many customers hold a text from its statistics
            // and, guessing many, walks the key's index for the first page, which for a text
            // that few hold passes over nearly every customer (seconds in a million). So the
            // first customers in code order are looked at first, which finds the page of a
            // text that many hold; when they hold fewer than a page, the index's candidates are
            // sorted ("Codice || ''" cannot walk the key's index).
            constexpr int kFirstCustomers = 2000;
            QVariantList first{kFirstCustomers};
            first += params;
            first << qMax(1, limit) + 1;
            const QString sql = "SELECT " + columns + " FROM (SELECT " + columns + " FROM " + AccountsTable(*c, dm) +
                                " WHERE " + console + " ORDER BY Codice LIMIT ?) AS f WHERE " + where +
                                " ORDER BY Codice LIMIT ?";
            q = c->Exec(sql, first, dm.TabAccounts.Name());
            if (q.size() > qMax(1, limit)) {
                lastSql_ = sql;
                lastParams_ = first;
            } else {
                q.finish();
                order = QStringLiteral(" ORDER BY Codice || ''");
            }
        }
        if (!q.isActive()) {
            params << qMax(1, limit) + 1;
            lastSql_ = "SELECT " + columns + " FROM " + AccountsTable(*c, dm) + " WHERE " + console + " AND " + where +
                       order + " LIMIT ?";
            lastParams_ = params;
            q = c->Exec(lastSql_, params, dm.TabAccounts.Name());
        }
        // The rows first: the phonebook look-ups below may use the same connection.
        std::vector<QStringList> rows;
        while (q.next()) {
            if (int(rows.size()) >= qMax(1, limit)) {
                result.More = true;
                break;
            }
            QStringList row;
            for (int i = 0; i < 8; ++i)
                row << TextOf(q.value(i));
            rows.push_back(std::move(row));
        }
        q.finish();
        // The hits found in an entry's description, with their codes as stored.
        std::vector<std::pair<size_t, QString>> described;
        for (const QStringList& row : rows) {
            TSearchHit hit;
            hit.Codice = row[0].left(Image::CodiceCapacity);
            hit.Nome = row[1].left(Image::NomeCapacity);
            hit.Comune = row[3].left(Image::ComuneCapacity);
            hit.DescrImpianto = row[5].left(Image::DescrImpiantoCapacity);
            const QString account[] = {row[0], hit.Nome, row[2], hit.Comune, row[4], hit.DescrImpianto, row[6]};
            // The first field, in the order of the account form and then the phonebook, that
            // holds the text.
            bool found = false;
            for (const TParsedField& f : ParseSearchText(row[7])) {
                if (!f.Value.contains(folded) && (dial.isEmpty() || !f.Value.contains(dial)))
                    continue;
                found = true;
                hit.Entry = f.Entry;
                if (f.Kind == kTelephoneDigits) {
                    hit.Field = TSearchField::Telephone;
                    hit.Value = account[int(TSearchField::Telephone)];
                } else if (f.Kind >= 0 && f.Kind <= int(TSearchField::Note)) {
                    hit.Field = TSearchField(f.Kind);
                    hit.Value = account[f.Kind];
                } else if (f.Kind == int(TSearchField::EntryNumber)) {
                    hit.Field = TSearchField::EntryNumber;
                    hit.Value = f.Value;
                } else if (f.Kind == int(TSearchField::EntryDescription)) {
                    // The description as written, with its letter case and accents: read below
                    // with the other hits' entries.
                    hit.Field = TSearchField::EntryDescription;
                    described.push_back({result.Hits.size(), row[0]});
                } else {
                    found = false;
                    continue;
                }
                break;
            }
            if (!found)
                continue; // a stale search text that no longer says where
            result.Hits.push_back(std::move(hit));
        }
        ReadEntryDescriptions(Agenda(), dm.TabAgenda.Name(), result.Hits, described);
    } catch (const TDbError& e) {
        result.Hits.clear();
        result.More = false;
        result.Error = e.Text(&dm_.State.Catalogue);
        // A store that failed is opened anew by the next search.
        agenda_.reset();
        accounts_.reset();
        refreshed_ = false;
        indexed_ = false;
    }
    return result;
}

QString SearchFieldCaption(const TAppState& state, const TSearchHit& hit) {
    auto text = [&](int number, const char* fallback) {
        const QString t = state.LangText(number);
        return t.isEmpty() ? QString::fromLatin1(fallback) : t;
    };
    switch (hit.Field) {
    case TSearchField::Code:
        return text(860, "Code");
    case TSearchField::Name:
        return text(861, "Name");
    case TSearchField::Address:
        return text(862, "Address");
    case TSearchField::Town:
        return text(863, "Town");
    case TSearchField::Telephone:
        return text(864, "Telephone");
    case TSearchField::Description:
        return text(865, "Installation description");
    case TSearchField::Note:
        return text(866, "Note");
    case TSearchField::EntryDescription:
    case TSearchField::EntryNumber:
        return text(867, "Phonebook entry %1").arg(hit.Entry);
    }
    return {};
}

QString SearchHitText(const TAppState& state, const TSearchHit& hit) {
    QString value = hit.Value;
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return SearchFieldCaption(state, hit) + ": " + value;
}
