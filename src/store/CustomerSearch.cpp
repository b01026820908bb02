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
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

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

using SearchTables::AccountsTable;
using SearchTables::Connect;
using SearchTables::TextOf;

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

// The distinct three-character pieces of a text, in order.
QStringList TextPieces(const QString& text) {
    const QList<uint> u = text.toUcs4();
    QStringList pieces;
    for (qsizetype at = 0; at + 3 <= u.size(); ++at) {
        const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + at), 3);
        if (!pieces.contains(piece))
            pieces << piece;
    }
    return pieces;
}

// The full-text query of the rows that hold every one of the pieces.
QString PiecesQuery(const QStringList& pieces) {
    QStringList quoted;
    for (QString piece : pieces)
        quoted << '"' + piece.replace('"', QLatin1String("\"\"")) + '"';
    return quoted.join(QLatin1String(" AND "));
}

// The full-text query of the rows that hold every three-character piece of a text. The
// overlapping pieces tie the text's parts together: pieces side by side would be fewer, but would
// name many customers that hold them apart ("customer 131": every customer with a 131 anywhere).
QString TrigramQuery(const QString& text) { return PiecesQuery(TextPieces(text)); }

// How many candidates of the index are worth reading one by one and sorting: past that, walking
// the key's index meets the first page of hits sooner. The break-even lies near the square root
// of a page times the customers.
qint64 FewCandidates(qint64 rows, int limit) {
    return std::max<qint64>(1000, qint64(std::sqrt(double(qMax(1, limit) + 1) * double(rows))));
}

// The table files' highest row number of the accounts table: about the number of its rows.
qint64 HighestRow(TDbConnection& c, TModuloDati& dm) {
    QSqlQuery q = c.Exec("SELECT max(rowid) FROM " + AccountsTable(c, dm), {}, dm.TabAccounts.Name());
    return q.next() ? q.value(0).toLongLong() : 0;
}

// ---- Texts of three characters or more on a server.
//
// The server's trigram index answers a text by combining the lists of the customers holding
// each of its trigrams; the lists of the trigrams that nearly every customer holds ("customer"
// in "customer 123456") cost the most to combine and narrow the least. So the index is asked for
// the text's rare words only (each with the blanks around it, which the index reads as the
// word's ends), judged on a sample of the customers' search texts; a text with no rare word is
// asked for by its rarest word, and a text whose every word most customers hold, or that has no
// word of three letters or digits, is looked for by one pass over every customer, where the index
// would name nearly all of them. A text of one word is asked for as it is. The text itself is
// still checked on every candidate.

// A sample of about this many customers judges the words.
constexpr double kSampledCustomers = 2000;
// A word that at most this share of the sample holds is rare.
constexpr double kRareShare = 0.01;
// A word that more than this share holds is of no use to the index.
constexpr double kCommonShare = 0.3;

// Whether the index can answer a word alone: it holds three letters or digits in a row (the
// index's trigrams are taken from runs of letters and digits).
bool IndexCanAnswer(const QString& word) {
    int run = 0;
    for (const QChar ch : word) {
        run = ch.isLetterOrNumber() ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

// The words of a folded text that the index can answer, each with the blanks around it.
QStringList IndexWords(const QString& text) {
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char(' '), start);
        if (end < 0)
            end = text.size();
        if (IndexCanAnswer(text.mid(start, end - start))) {
            const qsizetype from = start > 0 ? start - 1 : start;
            const QString piece = text.mid(from, std::min(end + 1, text.size()) - from);
            if (!out.contains(piece))
                out << piece;
        }
        start = end + 1;
    }
    return out;
}

// The server's count of the accounts table's rows from its statistics; 0 when it has none.
double ServerRows(TDbConnection& c, TModuloDati& dm) {
    QSqlQuery q = c.Exec(QStringLiteral("SELECT reltuples FROM pg_class WHERE oid = to_regclass(?)"),
                         {AccountsTable(c, dm)}, dm.TabAccounts.Name());
    return q.next() ? std::max(0.0, q.value(0).toDouble()) : 0.0;
}

// For each text, the words to ask the index for; nothing when the index would name most
// customers for one of the texts.
std::optional<std::vector<QStringList>> WordsToAskFor(TDbConnection& c, TModuloDati& dm,
                                                      const QStringList& texts) {
    std::vector<QStringList> words;
    QStringList judged;
    for (const QString& t : texts) {
        words.push_back(IndexWords(t));
        for (const QString& w : words.back())
            if (!judged.contains(w))
                judged << w;
    }
    // A text of one word is asked for as it is: nothing to choose between.
    if (std::all_of(words.begin(), words.end(), [](const QStringList& w) { return w.size() == 1; }))
        return words;
    QHash<QString, double> share;
    if (!judged.isEmpty()) {
        const double customers = ServerRows(c, dm);
        // A table the server has not counted yet is sampled at one page in a hundred.
        const double percent =
            customers > 0 ? std::clamp(100 * kSampledCustomers / customers, 0.01, 100.0) : 1.0;
        QStringList counts{QStringLiteral("count(*)")};
        QVariantList params;
        for (const QString& w : judged) {
            counts << QStringLiteral("count(*) FILTER (WHERE strpos(%1, ?) > 0)").arg(kSearchColumn);
            params << w;
        }
        params << percent;
        QSqlQuery q = c.Exec("SELECT " + counts.join(',') + " FROM " + AccountsTable(c, dm) +
                                 " TABLESAMPLE SYSTEM (?::float8) REPEATABLE (0)",
                             params, dm.TabAccounts.Name());
        if (q.next()) {
            const double sampled = std::max(1.0, q.value(0).toDouble());
            for (qsizetype i = 0; i < judged.size(); ++i)
                share.insert(judged[i], q.value(int(i) + 1).toDouble() / sampled);
        }
    }
    for (size_t i = 0; i < words.size(); ++i) {
        QStringList& ask = words[i];
        if (ask.isEmpty())
            return std::nullopt; // no word of three letters or digits: every trigram is common
        QStringList rare;
        QString rarest = ask.front();
        for (const QString& w : ask) {
            if (share.value(w) <= kRareShare)
                rare << w;
            if (share.value(w) < share.value(rarest))
                rarest = w;
        }
        if (!rare.isEmpty())
            ask = rare;
        else if (share.value(rarest) <= kCommonShare)
            ask = QStringList{rarest};
        else
            return std::nullopt;
    }
    return words;
}

// ---- Texts of one or two characters on a server.
//
// The short texts' index holds each search text's characters and pairs of characters side by
// side (SearchIndex.h), every one of them, the text's last included: a text of one or two
// characters is held by exactly the customers whose pieces hold it. Both sides are folded alike
// (and compared as they are); a character beyond 16 bits is one character to the server as it is
// to the typed text's count. A longer alternative of the same search (a number's other form) is
// asked for every pair it holds. The text itself is still tested on each customer named.
void ByShortTextPieces(const QStringList& alternatives, QString& where, QVariantList& params) {
    QStringList terms;
    params.clear();
    for (const QString& a : alternatives) {
        const QList<uint> u = a.toUcs4();
        QStringList pieces;
        if (u.size() <= 2) {
            pieces << a;
        } else {
            for (qsizetype i = 0; i + 2 <= u.size(); ++i) {
                const QString pair =
                    QString::fromUcs4(reinterpret_cast<const char32_t*>(u.constData() + i), 2);
                if (!pieces.contains(pair))
                    pieces << pair;
            }
        }
        terms << QStringLiteral("(%1(%2) @> ?::text[] AND strpos(%2, ?) > 0)")
                     .arg(QLatin1String(kPiecesFunction), QLatin1String(kSearchColumn));
        params << TextArray(pieces) << a;
    }
    where = terms.size() == 1 ? terms[0] : "(" + terms.join(QLatin1String(" OR ")) + ")";
}

// Said once: a server without the short texts' index (an older store whose index is not built
// again yet, or one where the function cannot be made) reads every customer for such a text.
void SayNoShortTextIndex() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        qCInfo(lcStore) << "the server has no index of the texts of one or two characters; such a search "
                           "reads every customer";
}

// ---- Texts of one or two characters on the table files.
//
// Every field of a search text begins with its tag and is followed by the next field's tag, so
// each character of a search text is followed by at least two more, except the last two
// characters of the whole text. A text of one or two characters is therefore held by the
// customers that hold an index piece beginning with it, or whose text ends with it: the pieces
// that end a text are found among those that end with it. The engine's vocabulary of the
// full-text table lists the pieces in order with the customers holding each (one row per piece
// and customer, read as far as asked); it is a TEMP table of the search connection, so the
// store itself is not changed.
constexpr char32_t kLastCodePoint = 0x10FFFF;

QString FromUcs4(const std::u32string& s) {
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

// The code point after cp, surrogates skipped; 0 after the last one.
char32_t NextCodePoint(char32_t cp) {
    if (cp >= kLastCodePoint)
        return 0;
    return cp + 1 == 0xD800 ? 0xE000 : cp + 1;
}

class TIndexPieces {
public:
    TIndexPieces(TDbConnection& c, TModuloDati& dm) : c_(c), context_(dm.TabAccounts.Name()) {
        auto quoted = [](QString s) { return '\'' + s.replace('\'', QLatin1String("''")) + '\''; };
        const QString vocabulary = "temp." + QuoteIdent(TrigramTable(dm) + QStringLiteral("Pieces"));
        c_.Exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + vocabulary + " USING fts5vocab('main', " +
                    quoted(TrigramTable(dm)) + ", 'instance')",
                {}, context_);
        first_ = c_.Prepare("SELECT term FROM " + vocabulary + " WHERE term >= ? LIMIT 1", context_);
        range_ =
            c_.Prepare("SELECT doc FROM " + vocabulary + " WHERE term >= ? AND term <= ? LIMIT ?", context_);
        kept_ = "temp." + QuoteIdent(TrigramTable(dm) + QStringLiteral("Beginnings"));
        c_.Exec("CREATE TABLE IF NOT EXISTS " + kept_ +
                    " (length INTEGER PRIMARY KEY, version INTEGER, list TEXT)",
                {}, context_);
        const QString fts = QuoteIdent(TrigramTable(dm));
        match_ = c_.Prepare("SELECT rowid FROM " + c_.Qualify("main", TrigramTable(dm)) + " WHERE " + fts +
                                " MATCH ? LIMIT ?",
                            context_);
    }

    // The pieces' distinct beginnings of one or two characters, in order, found by skipping
    // from one beginning to the next. They are kept on the connection (a TEMP table) while no
    // other connection has changed the store: finding them anew costs a skip per beginning.
    std::vector<std::u32string> Beginnings(size_t length) {
        qint64 version = 0;
        {
            QSqlQuery q = c_.Exec(QStringLiteral("PRAGMA main.data_version"), {}, context_);
            if (q.next())
                version = q.value(0).toLongLong();
        }
        std::vector<std::u32string> out;
        {
            QSqlQuery q = c_.Exec("SELECT list FROM " + kept_ + " WHERE length = ? AND version = ?",
                                  {qint64(length), version}, context_);
            if (q.next()) {
                const std::u32string list = q.value(0).toString().toStdU32String();
                for (size_t at = 0; at + length <= list.size(); at += length)
                    out.push_back(list.substr(at, length));
                return out;
            }
        }
        if (length == 2) {
            for (const std::u32string& first : Beginnings(1))
                Skip(first, out);
        } else {
            Skip({}, out);
        }
        std::u32string list;
        for (const std::u32string& b : out)
            list += b;
        c_.Exec("INSERT OR REPLACE INTO " + kept_ + " (length, version, list) VALUES (?, ?, ?)",
                {qint64(length), version, FromUcs4(list)}, context_);
        return out;
    }

    // Adds the customers holding a piece from "from" to "to" (both included) to rows, reading at
    // most as many as the budget has left; false when the budget ran out.
    bool Collect(const std::u32string& from, const std::u32string& to, std::vector<qint64>& rows,
                 qint64& budget) {
        return Read(range_, {FromUcs4(from), FromUcs4(to)}, rows, budget);
    }
    // The same for the customers holding any of the pieces, asked of the index in one query.
    bool CollectAny(const std::vector<std::u32string>& pieces, std::vector<qint64>& rows, qint64& budget) {
        if (pieces.empty())
            return true;
        QStringList any;
        for (const std::u32string& p : pieces)
            any << '"' + FromUcs4(p).replace('"', QLatin1String("\"\"")) + '"';
        return CollectMatching(any.join(QLatin1String(" OR ")), rows, budget);
    }
    // The same for the customers a full-text query names.
    bool CollectMatching(const QString& query, std::vector<qint64>& rows, qint64& budget) {
        return Read(match_, {query}, rows, budget);
    }

private:
    TDbConnection& c_;
    QString context_, kept_;
    QSqlQuery first_, range_, match_;

    bool Read(QSqlQuery& q, QVariantList params, std::vector<qint64>& rows, qint64& budget) {
        if (budget <= 0)
            return false;
        params << budget + 1;
        c_.Run(q, params, context_);
        while (q.next()) {
            if (--budget < 0)
                break;
            rows.push_back(q.value(0).toLongLong());
        }
        q.finish();
        return budget >= 0;
    }

    // The distinct beginnings one character longer than prefix, appended to out.
    void Skip(const std::u32string& prefix, std::vector<std::u32string>& out) {
        std::u32string from = prefix;
        for (;;) {
            c_.Run(first_, {FromUcs4(from)}, context_);
            const bool found = first_.next();
            const std::u32string piece =
                found ? first_.value(0).toString().toStdU32String() : std::u32string();
            first_.finish();
            if (piece.size() <= prefix.size() || piece.compare(0, prefix.size(), prefix) != 0)
                return;
            const std::u32string beginning = piece.substr(0, prefix.size() + 1);
            out.push_back(beginning);
            const char32_t next = NextCodePoint(beginning.back());
            if (next == 0)
                return;
            from = prefix + next;
        }
    }
};

// ---- Texts of three characters or more on the table files.
//
// The full-text index answers a text by combining the lists of the customers holding each of
// its pieces; a piece that nearly every customer holds ("031 " of a town's dialling code, "cus"
// of "customer") has the longest list and narrows the least. So the index is asked for the
// text's rare pieces and at least its three rarest, judged on a sample of the customers spread
// over the table; the text itself is still checked on every candidate, so the answer is the
// same, only the candidates may be more.

// How many customers the sample holds at most.
constexpr qint64 kSampledRows = 500;
// A piece that at most this share of the sample holds is rare; the three rarest are asked for
// whatever their share.
constexpr double kRarePiece = 0.05;
constexpr int kFewestPieces = 3;

// For each text, the pieces to ask the index for.
std::vector<QStringList> PiecesToAskFor(TDbConnection& c, TModuloDati& dm, const QStringList& texts, qint64 rows) {
    std::vector<QStringList> pieces;
    QStringList judged;
    for (const QString& t : texts) {
        pieces.push_back(TextPieces(t));
        if (pieces.back().size() > kFewestPieces)
            for (const QString& p : pieces.back())
                if (!judged.contains(p))
                    judged << p;
    }
    if (judged.isEmpty())
        return pieces;
    // Every step-th row number, read once per connection into a TEMP table (the store itself is
    // not changed): a few thousand look-ups spread over the whole file cost more than the search.
    const QString sample = "temp." + QuoteIdent(TrigramTable(dm) + QStringLiteral("Sample"));
    const qint64 step = std::max<qint64>(1, rows / kSampledRows);
    c.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 AS WITH RECURSIVE s(r) AS (SELECT 1 UNION ALL SELECT r + %2 "
                          "FROM s WHERE r + %2 <= %3) SELECT %4 AS t FROM %5 WHERE rowid IN (SELECT r FROM s)")
               .arg(sample)
               .arg(step)
               .arg(std::max<qint64>(1, rows))
               .arg(QLatin1String(kSearchColumn), AccountsTable(c, dm)),
           {}, dm.TabAccounts.Name());
    QStringList counts{QStringLiteral("count(*)")};
    QVariantList params;
    for (const QString& p : judged) {
        counts << QStringLiteral("sum(instr(t, ?) > 0)");
        params << p;
    }
    QSqlQuery q = c.Exec("SELECT " + counts.join(',') + " FROM " + sample, params, dm.TabAccounts.Name());
    QHash<QString, double> share;
    if (q.next()) {
        const double sampled = std::max(1.0, q.value(0).toDouble());
        for (qsizetype i = 0; i < judged.size(); ++i)
            share.insert(judged[i], q.value(int(i) + 1).toDouble() / sampled);
    }
    q.finish();
    for (QStringList& ask : pieces) {
        if (ask.size() <= kFewestPieces)
            continue;
        std::stable_sort(ask.begin(), ask.end(),
                         [&](const QString& a, const QString& b) { return share.value(a) < share.value(b); });
        qsizetype keep = kFewestPieces;
        while (keep < ask.size() && share.value(ask[keep]) <= kRarePiece)
            ++keep;
        ask = ask.mid(0, keep);
    }
    return pieces;
}

// The customers that may hold one of the texts (three characters or more): those holding the
// pieces asked for, as rows of the accounts table (some more than once); false when there are
// more than budget.
bool TextCandidates(TDbConnection& c, TModuloDati& dm, const QStringList& texts, qint64 budget, qint64 rows,
                    std::vector<qint64>& found) {
    QSqlQuery q = c.Prepare("SELECT rowid FROM " + c.Qualify("main", TrigramTable(dm)) + " WHERE " +
                                QuoteIdent(TrigramTable(dm)) + " MATCH ? LIMIT ?",
                            dm.TabAccounts.Name());
    for (const QStringList& pieces : PiecesToAskFor(c, dm, texts, rows)) {
        c.Run(q, {PiecesQuery(pieces), budget + 1}, dm.TabAccounts.Name());
        while (q.next()) {
            if (--budget < 0)
                return false;
            found.push_back(q.value(0).toLongLong());
        }
        q.finish();
    }
    return true;
}

// The customers that may hold one of the texts, each of one or two characters, as rows of the
// accounts table (some more than once); false when more than budget rows would be read.
bool ShortTextCandidates(TDbConnection& c, TModuloDati& dm, const QStringList& texts, qint64 budget,
                         std::vector<qint64>& rows) {
    TIndexPieces pieces(c, dm);
    auto upTo = [](std::u32string s) {
        s.resize(3, kLastCodePoint);
        return s;
    };
    // The pieces that begin with a text first: a text that many customers hold runs out of
    // budget there, before the beginnings of the pieces are listed. (A number's other form may
    // be longer: the index names its customers as it names those of any longer text.)
    for (const QString& text : texts) {
        const std::u32string t = text.toStdU32String();
        if (!(t.size() < 3 ? pieces.Collect(t, upTo(t), rows, budget)
                           : pieces.CollectMatching(TrigramQuery(text), rows, budget)))
            return false;
    }
    std::vector<std::u32string> firsts, pairs;
    for (const QString& text : texts) {
        const std::u32string t = text.toStdU32String();
        if (t.size() >= 3)
            continue;
        std::vector<std::u32string> last;
        if (t.size() == 2) {
            if (firsts.empty())
                firsts = pieces.Beginnings(1);
            // A pair that ends the text: one character before it.
            for (const std::u32string& f : firsts)
                last.push_back(f + t);
        } else {
            // One character as the text's last but one (a character before it and one after it:
            // the pieces whose beginning ends with it) or as its last (two characters before it).
            if (pairs.empty())
                pairs = pieces.Beginnings(2);
            for (const std::u32string& p : pairs) {
                if (p[1] == t[0] && !pieces.Collect(p, upTo(p), rows, budget))
                    return false;
                last.push_back(p + t);
            }
        }
        if (!pieces.CollectAny(last, rows, budget))
            return false;
    }
    return true;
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
            RefreshOn(
                dm, &Accounts(), [this]() -> TDbConnection& { return Agenda(); }, &indexed_, &shortIndexed_);
            refreshed_ = true;
        }
        TDbConnection* c = &Accounts();
        QStringList alternatives{folded};
        if (!dial.isEmpty() && dial != folded)
            alternatives << dial;
        // The server's index finds texts of three characters or more; a shorter one is looked
        // for in every customer there, as it is in a store without the index.
        bool shortText = false;
        for (const QString& a : alternatives)
            shortText = shortText || a.toUcs4().size() < 3;
        const bool byIndex = indexed_ && useIndex_ && !shortText;
        const QString contains = c->OnServer() ? QStringLiteral("strpos(%1, ?) > 0") : QStringLiteral("instr(%1, ?) > 0");
        QStringList terms;
        QVariantList params;
        for (const QString& a : alternatives) {
            terms << contains.arg(kSearchColumn);
            params << a;
        }
        QString where = terms.size() == 1 ? terms[0] : "(" + terms.join(" OR ") + ")";
        // "+Codice": scan the index's candidates and sort the few hits, rather than visit every
        // row through the key's index. A text too short for the server's index, or any text in a
        // store without the index, is looked for along the key's index, which stops at the first
        // page of hits, or, when the first customers say that it is rare, by one pass over every
        // customer (below).
        QString order = c->OnServer() || shortText ? QStringLiteral(" ORDER BY Codice")
                                                   : QStringLiteral(" ORDER BY +Codice");
        const QString columns = "Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note, " + QString(kSearchColumn);
        const QString console = "(Centrale & " + QString::number(1 << kCentraleConsoleBit) + ") <> 0";
        QSqlQuery q;
        // The rows of the hits, at most a page and one more (which says that there are more),
        // read before anything else: the phonebook look-ups below may use the same connection.
        std::vector<QStringList> rows;
        auto readRows = [&] {
            rows.clear();
            result.More = false;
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
        };
        // The first customers in code order, looked at before the index: a text that many
        // customers hold has its page among them (the hits of the first customers are its first
        // hits), where the index's candidates of such a text would be many. Whether they held a
        // page and one more.
        constexpr int kFirstCustomers = 2000;
        bool done = false;
        auto firstCustomers = [&] {
            QVariantList first{kFirstCustomers};
            first += params;
            first << qMax(1, limit) + 1;
            lastSql_ = "SELECT " + columns + " FROM (SELECT " + columns + " FROM " + AccountsTable(*c, dm) +
                       " WHERE " + console + " ORDER BY Codice LIMIT ?) AS f WHERE " + where +
                       " ORDER BY Codice LIMIT ?";
            lastParams_ = first;
            q = c->Exec(lastSql_, first, dm.TabAccounts.Name());
            readRows();
            return result.More;
        };
        if (!c->OnServer() && indexed_ && useIndex_) {
            // The candidates of the index, when they are few, sorted; a text that many customers
            // hold is looked for along the key's index instead, which meets the first page of
            // hits soon. A short text that many hold is found among the first customers.
            done = shortText && firstCustomers();
            if (!done) {
                std::vector<qint64> candidates;
                const qint64 rows = HighestRow(*c, dm);
                const qint64 few = FewCandidates(rows, limit);
                if (shortText ? ShortTextCandidates(*c, dm, alternatives, few, candidates)
                              : TextCandidates(*c, dm, alternatives, few, rows, candidates)) {
                    std::sort(candidates.begin(), candidates.end());
                    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
                    QStringList list;
                    list.reserve(qsizetype(candidates.size()));
                    for (const qint64 r : candidates)
                        list << QString::number(r);
                    where = "rowid IN (" + list.join(',') + ") AND " + where;
                    order = QStringLiteral(" ORDER BY +Codice");
                } else {
                    order = QStringLiteral(" ORDER BY Codice");
                }
            }
        }
        if (c->OnServer() && useIndex_) {
            // The server's planner guesses how many customers hold a text from its statistics
            // and, guessing many, walks the key's index for the first page, which for a text
            // that few hold passes over nearly every customer (seconds in a million). So the
            // first customers are looked at first; when they hold fewer than a page, the index's
            // candidates are sorted ("Codice || ''" cannot walk the key's index).
            done = firstCustomers();
            if (!done && !byIndex) {
                // A text the trigram index cannot find (too short, or no index): the walk along
                // the key's index goes on where the first customers hold it often enough for a
                // page within a quarter of the customers; otherwise one pass over every customer
                // (the engine shares it among its workers) and a sort of the hits cost less.
                const double hits = double(rows.size());
                const double walk = hits > 0 ? double(qMax(1, limit) + 1) * kFirstCustomers / hits : 0;
                if (shortText && !shortIndexed_)
                    SayNoShortTextIndex();
                if (shortText && shortIndexed_) {
                    // A short text is asked of the short texts' index. Where the first customers
                    // hold it, the customers up to the code where its page should end (by their
                    // share) are asked first: the server combines the index's customers with that
                    // range of the key's index and reads only the customers in both. When they
                    // hold a page and one more, that page is the first page of all; otherwise
                    // every customer the index names is read and sorted.
                    ByShortTextPieces(alternatives, where, params);
                    order = QStringLiteral(" ORDER BY Codice || ''");
                    if (hits > 0) {
                        QSqlQuery b = c->Exec("SELECT Codice FROM " + AccountsTable(*c, dm) +
                                                  " ORDER BY Codice OFFSET ? LIMIT 1",
                                              {qint64(std::ceil(walk))}, dm.TabAccounts.Name());
                        const bool fewer = !b.next(); // fewer customers than that in all
                        const QString bound = fewer ? QString() : TextOf(b.value(0));
                        b.finish();
                        if (!fewer) {
                            QVariantList bounded = params;
                            bounded << bound << qMax(1, limit) + 1;
                            lastSql_ = "SELECT " + columns + " FROM " + AccountsTable(*c, dm) + " WHERE " +
                                       console + " AND " + where + " AND Codice <= ?" + order + " LIMIT ?";
                            lastParams_ = bounded;
                            q = c->Exec(lastSql_, bounded, dm.TabAccounts.Name());
                            readRows();
                            done = result.More;
                        }
                    }
                } else if (hits == 0 || walk > ServerRows(*c, dm) / 4) {
                    order = QStringLiteral(" ORDER BY Codice || ''");
                }
            } else if (!done) {
                // LIKE is what the index answers, asked for the text's rare words; strpos stays
                // the test of the text itself.
                if (const auto words = WordsToAskFor(*c, dm, alternatives)) {
                    terms.clear();
                    params.clear();
                    for (qsizetype i = 0; i < alternatives.size(); ++i) {
                        QStringList tests;
                        for (const QString& w : (*words)[size_t(i)]) {
                            tests << QStringLiteral("%1 LIKE ?").arg(kSearchColumn);
                            params << LikePattern(w);
                        }
                        tests << contains.arg(kSearchColumn);
                        params << alternatives[i];
                        terms << "(" + tests.join(QLatin1String(" AND ")) + ")";
                    }
                    where = terms.size() == 1 ? terms[0] : "(" + terms.join(" OR ") + ")";
                }
                order = QStringLiteral(" ORDER BY Codice || ''");
            }
        }
        if (!done) {
            params << qMax(1, limit) + 1;
            lastSql_ = "SELECT " + columns + " FROM " + AccountsTable(*c, dm) + " WHERE " + console + " AND " + where +
                       order + " LIMIT ?";
            lastParams_ = params;
            q = c->Exec(lastSql_, params, dm.TabAccounts.Name());
            readRows();
        }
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
        shortIndexed_ = false;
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
