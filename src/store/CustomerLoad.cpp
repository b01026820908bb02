// Reading a stored customer back into an image, and the versions of it the log holds.
#include "DataProc.h"

#include "CustomerLog.h"
#include "CustomerParts.h"
#include "ServerLink.h"
#include "StoreLog.h"

#include <QSqlError>
#include <array>

using namespace CustomerParts;

TStoreStatus RecordLoad(TModuloDati& dm, const QString& code, const TStoredVersion& loaded) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogLoad, VersionToText(loaded), dm.Now().toUTC(),
                    dm.Workstation, dm.User);
        return kDone;
    } catch (const TDbError& e) {
        return TStoreStatus::Failed(e.Text(&dm.State.Catalogue));
    }
}

TStoreAnswer<TSeenVersion> LastLoadOf(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        return TSeenVersion(ReadLastLoadBy(*c, kLog, dm.TabLog.Name(), code, dm.Workstation, dm.User));
    } catch (const TDbError& e) {
        return TStoreAnswer<TSeenVersion>::Failed(e.Text(&dm.State.Catalogue));
    }
}

TStoreAnswer<TStoredVersion> LastSaveOf(TModuloDati& dm, const QString& code) {
    TStoreOperation operation;
    try {
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        return ReadLastSave(*c, kLog, dm.TabLog.Name(), code);
    } catch (const TDbError& e) {
        return TStoreAnswer<TStoredVersion>::Failed(e.Text(&dm.State.Catalogue));
    }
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
// whole or not at all: the one place where the engines' ways of reading a customer differ.
struct TLoadEngine {
    virtual ~TLoadEngine() = default;
    virtual void BeginSnapshot(TDbConnection& c, const QString& context) const = 0;
};

// On the table files the transaction's first statement takes the read lock of every file at
// once, in the order in which a save's commit takes its locks, and keeps them to the end: the
// two never wait on each other.
struct TFileLoadEngine final : TLoadEngine {
    void BeginSnapshot(TDbConnection& c, const QString& context) const override {
        c.Begin(context);
        QStringList files;
        for (const char* schema : {"main", kMisc, kAgenda, kLog})
            files << "(SELECT count(*) FROM " + QuoteIdent(QString::fromLatin1(schema)) + ".sqlite_master)";
        c.Exec("SELECT " + files.join(" + "), {}, context);
    }
};

// A server reads at REPEATABLE READ.
struct TServerLoadEngine final : TLoadEngine {
    void BeginSnapshot(TDbConnection& c, const QString& context) const override {
        c.Begin(context);
        c.Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), {}, context);
    }
};

const TLoadEngine& LoadEngineOf(const TDbConnection& c) {
    static const TFileLoadEngine files;
    static const TServerLoadEngine server;
    return c.OnServer() ? static_cast<const TLoadEngine&>(server) : files;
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
// a failure leaves the image as it was. Answers the stored version, read in the same snapshot
// (a save that comes in while loading counts as newer).
TStoreAnswer<TStoredVersion> LoadParts(TModuloDati& dm, TConfigImage& image, const QString& code, int parts,
                                       bool steps) {
    TStoreOperation operation;
    int stepped = 0;
    auto step = [&] {
        if (steps) {
            Step(dm);
            ++stepped;
        }
    };
    QString reason;
    try {
        const QString context = StoreWords(&dm.State.Catalogue, StoreText::CustomerTables);
        std::unique_ptr<TDbConnection> c = OpenCustomerTables(dm);
        BeginCustomerSnapshot(*c, context);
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
        return version;
    } catch (const TDbError& e) {
        reason = ReasonOf(dm, e);
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    while (steps && stepped < 3)
        step();
    return TStoreAnswer<TStoredVersion>::Failed(reason);
}

TStoreStatus LoadPart(TModuloDati& dm, TConfigImage& image, const QString& code, int part) {
    const TStoreAnswer<TStoredVersion> loaded = LoadParts(dm, image, code, part, false);
    if (!loaded)
        return TStoreStatus::Failed(loaded.Reason());
    return kDone;
}
} // namespace

void BeginCustomerSnapshot(TDbConnection& c, const QString& context) {
    LoadEngineOf(c).BeginSnapshot(c, context);
}

TStoreStatus LoadAccount(TModuloDati& dm, TConfigImage& image, const QString& code) {
    return LoadPart(dm, image, code, kAccountPart);
}
TStoreStatus LoadPhonebook(TModuloDati& dm, TConfigImage& image, const QString& code) {
    return LoadPart(dm, image, code, kPhonebookPart);
}
TStoreStatus LoadSections(TModuloDati& dm, TConfigImage& image, const QString& code) {
    return LoadPart(dm, image, code, kSectionsPart);
}

TStoreAnswer<TStoredVersion> LoadCustomer(TModuloDati& dm, TConfigImage& image, const QString& code) {
    return LoadParts(dm, image, code, kVersionPart | kAccountPart | kPhonebookPart | kSectionsPart, true);
}
