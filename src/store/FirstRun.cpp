#include "FirstRun.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "SchemaBuilder.h"
#include "SchemaTables.h"
#include "StoreLog.h"
#include "StoreTexts.h"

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

bool CheckCustomerTables(const QString& programDir, QString* error, const TCatalogue* texts) {
    TSchemaSource source;
    try {
        source = ReadSchemaTables(programDir);
    } catch (const TDbError& e) {
        qCDebug(lcStore).noquote() << "schema tables unreadable, the built-in schema is checked:" << e.Message();
        source = BuiltInSchemaSource();
    }
    const TSchemaDamage damage = CheckDatabaseSchema(source, JoinPath(programDir, kDataDir), texts);
    if (damage.What == TSchemaDamage::Kind::None)
        return true;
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
        break;
    }
    // The file, what it lacks (for a missing file: the table), and the marker to delete.
    const QString message = StoreWords(texts, text, {damage.File, damage.Detail, marker});
    qCWarning(lcStore).noquote() << "damaged customer store:" << StoreWords(nullptr, text, {damage.File, damage.Detail, marker});
    if (error)
        *error = message;
    return false;
}
