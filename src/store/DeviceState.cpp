/*
 * Keeps and reads the DeviceState table, which records what each customer's device last received
 * through a whole-customer transfer. EnsureDeviceStateTable makes the table once, on a server or
 * in the log's table file, and gives every stored customer a FromBefore row carrying its latest
 * history version. RecordDeviceState replaces a customer's row after a transfer. ReadDeviceStates
 * turns rows into kinds by comparing the recorded version with the latest history version, then
 * counts the differing fields for those behind. DeviceBehindCondition states a similar test as SQL
 * for filtering lists. Once the table is found, its presence is kept as a learnt fact on the
 * connection.
 */
#include "DeviceState.h"

#include "Catalogue.h"
#include "CatalogueWords.h"
#include "ConfigImage.h"
#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "DbPaths.h"
#include "ImageFields.h"
#include "SchemaBuilder.h"
#include "ServerLink.h"
#include "SqlDialect.h"
#include "StoreLog.h"
#include "StoreTexts.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Stato: what the row says the device holds.
enum TRowState { HeldBytes = 1, MixedBytes = 2, FromBefore = 3 };

namespace Words {
// Each text pairs a catalogue id with its English wording; %1, %2 and %3 are filled in order from
// the arguments StoreWords is given.
constexpr TStoreText UpToDate{432, "up to date"};
constexpr TStoreText FieldsNotSent{433, "%1 fields not sent"};
constexpr TStoreText OneFieldNotSent{434, "1 field not sent"};
constexpr TStoreText NeverSent{435, "never sent"};
constexpr TStoreText Unknown{436, "unknown"};
constexpr TStoreText Mixed{437, "mixed: sending stopped half-way"};
constexpr TStoreText SavedAgain{438, "saved again, no field changed"};
constexpr TStoreText Detail{440, "sent on %1 through %2 from %3"};
constexpr TStoreText NoTable{441, "The store has no table %1 yet: the console makes it when it starts."};
constexpr TStoreText HeldVersion{444, "the device holds version %1"};
} // namespace Words

// A version's bytes: the image up to the event log.
constexpr int kSavedSize = Image::LogOffset;

// The table names as the customer-table connection reaches them, qualified with the log alias.
QString Table(TDbConnection& c) {
    return c.Qualify(QString::fromLatin1(kLogAlias), kDeviceStateTable);
}
QString History(TDbConnection& c) {
    return c.Qualify(QString::fromLatin1(kLogAlias), kHistoryTable);
}

// Two versions' bytes with the save date left out: a save writes the day's date, which is no
// configuration.
QByteArray WithoutSaveDate(QByteArray data) {
    // Only data of exactly kSavedSize is treated as a version and has its 8 date bytes zeroed; any
    // other size is returned unchanged, so ApplySavedParts can refuse it.
    if (data.size() == kSavedSize)
        data.replace(Image::LastChangeOffset, 8, QByteArray(8, '\0'));
    return data;
}
// The fields that differ between what the device holds and the latest version; none when
// either is no version's bytes.
std::optional<int> FieldsApart(const QByteArray& held, const QByteArray& latest) {
    // Both images start value-initialised, so fields that ApplySavedParts does not set compare
    // equal. If either side fails to apply, no count is given rather than a guess. Example: two
    // saves of the same settings on different days differ only in the zeroed date and give 0.
    TConfigImage a{}, b{};
    if (!ApplySavedParts(a, WithoutSaveDate(held)) || !ApplySavedParts(b, WithoutSaveDate(latest)))
        return std::nullopt;
    return int(DiffImages(a, b).size());
}

// The same configuration: no field differs. Bytes that no field reads (what a shorter text
// left behind after its end) do not count.
bool SameConfiguration(const QByteArray& a, const QByteArray& b) {
    // An unreadable side gives nullopt, and nullopt never equals 0, so bytes that cannot be read
    // are never the same configuration.
    return FieldsApart(a, b) == 0;
}

// The latest version of the customer whose code is codeColumn, as an expression over the
// History table named history: 0 when there is none (or no such table, history empty).
QString LatestVersion(const QString& history, const QString& codeColumn) {
    // With no History table there is nothing to look up; the literal 0 stands for "no version" in
    // the callers' comparisons.
    if (history.isEmpty())
        return QStringLiteral("0");
    // coalesce turns a customer with no history rows into 0 instead of NULL, so equality tests
    // against Versione stay defined.
    return "coalesce((SELECT max(h.Versione) FROM " + history + " h WHERE h.Codice = " + codeColumn + "), 0)";
}

QString LocalTimeText(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
} // namespace

// Only a positive answer is cached. An absent table is asked about again on each call, so one made
// meanwhile by another console is found.
bool DeviceStatePresent(TDbConnection& c) {
    const QString fact = QStringLiteral("table ") + kDeviceStateTable;
    if (c.Learnt(fact))
        return true;
    if (!c.HasTable(QString::fromLatin1(kLogAlias), kDeviceStateTable))
        return false;
    c.Learn(fact);
    return true;
}

// Unknown and UpToDate are not behind: an older store's customers would otherwise all need a
// transfer at once.
bool DeviceBehind(const TDeviceState& s) {
    return s.Kind == TDeviceStateKind::FieldsNotSent || s.Kind == TDeviceStateKind::NeverSent ||
           s.Kind == TDeviceStateKind::Mixed;
}

// The 63-character width of Porta, Postazione and Utente is why RecordDeviceState cuts those
// values to 63.
std::vector<TSchemaFieldRow> DeviceStateFieldRows() {
    return {ColumnRow("Codice", "CHAR", 10, "Codice"), ColumnRow("Stato", "INTEGER", 0), ColumnRow("Versione", "INTEGER", 0),
            ColumnRow("DataOra", "TIMESTAMP", 0),      ColumnRow("Porta", "CHAR", 63),   ColumnRow("Postazione", "CHAR", 63),
            ColumnRow("Utente", "CHAR", 63),           ColumnRow("Dati", "BLOB", 0)};
}

namespace {
// Every customer stored when the table is made: unknown, with the latest version it had.
void MarkStoredCustomersUnknown(TDbConnection& c, const QString& table, const QString& accounts,
                                const QString& history) {
    // Both forms skip any code that already has a row, so running the seeding over an existing row
    // changes nothing. DISTINCT covers several account rows sharing a code. Only Codice, Stato and
    // Versione are set; the other columns stay null, which ReadDeviceStates never reads for
    // FromBefore rows.
    const QString insert =
        c.OnServer() ? QStringLiteral("INSERT INTO ") : QStringLiteral("INSERT OR IGNORE INTO ");
    const QString conflict = c.OnServer() ? QStringLiteral(" ON CONFLICT DO NOTHING") : QString();
    c.Exec(insert + table + " (Codice, Stato, Versione) SELECT DISTINCT a.Codice, " +
               QString::number(FromBefore) + ", " + LatestVersion(history, QStringLiteral("a.Codice")) +
               " FROM " + accounts + " a WHERE a.Codice IS NOT NULL" + conflict,
           {}, kDeviceStateTable);
}

// The table's statements come from the same field rows the schema builder uses, translated for the
// target. The directory is given only for table files.
QStringList CreateStatements(const QString& dir, TSqlTarget target) {
    return TranslateStatement(CreateTableStatement(kDeviceStateTable, DeviceStateFieldRows()).join('\n'), dir,
                              target)
        .Sql;
}
} // namespace

bool EnsureDeviceStateTable(const TStoreLocation& where, int lockWaitMs) {
    const QString context = QString::fromLatin1(kDeviceStateTable);
    const QString accountsTable = QStringLiteral("Accounts");
    if (where.Server) {
        TDbConnection c(*where.Server, lockWaitMs);
        // The cached facts are cleared so that HasTable really asks the server.
        c.ForgetLearnt(); // another console may have made it meanwhile
        // A quick check outside any transaction keeps the usual start, where the table exists,
        // read-only.
        if (c.HasTable("main", kDeviceStateTable))
            return false;
        c.Begin(context);
        // Two consoles starting at once: the second waits for the first's table and finds it.
        c.LockForWriting(accountsTable, context);
        c.ForgetLearnt();
        if (c.HasTable("main", kDeviceStateTable)) {
            c.Rollback();
            return false;
        }
        qCDebug(lcStore).noquote() << "adding the device state table to" << where.Describe();
        for (const QString& sql : CreateStatements(QString(), TSqlTarget::Server))
            c.Exec(sql, {}, context);
        // The seeding reads History only if it exists; otherwise every customer is seeded with
        // version 0.
        MarkStoredCustomersUnknown(c, c.Qualify("main", kDeviceStateTable), c.Qualify("main", accountsTable),
                                   c.HasTable("main", kHistoryTable) ? c.Qualify("main", kHistoryTable)
                                                                     : QString());
        c.Commit(context);
        return true;
    }
    // On the table files it stands in the log's file beside the history, which the
    // connection opens as its main file; the accounts are read from their own.
    const QString data = JoinPath(where.ProgramDir, "Data");
    // The History and DeviceState tables live in the log's file under Data/<kDataSubdir>; the
    // accounts live in Data/Accounts.db. Either file missing throws FileNotFound with its expected
    // path.
    const QString dir = JoinPath(data, kDataSubdir);
    const QString logger = ResolveExisting(TableFilePath(dir, kLoggerFile));
    if (logger.isEmpty())
        throw TDbError(StoreText::FileNotFound, {QDir::toNativeSeparators(TableFilePath(dir, kLoggerFile))});
    const QString accounts = ResolveExisting(TableFilePath(data, QStringLiteral("Accounts.db")));
    if (accounts.isEmpty())
        throw TDbError(StoreText::FileNotFound,
                       {QDir::toNativeSeparators(TableFilePath(data, QStringLiteral("Accounts.db")))});
    // A store that has the table is only read: every start runs this.
    TDbConnection c(logger, false, lockWaitMs);
    // The accounts file is attached only once the table is known to be missing.
    if (c.HasTable("main", kDeviceStateTable))
        return false;
    c.Attach(accounts, QStringLiteral("accounts"));
    // BeginImmediate takes the write lock up front, so a second console waits here and then finds
    // the table in the re-check below.
    c.BeginImmediate(context);
    if (c.HasTable("main", kDeviceStateTable)) {
        c.Rollback();
        return false;
    }
    qCDebug(lcStore).noquote() << "adding the device state table to" << where.Describe();
    for (const QString& sql : CreateStatements(dir, TSqlTarget::Files))
        c.Exec(sql, {}, context);
    MarkStoredCustomersUnknown(
        c, c.Qualify("main", kDeviceStateTable), c.Qualify(QStringLiteral("accounts"), accountsTable),
        c.HasTable("main", kHistoryTable) ? c.Qualify("main", kHistoryTable) : QString());
    c.Commit(context);
    return true;
}

void AddDeviceStateTable(const TStoreLocation& where, int lockWaitMs) {
    try {
        // Only TDbError is caught and logged. The returned made/not-made flag is not needed at
        // start-up.
        EnsureDeviceStateTable(where, lockWaitMs);
    } catch (const TDbError& e) {
        qCWarning(lcStore).noquote()
            << "the device state table could not be added, transfers are not recorded:" << e.Message();
    }
}

std::optional<int> RecordDeviceState(TModuloDati& dm, const TDeviceRecord& r) {
    TStoreOperation operation;
    const QString context = QString::fromLatin1(kDeviceStateTable);
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    // The table is required here: a transfer with nowhere to record it throws NoTable rather than
    // dropping the record silently.
    if (!DeviceStatePresent(*c))
        throw TDbError(Words::NoTable, {context}, context);
    // The immediate transaction and the customer lock make the look at the latest version and the
    // new row one step, so no save can fall between them.
    c->BeginImmediate(context);
    c->LockCustomer(r.Code, context);
    std::optional<int> held;
    // A mixed transfer never holds a saved version, so held stays empty without reading History.
    if (!r.Mixed && HistoryPresent(*c)) {
        QSqlQuery last = c->Exec("SELECT Versione, Dati FROM " + History(*c) +
                                     " WHERE Codice = ? ORDER BY Versione DESC LIMIT 1",
                                 {r.Code}, context);
        // Only the latest version is compared. Bytes equal to an older version are still recorded
        // without a version, and ReadDeviceStates then counts their fields against the latest.
        if (last.next() && SameConfiguration(last.value(1).toByteArray(), r.Data))
            held = last.value(0).toInt();
    }
    const QString table = Table(*c);
    // Deleting first keeps one row per customer, whatever was recorded before.
    c->Exec("DELETE FROM " + table + " WHERE Codice = ?", {r.Code}, context);
    // Passing the time through its stored text form gives the value the store will keep.
    const QDateTime at = StampFromDbValue(StampToDbText(dm.Now().toUTC()));
    c->Exec("INSERT INTO " + table +
                " (Codice, Stato, Versione, DataOra, Porta, Postazione, Utente, Dati) VALUES (?, ?, ?, ?, ?, "
                "?, ?, ?)",
            {r.Code, int(r.Mixed ? MixedBytes : HeldBytes),
             held ? QVariant(*held) : QVariant(QMetaType::fromType<int>()), StampToDbText(at),
             r.Port.left(63), dm.Workstation.left(63), dm.User.left(63), r.Data},
            context);
    c->Commit(context);
    return held;
}

std::map<QString, TDeviceState> ReadDeviceStates(TModuloDati& dm, const QStringList& codes) {
    // An empty list returns before any connection is opened.
    if (codes.isEmpty())
        return {};
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    return ReadDeviceStates(*c, codes);
}

std::map<QString, TDeviceState> ReadDeviceStates(TDbConnection& c, const QStringList& codes) {
    std::map<QString, TDeviceState> out;
    // Without the table nothing is recorded: every code gets the default state, whose kind is
    // Unknown.
    if (!DeviceStatePresent(c)) {
        for (const QString& code : codes)
            out[code] = TDeviceState{};
        return out;
    }
    // Codes that find no row below stay NeverSent: they were made or saved after the table
    // existed.
    for (const QString& code : codes)
        out[code].Kind = TDeviceStateKind::NeverSent;
    const bool history = HistoryPresent(c);
    const QString context = QString::fromLatin1(kDeviceStateTable);
    // A few hundred codes to a statement.
    constexpr qsizetype kBatch = 200;
    struct TBehind {
        QString Code;
        int Latest;
    };
    std::vector<TBehind> behind;
    for (qsizetype from = 0; from < codes.size(); from += kBatch) {
        const QStringList part = codes.mid(from, kBatch);
        QStringList marks;
        QVariantList params;
        for (const QString& code : part) {
            marks << QStringLiteral("?");
            params << code;
        }
        QSqlQuery q = c.Exec("SELECT d.Codice, d.Stato, d.Versione, d.DataOra, d.Porta, d.Postazione, " +
                                 LatestVersion(history ? History(c) : QString(), QStringLiteral("d.Codice")) +
                                 " FROM " + Table(c) + " d WHERE d.Codice IN (" + marks.join(", ") + ")",
                             params, context);
        while (q.next()) {
            const QString code = q.value(0).toString();
            const auto it = out.find(code);
            // Only codes that were asked for are filled in.
            if (it == out.end())
                continue;
            TDeviceState& s = it->second;
            const int state = q.value(1).toInt();
            // No version (null): the bytes were never saved as such.
            const bool versioned = !q.value(2).isNull();
            const int version = q.value(2).toInt();
            const int latest = q.value(6).toInt();
            // A seeded row means Unknown only while the seeded version is still the latest.
            // Example: seeded with 4 and since saved as 5, it reads never sent.
            if (state == FromBefore) {
                s.Kind =
                    versioned && version == latest ? TDeviceStateKind::Unknown : TDeviceStateKind::NeverSent;
                continue;
            }
            s.At = StampFromDbValue(q.value(3));
            s.Port = q.value(4).toString();
            s.Workstation = q.value(5).toString();
            s.HeldVersion = versioned ? version : 0;
            // A mixed device holds no saved version, whatever Versione says.
            if (state == MixedBytes) {
                s.Kind = TDeviceStateKind::Mixed;
                s.HeldVersion = 0;
            } else if (versioned && version == latest) {
                s.Kind = TDeviceStateKind::UpToDate;
            } else if (latest == 0) {
                // Bytes recorded, but no saved version to measure them against.
                s.Kind = TDeviceStateKind::Unknown;
            } else {
                s.Kind = TDeviceStateKind::FieldsNotSent;
                // The field count needs both blobs, so it is left for a second pass after every
                // batch has been read.
                behind.push_back({code, latest});
            }
        }
        // A failing query may simply yield no rows, so the error is checked explicitly rather than
        // answering NeverSent.
        if (q.lastError().type() != QSqlError::NoError)
            throw TDbError(context + ": " + q.lastError().text());
    }
    // What the device lacks: the fields its bytes and the latest version differ in.
    for (const TBehind& b : behind) {
        // This joins the device's bytes with those of the latest version. A missing row or
        // unreadable bytes turn the state into Unknown instead of a count.
        QSqlQuery q = c.Exec("SELECT d.Dati, h.Dati FROM " + Table(c) + " d, " + History(c) +
                                 " h WHERE d.Codice = ? AND h.Codice = d.Codice AND h.Versione = ?",
                             {b.Code, b.Latest}, context);
        TDeviceState& s = out[b.Code];
        const std::optional<int> apart =
            q.next() ? FieldsApart(q.value(0).toByteArray(), q.value(1).toByteArray()) : std::nullopt;
        if (apart)
            s.FieldsNotSent = *apart;
        else
            s.Kind = TDeviceStateKind::Unknown;
    }
    return out;
}

QString DeviceStateText(const TDeviceState& s, const TCatalogue& texts) {
    switch (s.Kind) {
    case TDeviceStateKind::UpToDate:
        return StoreWords(&texts, Words::UpToDate);
    case TDeviceStateKind::FieldsNotSent:
        // Behind with no field apart means the customer was saved again with no field changed.
        if (s.FieldsNotSent == 0)
            return StoreWords(&texts, Words::SavedAgain);
        if (s.FieldsNotSent == 1)
            return StoreWords(&texts, Words::OneFieldNotSent);
        return StoreWords(&texts, Words::FieldsNotSent, {QString::number(s.FieldsNotSent)});
    case TDeviceStateKind::NeverSent:
        return StoreWords(&texts, Words::NeverSent);
    case TDeviceStateKind::Mixed:
        return StoreWords(&texts, Words::Mixed);
    case TDeviceStateKind::Unknown:
        break;
    }
    return StoreWords(&texts, Words::Unknown);
}

QString DeviceStateDetail(const TDeviceState& s, const TCatalogue& texts) {
    // FromBefore rows and never-sent codes leave At invalid, so they get no tool tip.
    if (!s.At.isValid())
        return {};
    QString text = StoreWords(&texts, Words::Detail, {LocalTimeText(s.At), s.Port, s.Workstation});
    // HeldVersion is 0 for mixed bytes and for bytes that equal no saved version, so these name no
    // version.
    if (s.HeldVersion > 0)
        text += "; " + StoreWords(&texts, Words::HeldVersion, {QString::number(s.HeldVersion)});
    return text;
}

QString DeviceBehindCondition(TDbConnection& c, const QString& codeColumn, const QString& logAlias) {
    // The condition 1 = 0 is never true, so without the table no customer is listed as behind.
    if (!c.HasTable(logAlias, kDeviceStateTable))
        return QStringLiteral("1 = 0"); // nothing recorded: every customer unknown
    const bool history = c.HasTable(logAlias, kHistoryTable);
    // A customer is behind unless a row that is not mixed holds exactly the latest version. This
    // includes seeded rows still at the latest, which keeps unknown customers out, as DeviceBehind
    // does.
    return "NOT EXISTS (SELECT 1 FROM " + c.Qualify(logAlias, kDeviceStateTable) +
           " d WHERE d.Codice = " + codeColumn + " AND d.Stato <> " + QString::number(MixedBytes) +
           " AND d.Versione = " +
           LatestVersion(history ? c.Qualify(logAlias, kHistoryTable) : QString(), codeColumn) + ")";
}
