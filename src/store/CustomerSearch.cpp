#include "CustomerSearch.h"

#include "AppState.h"
#include "ConfigImage.h"
#include "DataProc.h"
#include "Helpers.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>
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

bool HasSearchColumn(TDbConnection& c, TModuloDati& dm) {
    return c.Columns("main", dm.TabAccounts.Name()).contains(QLatin1String(kSearchColumn), Qt::CaseInsensitive);
}

QString TextOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The phonebook rows of one customer over the image's phonebook section.
void ReadPhonebook(TDbConnection& agenda, TModuloDati& dm, const QString& code, TConfigImage& image) {
    QSqlQuery q = agenda.Exec("SELECT Numero, Data FROM " + agenda.Qualify("main", dm.TabAgenda.Name()) +
                                  " WHERE Codice = ?",
                              {code}, dm.TabAgenda.Name());
    while (q.next()) {
        bool ok = false;
        const int n = q.value(0).toInt(&ok);
        if (ok && n >= 1 && n <= Image::EntryCount)
            image.SetSection(TConfigImage::EntryOffset(n), Image::EntrySize, ValueToBytes(q.value(1)));
    }
}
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
// A partial index of the rows that have no search text yet. A user who may not create indexes
// (a server table owned by another role) searches all the same, only the check costs more.
void EnsureMissingIndex(TDbConnection& c, TModuloDati& dm) {
    const QString table = dm.TabAccounts.Name();
    const QString index = (table + "SearchMissing").toLower();
    try {
        QSqlQuery q = c.OnServer()
                          ? c.Exec("SELECT count(*) FROM pg_indexes WHERE indexname = ?", {index}, table)
                          : c.Exec("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND lower(name) = ?", {index},
                                   table);
        if (q.next() && q.value(0).toInt() > 0)
            return;
        q.finish();
        c.Exec("CREATE INDEX " + index + " ON " + QuoteIdent(table) + " (Codice) WHERE " + kSearchColumn + " IS NULL", {},
               table);
    } catch (const TDbError& e) {
        qCInfo(lcStore) << "no index of the rows without a search text:" << e.Message();
    }
}

int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf);
} // namespace

int RefreshSearchTexts(TModuloDati& dm) {
    std::unique_ptr<TDbConnection> c = Connect(dm, dm.TabAccounts);
    std::unique_ptr<TDbConnection> agenda;
    return RefreshOn(dm, c.get(), [&]() -> TDbConnection& {
        if (c->OnServer())
            return *c;
        if (!agenda)
            agenda = Connect(dm, dm.TabAgenda);
        return *agenda;
    });
}

namespace {
int RefreshOn(TModuloDati& dm, TDbConnection* c, const std::function<TDbConnection&()>& agendaOf) {
    const QString table = dm.TabAccounts.Name();
    if (!HasSearchColumn(*c, dm)) {
        // Unquoted, as the schema builder names its columns (a server folds it to lower case).
        c->Exec("ALTER TABLE " + AccountsTable(*c, dm) + " ADD COLUMN " + kSearchColumn +
                    (c->OnServer() ? " text" : " TEXT"),
                {}, table);
    }
    // The rows without a search text are found through a small index of their own, so that a
    // store where every row has one is checked without reading the table.
    EnsureMissingIndex(*c, dm);
    QStringList codes;
    {
        QSqlQuery q = c->Exec("SELECT Codice FROM " + AccountsTable(*c, dm) + " WHERE " + kSearchColumn + " IS NULL", {},
                              table);
        while (q.next())
            codes << TextOf(q.value(0));
    }
    if (codes.isEmpty())
        return 0;
    QElapsedTimer timer;
    timer.start();
    TDbConnection& agenda = agendaOf();
    c->Begin(table);
    try {
        QSqlQuery update = c->Prepare("UPDATE " + AccountsTable(*c, dm) + " SET " + kSearchColumn + " = ? WHERE Codice = ? AND " +
                                          kSearchColumn + " IS NULL",
                                      table);
        for (const QString& code : codes) {
            QStringList fields;
            {
                QSqlQuery q = c->Exec("SELECT Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note FROM " +
                                          AccountsTable(*c, dm) + " WHERE Codice = ?",
                                      {code}, table);
                if (!q.next())
                    continue;
                for (int i = 0; i < 6; ++i)
                    fields << TextOf(q.value(i));
            }
            auto image = std::make_unique<TConfigImage>();
            InitConfigImage(*image, QString(), QString());
            // No stored phonebook row means an entry not in use.
            for (int n = 1; n <= Image::EntryCount; ++n)
                image->SetEntryNumber(n, QString());
            image->SetCodice(code);
            image->SetNome(fields[0]);
            image->SetIndirizzo(fields[1]);
            image->SetComune(fields[2]);
            image->SetTelefono(fields[3]);
            image->SetDescrImpianto(fields[4]);
            image->SetNote(fields[5]);
            ReadPhonebook(agenda, dm, code, *image);
            c->Run(update, {CustomerSearchText(*image), code}, table);
        }
        c->Commit(table);
    } catch (...) {
        c->Rollback();
        throw;
    }
    qCInfo(lcStore) << "search texts written for" << codes.size() << "customers in" << timer.elapsed() << "ms";
    return int(codes.size());
}
} // namespace

namespace {
// An array literal of texts for a server, each element quoted.
QString TextArray(const QStringList& texts) {
    QStringList quoted;
    for (QString t : texts)
        quoted << '"' + t.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\"")) + '"';
    return '{' + quoted.join(',') + '}';
}

// The descriptions of the entries that hits were found in, as written, in one statement (a
// look-up per hit would cost a round trip to a server each). A server gets the wanted codes and
// entry numbers as two arrays, one statement text for any number of hits; the table files get
// up to 256 of them at a time as alternatives of the key, a power of two of them (the last one
// repeated) so that few statement texts arise.
void ReadEntryDescriptions(TDbConnection& agenda, const QString& table, std::vector<TSearchHit>& hits,
                           const std::vector<std::pair<size_t, QString>>& described) {
    constexpr size_t kChunk = 256;
    const size_t chunk = agenda.OnServer() ? std::max<size_t>(1, described.size()) : kChunk;
    for (size_t start = 0; start < described.size(); start += chunk) {
        const size_t n = std::min(chunk, described.size() - start);
        QString sql;
        QVariantList values;
        if (agenda.OnServer()) {
            QStringList codes, entries;
            for (size_t i = start; i < start + n; ++i) {
                codes << described[i].second;
                entries << QString::number(hits[described[i].first].Entry);
            }
            sql = "SELECT a.Codice, a.Numero, a.Data FROM unnest(?::text[], ?::int[]) AS p(c, n) JOIN " +
                  agenda.Qualify("main", table) + " AS a ON a.Codice = p.c AND a.Numero = p.n";
            values << TextArray(codes) << '{' + entries.join(',') + '}';
        } else {
            size_t asked = 1;
            while (asked < n)
                asked *= 2;
            QStringList terms;
            for (size_t i = 0; i < asked; ++i) {
                const auto& [hit, code] = described[start + std::min(i, n - 1)];
                terms << QStringLiteral("(Codice = ? AND Numero = ?)");
                values << code << hits[hit].Entry;
            }
            sql = "SELECT Codice, Numero, Data FROM " + agenda.Qualify("main", table) + " WHERE " +
                  terms.join(QStringLiteral(" OR "));
        }
        QSqlQuery q = agenda.Exec(sql, values, table);
        QHash<QPair<QString, int>, QByteArray> entries;
        while (q.next())
            entries.insert({TextOf(q.value(0)), q.value(1).toInt()}, ValueToBytes(q.value(2)));
        for (size_t i = start; i < start + n; ++i) {
            TSearchHit& h = hits[described[i].first];
            const auto it = entries.constFind({described[i].second, h.Entry});
            if (it == entries.cend())
                continue;
            auto image = std::make_unique<TConfigImage>();
            image->SetSection(TConfigImage::EntryOffset(h.Entry), Image::EntrySize, *it);
            h.Value = image->EntryDescription(h.Entry);
        }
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
            RefreshOn(dm, &Accounts(), [this]() -> TDbConnection& { return Agenda(); });
            refreshed_ = true;
        }
        TDbConnection* c = &Accounts();
        const QString contains = c->OnServer() ? QStringLiteral("strpos(%1, ?) > 0") : QStringLiteral("instr(%1, ?) > 0");
        QString where = contains.arg(kSearchColumn);
        QVariantList params{folded};
        if (!dial.isEmpty() && dial != folded) {
            where = "(" + where + " OR " + contains.arg(kSearchColumn) + ")";
            params << dial;
        }
        params << qMax(1, limit) + 1;
        QSqlQuery q = c->Exec("SELECT Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note, " +
                                  QString(kSearchColumn) + " FROM " + AccountsTable(*c, dm) + " WHERE (Centrale & " +
                                  QString::number(1 << kCentraleConsoleBit) + ") <> 0 AND " + where +
                                  // "+Codice": scan the table and sort the few hits,
                                  // rather than visit every row through the key's index.
                                  (c->OnServer() ? " ORDER BY Codice" : " ORDER BY +Codice") + " LIMIT ?",
                              params, dm.TabAccounts.Name());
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
