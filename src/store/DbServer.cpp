#include "DbServer.h"

#include "StoreTexts.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

QString TDbServer::Url() const {
    QString url = QStringLiteral("postgresql://");
    if (!User.isEmpty())
        url += QString::fromUtf8(QUrl::toPercentEncoding(User)) + '@';
    url += Host.contains(':') ? '[' + Host + ']' : Host;
    if (Port > 0)
        url += ':' + QString::number(Port);
    url += '/' + QString::fromUtf8(QUrl::toPercentEncoding(Name));
    QStringList query;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            query << QString::fromLatin1(key) + '=' + QString::fromUtf8(QUrl::toPercentEncoding(value));
    };
    add("service", Service);
    add("sslmode", SslMode);
    add("sslrootcert", SslRootCert);
    add("timeout", TimeoutS > 0 ? QString::number(TimeoutS) : QString());
    if (!query.isEmpty())
        url += '?' + query.join('&');
    return url;
}

QString TStoreLocation::Describe() const {
    return Server ? Server->Url() : QDir::toNativeSeparators(ProgramDir);
}

namespace {
// Words of the address parser; the numbers are the catalogue's.
constexpr TStoreText kMalformedServerAddress{471, "%1 is not a valid server address: write it as "
                                                  "postgresql://user@host:port/name"};

// The query options an address may carry; the value of any other may be a secret.
bool IsKnownOption(const QString& key) {
    return key == QLatin1String("service") || key == QLatin1String("sslmode") || key == QLatin1String("sslrootcert") ||
           key == QLatin1String("timeout");
}

// How the text starts when it is written like an address: a scheme ("postgresql:", "mysql:",
// any word and a colon), or "postgres"/"postgresql" with slashes but the colon forgotten and a
// user or port after them. Scheme is the word (without the colon); end where the part after
// the scheme and its slashes begins; -1 when the text does not look like an address at all.
int AddressStart(const QString& text, QString* scheme = nullptr) {
    int i = 0;
    if (i < text.size() && text[i].isLetter() && text[i].unicode() < 128) {
        while (i < text.size() && text[i].unicode() < 128 &&
               (text[i].isLetterOrNumber() || text[i] == '+' || text[i] == '.' || text[i] == '-'))
            ++i;
    }
    const QString word = text.left(i);
    int end = -1;
    if (i > 0 && i < text.size() && text[i] == ':') {
        end = i + 1;
    } else if ((word.compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0 ||
                word.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0) &&
               i < text.size() && (text[i] == '/' || text[i] == '\\')) {
        // "postgresql//anna:pw@host/db": a folder of that name would hold no "@" or ":".
        const QString rest = text.mid(i);
        if (rest.contains('@') || rest.contains(':'))
            end = i;
    }
    if (end < 0)
        return -1;
    while (end < text.size() && (text[end] == '/' || text[end] == '\\'))
        ++end;
    if (scheme)
        *scheme = word.toLower();
    return end;
}

bool IsServerScheme(const QString& scheme) {
    return scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres");
}
} // namespace

QString RedactedStoreUrl(const QString& text) {
    QString scheme;
    const int from = AddressStart(text, &scheme);
    if (from < 0)
        return text;
    QString out = text;
    // With a user part, whatever stands between the first colon and the last "@" may be a
    // password, whichever way the address is broken. Without slashes after the first colon
    // ("anna:pw@host/db"), the word before it may be the user, not a scheme.
    const int at = int(out.lastIndexOf('@'));
    const bool slashes = from > scheme.size() + 1;
    if (at >= from) {
        const int colon = int(out.indexOf(':', from));
        if (colon >= 0 && colon < at)
            out = out.left(colon + 1) + QStringLiteral("***") + out.mid(at);
        else if (!slashes && at > from)
            out = out.left(from) + QStringLiteral("***") + out.mid(at);
    } else {
        // Without one, a colon in the host part is followed by a port; anything else there may
        // be a password typed without its user.
        int end = from;
        while (end < out.size() && out[end] != '/' && out[end] != '?' && out[end] != '#')
            ++end;
        const QString authority = out.mid(from, end - from);
        const int colon = int(authority.lastIndexOf(':'));
        if (colon >= 0 && !authority.endsWith(']')) {
            const QString port = authority.mid(colon + 1);
            const bool digits = std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
            if (!digits)
                out = out.left(from + colon + 1) + QStringLiteral("***") + out.mid(end);
        }
    }
    // The query: the values of the known options stay, any other value may be a password
    // ("?password=..."), and an item without "=" may be one typed alone.
    const int question = int(out.indexOf('?', from));
    if (question < 0)
        return out;
    const int hash = int(out.indexOf('#', question));
    const QString query = out.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    QStringList items = query.split('&');
    for (QString& item : items) {
        const int eq = int(item.indexOf('='));
        if (item.isEmpty())
            continue;
        if (eq < 0)
            item = QStringLiteral("***");
        else if (!IsKnownOption(item.left(eq)))
            item = item.left(eq + 1) + QStringLiteral("***");
    }
    return out.left(question + 1) + items.join('&') + (hash < 0 ? QString() : QStringLiteral("#***"));
}

QString RedactStoreAddresses(const QString& text) {
    const auto schemeChar = [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == '+' || c == '.' || c == '-');
    };
    const auto tokenEnd = [](QChar c) { return c.isSpace() || c == '"' || c == '\'' || c == '='; };
    // Where the next address starts from i on: "postgres" in any case (also mistyped), the
    // scheme before a "://", or the start of a word holding a colon before an "@"
    // ("anna:pw@host"); -1 when there is none.
    const auto nextAddress = [&](qsizetype i) {
        qsizetype found = text.indexOf(QLatin1String("postgres"), i, Qt::CaseInsensitive);
        const auto take = [&](qsizetype begin) { found = found >= 0 ? std::min(found, begin) : begin; };
        for (qsizetype at = text.indexOf(QLatin1String("://"), i); at >= 0; at = text.indexOf(QLatin1String("://"), at + 3)) {
            qsizetype begin = at;
            while (begin > i && schemeChar(text[begin - 1]))
                --begin;
            if (begin < at && text[begin].isLetter()) {
                take(begin);
                break;
            }
        }
        for (qsizetype at = text.indexOf('@', i); at >= 0; at = text.indexOf('@', at + 1)) {
            qsizetype begin = at;
            while (begin > i && !tokenEnd(text[begin - 1]))
                --begin;
            if (text.mid(begin, at - begin).contains(':')) {
                take(begin);
                break;
            }
        }
        return found;
    };
    QString out;
    qsizetype done = 0;
    for (qsizetype at = nextAddress(0); at >= 0; at = nextAddress(done)) {
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace() && text[end] != '"' && text[end] != '\'')
            ++end;
        end = std::max(end, at + 1);
        out += text.mid(done, at - done) + RedactedStoreUrl(text.mid(at, end - at));
        done = end;
    }
    return out + text.mid(done);
}

bool ParseStoreUrl(const QString& text, TStoreLocation& where, QString* error, const TCatalogue* texts) {
    auto fail = [&](TStoreText why, const QStringList& args = {}) {
        if (error)
            *error = StoreWords(texts, why, args);
        return false;
    };
    // Every message shows the address without what may be a password.
    const QString full = text.trimmed();
    const QString t = RedactedStoreUrl(full);
    if (t.isEmpty())
        return fail(StoreText::EmptyLocation);
    // Whatever is written like an address is taken as one, never as a folder: a mistyped
    // server address must not become a folder named after its password.
    QString scheme;
    const int from = AddressStart(full, &scheme);
    if (from < 0) {
        where = TStoreLocation{};
        where.ProgramDir = QDir::isRelativePath(full) ? QDir::current().absoluteFilePath(full) : full;
        return true;
    }
    if (!IsServerScheme(scheme))
        return fail(StoreText::UnknownLocationKind, {t});
    if (full.mid(scheme.size(), from - scheme.size()) != QLatin1String("://") || from >= full.size())
        return fail(kMalformedServerAddress, {t});
    const QUrl url(full, QUrl::StrictMode);
    if (!url.isValid()) {
        // The parser's own text repeats the whole address: only its first clause is kept.
        QString why = url.errorString();
        why.truncate(why.indexOf(QLatin1String("; ")) < 0 ? why.size() : why.indexOf(QLatin1String("; ")));
        return fail(StoreText::InvalidAddress, {t, why});
    }
    if (!url.password().isEmpty())
        return fail(StoreText::PasswordInAddress);
    TDbServer s;
    s.Host = url.host();
    s.Port = url.port(0);
    if (url.port(0) < 0 || url.port(0) > 65535)
        return fail(StoreText::InvalidPort, {t});
    s.User = url.userName();
    s.Name = url.path().mid(1);
    if (s.Name.contains('/'))
        return fail(StoreText::InvalidDatabaseName, {t});
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            return fail(StoreText::PasswordInAddress);
        } else if (key == "service") {
            s.Service = value;
        } else if (key == "sslmode") {
            if (!IsSslMode(value))
                return fail(StoreText::UnknownSslMode, {value, t});
            s.SslMode = value;
        } else if (key == "sslrootcert") {
            s.SslRootCert = value;
        } else if (key == "timeout") {
            bool ok = false;
            s.TimeoutS = value.toInt(&ok);
            if (!ok || s.TimeoutS < 1 || s.TimeoutS > 86400)
                return fail(StoreText::InvalidTimeout, {value, t});
        } else {
            // An item without "=" may be a password typed alone: it is not repeated.
            const bool alone =
                value.isEmpty() && !url.query(QUrl::FullyDecoded).split('&').contains(key + '=');
            return fail(StoreText::UnknownOption, {alone ? QStringLiteral("***") : key, t});
        }
    }
    if (s.Name.isEmpty() && s.Service.isEmpty())
        return fail(StoreText::DatabaseNameMissing, {t});
    where = TStoreLocation{};
    where.Server = s;
    return true;
}

bool IsSslMode(const QString& mode) {
    static const QStringList modes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    return modes.contains(mode);
}

std::optional<TDbServer> ServerFromSettings(const TDatabaseSettings& settings) {
    if (settings.Engine.compare("PostgreSQL", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    TDbServer s;
    s.Host = settings.Host;
    s.Port = settings.Port;
    s.Name = settings.Name;
    s.User = settings.User;
    s.Service = settings.Service;
    s.SslMode = settings.SslMode;
    s.SslRootCert = settings.SslRootCert;
    s.TimeoutS = settings.Timeout;
    return s;
}

TDatabaseSettings SettingsForLocation(const TStoreLocation& where, const TDatabaseSettings& base) {
    TDatabaseSettings d = base;
    if (where.Server) {
        d.Engine = QStringLiteral("PostgreSQL");
        d.Host = where.Server->Host;
        d.Port = where.Server->Port;
        d.Name = where.Server->Name;
        d.User = where.Server->User;
        d.Service = where.Server->Service;
        d.SslMode = where.Server->SslMode;
        d.SslRootCert = where.Server->SslRootCert;
        d.Timeout = where.Server->TimeoutS;
    } else {
        d.Engine = QStringLiteral("SQLite");
    }
    return d;
}
