/*
 * Reads and writes rows of the customer log table and turns their time stamps and version texts
 * back and forth. Stamps are kept as UTC text with milliseconds, and a version goes into a load
 * row's description as stamp|workstation|user. ReadLastOperation and WriteLogRow check
 * HasWhoColumns on every call and leave Postazione and Utente out when either is missing, while
 * ReadLastLoadBy answers nothing then. ThisWorkstation and ThisUser supply the who values, falling
 * back to "?".
 */
#include "CustomerLog.h"

#include <QSqlRecord>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace {
// Fixed width with zero padding, so on a text column the stamps sort as the times do, which ORDER
// BY DataOra DESC relies on.
constexpr char kStampFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

// Both columns are needed, matched without regard to case; one alone counts as none.
bool HasWhoColumns(TDbConnection& c, const QString& schema, const QString& table) {
    const QStringList cols = c.Columns(schema, table);
    return cols.contains("Postazione", Qt::CaseInsensitive) && cols.contains("Utente", Qt::CaseInsensitive);
}
} // namespace

QString StampToDbText(const QDateTime& utc) { return utc.toUTC().toString(QLatin1String(kStampFormat)); }

QDateTime StampFromDbValue(const QVariant& value) {
    // A server's timestamp arrives as a QDateTime; its date and time are read as UTC whatever zone
    // Qt gave it.
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return QDateTime(dt.date(), dt.time(), Qt::UTC);
    }
    QString s = value.toString().trimmed();
    // Text in the form "yyyy-MM-dd HH:mm:ss" has a space at index 10; making it 'T' lets the ISO
    // parser read it.
    if (s.size() > 10 && s[10] == ' ')
        s[10] = 'T';
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid())
        return {};
    return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

TStoredVersion ReadLastSave(TDbConnection& c, const QString& schema, const QString& table, const QString& code) {
    return ReadLastOperation(c, schema, table, code, kLogSave);
}

TStoredVersion ReadLastOperation(TDbConnection& c, const QString& schema, const QString& table, const QString& code,
                                 const char* operation) {
    const bool who = HasWhoColumns(c, schema, table);
    // Newest row first and only one; with no row the version stays not Known.
    QSqlQuery q = c.Exec("SELECT DataOra" + QString(who ? ", Postazione, Utente" : "") + " FROM " +
                             c.Qualify(schema, table) +
                             " WHERE Codice = ? AND Operazione = ? ORDER BY DataOra DESC LIMIT 1",
                         {code, QString::fromLatin1(operation)}, table);
    TStoredVersion v;
    if (q.next()) {
        v.Known = true;
        v.At = StampFromDbValue(q.value(0));
        if (who) {
            v.Workstation = q.value(1).toString();
            v.User = q.value(2).toString();
        }
    }
    return v;
}

void WriteLogRow(TDbConnection& c, const QString& schema, const QString& table, const QString& code,
                 const QString& operation, const QString& description, const QDateTime& at,
                 const QString& workstation, const QString& user) {
    QString cols = "Codice, DataOra, Operazione, Esito, Descrizione";
    // Esito is always 0; the description is cut to 255 characters, and workstation and user to 63
    // each.
    QVariantList values{code, StampToDbText(at), operation, 0, description.left(255)};
    if (HasWhoColumns(c, schema, table)) {
        cols += ", Postazione, Utente";
        values << workstation.left(63) << user.left(63);
    }
    // Five or seven placeholders, matching the length of values.
    c.Exec("INSERT INTO " + c.Qualify(schema, table) + " (" + cols + ") VALUES (?, ?, ?, ?, ?" +
               QString(values.size() > 5 ? ", ?, ?" : "") + ')',
           values, table);
}

std::optional<TStoredVersion> ReadLastLoadBy(TDbConnection& c, const QString& schema, const QString& table,
                                             const QString& code, const QString& workstation, const QString& user) {
    if (!HasWhoColumns(c, schema, table))
        return std::nullopt;
    QSqlQuery q = c.Exec("SELECT Descrizione FROM " + c.Qualify(schema, table) +
                             " WHERE Codice = ? AND Operazione = ? AND Postazione = ? AND Utente = ?"
                             " ORDER BY DataOra DESC LIMIT 1",
                         {code, QString::fromLatin1(kLogLoad), workstation, user}, table);
    if (!q.next())
        return std::nullopt;
    return VersionFromText(q.value(0).toString());
}

QString VersionToText(const TStoredVersion& v) {
    // "-" holds no '|', so VersionFromText reads it back as unknown.
    if (!v.Known)
        return QStringLiteral("-");
    return StampToDbText(v.At) + '|' + v.Workstation + '|' + v.User;
}

TStoredVersion VersionFromText(const QString& text) {
    TStoredVersion v;
    const QStringList parts = text.split('|');
    if (parts.size() != 3)
        return v;
    v.At = StampFromDbValue(parts[0]);
    // Known only when the stamp parses; a name holding '|' gives more than three parts and reads
    // as unknown.
    v.Known = v.At.isValid();
    v.Workstation = parts[1];
    v.User = parts[2];
    return v;
}

QString ThisWorkstation() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString ThisUser() {
    // Environment first, then the password entry of the running user.
    for (const char* var : {"USER", "LOGNAME"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("?");
}
