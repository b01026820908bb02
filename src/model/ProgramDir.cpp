/*
 * Locates and fills a program directory. SharedDataDir finds the seed data beside the program, and
 * DefaultProgramDir names the user's directory. SeedProgramDir makes the directory and its
 * Language folder, mirrors each language subfolder's .ln2 files, and copies Defaults.ini only when
 * none exists. It then copies whichever of the two schema tables the source holds. Every target
 * path goes through ResolvePathCase, so an entry spelt in another case is replaced, not doubled.
 * The first failing step returns false and leaves what was already copied; messages come from
 * StoreWords, in the catalogue's language when texts is given.
 */
#include "ProgramDir.h"

#include "CatalogueWords.h"
#include "PathCase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Each pairs a catalogue number with its English fallback; %1 and %2 receive native-separator
// paths.
constexpr TStoreText kCannotReplace{905, "Unable to replace %1"};
constexpr TStoreText kCannotCopy{906, "Unable to copy %1 to %2"};
constexpr TStoreText kCannotMakeFolder{760, "Cannot create the folder %1"};

// Copies from over to, replacing what stands there; false with the reason in error.
bool CopyOver(const QString& from, const QString& to, QString* error, const TCatalogue* texts) {
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        if (error)
            *error = StoreWords(texts, kCannotReplace, {QDir::toNativeSeparators(to)});
        return false;
    }
    if (!QFile::copy(from, to)) {
        if (error)
            *error = StoreWords(texts, kCannotCopy,
                                {QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)});
        return false;
    }
    // Installed files are read-only; the copies belong to the user.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
    return true;
}

bool MakeDir(const QString& path, QString* error, const TCatalogue* texts) {
    // mkpath also makes missing parents and succeeds when the folder already exists.
    if (QDir().mkpath(path))
        return true;
    if (error)
        *error = StoreWords(texts, kCannotMakeFolder, {QDir::toNativeSeparators(path)});
    return false;
}

} // namespace

QString SharedDataDir() {
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/talvo2");
    // Without a Language folder the result is empty, telling callers there is no seed data.
    return QFileInfo(dir + "/Language").isDir() ? dir : QString();
}

QString DefaultProgramDir() {
    // When the platform gives no data location, the home-based default is used.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return QDir(base).filePath("talvo2");
}

bool SeedProgramDir(const QString& programDir, const QString& dataDir, QString* error,
                    const TCatalogue* texts) {
    const QDir target(programDir);
    if (!MakeDir(programDir, error, texts))
        return false;
    const QDir source(dataDir);
    // Resolved before creation, so an existing "language" folder is reused.
    const QString languages = ResolvePathCase(target.filePath("Language"));
    if (!MakeDir(languages, error, texts))
        return false;
    const QDir sourceLanguages(source.filePath("Language"));
    // Only subfolders count as languages; files directly in Language, such as Defaults.ini, are
    // handled below.
    for (const QString& name : sourceLanguages.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString to = ResolvePathCase(QDir(languages).filePath(name));
        if (!MakeDir(to, error, texts))
            return false;
        const QDir from(sourceLanguages.filePath(name));
        for (const QString& file : from.entryList({"*.ln2"}, QDir::Files))
            if (!CopyOver(from.filePath(file), ResolvePathCase(QDir(to).filePath(file)), error, texts))
                return false;
    }
    const QString defaults = sourceLanguages.filePath("Defaults.ini");
    const QString ownDefaults = ResolvePathCase(QDir(languages).filePath("Defaults.ini"));
    // An existing Defaults.ini, in any letter case, is kept as the user's settings.
    if (QFileInfo::exists(defaults) && !QFileInfo::exists(ownDefaults) &&
        !CopyOver(defaults, ownDefaults, error, texts))
        return false;
    // A table the source lacks is skipped without error.
    for (const char* table : {"TalvoStruct1.db", "TalvoStruct2.db"}) {
        const QString from = source.filePath(table);
        if (QFileInfo::exists(from) &&
            !CopyOver(from, ResolvePathCase(target.filePath(QString::fromLatin1(table))), error, texts))
            return false;
    }
    return true;
}
