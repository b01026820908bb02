#include "FirstRun.h"

#include "CustomerCodes.h"
#include "CustomerPages.h"

#include "CustomerHistory.h"
#include "DeviceState.h"
#include "DbEngine.h"
#include "DbPaths.h"
#include "SchemaBuilder.h"
#include "SchemaTables.h"
#include "ServerLink.h"
#include "ServerSchema.h"
#include "StoreLog.h"
#include "StoreRecovery.h"
#include "StoreTexts.h"
#include "Templates.h"

#include <QDir>
#include <QFile>

namespace {
constexpr char kDataDir[] = "Data";
}

QString FirstRunMarkerPath(const QString& programDir) {
    return ResolveForCreate(JoinPath(JoinPath(programDir.trimmed(), kDataDir), kFirstRunMarker));
}

bool FirstRunPending(const QString& programDir) {
    return ResolveExisting(JoinPath(JoinPath(programDir, kDataDir), kFirstRunMarker)).isEmpty();
}

bool CreateDatabase(const QString& programDir, TUiHost* ui, QString* error, const TCatalogue* texts) {
    auto fail = [&](const QString& message) {
        qCWarning(lcStore).noquote() << "first-run creation failed:" << message;
        if (error)
            *error = message;
        return false;
    };
    const QString dataDir = MakePath(JoinPath(programDir, kDataDir));
    if (dataDir.isEmpty())
        return fail(StoreWords(texts, StoreText::CannotMakeFolder, {QDir::toNativeSeparators(JoinPath(programDir, kDataDir))}));
    try {
        BuildDatabaseSchema(programDir, dataDir, ui);
        ConfirmDatabaseSchema(programDir, dataDir);
        // The customer history belongs to the store from its first save on; it stands in the
        // log's file (a schema without the log has no place for it).
        TStoreLocation where;
        where.ProgramDir = programDir;
        if (!ResolveExisting(TableFilePath(JoinPath(dataDir, kDataSubdir), kLoggerFile)).isEmpty()) {
            EnsureHistoryTable(where);
            AddTemplatesTable(where);
            EnsureDeviceStateTable(where);
        }
    } catch (const TDbError& e) {
        return fail(StoreWords(texts, StoreText::NotBuilt, {QDir::toNativeSeparators(dataDir), e.Text(texts)}));
    }
    QFile marker(FirstRunMarkerPath(programDir));
    if (!marker.open(QIODevice::WriteOnly))
        return fail(StoreWords(texts, {401, "Cannot create the file %1: %2"},
                               {QDir::toNativeSeparators(marker.fileName()), marker.errorString()}));
    marker.close();
    return true;
}

bool CheckCustomerTables(const QString& programDir, QString* error, const TCatalogue* texts, bool* busy,
                         int lockWaitMs) {
    if (busy)
        *busy = false;
    TSchemaSource source;
    try {
        source = ReadSchemaTables(programDir);
    } catch (const TDbError& e) {
        qCDebug(lcStore).noquote() << "schema tables unreadable, the built-in schema is checked:" << e.Message();
        source = BuiltInSchemaSource();
    }
    const TSchemaDamage damage = CheckDatabaseSchema(source, JoinPath(programDir, kDataDir), texts, lockWaitMs);
    if (damage.What == TSchemaDamage::Kind::None)
        return true;
    if (damage.What == TSchemaDamage::Kind::Busy) {
        // Only busy: nothing to replace or delete.
        qCInfo(lcStore).noquote() << "customer store busy:" << damage.File << damage.Detail;
        if (busy)
            *busy = true;
        if (error)
            *error = StoreWords(texts, StoreText::TableFileBusy, {damage.File, damage.Detail});
        return false;
    }
    const QString marker = QDir::toNativeSeparators(FirstRunMarkerPath(programDir));
    TStoreText text{0, ""};
    switch (damage.What) {
    case TSchemaDamage::Kind::MissingFile:
        text = StoreText::DamageMissingFile;
        break;
    case TSchemaDamage::Kind::Unreadable:
        text = StoreText::DamageUnreadable;
        break;
    case TSchemaDamage::Kind::MissingTable:
        text = StoreText::DamageMissingTable;
        break;
    case TSchemaDamage::Kind::MissingColumn:
        text = StoreText::DamageMissingColumn;
        break;
    case TSchemaDamage::Kind::MissingIndex:
        text = StoreText::DamageMissingIndex;
        break;
    case TSchemaDamage::Kind::None:
    case TSchemaDamage::Kind::Busy:
        break;
    }
    // The file, what it lacks (for a missing file: the table), and the marker to delete.
    const QString message = StoreWords(texts, text, {damage.File, damage.Detail, marker});
    qCWarning(lcStore).noquote() << "damaged customer store:" << StoreWords(nullptr, text, {damage.File, damage.Detail, marker});
    if (error)
        *error = message;
    return false;
}

namespace {
// The customer history's table, when the store lacks it. A store where it cannot be made now
// still works with the customers: the saves keep no versions until a later start adds it.
void AddHistoryTable(const TStoreLocation& where, int lockWaitMs) {
    try {
        EnsureHistoryTable(where, lockWaitMs);
    } catch (const TDbError& e) {
        qCWarning(lcStore).noquote() << "the customer history table could not be added, saves keep no versions:"
                                     << e.Message();
    }
    AddTemplatesTable(where, lockWaitMs);
}

TStoreStart::Outcome PrepareTableFilesIn(const QString& programDir, const TStoreStartSteps& steps, QString* error) {
    TStoreLocation where;
    where.ProgramDir = programDir;
    RemoveStaleSuperJournals(JoinPath(programDir, kDataDir), steps.LockWaitMs);
    if (!FirstRunPending(programDir)) {
        bool busy = false;
        if (!CheckCustomerTables(programDir, error, steps.Texts, &busy, steps.LockWaitMs))
            return busy ? TStoreStart::Outcome::Busy : TStoreStart::Outcome::Damaged;
        // A store made before the customer history gets its table; the customers stay.
        AddHistoryTable(where, steps.LockWaitMs);
        AddDeviceStateTable(where, steps.LockWaitMs);
        return TStoreStart::Outcome::Ready;
    }
    if (steps.WriteSchema)
        EnsureSchemaTables(BuiltInSchemaSource(), programDir);
    if (steps.BeforeBuild)
        steps.BeforeBuild();
    if (!CreateDatabase(programDir, steps.Ui, error, steps.Texts))
        return TStoreStart::Outcome::Failed;
    return TStoreStart::Outcome::Built;
}
} // namespace

TStoreStart PrepareTableFiles(const QString& programDir, const TStoreStartSteps& steps) {
    TStoreStart result;
    try {
        result.What = PrepareTableFilesIn(programDir, steps, &result.Error);
    } catch (const TDbError& e) {
        result.What = TStoreStart::Outcome::Failed;
        result.Error = e.Text(steps.Texts);
    }
    return result;
}

namespace {
// The accounts table's indexes that a large store takes seconds to make. A store where they
// cannot be made works on without them, slower; the next start tries again.
void EnsureAccountsIndexes(const TStoreLocation& where) {
    TStoreOperation operation;
    const QString table = QStringLiteral("Accounts");
    try {
        std::unique_ptr<TDbConnection> c =
            where.Server ? std::make_unique<TDbConnection>(*where.Server)
                         : std::make_unique<TDbConnection>(
                               TableFilePath(JoinPath(where.ProgramDir, "Data"), "Accounts.db"), false);
        EnsureListIndexes(*c, table);
        EnsureCodeIndexes(*c, table);
    } catch (const TDbError& e) {
        qCInfo(lcStore) << "the indexes of the accounts were not checked:" << e.Message();
    }
}
} // namespace

TStoreStart PrepareCustomerStore(const TStoreLocation& where, const QString& programDir,
                                 const TStoreStartSteps& steps) {
    TStoreStart result;
    if (!where.Server) {
        result = PrepareTableFiles(where.ProgramDir, steps);
    } else {
        result.What = PrepareStore(where, programDir, steps.WriteSchema, steps.Ui, &result.Error, steps.Texts)
                          ? TStoreStart::Outcome::Ready
                          : TStoreStart::Outcome::Failed;
    }
    // The customer list's indexes and those of the codes, made at start rather than when the
    // list first opens or the first new code is asked for (a large store takes seconds).
    if (result.Usable())
        EnsureAccountsIndexes(where);
    return result;
}
