#include "DataProc.h"

#include "AppState.h"
#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "CustomerSearch.h"
#include "DbPaths.h"
#include "Helpers.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "UiHost.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <charconv>

namespace {
constexpr const char* kMisc = kMiscAlias;
constexpr const char* kAgenda = kAgendaAlias;
constexpr const char* kLog = kLogAlias;
const QString kNoStoredName = QStringLiteral("[]");

// A message that stands last already (a server that cannot be reached fails every part of a
// load alike) is not repeated.
void AppendError(TAppState& s, const QString& message) {
    const QString line = QStringLiteral("\r\n") + message;
    if (!s.ErrorText.endsWith(line))
        s.ErrorText += line;
}

void Step(TModuloDati& dm) {
    if (dm.State.Ui)
        dm.State.Ui->Progress(Progress::Step, 1);
}

TConfigImage& Active(TModuloDati& dm) {
    if (!dm.State.CurrentImage)
        throw TDbError(StoreText::NoCustomerOpen, {});
    return *dm.State.CurrentImage;
}

// The sections of Miscellaneous: column, image offset, length, fill byte of a short value.
struct SectionColumn {
    const char* column;
    int offset, size;
    char fill;
};
constexpr SectionColumn kSections[] = {
    {"DataCodici", Image::CodiciOffset, Image::CodiciSize, char(0xFF)},
    {"DataUscite", Image::UsciteOffset, Image::UsciteSize, 0},
    {"DataEventi", Image::EventiOffset, Image::EventiSize, 0},
    {"DataOpzioni", Image::OpzioniOffset, Image::OpzioniSize, 0},
    {"DataComuni", Image::ComuniOffset, Image::ComuniSize, 0},
};

// Closes the module's tables before the connection they were opened on goes.
struct CloseOnExit {
    std::initializer_list<TDbTable*> tables;
    ~CloseOnExit() {
        for (TDbTable* t : tables)
            t->Close();
    }
};

// Opens a module table on its own connection with the module's lock wait.
void OpenTable(TModuloDati& dm, TDbTable& t) {
    t.BusyTimeoutMs = dm.BusyTimeoutMs;
    t.Open();
}

void DeleteCustomerRows(TDbConnection& c, const QString& schema, const QString& table, const QString& code) {
    c.Exec("DELETE FROM " + c.Qualify(schema, table) + " WHERE Codice = ?", {code}, table);
}

void SaveAccount(TModuloDati& dm, TDbConnection& c, const QString& code) {
    const TConfigImage& image = Active(dm);
    TDbTable& t = dm.TabAccounts;
    t.OpenOn(c, QStringLiteral("main"));
    t.IndexFieldNames = QStringLiteral("Codice");
    uint32_t centrale = 0;
    if (t.FindKey(code)) {
        centrale = uint32_t(t.AsInteger("Centrale"));
        t.Edit();
    } else {
        t.Insert();
    }
    t.SetValue("Codice", code);
    t.SetValue("Nome", image.Nome());
    t.SetValue("Indirizzo", image.Indirizzo());
    t.SetValue("Comune", image.Comune());
    t.SetValue("Telefono", image.Telefono());
    t.SetValue("DescrImpianto", image.DescrImpianto());
    t.SetValue("LastChange", DaysToDbValue(DateToDays(dm.Today())));
    t.SetValue("Note", image.Note());
    if (t.FindField(kSearchColumn)) // an older table gains the column at its first search
        t.SetValue(kSearchColumn, CustomerSearchText(image));
    t.SetValue("Centrale", qint64(int32_t(SetBit32(centrale, kCentraleConsoleBit, true))));
    t.Post();
    t.Close();
}

// The 32 entries go in with one statement (one round trip to a server).
void SavePhonebook(TModuloDati& dm, TDbConnection& c, const QString& code) {
    const TConfigImage& image = Active(dm);
    const QString table = dm.TabAgenda.Name();
    DeleteCustomerRows(c, kAgenda, table, code);
    QStringList rows;
    QVariantList values;
    for (int n = 1; n <= Image::EntryCount; ++n) {
        rows << QStringLiteral("(?, ?, ?)");
        values << code << n << image.Section(TConfigImage::EntryOffset(n), Image::EntrySize);
    }
    c.Exec("INSERT INTO " + c.Qualify(kAgenda, table) + " (Codice, Numero, Data) VALUES " + rows.join(", "), values,
           table);
}

void SaveSections(TModuloDati& dm, TDbConnection& c, const QString& code) {
    const TConfigImage& image = Active(dm);
    TDbTable& t = dm.TabMisc;
    DeleteCustomerRows(c, kMisc, t.Name(), code);
    t.OpenOn(c, kMisc);
    t.Insert();
    t.SetValue("Codice", code);
    for (const SectionColumn& s : kSections)
        t.SetValue(s.column, image.Section(s.offset, s.size));
    t.Post();
    t.Close();
}

// What a save finds stored under a code: the name ("[]" for none), the last save and the last
// delete.
struct TStoredState {
    QString Name = kNoStoredName;
    TStoredVersion Version, Deleted;
    bool operator==(const TStoredState&) const = default;
};

TStoredState ReadStoredState(TModuloDati& dm, TDbConnection& c, const QString& code) {
    TStoredState st;
    QSqlQuery q = c.Exec("SELECT Nome FROM " + c.Qualify("main", dm.TabAccounts.Name()) + " WHERE Codice = ?", {code},
                         dm.TabAccounts.Name());
    if (q.next())
        st.Name = q.value(0).isNull() ? QString() : q.value(0).toString();
    st.Version = ReadLastSave(c, kLog, dm.TabLog.Name(), code);
    if (st.Name == kNoStoredName)
        st.Deleted = ReadLastOperation(c, kLog, dm.TabLog.Name(), code, kLogDelete);
    return st;
}

// True when the version was made by this user at this workstation.
bool Mine(const TModuloDati& dm, const TStoredVersion& v) {
    return v.User == dm.User.left(63) && v.Workstation == dm.Workstation.left(63);
}

// Why an account text cannot be stored; empty when it can. The character 0 ends a text in
// other programs and cannot be stored on a server: it is refused in every field.
QString AccountTextProblem(const TConfigImage& image, const TCatalogue& texts) {
    // The field as the account form names it.
    const struct {
        int caption;
        QString value;
    } fields[] = {{861, image.Nome()},     {862, image.Indirizzo()},     {863, image.Comune()},
                  {864, image.Telefono()}, {865, image.DescrImpianto()}, {866, image.Note()}};
    for (const auto& f : fields)
        if (f.value.contains(QChar(0)))
            return StoreWords(&texts, StoreText::ZeroCharacter, {texts.LangText(f.caption).trimmed()});
    return {};
}

// Why an operation failed, for the user: a lock held past the wait is said to be one (the tables
// are busy, not broken), with the engine's words.
QString ReasonOf(const TModuloDati& dm, const TDbError& e) {
    const QString words = e.Text(&dm.State.Catalogue);
    if (!e.InUse())
        return words;
    return StoreWords(&dm.State.Catalogue, StoreText::TablesBusy,
                      {QString::number((std::max(0, dm.BusyTimeoutMs) + 999) / 1000), words});
}

QString LocalTimeText(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }


bool ParseHex(const QString& text, qint64& value) {
    if (text.isEmpty() || text.size() > 15)
        return false;
    value = 0;
    for (QChar ch : text) {
        const int d = ch.isDigit() ? ch.unicode() - '0'
                      : (ch >= 'A' && ch <= 'F') ? ch.unicode() - 'A' + 10
                      : (ch >= 'a' && ch <= 'f') ? ch.unicode() - 'a' + 10
                                                 : -1;
        if (d < 0)
            return false;
        value = value * 16 + d;
    }
    return true;
}

QString FormatCode(qint64 i) { return QString::number(i, 16).toUpper().rightJustified(10, '0'); }
} // namespace

TModuloDati::TModuloDati(TAppState& state) : State(state), Workstation(ThisWorkstation()), User(ThisUser()) {}

std::unique_ptr<TDbConnection> OpenCustomerTables(TModuloDati& dm) {
    if (dm.Location.Server)
        return std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs);
    auto c = std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, dm.BusyTimeoutMs);
    c->Attach(dm.TabMisc.FilePath(), kMisc);
    c->Attach(dm.TabAgenda.FilePath(), kAgenda);
    c->Attach(dm.TabLog.FilePath(), kLog);
    return c;
}

TStoreLocation StoreLocationOf(const TAppState& state) {
    TStoreLocation where;
    where.Server = ServerFromSettings(state.Settings.Database);
    where.ProgramDir = state.ProgramDir;
    return where;
}

void BindCustomerTables(TModuloDati& dm) { BindCustomerTables(dm, StoreLocationOf(dm.State)); }

void BindCustomerTables(TModuloDati& dm, const TStoreLocation& where) {
    dm.Location = where;
    dm.LoadedVersions.clear();
    dm.HistoryTips.clear();
    const QString data = JoinPath(where.ProgramDir, "Data");
    const QString product = JoinPath(data, kDataSubdir);
    struct Binding {
        TDbTable& table;
        QString dir;
        const char* file;
    } bindings[] = {{dm.TabAccounts, data, "Accounts.db"},
                    {dm.TabMisc, product, "Miscellaneous.db"},
                    {dm.TabLog, product, kLoggerFile},
                    {dm.TabAgenda, product, "Agenda.db"}};
    for (Binding& b : bindings) {
        b.table.Close();
        b.table.DatabaseName = b.dir;
        b.table.TableName = QString::fromLatin1(b.file);
        b.table.IndexFieldNames.clear();
        b.table.BusyTimeoutMs = dm.BusyTimeoutMs;
        b.table.Server = where.Server;
    }
    dm.GenPurQry.Clear();
    dm.GenPurQry.BusyTimeoutMs = dm.BusyTimeoutMs;
    dm.GenPurQry.Server = where.Server;
}

bool SaveCustomer(TModuloDati& dm, const QString& code) {
    TAppState& s = dm.State;
    TStoreOperation operation;
    dm.Declined.clear();
    if (!s.CurrentImage) {
        AppendError(s, StoreWords(&s.Catalogue, StoreText::NoCustomerOpen));
        return false;
    }
    auto failed = [&](const QString& why) {
        AppendError(s, StoreWords(&s.Catalogue, StoreText::NotSaved, {code, why}));
        return false;
    };
    auto unsettled = [&](const QString& why) {
        // The stored customer is either the old or the new version; loading it tells which.
        dm.LoadedVersions.remove(code);
        AppendError(s, StoreWords(&s.Catalogue, StoreText::MaybeNotSaved, {code, why}));
        return false;
    };
    if (const QString problem = AccountTextProblem(*s.CurrentImage, s.Catalogue); !problem.isEmpty())
        return failed(problem);
    auto ask = [&](const QString& question) {
        if (s.Ui && s.Ui->MsgBox(question, MsgKind::Warning, MsgButtons::YesNo) == MsgResult::No) {
            dm.Declined = question;
            return false;
        }
        return true;
    };

    // The questions are asked with no table locked; the transaction then checks that what was
    // asked about still stands, and asks again when another save came in between.
    for (int round = 0; round < 5; ++round) {
        TStoredState seen;
        std::unique_ptr<TDbConnection> c;
        try {
            c = OpenCustomerTables(dm);
            seen = ReadStoredState(dm, *c, code);
        } catch (const TDbError& e) {
            return failed(ReasonOf(dm, e));
        }
        if (seen.Name != kNoStoredName && seen.Name != s.CurrentImage->Nome() &&
            !ask(s.LangText(167) + " \"" + seen.Name + "\" - [" + code + "] " + s.LangText(168)))
            return true;
        // Only a change by another user or workstation since this one saw the customer asks: a
        // save of this user's own makes the saved version the one seen. A delete by another
        // counts as a newer version.
        const auto loaded = dm.LoadedVersions.constFind(code);
        if (loaded != dm.LoadedVersions.cend()) {
            if (seen.Name == kNoStoredName && seen.Deleted.Known && !Mine(dm, seen.Deleted) &&
                (!loaded->Known || seen.Deleted.At >= loaded->At)) {
                if (!ask(s.LangText(840).arg(code, seen.Deleted.User, seen.Deleted.Workstation,
                                             LocalTimeText(seen.Deleted.At))))
                    return true;
            } else if (seen.Version.Known && !(seen.Version == *loaded) && !Mine(dm, seen.Version) &&
                       !ask(s.LangText(450).arg(code, seen.Version.User, seen.Version.Workstation,
                                                LocalTimeText(seen.Version.At)))) {
                return true;
            }
        }

        try {
            CloseOnExit closer{{&dm.TabAccounts, &dm.TabAgenda, &dm.TabMisc}};
            c->BeginImmediate(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
            c->LockCustomer(code, StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
            if (!(ReadStoredState(dm, *c, code) == seen)) {
                c->Rollback();
                continue;
            }
            SaveAccount(dm, *c, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(1);
            SavePhonebook(dm, *c, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(2);
            SaveSections(dm, *c, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(3);
            // Each save of a customer gets a later time than the one before, whatever the clocks.
            QDateTime at = dm.Now().toUTC();
            if (seen.Version.Known && at <= seen.Version.At)
                at = seen.Version.At.addMSecs(1);
            at = StampFromDbValue(StampToDbText(at));
            WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogSave, s.CurrentImage->Nome(), at, dm.Workstation,
                        dm.User);
            const TStoredVersion saved{true, at, dm.Workstation.left(63), dm.User.left(63)};
            std::optional<THistoryTip> tip;
            if (HistoryPresent(*c)) {
                // The version this process wrote last is still the last one while the log's
                // last save is the one that wrote it.
                const auto known = dm.HistoryTips.constFind(code);
                const bool holds = known != dm.HistoryTips.cend() && seen.Version == known->Save;
                tip = THistoryTip{saved, 0, SavedParts(*s.CurrentImage, code, DateToDays(dm.Today()))};
                tip->Number = WriteHistoryVersion(*c, code, tip->Data, at, dm.Workstation, dm.User,
                                                  s.Settings.Database.KeepVersions, holds ? &*known : nullptr);
            }
            dm.HistoryTips.remove(code);
            c->Commit(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
            dm.LoadedVersions.insert(code, saved);
            if (tip)
                dm.HistoryTips.insert(code, *tip);
            return true;
        } catch (const TDbError& e) {
            if (e.Unsettled())
                return unsettled(e.Text(&dm.State.Catalogue));
            return failed(ReasonOf(dm, e));
        } catch (const std::exception& e) {
            return failed(QString::fromLocal8Bit(e.what()));
        }
    }
    return failed(StoreWords(&s.Catalogue, StoreText::KeptChanging));
}

bool RememberStoredVersion(TModuloDati& dm, const QString& code, bool recordLoad) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        const TStoredVersion v = ReadLastSave(*c, kLog, dm.TabLog.Name(), code);
        if (recordLoad)
            WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogLoad, VersionToText(v), dm.Now().toUTC(),
                        dm.Workstation, dm.User);
        dm.LoadedVersions.insert(code, v);
        return true;
    } catch (const TDbError& e) {
        dm.LoadedVersions.remove(code);
        AppendError(dm.State, e.Text(&dm.State.Catalogue));
    }
    return false;
}

bool RecordLoad(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogLoad, VersionToText(dm.LoadedVersions.value(code)),
                    dm.Now().toUTC(), dm.Workstation, dm.User);
        return true;
    } catch (const TDbError& e) {
        AppendError(dm.State, e.Text(&dm.State.Catalogue));
    }
    return false;
}

bool RememberLastLoad(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        if (const auto v = ReadLastLoadBy(*c, kLog, dm.TabLog.Name(), code, dm.Workstation, dm.User))
            dm.LoadedVersions.insert(code, *v);
        return true;
    } catch (const TDbError& e) {
        AppendError(dm.State, e.Text(&dm.State.Catalogue));
    }
    return false;
}

std::optional<TStoredVersion> LastSaveOf(TModuloDati& dm, const QString& code, QString* error) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        return ReadLastSave(*c, kLog, dm.TabLog.Name(), code);
    } catch (const TDbError& e) {
        if (error)
            *error = e.Text(&dm.State.Catalogue);
    }
    return std::nullopt;
}

namespace {
// What a load reads of a stored customer before the image changes: a part that fails leaves
// the image as it was.
struct TStoredCustomer {
    bool HasAccount = false;
    QString Codice, Nome, Indirizzo, Comune, Telefono, DescrImpianto, Note;
    double LastChange = 0;
    std::vector<std::pair<int, QByteArray>> Entries;                  // in the order delivered
    std::vector<std::array<QByteArray, std::size(kSections)>> Sections; // rows, in the order delivered
};

enum TLoadPart : int { kVersionPart = 1, kAccountPart = 2, kPhonebookPart = 4, kSectionsPart = 8 };

// The rows of a statement, failing when the engine fails part-way.
template <typename F>
void EachRow(QSqlQuery& q, const QString& context, F f) {
    while (q.next())
        f(q);
    if (q.lastError().type() != QSqlError::NoError)
        throw TDbError(context + ": " + q.lastError().text());
}

// One read transaction over every customer table, so that a save that commits meanwhile is seen
// whole or not at all. A server reads at REPEATABLE READ. On the table files the transaction's
// first statement takes the read lock of every file at once, in the order in which a save's
// commit takes its locks, and keeps them to the end: the two never wait on each other.
void BeginSnapshot(TDbConnection& c, const QString& context) {
    c.Begin(context);
    if (c.OnServer()) {
        c.Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {}, context);
        return;
    }
    QStringList files;
    for (const char* schema : {"main", kMisc, kAgenda, kLog})
        files << "(SELECT count(*) FROM " + QuoteIdent(QString::fromLatin1(schema)) + ".sqlite_master)";
    c.Exec("SELECT " + files.join(" + "), {}, context);
}

void ReadAccountPart(TModuloDati& dm, TDbConnection& c, const QString& code, TStoredCustomer& out) {
    TDbTable& t = dm.TabAccounts;
    CloseOnExit closer{{&t}};
    t.IndexFieldNames = QStringLiteral("Codice");
    t.OpenOn(c, QStringLiteral("main"));
    if (!t.FindKey(code))
        return;
    out.HasAccount = true;
    out.Codice = t.AsString("Codice");
    out.Nome = t.AsString("Nome");
    out.Indirizzo = t.AsString("Indirizzo");
    out.Comune = t.AsString("Comune");
    out.Telefono = t.AsString("Telefono");
    out.DescrImpianto = t.AsString("DescrImpianto");
    out.Note = t.AsString("Note");
    out.LastChange = t.AsDateTime("LastChange");
}

void ReadPhonebookPart(TModuloDati& dm, TDbConnection& c, const QString& code, TStoredCustomer& out) {
    const QString table = dm.TabAgenda.Name();
    QSqlQuery q = c.Exec("SELECT Numero, Data FROM " + c.Qualify(kAgenda, table) + " WHERE Codice = ?", {code}, table);
    EachRow(q, table, [&](const QSqlQuery& row) {
        bool ok = false;
        const int n = row.value(0).toInt(&ok);
        if (!ok || n < 1 || n > Image::EntryCount) {
            qCWarning(lcStore) << "Agenda row of" << code << "with entry number" << row.value(0) << "ignored";
            return;
        }
        out.Entries.emplace_back(n, ValueToBytes(row.value(1)));
    });
}

void ReadSectionsPart(TModuloDati& dm, TDbConnection& c, const QString& code, TStoredCustomer& out) {
    const QString table = dm.TabMisc.Name();
    QStringList columns;
    for (const SectionColumn& s : kSections)
        columns << QString::fromLatin1(s.column);
    QSqlQuery q = c.Exec("SELECT " + columns.join(", ") + " FROM " + c.Qualify(kMisc, table) + " WHERE Codice = ?",
                         {code}, table);
    EachRow(q, table, [&](const QSqlQuery& row) {
        auto& values = out.Sections.emplace_back();
        for (size_t i = 0; i < std::size(kSections); ++i)
            values[i] = ValueToBytes(row.value(int(i))).leftJustified(kSections[i].size, kSections[i].fill, true);
    });
}

void ApplyStoredCustomer(const TStoredCustomer& st, TConfigImage& image) {
    if (st.HasAccount) {
        image.SetCodice(st.Codice);
        image.SetNome(st.Nome);
        image.SetIndirizzo(st.Indirizzo);
        image.SetComune(st.Comune);
        image.SetTelefono(st.Telefono);
        image.SetDescrImpianto(st.DescrImpianto);
        image.SetLastChange(st.LastChange);
        image.SetNote(st.Note);
    }
    // A short value fills only the start of its entry; nothing outside the entry is touched.
    for (const auto& [n, data] : st.Entries)
        image.SetSection(TConfigImage::EntryOffset(n), Image::EntrySize, data);
    for (const auto& values : st.Sections)
        for (size_t i = 0; i < std::size(kSections); ++i)
            image.SetSection(kSections[i].offset, kSections[i].size, values[i]);
}

// Reads the parts asked for from one snapshot of the store, then fills the image; with steps,
// one progress step after each of the three parts (also when the load failed). All or nothing:
// a failure leaves the image as it was, and forgets the version remembered, so that the next
// save asks.
bool LoadParts(TModuloDati& dm, const QString& code, int parts, bool steps) {
    TStoreOperation operation;
    int stepped = 0;
    auto step = [&] {
        if (steps) {
            Step(dm);
            ++stepped;
        }
    };
    try {
        TConfigImage& image = Active(dm);
        const QString context = StoreWords(&dm.State.Catalogue, StoreText::CustomerTables);
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        BeginSnapshot(*c, context);
        TStoredCustomer stored;
        TStoredVersion version;
        if (parts & kVersionPart)
            version = ReadLastSave(*c, kLog, dm.TabLog.Name(), code);
        if (parts & kAccountPart) {
            ReadAccountPart(dm, *c, code, stored);
            step();
        }
        if (parts & kPhonebookPart) {
            ReadPhonebookPart(dm, *c, code, stored);
            step();
        }
        if (parts & kSectionsPart) {
            ReadSectionsPart(dm, *c, code, stored);
            step();
        }
        c->Rollback(); // the read transaction ends; nothing was written
        ApplyStoredCustomer(stored, image);
        if (parts & kVersionPart)
            dm.LoadedVersions.insert(code, version);
        return true;
    } catch (const TDbError& e) {
        AppendError(dm.State, ReasonOf(dm, e));
    } catch (const std::exception& e) {
        AppendError(dm.State, QString::fromLocal8Bit(e.what()));
    }
    if (parts & kVersionPart)
        dm.LoadedVersions.remove(code);
    while (steps && stepped < 3)
        step();
    return false;
}
} // namespace

bool LoadAccount(TModuloDati& dm, const QString& code) { return LoadParts(dm, code, kAccountPart, false); }
bool LoadPhonebook(TModuloDati& dm, const QString& code) { return LoadParts(dm, code, kPhonebookPart, false); }
bool LoadSections(TModuloDati& dm, const QString& code) { return LoadParts(dm, code, kSectionsPart, false); }

bool LoadCustomer(TModuloDati& dm, const QString& code) {
    // The version is taken in the same snapshot as the rows: a save that comes in while
    // loading counts as newer.
    return LoadParts(dm, code, kVersionPart | kAccountPart | kPhonebookPart | kSectionsPart, true);
}

bool DeleteCustomer(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        c->BeginImmediate(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
        c->LockCustomer(code, StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
        DeleteCustomerRows(*c, kMisc, dm.TabMisc.Name(), code);
        DeleteCustomerRows(*c, kAgenda, dm.TabAgenda.Name(), code);
        DeleteCustomerRows(*c, QStringLiteral("main"), dm.TabAccounts.Name(), code);
        if (HistoryPresent(*c))
            MarkHistoryDeleted(*c, code);
        WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogDelete, QString(), dm.Now().toUTC(), dm.Workstation,
                    dm.User);
        c->Commit(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
        dm.LoadedVersions.remove(code);
        return true;
    } catch (const TDbError& e) {
        AppendError(dm.State, StoreWords(&dm.State.Catalogue, StoreText::NotDeleted, {code, ReasonOf(dm, e)}));
    }
    return false;
}

namespace {
// New codes. The codes of 10 upper-case hexadecimal digits are the numbers 0 .. kTopCode; a
// stored code of any other form (lower case, shorter, other characters) is no number and never
// stands for one.
constexpr qint64 kTopCode = 0xFFFFFFFFFFLL;

// The accounts table as the code search reads it: the code compared by its bytes, and the test
// that a code has another form. Both indexes the search relies on are kept as these texts, so
// that the engines recognise them in the statements.
struct TCodeQueries {
    QString table, key, otherForm;
    explicit TCodeQueries(TDbConnection& c, const QString& tableName)
        : table(c.Qualify(QStringLiteral("main"), tableName)),
          key(c.OnServer() ? QStringLiteral("Codice COLLATE \"C\"") : QStringLiteral("Codice")),
          otherForm(c.OnServer() ? QStringLiteral("NOT (Codice ~ '^[0-9A-F]{10}$')")
                                 : "NOT (Codice GLOB '" + QString("[0-9A-F]").repeated(10) + "')") {}
};

// Two indexes make counting the stored codes in a range a walk along an index with nothing to
// compute per code: the codes in byte order (the key's own order on the table files), and the
// few codes of another form, whose count is taken off. A store where they cannot be made (a
// server table owned by another role, a file in use) gets the same answers, only slower.
void EnsureCodeIndexes(TDbConnection& c, const QString& tableName) {
    // A server's kept connection looks once (again after a change of the tables on it).
    const QString fact = "code indexes of " + tableName;
    if (c.Learnt(fact))
        return;
    const QString lower = tableName.toLower();
    struct {
        QString name, columns, where;
    } wanted[] = {{lower + "othercodes", {}, {}}, {lower + "codeorder", {}, {}}};
    TCodeQueries q(c, tableName);
    wanted[0].columns = q.key;
    wanted[0].where = " WHERE " + q.otherForm;
    wanted[1].columns = q.key;
    const int count = c.OnServer() ? 2 : 1; // on the table files the key's index is in byte order
    // Another program may be making the same index at the same moment: its index serves as ours.
    const auto presentNow = [&] {
        QSet<QString> present;
        QSqlQuery have = c.OnServer() ? c.Exec(QStringLiteral("SELECT relname FROM pg_class WHERE relkind = 'i' AND "
                                                              "relnamespace = current_schema()::regnamespace AND "
                                                              "relname IN (?, ?)"),
                                               {wanted[0].name, wanted[1].name}, tableName)
                                      : c.Exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = "
                                                              "'index' AND lower(name) = ?"),
                                               {wanted[0].name}, tableName);
        while (have.next())
            present.insert(have.value(0).toString());
        have.finish();
        return present;
    };
    try {
        const QSet<QString> present = presentNow();
        for (int i = 0; i < count; ++i) {
            if (present.contains(wanted[i].name))
                continue;
            try {
                c.Exec("CREATE INDEX IF NOT EXISTS " + wanted[i].name + " ON " + QuoteIdent(tableName) + " (" +
                           wanted[i].columns + ")" + wanted[i].where,
                       {}, tableName);
            } catch (const TDbError&) {
                if (c.Abandoned() || !presentNow().contains(wanted[i].name))
                    throw;
            }
        }
        c.Learn(fact);
    } catch (const TDbError& e) {
        // A server that stopped answering is the search's failure, with its own reason.
        if (c.Abandoned())
            throw;
        qCInfo(lcStore) << "no index for finding new codes:" << e.Message();
    }
}

// The number of codes stored for the numbers of each range [first, last], in one statement.
std::vector<qint64> StoredCodeCounts(TDbConnection& c, const TCodeQueries& q, const QString& tableName,
                                     const std::vector<std::pair<qint64, qint64>>& ranges) {
    const QString range = q.key + " >= ? AND " + q.key + " <= ?";
    const QString one = "(SELECT count(*) FROM " + q.table + " WHERE " + range + ") - (SELECT count(*) FROM " +
                        q.table + " WHERE " + q.otherForm + " AND " + range + ")";
    QStringList columns;
    QVariantList values;
    for (const auto& [first, last] : ranges) {
        columns << one;
        values << FormatCode(first) << FormatCode(last) << FormatCode(first) << FormatCode(last);
    }
    QSqlQuery r = c.Exec("SELECT " + columns.join(", "), values, tableName);
    if (!r.next())
        throw TDbError(tableName + QStringLiteral(": no answer to the search for a free code"));
    std::vector<qint64> counts;
    for (size_t i = 0; i < ranges.size(); ++i)
        counts.push_back(r.value(int(i)).toLongLong());
    return counts;
}

// The same search on a server as one statement: a recursive query counts the ranges and cuts
// the open one into its parts on the server, so that the search takes one round trip and sees
// one state of the stored codes. The candidate stands in the text as a number of ours rather
// than as a parameter: a prepared statement without parameters is planned once per connection,
// while one with parameters is planned anew at each of its first runs, and planning this one
// costs more than running it. The ranges and parts are numbered by series of constant length,
// which the planner sizes right (a series it cannot size looks costly enough to be compiled).
std::optional<qint64> FirstFreeNumberOnServer(TDbConnection& c, const TCodeQueries& q,
                                              const QString& tableName, qint64 candidate) {
    auto code = [](const QString& number) { return "lpad(upper(to_hex(" + number + ")), 10, '0')"; };
    auto range = [&](const QString& lo, const QString& hi) {
        return q.key + " >= " + code(lo) + " AND " + q.key + " <= " + code(hi);
    };
    // Fewer numbers of the range lo..hi are stored than it has.
    auto hasFree = [&](const QString& lo, const QString& hi) {
        return "(SELECT count(*) FROM " + q.table + " WHERE " + range(lo, hi) + ") - (SELECT count(*) FROM " +
               q.table + " WHERE " + q.otherForm + " AND " + range(lo, hi) + ") < " + hi + " - " + lo +
               " + 1";
    };
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE ranges(k, lo, hi) AS ("
            " SELECT k, lo, least(%1, lo + (1::bigint << (4 * k)) - 1) FROM"
            " (SELECT k, %2::bigint + ((1::bigint << (4 * k)) - 1) / 15 AS lo FROM generate_series(0, 10) k)"
            " s WHERE lo <= %1),"
            " d(lo, hi) AS ("
            " (SELECT lo, hi FROM ranges r WHERE %3 ORDER BY k LIMIT 1)"
            " UNION ALL"
            " SELECT p.lo, p.hi FROM d CROSS JOIN LATERAL"
            " (SELECT lo, hi FROM (SELECT i, d.lo + i * %5 AS lo, least(d.hi, d.lo + (i + 1) * %5 - 1) AS hi"
            " FROM generate_series(0, 15) i) s WHERE s.lo <= d.hi AND %4 ORDER BY i LIMIT 1) p"
            " WHERE d.hi - d.lo >= 16)"
            " SELECT (SELECT count(*) FROM d), (SELECT min(d.lo + j) FROM d, generate_series(0, 15) j"
            " WHERE d.hi - d.lo < 16 AND d.lo + j <= d.hi AND (SELECT count(*) FROM %6 WHERE %7) = 0)")
            .arg(QString::number(kTopCode), QString::number(candidate), hasFree("r.lo", "r.hi"),
                 hasFree("s.lo", "s.hi"), QStringLiteral("((d.hi - d.lo + 16) / 16)"), q.table,
                 range("d.lo + j", "d.lo + j"));
    QSqlQuery r = c.Prepare(sql, tableName);
    c.Run(r, {}, tableName);
    if (!r.next())
        throw TDbError(tableName + QStringLiteral(": no answer to the search for a free code"));
    if (r.value(0).toLongLong() == 0)
        return std::nullopt;
    if (r.value(1).isNull())
        throw TDbError(tableName + QStringLiteral(": the count of stored codes disagrees with the codes"));
    return r.value(1).toLongLong();
}

// The lowest number from candidate on whose code is not stored; none when every code from
// candidate to the last is. A range of numbers holds a free one when fewer of its codes are
// stored than it has numbers: ranges growing sixteenfold from the candidate find the first such
// range, which is then cut into sixteen parts, the first part with a free number again, until
// sixteen numbers are left to look at one by one. Each statement counts along the code index;
// all of them run in one transaction, so that they see the same stored codes (on a server the
// whole search is one statement, above).
std::optional<qint64> FirstFreeNumber(TDbConnection& c, const QString& tableName, qint64 candidate) {
    const TCodeQueries q(c, tableName);
    if (c.OnServer())
        return FirstFreeNumberOnServer(c, q, tableName, candidate);
    std::vector<std::pair<qint64, qint64>> ranges;
    for (qint64 first = candidate, size = 1; first <= kTopCode; first += size, size *= 16)
        ranges.emplace_back(first, std::min(kTopCode, first + size - 1));
    std::optional<std::pair<qint64, qint64>> open; // the first range with a free number
    while (!ranges.empty()) {
        const std::vector<qint64> counts = StoredCodeCounts(c, q, tableName, ranges);
        open.reset();
        for (size_t i = 0; i < ranges.size() && !open; ++i)
            if (counts[i] < ranges[i].second - ranges[i].first + 1)
                open = ranges[i];
        ranges.clear();
        if (!open || open->second - open->first < 16)
            break;
        const qint64 part = (open->second - open->first + 16) / 16;
        for (qint64 first = open->first; first <= open->second; first += part)
            ranges.emplace_back(first, std::min(open->second, first + part - 1));
    }
    if (!open)
        return std::nullopt;
    QSet<QString> stored;
    QSqlQuery r = c.Exec("SELECT Codice FROM " + q.table + " WHERE " + q.key + " >= ? AND " + q.key + " <= ?",
                         {FormatCode(open->first), FormatCode(open->second)}, tableName);
    while (r.next())
        stored.insert(r.value(0).toString());
    for (qint64 n = open->first; n <= open->second; ++n)
        if (!stored.contains(FormatCode(n)))
            return n;
    throw TDbError(tableName + QStringLiteral(": the count of stored codes disagrees with the codes"));
}
} // namespace

TStoreAnswer<QString> NewCustomerCode(TModuloDati& dm, const QStringList& openCodes) {
    TStoreOperation operation;
    try {
        QSet<qint64> open;
        for (const QString& c : openCodes) {
            qint64 v = 0;
            open.insert(ParseHex(c, v) ? v : 0);
        }
        // Only the accounts table is read.
        const QString table = dm.TabAccounts.Name();
        std::unique_ptr<TDbConnection> c =
            dm.Location.Server ? std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs)
                               : std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, dm.BusyTimeoutMs);
        EnsureCodeIndexes(*c, table);
        // On a server each search is one statement; the table files count in a transaction.
        if (!c->OnServer())
            c->Begin(table);
        for (qint64 candidate = 0;;) {
            const std::optional<qint64> free = FirstFreeNumber(*c, table, candidate);
            if (!free)
                throw TDbError(StoreText::EveryCodeTaken, {}, table);
            if (!open.contains(*free)) {
                if (c->InTransaction())
                    c->Commit(table);
                return FormatCode(*free);
            }
            candidate = *free + 1;
        }
    } catch (const TDbError& e) {
        return TStoreAnswer<QString>::Failed(e.Text(&dm.State.Catalogue));
    }
}

bool CustomerStored(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    TDbTable& t = dm.TabAccounts;
    try {
        t.IndexFieldNames = QStringLiteral("Codice");
        OpenTable(dm, t);
        const bool found = t.FindKey(code);
        t.Close();
        return found;
    } catch (...) {
        t.Close();
        throw;
    }
}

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
} // namespace

std::vector<TAccountRecord> ReadCustomerList(TModuloDati& dm, QString* error) {
    TStoreOperation operation;
    std::vector<TAccountRecord> list;
    const QString table = dm.TabAccounts.Name();
    try {
        std::unique_ptr<TDbConnection> c =
            dm.Location.Server ? std::make_unique<TDbConnection>(*dm.Location.Server, dm.BusyTimeoutMs)
                               : std::make_unique<TDbConnection>(dm.TabAccounts.FilePath(), false, dm.BusyTimeoutMs);
        // The columns the list shows and nothing else (the search text is many times their size),
        // read by position, in the order of the code's bytes on both engines; on the table files
        // the stored order settles codes that repeat.
        // A server sorts the rows along the index of the codes in byte order (made when missing).
        if (c->OnServer())
            EnsureCodeIndexes(*c, table);
        QString columns = QLatin1String(kListColumns);
        // A server's time stamp as its text, which reads many times faster than the driver's
        // date parser reads it, to the same value.
        if (c->OnServer() && !c->TextColumns(table).contains(QStringLiteral("LastChange"), Qt::CaseInsensitive))
            columns.replace(QStringLiteral("LastChange"),
                            QStringLiteral("CASE WHEN isfinite(LastChange) THEN LastChange::text END"));
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns, c->Qualify(QStringLiteral("main"), table)) +
                            (c->OnServer() ? " ORDER BY Codice COLLATE \"C\"" : " ORDER BY Codice, rowid");
        if (!c->OnServer() && ReadListRows(*c, sql, table, list))
            return list;
        QSqlQuery q = c->Exec(sql, {}, table);
        if (c->OnServer() && ReadServerListRows(q, list))
            return list;
        QVariant values[kListColumnCount];
        while (q.next()) {
            for (int i = 0; i < kListColumnCount; ++i)
                values[i] = q.value(i);
            AddListRow(list, values);
        }
        if (q.lastError().type() != QSqlError::NoError)
            throw TDbError(table + ": " + q.lastError().text());
    } catch (const TDbError& e) {
        if (error)
            *error = e.Text(&dm.State.Catalogue);
    }
    return list;
}
