#include "DataProc.h"

#include "AppState.h"
#include "CustomerLog.h"
#include "CustomerSearch.h"
#include "DbPaths.h"
#include "Helpers.h"
#include "ServerLink.h"
#include "StoreLog.h"
#include "UiHost.h"

#include <QSet>
#include <algorithm>

namespace {
constexpr char kDataSubdir[] = "Talvo";
constexpr char kMisc[] = "misc";
constexpr char kAgenda[] = "agenda";
constexpr char kLog[] = "logger";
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

QString LocalTimeText(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }


template <typename F>
bool Guarded(TModuloDati& dm, TDbTable& t, F body) {
    try {
        body();
        t.Close();
        return true;
    } catch (const TDbError& e) {
        t.Close();
        AppendError(dm.State, e.Text(&dm.State.Catalogue));
    } catch (const std::exception& e) {
        t.Close();
        AppendError(dm.State, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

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
    const QString data = JoinPath(where.ProgramDir, "Data");
    const QString product = JoinPath(data, kDataSubdir);
    struct Binding {
        TDbTable& table;
        QString dir;
        const char* file;
    } bindings[] = {{dm.TabAccounts, data, "Accounts.db"},
                    {dm.TabMisc, product, "Miscellaneous.db"},
                    {dm.TabLog, product, "Logger.db"},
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
            return failed(e.Text(&dm.State.Catalogue));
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
            c->Commit(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
            dm.LoadedVersions.insert(code, TStoredVersion{true, at, dm.Workstation.left(63), dm.User.left(63)});
            return true;
        } catch (const TDbError& e) {
            if (e.Unsettled())
                return unsettled(e.Text(&dm.State.Catalogue));
            return failed(e.Text(&dm.State.Catalogue));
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

bool LoadAccount(TModuloDati& dm, const QString& code) {
    TDbTable& t = dm.TabAccounts;
    return Guarded(dm, t, [&] {
        TConfigImage& image = Active(dm);
        t.IndexFieldNames = QStringLiteral("Codice");
        OpenTable(dm, t);
        if (!t.FindKey(code))
            return;
        // Read every column before the image changes, so that a bad row changes nothing.
        const QString codice = t.AsString("Codice"), nome = t.AsString("Nome"),
                      indirizzo = t.AsString("Indirizzo"), comune = t.AsString("Comune"),
                      telefono = t.AsString("Telefono"), descr = t.AsString("DescrImpianto"),
                      note = t.AsString("Note");
        const double lastChange = t.AsDateTime("LastChange");
        image.SetCodice(codice);
        image.SetNome(nome);
        image.SetIndirizzo(indirizzo);
        image.SetComune(comune);
        image.SetTelefono(telefono);
        image.SetDescrImpianto(descr);
        image.SetLastChange(lastChange);
        image.SetNote(note);
    });
}

namespace {
// SELECT * FROM "<table file>" WHERE Codice = :Codice through the general-purpose query.
void OpenRowsOf(TModuloDati& dm, const TDbTable& table, const QString& code) {
    TDbQuery& q = dm.GenPurQry;
    q.Clear();
    q.BusyTimeoutMs = dm.BusyTimeoutMs;
    q.SQL << "SELECT * FROM " + QuoteIdent(table.FilePath()) + " WHERE Codice = :Codice";
    q.Params.insert(QStringLiteral(":Codice"), code);
    q.Open();
}

template <typename F>
bool GuardedQuery(TModuloDati& dm, F body) {
    try {
        body();
        dm.GenPurQry.Close();
        return true;
    } catch (const TDbError& e) {
        dm.GenPurQry.Close();
        AppendError(dm.State, e.Text(&dm.State.Catalogue));
    }
    return false;
}
} // namespace

bool LoadPhonebook(TModuloDati& dm, const QString& code) {
    return GuardedQuery(dm, [&] {
        TConfigImage& image = Active(dm);
        TDbQuery& q = dm.GenPurQry;
        OpenRowsOf(dm, dm.TabAgenda, code);
        for (; !q.Eof(); q.Next()) {
            bool ok = false;
            const int n = q.Value("Numero").toInt(&ok);
            if (!ok || n < 1 || n > Image::EntryCount) {
                qCWarning(lcStore) << "Agenda row of" << code << "with entry number" << q.Value("Numero") << "ignored";
                continue;
            }
            // A short value fills only the start of its entry; nothing outside the entry is touched.
            image.SetSection(TConfigImage::EntryOffset(n), Image::EntrySize, q.AsBytes("Data"));
        }
    });
}

bool LoadSections(TModuloDati& dm, const QString& code) {
    return GuardedQuery(dm, [&] {
        TConfigImage& image = Active(dm);
        TDbQuery& q = dm.GenPurQry;
        OpenRowsOf(dm, dm.TabMisc, code);
        for (; !q.Eof(); q.Next()) {
            QByteArray values[std::size(kSections)];
            for (size_t i = 0; i < std::size(kSections); ++i) {
                const SectionColumn& s = kSections[i];
                values[i] = q.AsBytes(s.column).leftJustified(s.size, s.fill, true);
            }
            for (size_t i = 0; i < std::size(kSections); ++i)
                image.SetSection(kSections[i].offset, kSections[i].size, values[i]);
        }
    });
}

bool LoadCustomer(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    // The version is taken first: a save that comes in while loading counts as newer.
    bool ok = RememberStoredVersion(dm, code, false);
    ok = LoadAccount(dm, code) && ok;
    Step(dm);
    ok = LoadPhonebook(dm, code) && ok;
    Step(dm);
    ok = LoadSections(dm, code) && ok;
    Step(dm);
    return ok;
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
        WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogDelete, QString(), dm.Now().toUTC(), dm.Workstation,
                    dm.User);
        c->Commit(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
        dm.LoadedVersions.remove(code);
        return true;
    } catch (const TDbError& e) {
        AppendError(dm.State, StoreWords(&dm.State.Catalogue, StoreText::NotDeleted, {code, e.Text(&dm.State.Catalogue)}));
    }
    return false;
}

QString NewCustomerCode(TModuloDati& dm, const QStringList& openCodes) {
    TStoreOperation operation;
    try {
        QSet<qint64> open;
        for (const QString& c : openCodes) {
            qint64 v = 0;
            open.insert(ParseHex(c, v) ? v : 0);
        }
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        const QString table = dm.TabAccounts.Name();
        // Among the stored codes of 10 upper-case hexadecimal digits from the candidate on, in
        // order, the k-th one (from 0) is candidate + k until the first free number: one pass
        // along the code index gives the first gap, or the count when there is none.
        const QString sql =
            c->OnServer()
                ? "SELECT min(CASE WHEN Codice <> upper(lpad(to_hex(k + ?), 10, '0')) THEN k END), count(*) FROM "
                  "(SELECT Codice, row_number() OVER (ORDER BY Codice COLLATE \"C\") - 1 AS k FROM " +
                      c->Qualify("main", table) +
                      " WHERE Codice COLLATE \"C\" >= ? AND Codice ~ '^[0-9A-F]{10}$') AS v"
                : "SELECT min(CASE WHEN Codice <> printf('%010X', k + ?) THEN k END), count(*) FROM "
                  "(SELECT Codice, row_number() OVER (ORDER BY Codice) - 1 AS k FROM " +
                      c->Qualify("main", table) + " WHERE Codice >= ? AND Codice GLOB '" +
                      QString("[0-9A-F]").repeated(10) + "') AS v";
        for (qint64 candidate = 0;;) {
            QSqlQuery q = c->Exec(sql, {candidate, FormatCode(candidate)}, table);
            if (!q.next())
                throw TDbError(table + QStringLiteral(": no answer to the search for a free code"));
            const qint64 free = candidate + (q.value(0).isNull() ? q.value(1).toLongLong() : q.value(0).toLongLong());
            if (!open.contains(free))
                return FormatCode(free);
            candidate = free + 1;
        }
    } catch (const TDbError& e) {
        if (dm.State.Ui)
            dm.State.Ui->MsgBox(e.Text(&dm.State.Catalogue), MsgKind::Warning, MsgButtons::Ok);
    }
    return QStringLiteral("FFFFFFFFFF");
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

std::vector<TAccountRecord> ReadCustomerList(TModuloDati& dm, QString* error) {
    TStoreOperation operation;
    std::vector<TAccountRecord> list;
    TDbTable& t = dm.TabAccounts;
    try {
        t.IndexFieldNames = QStringLiteral("Codice");
        OpenTable(dm, t);
        for (t.First(); !t.Eof(); t.Next()) {
            TAccountRecord r;
            r.Codice = t.AsString("Codice").left(Image::CodiceCapacity);
            r.Centrale = qint32(t.AsInteger("Centrale"));
            r.Nome = t.AsString("Nome").left(Image::NomeCapacity);
            r.Indirizzo = t.AsString("Indirizzo").left(Image::IndirizzoCapacity);
            r.Comune = t.AsString("Comune").left(Image::ComuneCapacity);
            r.Telefono = t.AsString("Telefono").left(Image::TelefonoCapacity);
            r.DescrImpianto = t.AsString("DescrImpianto").left(Image::DescrImpiantoCapacity);
            r.LastChange = t.AsDateTime("LastChange");
            r.Note = t.AsString("Note").left(Image::NoteCapacity);
            if (TestBit(uint32_t(r.Centrale), kCentraleConsoleBit))
                list.push_back(std::move(r));
        }
        t.Close();
    } catch (const TDbError& e) {
        t.Close();
        if (error)
            *error = e.Text(&dm.State.Catalogue);
    }
    return list;
}
