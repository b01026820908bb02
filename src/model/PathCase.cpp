/*
 * Finds the on-disk spelling of a path one component at a time, each against the directory
 * resolved so far. An exact match is taken first; otherwise the directory is listed and the first
 * entry equal apart from case is used. The walk stops at the first component with no match.
 */
#include "PathCase.h"

#include <QDir>
#include <QFileInfo>

QString ResolvePathCase(const QString& path) {
    // Empty and existing paths come back unchanged, not even cleaned.
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString clean = QDir::cleanPath(path);
    const bool absolute = clean.startsWith('/');
    const QStringList parts = clean.split('/', Qt::SkipEmptyParts);
    QString resolved = absolute ? QStringLiteral("/") : QString();
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Until something is resolved a relative path is looked up in the current directory.
        const QString dir = resolved.isEmpty() ? QStringLiteral(".") : resolved;
        QString found;
        if (QFileInfo::exists(QDir(dir).filePath(part))) {
            found = part;
        } else if (part != "." && part != "..") {
            const QStringList entries =
                QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& entry : entries) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    found = entry;
                    break;
                }
            }
        }
        if (found.isEmpty()) {
            // Nothing on disk: keep the rest as written.
            QStringList rest = parts.mid(i);
            // For "/opt/App/data/x" with "App" on disk as "app" and no "data", the result is
            // "/opt/app/data/x".
            return resolved.isEmpty() ? rest.join('/') : QDir(resolved).filePath(rest.join('/'));
        }
        resolved = resolved.isEmpty() ? found : QDir(resolved).filePath(found);
    }
    return resolved;
}
