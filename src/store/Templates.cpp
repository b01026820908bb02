/*
 * Keeps named templates of a customer's configuration in a Templates table, either in the server
 * database or in the log's file beside the history. TemplateBytes cuts the configuration image up
 * to the account section and appends one flag byte saying whether the access codes were kept.
 * ReadTemplate and ApplyTemplate check that size and flag before using the bytes. Each store call
 * opens the customer tables through the data module and first checks that the table is there.
 * SaveTemplate asks its replace question with nothing locked, then checks the stored row again
 * under a write lock before it deletes and inserts. EnsureTemplatesTable and AddTemplatesTable
 * create the table at start-up.
 */
#include "Templates.h"

#include "ConfigImage.h"
#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "CustomerParts.h"
#include "DataProc.h"
#include "DbPaths.h"
#include "SchemaBuilder.h"
#include "ServerLink.h"
#include "SqlDialect.h"
#include "StoreLog.h"

#include <QDir>
#include <QSqlQuery>
#include <algorithm>

using CustomerParts::ReasonOf;

namespace {
namespace Words {
inline constexpr TStoreText Replace{679,
                                    "A template named \"%1\" is stored already (saved by %2 at %3 on %4). "
                                    "Replace it?"};
inline constexpr TStoreText BadName{680,
                                    "A template name holds 1 to 50 characters, none of them the character 0"};
inline constexpr TStoreText NotSaved{681, "Template \"%1\" not saved: %2"};
inline constexpr TStoreText NoTable{
    682, "this customer store has no table of templates yet; the next start of the "
         "console by a user who may create tables adds it"};
inline constexpr TStoreText MaybeNotSaved{688, "Template \"%1\" may not have been saved: %2"};
inline constexpr TStoreText Damaged{689, "template \"%1\" holds %2 bytes, which are not a template's"};
} // namespace Words

// The configuration a template keeps: the image up to the account section.
constexpr int kConfigSize = Image::AccountsOffset;
// The configuration plus one trailing flag byte; every valid template has exactly this size.
constexpr int kTemplateSize = kConfigSize + 1;
// The two values the flag byte may hold; any other last byte marks the bytes as damaged.
constexpr char kWithCodes = 1, kWithoutCodes = 0;

// Where the table stands on a connection over the customer tables: in the log's file.
constexpr const char* kSchema = kLogAlias;

// Qualified with the log's alias, so a connection over the customer tables reaches the table in
// the attached log file.
QString Table(TDbConnection& c) {
    return c.Qualify(kSchema, kTemplatesTable);
}

// The order matters: InfoOfRow reads these columns by position 0 to 4.
constexpr char kColumns[] = "Nome, Utente, Postazione, DataOra, ConCodici";

TTemplateInfo InfoOfRow(const QSqlQuery& q) {
    TTemplateInfo t;
    t.Name = q.value(0).toString();
    t.User = q.value(1).toString();
    t.Workstation = q.value(2).toString();
    t.At = StampFromDbValue(q.value(3));
    t.WithAccessCodes = q.value(4).toInt() != 0;
    return t;
}

// True when the connection reaches the table; only a table that is not there answers false.
bool TemplatesPresent(TDbConnection& c) {
    // Only a positive answer is learnt on the connection, so a table added later is still found by
    // the next call.
    const QString fact = QStringLiteral("table ") + kTemplatesTable;
    if (c.Learnt(fact))
        return true;
    if (!c.HasTable(kSchema, kTemplatesTable))
        return false;
    c.Learn(fact);
    return true;
}

std::optional<TTemplateInfo> StoredInfo(TDbConnection& c, const QString& name) {
    // Only the first matching row is read.
    QSqlQuery q = c.Exec("SELECT " + QString::fromLatin1(kColumns) + " FROM " + Table(c) + " WHERE Nome = ?",
                         {name}, kTemplatesTable);
    if (!q.next())
        return std::nullopt;
    return InfoOfRow(q);
}

// Two absent rows are equal. The name is not compared because both sides were looked up by the
// same name. A save in between always changes At, since SaveTemplate stamps each save at least 1
// ms after the one it replaces.
bool SameInfo(const std::optional<TTemplateInfo>& a, const std::optional<TTemplateInfo>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->At == b->At && a->User == b->User && a->Workstation == b->Workstation &&
                  a->WithAccessCodes == b->WithAccessCodes);
}

QString ProductDir(const TStoreLocation& where) {
    return JoinPath(JoinPath(where.ProgramDir, "Data"), kDataSubdir);
}
} // namespace

std::vector<TSchemaFieldRow> TemplatesFieldRows() {
    return {ColumnRow("Nome", "CHAR", kTemplateNameCapacity, "Nome"),
            ColumnRow("Utente", "CHAR", 63),
            ColumnRow("Postazione", "CHAR", 63),
            ColumnRow("DataOra", "TIMESTAMP", 0),
            ColumnRow("ConCodici", "INTEGER", 0),
            ColumnRow("Dati", "BLOB", 0)};
}

bool EnsureTemplatesTable(const TStoreLocation& where, int lockWaitMs) {
    if (where.Server) {
        {
            // This connection closes at the end of the block, before the creating query runs on
            // its own.
            TDbConnection c(*where.Server);
            c.ForgetLearnt(); // another console may have made it meanwhile
            if (c.HasTable("main", kTemplatesTable))
                return false;
        }
        TDbQuery q;
        q.Server = where.Server;
        q.SQL = CreateTableStatement(kTemplatesTable, TemplatesFieldRows());
        qCDebug(lcStore).noquote() << "adding the templates table to" << where.Describe();
        q.ExecSQL();
        return true;
    }
    // Beside the history in the log's file, which the connection over the customer tables
    // always attaches.
    const QString dir = ProductDir(where);
    // An empty result means the log file was not found, and the error names the path where it was
    // expected.
    const QString logger = ResolveExisting(TableFilePath(dir, kLoggerFile));
    if (logger.isEmpty())
        throw TDbError(StoreText::FileNotFound, {QDir::toNativeSeparators(TableFilePath(dir, kLoggerFile))});
    TDbConnection c(logger, false, lockWaitMs);
    // A store that has the table is only read: every start runs this.
    if (c.HasTable("main", kTemplatesTable))
        return false;
    c.BeginImmediate(QString::fromLatin1(kTemplatesTable));
    // Checked again under the immediate lock, because another console may have created the table
    // between the first check and the lock.
    if (c.HasTable("main", kTemplatesTable)) {
        c.Rollback();
        return false;
    }
    qCDebug(lcStore).noquote() << "adding the templates table to" << where.Describe();
    // The translation may yield several statements; all of them run inside the one transaction.
    const TTranslatedStatement st = TranslateStatement(
        CreateTableStatement(kTemplatesTable, TemplatesFieldRows()).join('\n'), dir, TSqlTarget::Files);
    for (const QString& sql : st.Sql)
        c.Exec(sql, {}, kTemplatesTable);
    c.Commit(QString::fromLatin1(kTemplatesTable));
    return true;
}

std::vector<TTemplateInfo> ListTemplates(TModuloDati& dm) {
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    std::vector<TTemplateInfo> out;
    if (!TemplatesPresent(*c))
        return out;
    QSqlQuery q =
        c->Exec("SELECT " + QString::fromLatin1(kColumns) + " FROM " + Table(*c), {}, kTemplatesTable);
    while (q.next())
        out.push_back(InfoOfRow(q));
    // The same order on both engines, whatever the server's collation.
    std::sort(out.begin(), out.end(), [](const TTemplateInfo& a, const TTemplateInfo& b) {
        // Letter case is ignored first, then used to break ties. For example "beta", "alpha",
        // "Alpha" sort as "Alpha", "alpha", "beta", because 'A' sorts before 'a'.
        const int folded = a.Name.compare(b.Name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.Name < b.Name;
    });
    return out;
}

std::optional<QByteArray> ReadTemplate(TModuloDati& dm, const QString& name) {
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    if (!TemplatesPresent(*c))
        return std::nullopt;
    QSqlQuery q = c->Exec("SELECT Dati FROM " + Table(*c) + " WHERE Nome = ?", {name}, kTemplatesTable);
    if (!q.next())
        return std::nullopt;
    const QByteArray data = q.value(0).toByteArray();
    // Damaged bytes throw with the name and the byte count instead of returning something
    // ApplyTemplate would refuse.
    if (data.size() != kTemplateSize || (data.back() != kWithCodes && data.back() != kWithoutCodes))
        throw TDbError(Words::Damaged, {name, QString::number(data.size())}, kTemplatesTable);
    return data;
}

QByteArray TemplateBytes(const TConfigImage& image, bool withAccessCodes) {
    QByteArray data = image.Section(0, kConfigSize);
    if (!withAccessCodes)
        data.replace(Image::CodiciOffset, Image::CodiciSize, QByteArray(Image::CodiciSize, char(0xFF)));
    data.append(withAccessCodes ? kWithCodes : kWithoutCodes);
    return data;
}

bool TemplateHasAccessCodes(const QByteArray& templ) {
    return templ.size() == kTemplateSize && templ.back() == kWithCodes;
}

bool ApplyTemplate(TConfigImage& image, const QByteArray& templ) {
    // The check comes before any write, so invalid bytes leave the image untouched.
    if (templ.size() != kTemplateSize || (templ.back() != kWithCodes && templ.back() != kWithoutCodes))
        return false;
    // The image is written in three pieces: everything before the codes, the codes only when the
    // flag says so, and the rest up to kConfigSize. A template without codes leaves the image's
    // own codes, so its 0xFF fill never lands in the image.
    image.SetSection(Image::AgendaOffset, Image::CodiciOffset, templ.left(Image::CodiciOffset));
    if (TemplateHasAccessCodes(templ))
        image.SetSection(Image::CodiciOffset, Image::CodiciSize,
                         templ.mid(Image::CodiciOffset, Image::CodiciSize));
    const int after = Image::CodiciOffset + Image::CodiciSize;
    image.SetSection(after, kConfigSize - after, templ.mid(after, kConfigSize - after));
    return true;
}

QString CleanTemplateName(const QString& name, const TCatalogue* texts, QString* problem) {
    const QString clean = name.trimmed();
    // The length is counted after trimming; for example "  Shop  " becomes "Shop", which is 4
    // characters.
    if (clean.isEmpty() || clean.size() > kTemplateNameCapacity || clean.contains(QChar(0))) {
        if (problem)
            *problem = StoreWords(texts, Words::BadName);
        return {};
    }
    if (problem)
        problem->clear();
    return clean;
}

QString ReplaceTemplateQuestion(const TTemplateInfo& stored, const TCatalogue* texts) {
    // The stamp is stored in UTC and shown in local time.
    const QDateTime local = stored.At.toLocalTime();
    return StoreWords(texts, Words::Replace,
                      {stored.Name, stored.User + '@' + stored.Workstation,
                       local.toString(QStringLiteral("HH:mm")),
                       local.toString(QStringLiteral("yyyy-MM-dd"))});
}

TSaveResult SaveTemplate(TModuloDati& dm, const QString& given, const TConfigImage& image,
                         bool withAccessCodes, const TOverwriteQuestion& replace) {
    const TCatalogue* texts = &dm.State.Catalogue;
    TStoreOperation operation;
    QString problem;
    const QString name = CleanTemplateName(given, texts, &problem);
    // The message uses the trimmed input, because the cleaned name is empty when the name was
    // refused.
    auto failed = [&](const QString& why) {
        return TSaveResult::Failed(StoreWords(texts, Words::NotSaved, {given.trimmed(), why}));
    };
    if (name.isEmpty())
        return failed(problem);
    const QByteArray data = TemplateBytes(image, withAccessCodes);

    // The question is asked with nothing locked; the transaction then checks that the template
    // asked about is still the one stored, and asks again when another save came in between.
    for (int round = 0; round < 5; ++round) {
        // Each round opens a fresh connection. After five rounds in which the row kept changing,
        // the save fails with KeptChanging.
        std::unique_ptr<TDbConnection> c;
        std::optional<TTemplateInfo> seen;
        try {
            c = OpenCustomerTables(dm);
            if (!TemplatesPresent(*c))
                return failed(StoreWords(texts, Words::NoTable));
            seen = StoredInfo(*c, name);
        } catch (const TDbError& e) {
            return failed(ReasonOf(dm, e));
        }
        // With no replace callback, a stored template is replaced without asking.
        if (seen && replace) {
            const QString question = ReplaceTemplateQuestion(*seen, texts);
            if (!replace(question))
                return TSaveResult::Declined(question);
        }
        try {
            c->BeginImmediate(QString::fromLatin1(kTemplatesTable));
            c->LockForWriting(kTemplatesTable);
            // The row is checked again under the write lock. If another save came in since the
            // question, the transaction is rolled back and the next round asks about the new row.
            if (!SameInfo(StoredInfo(*c, name), seen)) {
                c->Rollback();
                continue;
            }
            QDateTime at = dm.Now().toUTC();
            // Stamps of one name always increase. For example, stored 10:00:00.500 and a clock
            // reading 10:00:00.400 give 10:00:00.501.
            if (seen && at <= seen->At)
                at = seen->At.addMSecs(1);
            // The stamp makes a round trip through the stored text form, so the returned stamp
            // equals what a later read gives.
            at = StampFromDbValue(StampToDbText(at));
            // The user and workstation are cut to 63 characters, the width of their columns.
            const QString user = dm.User.left(63), workstation = dm.Workstation.left(63);
            // Delete followed by insert replaces any stored row of that name within the same
            // transaction.
            c->Exec("DELETE FROM " + Table(*c) + " WHERE Nome = ?", {name}, kTemplatesTable);
            c->Exec("INSERT INTO " + Table(*c) +
                        " (Nome, Utente, Postazione, DataOra, ConCodici, Dati) VALUES (?, ?, ?, ?, ?, ?)",
                    {name, user, workstation, StampToDbText(at), withAccessCodes ? 1 : 0, data},
                    kTemplatesTable);
            c->Commit(QString::fromLatin1(kTemplatesTable));
            return TSaveResult::Saved(TStoredVersion{true, at, workstation, user});
        } catch (const TDbError& e) {
            // Unsettled means the answer to the commit was lost, so the template may or may not be
            // stored.
            if (e.Unsettled())
                return TSaveResult::MaybeSaved(
                    StoreWords(texts, Words::MaybeNotSaved, {name, e.Text(texts)}));
            return failed(ReasonOf(dm, e));
        }
    }
    return failed(StoreWords(texts, StoreText::KeptChanging));
}

bool DeleteTemplate(TModuloDati& dm, const QString& name) {
    TStoreOperation operation;
    std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
    if (!TemplatesPresent(*c))
        return false;
    c->BeginImmediate(QString::fromLatin1(kTemplatesTable));
    c->LockForWriting(kTemplatesTable);
    // The name is trimmed the same way for the lookup and the delete. When nothing is found, the
    // rollback releases the lock.
    if (!StoredInfo(*c, name.trimmed())) {
        c->Rollback();
        return false;
    }
    c->Exec("DELETE FROM " + Table(*c) + " WHERE Nome = ?", {name.trimmed()}, kTemplatesTable);
    c->Commit(QString::fromLatin1(kTemplatesTable));
    return true;
}

void AddTemplatesTable(const TStoreLocation& where, int lockWaitMs) {
    try {
        // A failure here is only logged; the store keeps working for customers and lists no
        // templates.
        EnsureTemplatesTable(where, lockWaitMs);
    } catch (const TDbError& e) {
        qCWarning(lcStore).noquote() << "the templates table could not be added, no templates can be kept:"
                                     << e.Message();
    }
}
