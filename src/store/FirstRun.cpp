#include "FirstRun.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "SchemaBuilder.h"
#include "SchemaTables.h"
#include "StoreLog.h"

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

bool CreateDatabase(const QString& programDir, TUiHost* ui, QString* error) {
    auto fail = [&](const QString& message) {
        qCWarning(lcStore).noquote() << "first-run creation failed:" << message;
        if (error)
            *error = message;
        return false;
    };
    const QString dataDir = MakePath(JoinPath(programDir, kDataDir));
    if (dataDir.isEmpty())
        return fail(QStringLiteral("Cannot create directory %1")
                        .arg(QDir::toNativeSeparators(JoinPath(programDir, kDataDir))));
    try {
        BuildDatabaseSchema(programDir, dataDir, ui);
        ConfirmDatabaseSchema(programDir, dataDir);
    } catch (const TDbError& e) {
        return fail(QStringLiteral("The customer database in %1 could not be built: %2")
                        .arg(QDir::toNativeSeparators(dataDir), e.Message()));
    }
    QFile marker(FirstRunMarkerPath(programDir));
    if (!marker.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot create %1: %2")
                        .arg(QDir::toNativeSeparators(marker.fileName()), marker.errorString()));
    marker.close();
    return true;
}

bool CheckCustomerTables(const QString& programDir, QString* error) {
    TSchemaSource source;
    try {
        source = ReadSchemaTables(programDir);
    } catch (const TDbError& e) {
        qCDebug(lcStore).noquote() << "schema tables unreadable, the built-in schema is checked:" << e.Message();
        source = BuiltInSchemaSource();
    }
    const TSchemaDamage damage = CheckDatabaseSchema(source, JoinPath(programDir, kDataDir));
    if (damage.What == TSchemaDamage::Kind::None)
        return true;
    const QString marker = QDir::toNativeSeparators(FirstRunMarkerPath(programDir));
    QString what, todo;
    switch (damage.What) {
    case TSchemaDamage::Kind::MissingFile:
        what = QStringLiteral("the table file %1 is missing").arg(damage.File);
        todo = QStringLiteral("Put it back from a backup; or, to start table %1 empty, delete %2 and start again.")
                   .arg(damage.Detail, marker);
        break;
    case TSchemaDamage::Kind::Unreadable:
        what = QStringLiteral("%1 cannot be read as a customer table (%2)").arg(damage.File, damage.Detail);
        todo = QStringLiteral("Replace it with the file from a backup; or move it out of the folder and delete %1, "
                              "and the next start builds that table empty.")
                   .arg(marker);
        break;
    case TSchemaDamage::Kind::MissingTable:
        what = QStringLiteral("%1 does not hold the table %2").arg(damage.File, damage.Detail);
        todo = QStringLiteral("Replace it with the file from a backup; or move it out of the folder and delete %1, "
                              "and the next start builds that table empty.")
                   .arg(marker);
        break;
    case TSchemaDamage::Kind::MissingColumn:
    case TSchemaDamage::Kind::MissingIndex:
        what = QStringLiteral("%1 lacks the %2 %3")
                   .arg(damage.File,
                        damage.What == TSchemaDamage::Kind::MissingColumn ? QStringLiteral("column")
                                                                          : QStringLiteral("index"),
                        damage.Detail);
        todo = QStringLiteral("Delete %1 and start again: the next start adds what is missing and keeps the "
                              "customers.")
                   .arg(marker);
        break;
    case TSchemaDamage::Kind::None:
        break;
    }
    const QString message = what + QStringLiteral(". Nothing was written to it. ") + todo;
    qCWarning(lcStore).noquote() << "damaged customer store:" << message;
    if (error)
        *error = message;
    return false;
}
