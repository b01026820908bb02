/*
 * Reads and rewrites Defaults.ini in the language folder. TIniFile keeps the file as raw lines, so
 * a write changes only the keys it sets. Every public function builds a fresh TIniFile, loads the
 * file, reads or sets values and, when writing, saves it back. A file that fails to load is never
 * saved over: the writers give up, and the readers fall back to defaults. Numbers are read with
 * range checks, so a bad value gives the default instead of a surprise.
 */
#include "Settings.h"
#include "SettingsTexts.h"

#include "PathCase.h"
#include "RegularFile.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

namespace {

// A settings file larger than this is not a settings file; it is neither read nor rewritten.
constexpr qint64 kMaxIniBytes = 4 * 1024 * 1024;

// A small INI file kept as its lines, so that a rewrite changes only the keys it sets and
// leaves every other line, comment and blank exactly where it was. Section and key names
// compare without regard to letter case; the first section of a name and the first key of a
// name in it count.
class TIniFile {
  public:
    // Reads the file; a missing file reads as empty. False, with the reason in problem when
    // asked, when the file exists but cannot be taken as a settings file (not a regular file,
    // unreadable or too large).
    bool Load(const QString& path, QString* problem = nullptr) {
        // Cleared first so that a failed load never leaves lines of an earlier load behind.
        lines_.clear();
        // A dangling link is not treated as missing: it goes on to OpenRegularFile, which refuses
        // it, so it is never written through.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        QFile file;
        QString reason;
        QByteArray data;
        if (OpenRegularFile(file, path, reason)) {
            // Never more than the limit and one byte, whatever size the file claims.
            data = file.read(kMaxIniBytes + 1);
            // Reading one byte past the limit is what tells a file of exactly kMaxIniBytes apart
            // from a larger one.
            if (file.error() != QFileDevice::NoError)
                reason = file.errorString();
            else if (data.size() > kMaxIniBytes)
                reason = QStringLiteral("it is larger than %1 bytes").arg(kMaxIniBytes);
        }
        // The reason is empty only when the file was opened and fully read within the limit, so
        // this one test covers all three failures.
        if (!reason.isEmpty()) {
            if (problem)
                *problem = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
            return false;
        }
        split(data);
        return true;
    }

    std::optional<QString> Value(const QString& section, const QString& key) const {
        const int line = findKey(section, key);
        if (line < 0)
            return std::nullopt;
        const QByteArray& text = lines_[line];
        // The value is everything after the first '=', trimmed, and one pair of enclosing double
        // quotes is removed. For example, Host = "db.local"  reads as db.local, while a lone "
        // stays as it is.
        QString value = FromAnsi(text.mid(text.indexOf('=') + 1)).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }

    void SetValue(const QString& section, const QString& key, const QString& value) {
        const int line = findKey(section, key);
        if (line >= 0) {
            QByteArray& text = lines_[line];
            // Everything up to and including the '=' is kept as written and the rest is replaced,
            // so "Port = 5432" set to 6000 becomes "Port =6000". No quotes are added.
            text = text.left(text.indexOf('=') + 1) + ToAnsi(value);
            return;
        }
        const QByteArray entry = ToAnsi(key) + '=' + ToAnsi(value);
        const int header = findSection(section);
        if (header < 0) {
            // A blank line is put before the new section unless the file is empty or already ends
            // in a blank line.
            if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
                lines_.append(QByteArray());
            lines_.append('[' + ToAnsi(section) + ']');
            lines_.append(entry);
            return;
        }
        // After the last non-blank line of the section's body.
        int insertAt = header + 1;
        // Trailing blank lines of the section stay in front of the next header. With the header at
        // 3, "a=1" at 4, a blank at 5 and "[Next]" at 6, insertAt ends as 5.
        for (int i = header + 1; i < lines_.size() && !isSectionHeader(lines_[i]); ++i)
            if (!lines_[i].trimmed().isEmpty())
                insertAt = i + 1;
        lines_.insert(insertAt, entry);
    }

    // Writes beside the file and replaces it only when everything was written, so that a
    // failure never leaves a truncated settings file behind.
    bool Save(const QString& path) const {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray data;
        // Every line, the last included, is followed by the ending the file was read with, so a
        // loaded file always ends with a line break after saving.
        for (const QByteArray& line : lines_)
            data += line + eol_;
        if (file.write(data) != data.size())
            return false;
        return file.commit();
    }

  private:
    QList<QByteArray> lines_;
    QByteArray eol_ = "\r\n";

    void split(const QByteArray& data) {
        // The ending becomes "\n" only when the first LF comes before any CR. In "a\nb\r\n" lf is
        // 1 and cr is 3, so the result is "\n". A file with no line break, or one whose first
        // break starts with CR, keeps "\r\n".
        const int lf = int(data.indexOf('\n')), cr = int(data.indexOf('\r'));
        if (lf >= 0 && (cr < 0 || cr > lf))
            eol_ = "\n";
        lines_ = SplitLines(data);
    }

    static bool isSectionHeader(const QByteArray& line) {
        const QByteArray t = line.trimmed();
        // Anything after the first ']' is allowed, so "[Serial] ; note" still counts as a header.
        return t.startsWith('[') && t.contains(']');
    }
    static QString sectionName(const QByteArray& line) {
        const QByteArray t = line.trimmed();
        return FromAnsi(t.mid(1, t.indexOf(']') - 1)).trimmed();
    }

    int findSection(const QString& section) const {
        for (int i = 0; i < lines_.size(); ++i)
            if (isSectionHeader(lines_[i]) &&
                sectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    int findKey(const QString& section, const QString& key) const {
        const int header = findSection(section);
        if (header < 0)
            return -1;
        for (int i = header + 1; i < lines_.size() && !isSectionHeader(lines_[i]); ++i) {
            const QByteArray& line = lines_[i];
            const int eq = int(line.indexOf('='));
            // Lines with no '=', or with '=' as their very first character, and lines starting
            // with ';' are never taken as keys.
            if (eq <= 0 || line.trimmed().startsWith(';'))
                continue;
            if (FromAnsi(line.left(eq)).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

// A decimal integer (optional sign, blanks around it allowed) that fits 32 bits keeps its low
// 8 bits; anything else gives the default.
uint8_t ReadByteSetting(const TIniFile& ini, const QString& section, const QString& key, uint8_t fallback) {
    // Value has already trimmed the text. Only the low byte survives the cast: "260" gives 4, "-1"
    // gives 255, and "abc" or a number past 32 bits gives the fallback.
    const std::optional<QString> value = ini.Value(section, key);
    if (!value)
        return fallback;
    bool ok = false;
    const int number = value->toInt(&ok, 10);
    return ok ? uint8_t(uint32_t(number) & 0xFFu) : fallback;
}

} // namespace

QString DefaultsPath(const QString& languageDir) {
    // ResolvePathCase is applied to the path so the file is found even when the letter case on
    // disk differs from "Defaults.ini".
    return ResolvePathCase(QDir(languageDir).filePath("Defaults.ini"));
}

void ReadDefaults(const QString& languageDir, TSettings& settings, QString* problem) {
    TIniFile ini;
    // Cleared up front so the caller can take an empty problem to mean the file was usable or
    // absent.
    if (problem)
        problem->clear();
    // Replacing the object also resets the line ending, so every lookup below misses and gives its
    // default.
    if (!ini.Load(DefaultsPath(languageDir), problem))
        ini = TIniFile();
    settings.ComPort = ReadByteSetting(ini, "Serial", "ComPort", 1);
    settings.Attempts = ReadByteSetting(ini, "Serial", "Attempts", 3);
    settings.CurrentLanguage = ini.Value("Miscellaneous", "Language").value_or(QStringLiteral("English"));
    settings.LineTrace = ReadByteSetting(ini, "Diagnostics", "LineTrace", 0) != 0;
    settings.FileFolder = ini.Value("Miscellaneous", "FileFolder").value_or(QString());
    TDatabaseSettings& d = settings.Database;
    // Reset so that no value from an earlier read survives. Engine falls back to "SQLite" only
    // when the key is absent; a key present but empty gives an empty Engine.
    d = TDatabaseSettings();
    d.Engine = ini.Value("Database", "Engine").value_or(d.Engine);
    d.Host = ini.Value("Database", "Host").value_or(QString());
    bool ok = false;
    const int port = ini.Value("Database", "Port").value_or(QString()).toInt(&ok);
    // A port outside 1..65535, or text that is not a number, gives 0.
    d.Port = ok && port > 0 && port <= 65535 ? port : 0;
    d.Name = ini.Value("Database", "Name").value_or(QString());
    d.User = ini.Value("Database", "User").value_or(QString());
    d.Service = ini.Value("Database", "Service").value_or(QString());
    d.SslMode = ini.Value("Database", "SslMode").value_or(QString()).trimmed();
    d.SslRootCert = ini.Value("Database", "SslRootCert").value_or(QString()).trimmed();
    const int timeout = ini.Value("Database", "Timeout").value_or(QString()).toInt(&ok);
    // Accepted only from 1 to 86400 seconds; anything else, empty included, gives 0.
    d.Timeout = ok && timeout > 0 && timeout <= 86400 ? timeout : 0;
    const int keep = ini.Value("Database", "KeepVersions").value_or(QString()).trimmed().toInt(&ok);
    // KeepVersions is read here but none of the writers below set it.
    d.KeepVersions = ok && keep > 0 ? keep : 0;
}

bool WriteDatabaseSettings(const QString& languageDir, const TDatabaseSettings& database, QString* error) {
    const QString path = DefaultsPath(languageDir);
    TIniFile ini;
    // A file that cannot be loaded is never overwritten, and the caller gets the same "unable to
    // write" text as for a failed save.
    bool ok = ini.Load(path);
    if (ok) {
        ini.SetValue("Database", "Engine", database.Engine);
        ini.SetValue("Database", "Host", database.Host);
        // A port of 0 is written as an empty value, which ReadDefaults reads back as 0.
        ini.SetValue("Database", "Port", database.Port > 0 ? QString::number(database.Port) : QString());
        ini.SetValue("Database", "Name", database.Name);
        ini.SetValue("Database", "User", database.User);
        ini.SetValue("Database", "Service", database.Service);
        // The connection's finer settings are written only when set or already there.
        const auto setOptional = [&](const char* key, const QString& value) {
            // A value that is set is always written. An empty value is written only over a key
            // that is already there, clearing it, so an untouched file gains no empty SslMode,
            // SslRootCert or Timeout lines.
            if (!value.isEmpty() || ini.Value("Database", key))
                ini.SetValue("Database", key, value);
        };
        setOptional("SslMode", database.SslMode);
        setOptional("SslRootCert", database.SslRootCert);
        setOptional("Timeout", database.Timeout > 0 ? QString::number(database.Timeout) : QString());
        ok = ini.Save(path);
    }
    if (!ok && error)
        *error = SettingsUnwritable(languageDir);
    return ok;
}

QString SettingsUnwritable(const QString& languageDir, const TCatalogue* texts) {
    return StoreWords(texts, SettingsText::Unwritable, {QDir::toNativeSeparators(DefaultsPath(languageDir))});
}

bool IsLanguageName(const QString& name) {
    // Only the blank test looks at the trimmed name; "." and ".." are matched exactly as given.
    return !name.trimmed().isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

bool WriteDefaults(const QString& languageDir, const TSettings& settings, int group, QString* error) {
    // Any group other than 0, 2 or 3 leaves the file untouched and counts as success.
    if (group != 0 && group != 2 && group != 3)
        return true;
    const QString path = DefaultsPath(languageDir);
    TIniFile ini;
    bool ok = ini.Load(path);
    if (ok) {
        if (group == 0) {
            ini.SetValue("Serial", "ComPort", QString::number(settings.ComPort));
            ini.SetValue("Serial", "Attempts", QString::number(settings.Attempts));
        } else if (group == 2) {
            ini.SetValue("Miscellaneous", "Language", settings.CurrentLanguage);
        } else {
            ini.SetValue("Diagnostics", "LineTrace", settings.LineTrace ? QStringLiteral("1") : QStringLiteral("0"));
        }
        ok = ini.Save(path);
    }
    if (!ok && error)
        *error = SettingsUnwritable(languageDir);
    return ok;
}

QString ReadPortOverride(const QString& languageDir, int portNumber) {
    TIniFile ini;
    // A file that cannot be loaded gives the same empty result as an absent entry.
    if (!ini.Load(DefaultsPath(languageDir)))
        return {};
    // The key is "COM" followed by the decimal port number, for example COM3 for port 3.
    return ini.Value("Ports", "COM" + QString::number(portNumber)).value_or(QString());
}

bool WriteFileFolder(const QString& languageDir, const QString& folder) {
    const QString path = DefaultsPath(languageDir);
    TIniFile ini;
    // No message here: the caller only learns whether the folder was stored.
    if (!ini.Load(path))
        return false;
    ini.SetValue("Miscellaneous", "FileFolder", folder);
    return ini.Save(path);
}

bool WritePortOverride(const QString& languageDir, int portNumber, const QString& device, QString* error) {
    const QString path = DefaultsPath(languageDir);
    TIniFile ini;
    bool ok = ini.Load(path);
    if (ok) {
        ini.SetValue("Ports", "COM" + QString::number(portNumber), device);
        ok = ini.Save(path);
    }
    if (!ok && error)
        *error = SettingsUnwritable(languageDir);
    return ok;
}
