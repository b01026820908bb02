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

QString RedactedStoreUrl(const QString& text) {
    const int scheme = int(text.indexOf(QLatin1String("://")));
    if (scheme < 0)
        return text;
    const int from = scheme + 3;
    // With a user part, whatever stands between the first colon and the last "@" may be a
    // password, whichever way the address is broken.
    const int at = int(text.lastIndexOf('@'));
    if (at >= from) {
        const int colon = int(text.indexOf(':', from));
        return colon >= 0 && colon < at ? text.left(colon + 1) + QStringLiteral("***") + text.mid(at) : text;
    }
    // Without one, a colon in the host part is followed by a port; anything else there may be
    // a password typed without its user.
    int end = from;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#')
        ++end;
    const QString authority = text.mid(from, end - from);
    const int colon = int(authority.lastIndexOf(':'));
    if (colon < 0 || authority.endsWith(']'))
        return text;
    const QString port = authority.mid(colon + 1);
    const bool digits = std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    return digits ? text : text.left(from + colon + 1) + QStringLiteral("***") + text.mid(end);
}

bool ParseStoreUrl(const QString& text, TStoreLocation& where, QString* error, const TCatalogue* texts) {
    auto fail = [&](TStoreText why, const QStringList& args = {}) {
        if (error)
            *error = StoreWords(texts, why, args);
        return false;
    };
    // Every message shows the address without what may be a password.
    const QString t = RedactedStoreUrl(text.trimmed());
    const QString full = text.trimmed();
    if (t.isEmpty())
        return fail(StoreText::EmptyLocation);
    const bool server = t.startsWith("postgresql://", Qt::CaseInsensitive) ||
                        t.startsWith("postgres://", Qt::CaseInsensitive);
    if (!server) {
        if (t.contains("://"))
            return fail(StoreText::UnknownLocationKind, {t});
        where = TStoreLocation{};
        where.ProgramDir = QDir::isRelativePath(full) ? QDir::current().absoluteFilePath(full) : full;
        return true;
    }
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
        if (key == "service") {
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
            return fail(StoreText::UnknownOption, {key, t});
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
