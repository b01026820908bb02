// Storing a customer: one transaction across the customer tables, after the questions about
// what it would replace; and removing one.
#include "DataProc.h"

#include "CustomerHistory.h"
#include "CustomerLog.h"
#include "CustomerParts.h"
#include "ServerLink.h"
#include "CustomerSearch.h"
#include "Helpers.h"
#include "SaveResult.h"
#include "StoreLog.h"

#include <optional>

using namespace CustomerParts;

namespace {
void SaveAccount(TModuloDati& dm, TDbConnection& c, const TConfigImage& image, const QString& code) {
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
void SavePhonebook(TModuloDati& dm, TDbConnection& c, const TConfigImage& image, const QString& code) {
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

void SaveSections(TModuloDati& dm, TDbConnection& c, const TConfigImage& image, const QString& code) {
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

// What a save finds stored under a code: the name (none when no customer is stored), the last
// save and the last delete.
struct TStoredState {
    std::optional<QString> Name;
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
    if (!st.Name)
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
} // namespace

TOverwriteQuestion AskThrough(TUiHost* ui) {
    return [ui](const QString& question) {
        return !ui || ui->MsgBox(question, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::No;
    };
}

TSaveResult SaveCustomer(TModuloDati& dm, const TConfigImage& image, const QString& code, const TSeenVersion& loaded,
                         const TOverwriteQuestion& replace) {
    TAppState& s = dm.State;
    TStoreOperation operation;
    auto failed = [&](const QString& why) {
        return TSaveResult::Failed(StoreWords(&s.Catalogue, StoreText::NotSaved, {code, why}));
    };
    auto unsettled = [&](const QString& why) {
        // The stored customer is either the old or the new version; loading it tells which.
        return TSaveResult::MaybeSaved(StoreWords(&s.Catalogue, StoreText::MaybeNotSaved, {code, why}));
    };
    if (const QString problem = AccountTextProblem(image, s.Catalogue); !problem.isEmpty())
        return failed(problem);
    // The question that was answered No, when one was.
    std::optional<QString> declined;
    auto ask = [&](const QString& question) {
        if (replace && !replace(question)) {
            declined = question;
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
        if (seen.Name && *seen.Name != image.Nome() &&
            !ask(s.LangText(167) + " \"" + *seen.Name + "\" - [" + code + "] " + s.LangText(168)))
            return TSaveResult::Declined(*declined);
        if (loaded && loaded->NothingStored) {
            // A new customer's copy: a customer stored under its code since (two consoles that
            // took the same new code, or this one in another tab) is not replaced unasked, also
            // when the names agree (the question above asked when they do not).
            if (seen.Name && *seen.Name == image.Nome() &&
                !ask(seen.Version.Known ? s.LangText(603).arg(code, seen.Version.User, seen.Version.Workstation,
                                                              LocalTimeText(seen.Version.At))
                                        : s.LangText(604).arg(code, *seen.Name)))
                return TSaveResult::Declined(*declined);
        } else if (loaded) {
            // Only a change by another user or workstation since this one saw the customer asks:
            // a save of this user's own makes the saved version the one seen. A delete by
            // another counts as a newer version.
            if (!seen.Name && seen.Deleted.Known && (dm.SaveOnlyOverLoaded || !Mine(dm, seen.Deleted)) &&
                (!loaded->Known || seen.Deleted.At >= loaded->At)) {
                if (!ask(s.LangText(840).arg(code, seen.Deleted.User, seen.Deleted.Workstation,
                                             LocalTimeText(seen.Deleted.At))))
                    return TSaveResult::Declined(*declined);
            } else if (seen.Version.Known && !(seen.Version == *loaded) &&
                       (dm.SaveOnlyOverLoaded || !Mine(dm, seen.Version)) &&
                       !ask(s.LangText(450).arg(code, seen.Version.User, seen.Version.Workstation,
                                                LocalTimeText(seen.Version.At)))) {
                return TSaveResult::Declined(*declined);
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
            SaveAccount(dm, *c, image, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(1);
            SavePhonebook(dm, *c, image, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(2);
            SaveSections(dm, *c, image, code);
            Step(dm);
            if (dm.AfterSavePart)
                dm.AfterSavePart(3);
            // Each save of a customer gets a later time than the one before, whatever the clocks.
            QDateTime at = dm.Now().toUTC();
            if (seen.Version.Known && at <= seen.Version.At)
                at = seen.Version.At.addMSecs(1);
            at = StampFromDbValue(StampToDbText(at));
            WriteLogRow(*c, kLog, dm.TabLog.Name(), code, kLogSave, image.Nome(), at, dm.Workstation,
                        dm.User);
            const TStoredVersion saved{true, at, dm.Workstation.left(63), dm.User.left(63)};
            std::optional<THistoryTip> tip;
            if (HistoryPresent(*c)) {
                // The version this process wrote last is still the last one while the log's
                // last save is the one that wrote it.
                const auto known = dm.HistoryTips.constFind(code);
                const bool holds = known != dm.HistoryTips.cend() && seen.Version == known->Save;
                tip = THistoryTip{saved, 0, SavedParts(image, code, DateToDays(dm.Today()))};
                tip->Number = WriteHistoryVersion(*c, code, tip->Data, at, dm.Workstation, dm.User,
                                                  s.Settings.Database.KeepVersions, holds ? &*known : nullptr,
                                                  dm.SaveOrigin);
            }
            dm.HistoryTips.remove(code);
            c->Commit(StoreWords(&dm.State.Catalogue, StoreText::CustomerTables));
            if (tip)
                dm.HistoryTips.insert(code, *tip);
            return TSaveResult::Saved(saved);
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

TStoreStatus DeleteCustomer(TModuloDati& dm, const QString& code) {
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
        return kDone;
    } catch (const TDbError& e) {
        return TStoreStatus::Failed(StoreWords(&dm.State.Catalogue, StoreText::NotDeleted, {code, ReasonOf(dm, e)}));
    }
}
