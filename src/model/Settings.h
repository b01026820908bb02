#pragma once
// The console's few persistent settings, kept in Language/Defaults.ini.

#include <QString>
#include <cstdint>

// The [Database] group: where the customer store lives. Engine is "SQLite" (the table files of
// Data/, the default) or "PostgreSQL" (a server database). The password is never kept here.
struct TDatabaseSettings {
    QString Engine = QStringLiteral("SQLite");
    QString Host;
    int Port = 0;
    QString Name, User, Service;
    QString SslMode, SslRootCert; // the PostgreSQL client's sslmode and sslrootcert; empty: its default
    int Timeout = 0;              // seconds a statement may take on the server; 0: the default (30)
    int KeepVersions = 0;         // versions of each customer kept in its history; 0: all
    bool operator==(const TDatabaseSettings&) const = default;
};

struct TSettings {
    uint8_t ComPort = 0;
    uint8_t Attempts = 0;
    QString CurrentLanguage;
    TDatabaseSettings Database;
    bool LineTrace = false; // every frame of the link recorded for support
    QString FileFolder;     // folder of the last exported or imported file; empty = none yet
};

// True for a name that can only name a folder inside the Language folder: not empty, no
// path separator, not "." or "..".
bool IsLanguageName(const QString& name);

// Path of Defaults.ini inside the language directory.
QString DefaultsPath(const QString& languageDir);

// Reads the settings; a missing file or key gives the defaults (1, 3, "English", no trace, no
// folder); integers keep only their low 8 bits. A file that is there but cannot be used (not
// a regular file, unreadable, larger than the limit) gives the defaults too, and problem,
// when asked, names the file and says why; else it is left empty.
void ReadDefaults(const QString& languageDir, TSettings& settings, QString* problem = nullptr);
// Catalogue text of that problem: the settings file is not used, the defaults apply.
constexpr int SettingsProblemTextNumber = 822;

// Group 0 writes Serial/ComPort and Serial/Attempts, group 2 Miscellaneous/Language, group 3
// Diagnostics/LineTrace; other keys of the file stay as they are. Returns false when the file cannot be written, with
// "Unable to write to <path>" in error.
bool WriteDefaults(const QString& languageDir, const TSettings& settings, int group, QString* error = nullptr);

// Writes the [Database] group (Engine, Host, Port, Name, User, Service); other keys stay.
bool WriteDatabaseSettings(const QString& languageDir, const TDatabaseSettings& database, QString* error = nullptr);
// Writes Miscellaneous/FileFolder, keeping everything else; false when it cannot.
bool WriteFileFolder(const QString& languageDir, const QString& folder);

// The [Ports] section: COMn=/dev/... entries that override the built-in port map. Empty
// when the entry is absent.
QString ReadPortOverride(const QString& languageDir, int portNumber);

// Writes the [Ports] entry COMn=device (other lines stay as they are); false with "Unable to
// write to <path>" in error when the file cannot be written.
bool WritePortOverride(const QString& languageDir, int portNumber, const QString& device, QString* error = nullptr);
