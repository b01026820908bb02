/*
 * Resolves paths against the disk one component at a time, so a name in another letter case still
 * finds the existing entry. Paths are cleaned, split into a root and components, and each
 * component is matched exactly, then case-insensitively, in the directory found so far.
 * ResolveExisting needs every component to match; ResolveForCreate keeps the matched prefix and
 * appends the rest as given, for MakePath to create.
 */
#include "DbPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString Normalised(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    return QDir::cleanPath(p);
}

// Splits into the root ("/" or "" for a relative path) and the components.
void Split(const QString& path, QString& root, QStringList& parts) {
    const QString p = Normalised(path);
    root = p.startsWith('/') ? QStringLiteral("/") : QString();
    parts = p.mid(root.size()).split('/', Qt::SkipEmptyParts);
}

// The entry of dir whose name equals name, exactly or else without regard to case.
QString MatchEntry(const QString& dir, const QString& name) {
    const QString exact = dir.isEmpty() ? name : JoinPath(dir, name);
    // "." and ".." pass through unchanged: cleanPath keeps leading ".." of a relative path, and
    // the listing below excludes them.
    if (QFileInfo::exists(exact) || name == "." || name == "..")
        return exact;
    const QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    const QStringList entries =
        d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Entries come sorted by name, so when several differ only in case, the first in that order
    // wins.
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.isEmpty() ? e : JoinPath(dir, e);
    return QString();
}
} // namespace

QString JoinPath(const QString& dir, const QString& name) {
    QString d = dir;
    d.replace('\\', '/');
    QString n = name;
    n.replace('\\', '/');
    // Leading slashes are dropped so "dir" + "/x" gives "dir/x", not an absolute name.
    while (n.startsWith('/'))
        n.remove(0, 1);
    if (d.isEmpty())
        return n;
    if (n.isEmpty())
        return d;
    return d.endsWith('/') ? d + n : d + '/' + n;
}

QString ResolveExisting(const QString& path) {
    if (path.trimmed().isEmpty())
        return QString();
    QString root;
    QStringList parts;
    Split(path, root, parts);
    QString current = root;
    for (const QString& part : parts) {
        current = MatchEntry(current, part);
        if (current.isEmpty())
            return QString();
    }
    return current.isEmpty() ? QString() : current;
}

QString ResolveForCreate(const QString& path) {
    QString root;
    QStringList parts;
    Split(path, root, parts);
    QString current = root;
    int i = 0;
    for (; i < parts.size(); ++i) {
        const QString next = MatchEntry(current, parts[i]);
        // Matching stops at the first missing component; later ones keep their given spelling,
        // e.g. "/Data/new" with "/DATA" on disk gives "/DATA/new".
        if (next.isEmpty())
            break;
        current = next;
    }
    for (; i < parts.size(); ++i)
        current = current.isEmpty() ? parts[i] : JoinPath(current, parts[i]);
    return current;
}

QString MakePath(const QString& dir) {
    const QString target = ResolveForCreate(dir);
    if (target.isEmpty())
        return QString();
    // A plain file at target fails both tests and gives empty.
    if (QFileInfo(target).isDir() || QDir().mkpath(target))
        return QFileInfo(target).isDir() ? target : QString();
    return QString();
}
