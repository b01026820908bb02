#include "FirstRun.h"

#include "DbEngine.h"
#include "DbPaths.h"
#include "SchemaBuilder.h"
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
