// The customer list as the list dialog and the tool show it, read the fastest way each engine
// allows.
#include "DataProc.h"

#include "AppState.h"
#include "CustomerCodes.h"
#include "Helpers.h"
#include "ServerLink.h"
#include "StoreLog.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>
#include <charconv>

namespace {
// A stored text as the table object reads it: bytes one character each, no value empty.
QString StoredText(const QVariant& v) {
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    return v.isNull() ? QString() : v.toString();
}

// One row of the customer list from its columns as values (the order of kListColumns).
constexpr char kListColumns[] = "Codice, Centrale, Nome, Indirizzo, Comune, Telefono, DescrImpianto, LastChange, Note";
constexpr int kListColumnCount = 9;

// text(i) gives column i as a stored text, days() the time stamp as days.
template <typename Text, typename Days>
void AddListRow(std::vector<TAccountRecord>& list, qint32 centrale, Text text, Days days) {
    if (!TestBit(uint32_t(centrale), kCentraleConsoleBit))
        return;
    TAccountRecord& r = list.emplace_back();
    r.Codice = text(0).left(Image::CodiceCapacity);
    r.Centrale = centrale;
    r.Nome = text(2).left(Image::NomeCapacity);
    r.Indirizzo = text(3).left(Image::IndirizzoCapacity);
    r.Comune = text(4).left(Image::ComuneCapacity);
    r.Telefono = text(5).left(Image::TelefonoCapacity);
    r.DescrImpianto = text(6).left(Image::DescrImpiantoCapacity);
    r.LastChange = days();
    r.Note = text(8).left(Image::NoteCapacity);
}

void AddListRow(std::vector<TAccountRecord>& list, const QVariant (&v)[kListColumnCount]) {
    AddListRow(
        list, qint32(v[1].toLongLong()), [&](int i) { return StoredText(v[i]); },
        [&] { return DbValueToDays(v[7]); });
}

// The rows of the customer list from a server's result, read from the client library's texts:
// the values Qt's driver would give, without its conversion of each one to a QVariant. False
// when the result is not at hand that way or its columns are of other types than the store
// makes (texts, and an integer Centrale); the caller reads through Qt then.
bool ReadServerListRows(const QSqlQuery& q, std::vector<TAccountRecord>& list) {
    const TServerResult result(q);
    if (!result.Valid() || result.Columns() != kListColumnCount)
        return false;
    // The server's numbers of the types: text, varchar, bpchar, name; bigint, smallint, integer.
    auto isText = [](unsigned t) { return t == 25 || t == 1043 || t == 1042 || t == 19; };
    auto isInteger = [](unsigned t) { return t == 20 || t == 21 || t == 23; };
    for (int i = 0; i < kListColumnCount; ++i)
        if (!(i == 1 ? isInteger(result.Type(i)) : isText(result.Type(i))))
            return false;
    const int rows = result.Rows();
    list.reserve(list.size() + size_t(rows));
    for (int row = 0; row < rows; ++row) {
        auto text = [&](int i) {
            const int length = result.Length(row, i); // only a text of length 0 may be no value
            return length == 0 && result.IsNull(row, i) ? QString()
                                                        : QString::fromUtf8(result.Text(row, i), length);
        };
        qint64 centrale = 0;
        if (!result.IsNull(row, 1)) {
            const char* digits = result.Text(row, 1);
            std::from_chars(digits, digits + result.Length(row, 1), centrale);
        }
        AddListRow(list, qint32(centrale), text, [&] {
            return result.IsNull(row, 7) ? 0.0 : DbValueToDays(QVariant(text(7)));
        });
    }
    return true;
}

// A table file's column value as Qt's driver gives it: an integer, a real, a text, bytes or
// no value.
QVariant ColumnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(st, i)));
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(st, i)));
    }
    default:
        return QVariant();
    }
}

// The rows of the customer list from a table file, read through the engine's own interface on
// the Qt connection: Qt's driver keeps a copy of every value and has the engine convert each
// text to UTF-16 first, which makes up most of the time a list of thousands takes. False when
// the connection's engine handle is not at hand (the caller reads through Qt then).
bool ReadListRows(TDbConnection& c, const QString& sql, const QString& table, std::vector<TAccountRecord>& list) {
    const QVariant handle = QSqlDatabase::database(c.ConnectionName(), false).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db)
        return false;
    sqlite3_stmt* st = nullptr;
    auto fail = [&](int code) {
        QString what = QString::fromUtf8(sqlite3_errmsg(db));
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            what = QStringLiteral("in use by another program (%1)").arg(what);
        sqlite3_finalize(st);
        throw TDbError(table + ": " + what);
    };
    const QByteArray text = sql.toUtf8();
    if (const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr); rc != SQLITE_OK)
        fail(rc);
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(rc);
        // Texts and integers straight from the engine; values of other kinds as Qt's driver gives them.
        auto text = [&](int i) {
            if (sqlite3_column_type(st, i) != SQLITE_TEXT)
                return StoredText(ColumnValue(st, i));
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            return QString::fromUtf8(t, sqlite3_column_bytes(st, i));
        };
        const qint64 centrale = sqlite3_column_type(st, 1) == SQLITE_INTEGER
                                    ? sqlite3_column_int64(st, 1)
                                    : ColumnValue(st, 1).toLongLong();
        AddListRow(list, qint32(centrale), text, [&] { return DbValueToDays(ColumnValue(st, 7)); });
    }
    sqlite3_finalize(st);
    return true;
}
// Rows read through Qt's driver: the way that serves every engine and every column type.
void ReadThroughQt(QSqlQuery& q, const QString& table, std::vector<TAccountRecord>& list) {
    QVariant values[kListColumnCount];
    while (q.next()) {
        for (int i = 0; i < kListColumnCount; ++i)
            values[i] = q.value(i);
        AddListRow(list, values);
    }
    if (q.lastError().type() != QSqlError::NoError)
        throw TDbError(table + ": " + q.lastError().text());
}

// What differs between the engines in reading the list: the statement and the fast reader of
// its rows. Both read the columns the list shows and nothing else (the search text is many
// times their size), by position, in the order of the code's bytes.
struct TListEngine {
    virtual ~TListEngine() = default;
    virtual void Read(TDbConnection& c, const QString& table, std::vector<TAccountRecord>& list) const = 0;
};

// The table files: the stored order settles codes that repeat; rows through the engine's own
// interface when its handle is at hand.
struct TFileListEngine final : TListEngine {
    void Read(TDbConnection& c, const QString& table, std::vector<TAccountRecord>& list) const override {
        const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY Codice, rowid")
                                .arg(QLatin1String(kListColumns), c.Qualify(QStringLiteral("main"), table));
        if (ReadListRows(c, sql, table, list))
            return;
        QSqlQuery q = c.Exec(sql, {}, table);
        ReadThroughQt(q, table, list);
    }
};

// A server sorts the rows along the index of the codes in byte order (made when missing), and
// gives its time stamp as its text, which reads many times faster than the driver's date parser
// reads it, to the same value; rows from the client library's texts when the result allows.
struct TServerListEngine final : TListEngine {
    void Read(TDbConnection& c, const QString& table, std::vector<TAccountRecord>& list) const override {
        EnsureCodeIndexes(c, table);
        QString columns = QLatin1String(kListColumns);
        if (!c.TextColumns(table).contains(QStringLiteral("LastChange"), Qt::CaseInsensitive))
            columns.replace(QStringLiteral("LastChange"),
                            QStringLiteral("CASE WHEN isfinite(LastChange) THEN LastChange::text END"));
        const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY Codice COLLATE \"C\"")
                                .arg(columns, c.Qualify(QStringLiteral("main"), table));
        QSqlQuery q = c.Exec(sql, {}, table);
        if (!ReadServerListRows(q, list))
            ReadThroughQt(q, table, list);
    }
};

const TListEngine& ListEngineOf(const TDbConnection& c) {
    static const TFileListEngine files;
    static const TServerListEngine server;
    return c.OnServer() ? static_cast<const TListEngine&>(server) : files;
}
} // namespace

TStoreAnswer<std::vector<TAccountRecord>> ReadCustomerList(TModuloDati& dm) {
    TStoreOperation operation;
    std::vector<TAccountRecord> list;
    const QString table = dm.TabAccounts.Name();
    try {
        std::unique_ptr<TDbConnection> c = OpenAccountsTable(dm);
        ListEngineOf(*c).Read(*c, table, list);
        return list;
    } catch (const TDbError& e) {
        return TStoreAnswer<std::vector<TAccountRecord>>::Failed(e.Text(&dm.State.Catalogue));
    }
}
